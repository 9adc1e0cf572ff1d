import { ViewPlaceholder } from "../../shell/ViewPlaceholder";

export function ArtistDetailView() {
  return <ViewPlaceholder title="Artist" />;
}
