import { ViewPlaceholder } from "../../shell/ViewPlaceholder";

export function AlbumDetailView() {
  return <ViewPlaceholder title="Album" />;
}
