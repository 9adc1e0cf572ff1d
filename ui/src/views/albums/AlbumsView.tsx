import { ViewPlaceholder } from "../../shell/ViewPlaceholder";

export function AlbumsView() {
  return <ViewPlaceholder title="Albums" />;
}
