// What the root component mounts: the player bar with the Up Next drawer over
// the full layout, and the mini player in place of it.
import { album_key } from "../library/albums";
import type { Track } from "../library/types";
import type { AppState } from "../state/AppState";
import { useLibraryActions } from "../views/tracks/useLibraryActions";
import type { PlaybackTrack } from "./controller";
import { track_lookup } from "./lookup";
import { PlayerBar } from "./PlayerBar";
import { QueueDrawer } from "./QueueDrawer";
import type { Playback } from "./usePlayback";

const NO_TRACKS: Track[] = [];

export function PlaybackOverlay({ app, playback }: { app: AppState; playback: Playback }) {
  // The same actions as the track rows, so a heart pressed here and in a row
  // shares one pending state and rolls back only its own field.
  const actions = useLibraryActions(app);
  const tracks = app.payload?.library.tracks;
  const byPath = track_lookup(tracks ?? NO_TRACKS);
  const track = (t: PlaybackTrack) => byPath.get(t.path) ?? (t as Track);
  return (
    <>
      <QueueDrawer playback={playback} />
      <PlayerBar
        playback={playback}
        onOpenAlbum={(t) => {
          const key = album_key(track(t));
          if (key) app.openAlbum(key);
        }}
        isFavorite={(t) => track(t).is_favorite === true}
        favoritePending={(t) => actions.pending.favorite.has(t.path)}
        onToggleFavorite={(t) => {
          const current = track(t);
          void actions.toggle_favorite(current, !current.is_favorite);
        }}
      />
    </>
  );
}


