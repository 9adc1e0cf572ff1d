// One view at a time, chosen by the navigation state. Each view lives in its own
// folder under views/ and reads the state through the state's hooks (ui/src/state).
import type { View } from "../state/navigation";
import { AboutView } from "../views/about/AboutView";
import { AlbumDetailView } from "../views/albums/AlbumDetailView";
import { AlbumsView } from "../views/albums/AlbumsView";
import { ArtistDetailView } from "../views/artists/ArtistDetailView";
import { ArtistsView } from "../views/artists/ArtistsView";
import { DashboardView } from "../views/dashboard/DashboardView";
import { SettingsView } from "../views/settings/SettingsView";
import { TracksView } from "../views/tracks/TracksView";

export function ViewSwitch({ view }: { view: View }) {
  switch (view) {
    case "dashboard":
      return <DashboardView />;
    case "tracks":
      return <TracksView />;
    case "albums":
      return <AlbumsView />;
    case "album":
      return <AlbumDetailView />;
    case "artists":
      return <ArtistsView />;
    case "artist":
      return <ArtistDetailView />;
    case "settings":
      return <SettingsView />;
    case "about":
      return <AboutView />;
  }
}
