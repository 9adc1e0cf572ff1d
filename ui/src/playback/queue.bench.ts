// A shuffle of the whole library playing: what the page does for a change of
// the current track, a position report, a play counted into the library and
// the session sync's reaction to them, and a library answer that replaces
// every track object.
//   npx vitest bench --run src/playback/queue.bench.ts
import { bench, describe } from "vitest";
import { installMemoryTransport } from "../native/memoryTransport";
import type { Track } from "../library/types";
import { PlaybackController } from "./controller";
import { track_lookup } from "./lookup";
import { SessionSync } from "./sessionSync";
import { PLAYBACK_COMMANDS } from "./testing";

function library(size: number): Track[] {
  return Array.from({ length: size }, (_, i) => ({
    id: String(i),
    path: `/music/Artist ${i % 1500}/Album ${Math.floor(i / 11)}/${String(i % 11).padStart(2, "0")} Track ${i}.flac`,
    title: `Track ${i}`,
    artist: `Artist ${i % 1500}`,
    album: `Album ${Math.floor(i / 11)}`,
    duration_seconds: 180 + (i % 120),
  }));
}

for (const size of [100_000]) {
  const shell = installMemoryTransport();
  for (const name of PLAYBACK_COMMANDS) shell.answer(name, null);
  let tracks = library(size);
  const player = new PlaybackController({ setStatus: () => {}, random: () => 0.5 });
  const setLookup = () => player.setContext({ lookup: track_lookup(tracks), settings: {}, ready: false });
  setLookup();
  const sync = new SessionSync(player, {
    setStatus: () => {}, applyStartupPayload: () => {}, setOfflineDownloads: () => {}, setBackendStatus: () => {},
    lastLibraryVersion: () => null, setLastLibraryVersion: () => {}, setStoredSession: () => {},
  });
  sync.setContext({ backend: false, backendUrl: null, offlineMode: false, offlineBusy: false });
  sync.firstRestore(null);
  let at = 0;
  const started = player.shufflePlay(tracks);

  describe(`${size} tracks, a shuffle of them all playing`, () => {
    bench("the next track", async () => {
      await started;
      at = (at + 1) % size;
      const path = player.getState().queuePaths[at];
      player.onCurrentPath(path, { mapped: true, paused: false, idle: false, position: 0, duration: 200 });
      player.view();
    }, { iterations: 20, warmupIterations: 2 });

    bench("a position report", async () => {
      await started;
      player.onMpvProperty("time-pos", (player.getState().position + 0.25) % 200);
      player.view();
    }, { iterations: 200, warmupIterations: 10 });

    bench("a track moved to the queue's end", async () => {
      await started;
      await player.addToQueue(tracks[(at * 7919) % size]);
      player.view();
    }, { iterations: 20, warmupIterations: 2 });

    bench("a play counted into the library", async () => {
      await started;
      const path = player.getState().currentPath;
      tracks = tracks.map((t) => (t.path === path ? { ...t, play_count: (t.play_count ?? 0) + 1 } : t));
      setLookup();
      player.view();
    }, { iterations: 20, warmupIterations: 2 });

    bench("a library answer of new track objects", async () => {
      await started;
      tracks = tracks.map((t) => ({ ...t }));
      setLookup();
      player.view();
    }, { iterations: 10, warmupIterations: 1 });
  });
}
