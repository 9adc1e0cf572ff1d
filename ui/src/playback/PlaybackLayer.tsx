// What the root component mounts: the playback bound to the app's state, the
// player bar with the Up Next drawer over the full layout, and the mini player
// in place of it.
import type { ReactNode } from "react";
import { usePending, useActions } from "../actions/ActionsProvider";
import { album_key } from "../library/albums";
import type { Track } from "../library/types";
import { useAppWindow, useAppWindowStore } from "../state/appWindow";
import { useFeedbackStore } from "../state/feedback";
import { useMpvEvents } from "../state/mpvEvents";
import { useNavigationStore } from "../state/navigation";
import { useOffline, useOfflineStore } from "../state/offlineCopies";
import { useCore, useCoreStore } from "../state/payload";
import type { PlaybackTrack } from "./controller";
import { track_lookup } from "./lookup";
import { MiniPlayer } from "./MiniPlayer";
import { PlayerBar } from "./PlayerBar";
import { QueueDrawer } from "./QueueDrawer";
import { PlaybackProvider, usePlayback, usePlaybackStore } from "./usePlayback";

const NO_TRACKS: Track[] = [];

// Re-renders for what the playback reads (the payload, offline copies, mini
// mode), never for a toast; its children are the caller's and stay as they are.
export function PlaybackRoot({ children }: { children: ReactNode }) {
  const core = useCoreStore();
  const offline = useOfflineStore();
  const appWindow = useAppWindowStore();
  const { sinkRef, mapPath } = useMpvEvents();
  const playback = usePlaybackStore({
    payload: useCore((s) => s.payload),
    offlineMode: useCore((s) => s.offlineMode),
    lastLibraryVersion: useCore((s) => s.lastLibraryVersion),
    setLastLibraryVersion: core.setLastLibraryVersion,
    editPayload: core.editPayload,
    applyStartupPayload: core.applyStartupPayload,
    setStatus: useFeedbackStore().setStatus,
    offlineDownloads: useOffline((o) => o.downloads),
    offlineProgress: useOffline((o) => o.progress),
    setOfflineDownloads: offline.setDownloads,
    mpvSinkRef: sinkRef,
    mapPath,
    miniMode: useAppWindow((w) => w.miniMode),
    setMiniMode: appWindow.setMiniMode,
    pinned: useAppWindow((w) => w.pinned),
    setPinned: appWindow.setPinned,
  });
  return <PlaybackProvider value={playback}>{children}</PlaybackProvider>;
}

export function PlaybackOverlay() {
  const playback = usePlayback();
  const nav = useNavigationStore();
  // The same actions as the track rows, so a heart pressed here and in a row
  // shares one pending state and rolls back only its own field.
  const { tracks: edits } = useActions();
  const pending = usePending();
  const tracks = useCore((s) => s.payload?.library.tracks);
  const byPath = track_lookup(tracks ?? NO_TRACKS);
  const track = (t: PlaybackTrack) => byPath.get(t.path) ?? (t as Track);
  return (
    <>
      <QueueDrawer playback={playback} />
      <PlayerBar
        playback={playback}
        onOpenAlbum={(t) => {
          const key = album_key(track(t));
          if (key) nav.openAlbum(key);
        }}
        isFavorite={(t) => track(t).is_favorite === true}
        favoritePending={(t) => pending.favorite.has(t.path)}
        onToggleFavorite={(t) => {
          const current = track(t);
          void edits.toggle_favorite(current, !current.is_favorite);
        }}
      />
    </>
  );
}

export function PlaybackMini() {
  return <MiniPlayer playback={usePlayback()} />;
}
