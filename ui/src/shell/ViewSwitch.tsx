// One view at a time, chosen by the navigation state. Each view lives in its own
// folder under views/ and reads the state through the state's hooks (ui/src/state).
import { useEffect } from "react";
import type { Track } from "../library/types";
import { in_slices, when_idle } from "../state/idle";
import type { View } from "../state/navigation";
import { useCore } from "../state/payload";
import { AboutView } from "../views/about/AboutView";
import { AlbumDetailView } from "../views/albums/AlbumDetailView";
import { AlbumsView } from "../views/albums/AlbumsView";
import { ArtistDetailView } from "../views/artists/ArtistDetailView";
import { ArtistsView } from "../views/artists/ArtistsView";
import { DashboardView } from "../views/dashboard/DashboardView";
import { library_audit_steps } from "../views/settings/libraryAudit";
import { SettingsView } from "../views/settings/SettingsView";
import { library_options, sorted_tracks } from "../views/tracks/model";
import { tracks_state } from "../views/tracks/store";
import { TracksView } from "../views/tracks/TracksView";

const NO_TRACKS: readonly Track[] = [];

// The Tracks view's order and filter options are worked out while the page is
// idle, whichever view shows, so the first opening of the view (or of the
// playlist composer) finds them ready instead of sorting 100,000 tracks then.
function useTracksWarmInIdleTime() {
  const tracks = useCore((s) => s.payload?.library.tracks) ?? NO_TRACKS;
  useEffect(() => {
    if (tracks.length === 0) return;
    return when_idle(() => {
      sorted_tracks(tracks, tracks_state().sort);
      library_options(tracks);
    });
  }, [tracks]);
}

// Likewise the BPM audit that Settings shows, in slices: at 100,000 tracks it
// takes hundreds of milliseconds.
function useBpmAuditInIdleTime() {
  const tracks = useCore((s) => s.payload?.library.tracks) ?? NO_TRACKS;
  useEffect(() => {
    if (tracks.length === 0) return;
    return in_slices(() => library_audit_steps(tracks), () => {});
  }, [tracks]);
}

export function ViewSwitch({ view }: { view: View }) {
  useTracksWarmInIdleTime();
  useBpmAuditInIdleTime();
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
