// One view at a time, chosen by the navigation state. Each view lives in its own
// folder under views/ and reads the state through the state's hooks (ui/src/state).
import { useEffect } from "react";
import type { Track } from "../library/types";
import { usePlayerState } from "../playback/usePlayback";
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
import { library_options, sorted_tracks_steps } from "../views/tracks/model";
import { queued_paths_steps } from "../views/tracks/queued";
import { tracks_state } from "../views/tracks/store";
import { TracksView } from "../views/tracks/TracksView";

const NO_TRACKS: readonly Track[] = [];

// What views derive from the whole library is worked out while the page is
// idle, in slices, whichever view shows, so the first opening of a view finds
// it ready instead of going through 100,000 tracks then: the Tracks view's
// order and filter options (the playlist composer's too), the BPM audit of
// Settings, and the set of a queue that may hold the whole library. A
// component of its own, so that a new queue re-renders no view.
function WarmInIdleTime(): null {
  const tracks = useCore((s) => s.payload?.library.tracks) ?? NO_TRACKS;
  const queue = usePlayerState((_, v) => v.snapshot.queue_paths);
  useEffect(() => {
    if (tracks.length === 0) return;
    let cancel = in_slices(
      () => sorted_tracks_steps(tracks, tracks_state().sort),
      () => (cancel = when_idle(() => library_options(tracks))),
    );
    return () => cancel();
  }, [tracks]);
  useEffect(() => {
    if (tracks.length === 0) return;
    return in_slices(() => library_audit_steps(tracks), () => {});
  }, [tracks]);
  useEffect(() => {
    if (queue.length === 0) return;
    return in_slices(() => queued_paths_steps(queue), () => {});
  }, [queue]);
  return null;
}

export function ViewSwitch({ view }: { view: View }) {
  return (
    <>
      <WarmInIdleTime />
      <CurrentView view={view} />
    </>
  );
}

function CurrentView({ view }: { view: View }) {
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
