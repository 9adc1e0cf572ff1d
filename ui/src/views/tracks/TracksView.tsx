import { ViewPlaceholder } from "../../shell/ViewPlaceholder";

export function TracksView() {
  return <ViewPlaceholder title="Tracks" />;
}
