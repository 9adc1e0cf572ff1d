import { ViewPlaceholder } from "../../shell/ViewPlaceholder";

export function ArtistsView() {
  return <ViewPlaceholder title="Artists" />;
}
