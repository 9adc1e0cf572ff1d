// The library actions behind the track controls, the edit dialogs, the album
// page and the Settings view, one group per concern. Each reports its outcome
// through one status message; the answers that carry the whole payload
// replace the stored one.
import { AlbumEdits } from "./albumEdits";
import { AlbumRefresh } from "./albumRefresh";
import { BackendActions } from "./backend";
import type { ActionHost } from "./host";
import { JobActions } from "./jobs";
import { LibraryRoots, RootJobs } from "./libraryRoots";
import { OfflineCopies } from "./offlineCopies";
import { PendingStore } from "./pending";
import { PlaylistActions } from "./playlists";
import { SettingsActions } from "./settings";
import { TrackEdits } from "./trackEdits";

export interface LibraryActions {
  pending: PendingStore;
  tracks: TrackEdits;
  offline: OfflineCopies;
  albums: AlbumEdits;
  refresh: AlbumRefresh;
  playlists: PlaylistActions;
  roots: LibraryRoots;
  settings: SettingsActions;
  backend: BackendActions;
  jobs: JobActions;
}

// One set for the window, so every control of a track shares its pending state.
export function create_library_actions(host: ActionHost): LibraryActions {
  const pending = new PendingStore();
  const rootJobs = new RootJobs();
  return {
    pending,
    tracks: new TrackEdits(host, pending),
    offline: new OfflineCopies(host, pending),
    albums: new AlbumEdits(host),
    refresh: new AlbumRefresh(host),
    playlists: new PlaylistActions(host),
    roots: new LibraryRoots(host, rootJobs),
    settings: new SettingsActions(host, rootJobs),
    backend: new BackendActions(host),
    jobs: new JobActions(host, rootJobs),
  };
}
