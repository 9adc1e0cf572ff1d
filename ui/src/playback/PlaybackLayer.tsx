// What the root component mounts: the player bar with the Up Next drawer over
// the full layout, and the mini player in place of it.
import { useCallback, useState } from "react";
import { album_key } from "../library/albums";
import type { BootstrapPayload, Track } from "../library/types";
import { setTrackFavorite } from "../native/commands";
import type { PlaybackTrack } from "./controller";
import { PlayerBar } from "./PlayerBar";
import { QueueDrawer } from "./QueueDrawer";
import type { Playback } from "./usePlayback";

export interface PlaybackLayerApp {
  payload: BootstrapPayload | null;
  replacePayload(payload: BootstrapPayload): void;
  setStatus(message: string): void;
  openAlbum(albumKey: string): void;
}

function message(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

function withFavorite(payload: BootstrapPayload, path: string, favorite: boolean): BootstrapPayload {
  const tracks = payload.library.tracks.map((t) => (t.path === path ? { ...t, is_favorite: favorite } : t));
  return { ...payload, library: { ...payload.library, tracks } };
}

export function PlaybackOverlay({ app, playback }: { app: PlaybackLayerApp; playback: Playback }) {
  const [pending, setPending] = useState<ReadonlySet<string>>(new Set());
  const track = (t: PlaybackTrack) => t as Track;
  const toggleFavorite = useCallback(
    async (t: PlaybackTrack) => {
      const payload = app.payload;
      if (!payload) return;
      const favorite = !track(t).is_favorite;
      setPending((s) => new Set(s).add(t.path));
      // Shown at once, rolled back when the command fails.
      app.replacePayload(withFavorite(payload, t.path, favorite));
      try {
        app.replacePayload(await setTrackFavorite<BootstrapPayload>(t.path, favorite));
      } catch (e) {
        app.replacePayload(withFavorite(payload, t.path, !favorite));
        app.setStatus(message(e));
      } finally {
        setPending((s) => {
          const next = new Set(s);
          next.delete(t.path);
          return next;
        });
      }
    },
    [app],
  );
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
        favoritePending={(t) => pending.has(t.path)}
        onToggleFavorite={(t) => void toggleFavorite(t)}
      />
    </>
  );
}


