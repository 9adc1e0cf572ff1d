import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { derive_player_view } from "./controller";
import { track } from "../library/testing";
import { track_lookup } from "./lookup";
import { last, playing, rig, tracks } from "./testing";

const [A, B, C, D, E] = tracks("a", "b", "c", "d", "e");
const LIB = [A, B, C, D, E];
const p = (...ts: typeof LIB) => ts.map((t) => t.path);

describe("queue edits mirrored into mpv", () => {
  it("plays next an entry that stands before the current one", async () => {
    const r = rig(LIB);
    await playing(r, [A, B, C, D], 2);
    await r.player.playNext(A);
    expect(r.sent()).toEqual([
      ["remove_queue_index", { index: 0 }],
      ["insert_queue_at", { paths: [A.path], index: 2 }],
    ]);
    expect(r.player.getState().queuePaths).toEqual(p(B, C, A, D));
    expect(r.player.view().currentTrack).toBe(C);
    expect(r.statuses).toEqual(["Plays next · A"]);
  });

  it("queues an album next: old entries removed highest first, then one insert", async () => {
    const r = rig(LIB);
    await playing(r, LIB, 1);
    await r.player.addList([A, C, E], { kind: "album", name: "Album", next: true });
    expect(r.sent()).toEqual([
      ["remove_queue_index", { index: 4 }],
      ["remove_queue_index", { index: 2 }],
      ["remove_queue_index", { index: 0 }],
      ["insert_queue_at", { paths: p(A, C, E), index: 1 }],
    ]);
    expect(r.player.getState().queuePaths).toEqual(p(B, A, C, E, D));
    expect(r.player.getState().currentIndex).toBe(0);
    expect(r.statuses).toEqual(["Album plays next · Album"]);

    await r.player.addList([B], { kind: "album", name: "Album", next: false });
    expect(last(r.statuses)).toBe("That album is already playing");
  });

  it("clears Up Next down to the current track", async () => {
    const r = rig(LIB);
    await playing(r, [A, B, C, D], 1);
    await r.player.clearUpNext();
    expect(r.sent()).toEqual([3, 2, 0].map((index) => ["remove_queue_index", { index }]));
    expect(r.player.getState().queuePaths).toEqual([B.path]);
    expect(r.player.getState().basePaths).toEqual([B.path]);
  });

  it("moves and removes Up Next entries by their place after the current one", async () => {
    const r = rig(LIB);
    await playing(r, [A, B, C, D], 1);
    await r.player.moveUpNext(1, -1); // C above the current B
    expect(r.sent()).toEqual([["move_queue_index", { fromIndex: 2, toIndex: 1 }]]);
    expect(r.player.getState().queuePaths).toEqual(p(A, C, B, D));
    expect(r.player.getState().basePaths).toEqual(p(A, C, B, D));
    expect(r.player.view().currentTrack).toBe(B);
    r.shell.clearCalls();
    const last = r.player.view().upNext.length - 1;
    await r.player.moveUpNext(last, 1);
    expect(r.sent()).toEqual([]);
    await r.player.removeUpNext(1);
    expect(r.sent()).toEqual([["remove_queue_index", { index: 3 }]]);
    expect(r.player.getState().queuePaths).toEqual(p(A, C, B));
  });

  it("edits only the model while mpv does not hold the queue", async () => {
    const r = rig(LIB);
    r.player.restoreSession({ queue_paths: p(A, B), current_index: 0 }, true);
    await r.player.addToQueue(C);
    await r.player.playNext(D);
    expect(r.sent()).toEqual([]);
    expect(r.player.getState().queuePaths).toEqual(p(A, D, B, C));
  });

  it("loads the unchanged model back into mpv when an edit fails halfway", async () => {
    const r = rig(LIB);
    await playing(r, LIB, 1, 42);
    r.shell.answerOnce("remove_queue_index", null).failOnce("remove_queue_index", "Unable to connect to mpv IPC socket");
    await r.player.addList([A, C, E], { kind: "album", name: "Album", next: false });
    expect(r.sent()).toEqual([
      ["remove_queue_index", { index: 4 }],
      ["remove_queue_index", { index: 2 }],
      ["sync_playback_session", { session: {
        queue_paths: p(...LIB), base_queue_paths: p(...LIB), current_index: 1, position_seconds: 42,
        paused: false, repeat_mode: "off", shuffle_enabled: false } }],
    ]);
    expect(r.player.getState().queuePaths).toEqual(p(...LIB));
    expect(r.statuses).toEqual(["Unable to connect to mpv IPC socket"]);
  });
});

describe("transport", () => {
  it.each([
    ["Previous 4 s in restarts the track", "off", 1, 4, "previous", [["seek_playback", { positionSeconds: 0 }]]],
    ["Previous 2 s in goes to the previous entry", "off", 1, 2, "previous", [["play_queue_index", { index: 0 }]]],
    ["Previous at the first entry with repeat all goes to the last", "all", 0, 2, "previous",
      [["play_queue_index", { index: 2 }]]],
    ["Previous at the first entry with repeat off does nothing", "off", 0, 2, "previous", []],
    ["Next on the last entry with repeat off does nothing", "off", 2, 10, "next", []],
    ["Next on the last entry with repeat one restarts it", "one", 2, 10, "next",
      [["play_queue_index", { index: 2 }], ["seek_playback", { positionSeconds: 0 }]]],
    ["Next on the last entry with repeat all wraps", "all", 2, 10, "next", [["play_queue_index", { index: 0 }]]],
  ] as const)("%s", async (_name, repeat, index, position, action, expected) => {
    const r = rig(LIB);
    while (r.player.getState().repeatMode !== repeat) await r.player.cycleRepeat();
    await playing(r, [A, B, C], index, position);
    await r.player[action]();
    expect(r.sent()).toEqual(expected);
  });

  it("shuffle keeps the current track at its position and counts no play for it", async () => {
    const r = rig(LIB);
    await playing(r, LIB, 2, 30);
    await r.player.toggleShuffle();
    // The fixture's random source makes the shuffle of D, E give E, D.
    expect(r.sent()).toEqual([["sync_playback_session", { session: {
      queue_paths: p(A, B, C, E, D), base_queue_paths: p(...LIB), current_index: 2, position_seconds: 30,
      paused: false, repeat_mode: "off", shuffle_enabled: true } }]]);
    r.player.onCurrentPath(C.path, { paused: false, idle: false, position: 30, playlistPosition: 2 });
    expect(r.shell.argsOf("record_play")).toEqual([]);
    expect(r.statuses).toEqual(["Shuffle on"]);

    await r.player.toggleShuffle();
    expect(r.player.getState().queuePaths).toEqual(p(...LIB));
    expect(r.player.getState().currentIndex).toBe(2);
  });

  it("counts one play per newly reported path once mpv's position moves on in it, from events and polls alike", async () => {
    const r = rig(LIB);
    await r.player.startQueue([A, B]);
    r.player.onMpvProperty("path", A.path);
    r.player.onMpvProperty("time-pos", 0);
    expect(r.counted).toEqual([]); // loaded, not playing yet
    r.player.onMpvProperty("time-pos", 0.1);
    r.player.onMpvProperty("path", A.path);
    r.player.onCurrentPath(A.path, { paused: false, idle: false, position: 0.5, playlistPosition: 0, clearStatus: false });
    r.player.onMpvProperty("time-pos", 0.6);
    // A poll names the path with its position; the next one finds it moved on.
    r.player.onCurrentPath(B.path, { paused: false, idle: false, position: 3, playlistPosition: 1, clearStatus: false });
    expect(r.counted).toEqual([A.path]);
    r.player.onCurrentPath(B.path, { paused: false, idle: false, position: 8, playlistPosition: 1, clearStatus: false });
    expect(r.shell.argsOf("record_play")).toEqual([{ path: A.path }, { path: B.path }]);
    expect(r.counted).toEqual([A.path, B.path]);
    expect(r.player.getState().currentIndex).toBe(1);
  });

  it("a current track that fails loses the now-playing marks; another's failure leaves them", async () => {
    const r = rig(LIB);
    await r.player.startQueue([A, B]);
    r.player.onCurrentPath(A.path, { paused: false, idle: false, position: 0, playlistPosition: 0 });
    r.player.onFileError(B.path, "unrecognized file format");
    expect([r.player.getState().currentPath, r.player.getState().playing]).toEqual([A.path, true]);
    r.player.onFileError(A.path, "unrecognized file format");
    expect([r.player.getState().currentPath, r.player.getState().playing]).toEqual([null, false]);
    // mpv goes idle: the queue keeps A, but not as the track in play.
    r.player.onMpvProperty("path", null);
    expect(r.player.view().currentTrack).toBeNull();
    r.player.onMpvProperty("path", A.path);
    expect(r.player.view().currentTrack?.path).toBe(A.path);
  });

  it("mpv's report of a refused file's path that comes after its error leaves no track in play", async () => {
    const r = rig(LIB);
    await r.player.startQueue([A]);
    r.player.onFileError(A.path, "unrecognized file format");
    r.player.onMpvProperty("path", A.path);
    expect([r.player.getState().currentPath, r.player.view().currentTrack]).toEqual([null, null]);
    r.player.onMpvProperty("path", null);
    expect(r.player.view().currentTrack).toBeNull();
    // mpv's next try of it, after the path went away, is the track in play again.
    r.player.onMpvProperty("path", A.path);
    expect(r.player.view().currentTrack?.path).toBe(A.path);
  });

  it("a refused file's path reported again between two reports of no path leaves no track in play, unless it plays", async () => {
    const r = rig(LIB);
    await r.player.startQueue([A]);
    r.player.onFileError(A.path, "unrecognized file format");
    for (const path of [null, A.path, null]) r.player.onMpvProperty("path", path);
    expect(r.player.view().currentTrack).toBeNull();
    r.player.onMpvProperty("path", A.path);
    r.player.onMpvProperty("time-pos", 1.5);
    r.player.onMpvProperty("path", null);
    expect(r.player.view().currentTrack?.path).toBe(A.path);
  });

  it("a start track refused before the start has answered keeps its toast and no now-playing marks", async () => {
    const r = rig(LIB);
    const held = r.shell.hold("play_track");
    r.statuses.length = 0;
    const started = r.player.startQueue([A]);
    await held.arrived;
    r.player.onFileError(A.path, "unrecognized file format");
    held.resolve(null);
    await started;
    expect([r.player.getState().currentPath, r.player.getState().playing, r.player.view().currentTrack]).toEqual([null, false, null]);
    expect(r.statuses.filter(Boolean)).toEqual(["Couldn't play A · unrecognized file format"]);
  });

  it("a file mpv fails counts no play and says why, however often it is tried", async () => {
    const r = rig(LIB);
    await r.player.startQueue([A, B]);
    r.statuses.length = 0;
    for (const reason of ["audio output initialization failed", null]) {
      r.player.onMpvProperty("path", A.path);
      r.player.onMpvProperty("time-pos", 0);
      r.player.onMpvProperty("time-pos", 0);
      r.player.onFileError(null, reason);
      r.player.onMpvProperty("time-pos", 2); // nothing pending any more
      r.player.onMpvProperty("path", null);
    }
    // mpv names the file: the title comes from it, not from the current track.
    r.player.onMpvProperty("path", A.path);
    r.player.onFileError(B.path, "unrecognized file format");
    // (The path going away clears the status slot: the toast stays.)
    expect(r.statuses.filter(Boolean)).toEqual([
      "Couldn't play A · audio output initialization failed",
      "Couldn't play A",
      "Couldn't play B · unrecognized file format",
    ]);
    expect(r.shell.argsOf("record_play")).toEqual([]);
    expect(r.counted).toEqual([]);
    // A's own play still counts once it plays.
    r.player.onMpvProperty("time-pos", 0.1);
    r.player.onMpvProperty("time-pos", 0.2);
    expect(r.counted).toEqual([A.path]);
  });

  it("a restored queue plays from the start of its current entry", async () => {
    const r = rig(LIB);
    r.player.restoreSession({ queue_paths: p(A, B, C), current_index: 1, position_seconds: 77, paused: false }, true);
    expect(r.player.getState().playing).toBe(false);
    expect(r.player.view().currentTrack).toBe(B);
    expect(r.player.view().shownPosition).toBe(77);
    r.player.onCurrentPath(null, { paused: true, idle: true, position: 0, duration: 0, clearStatus: false });
    expect(r.player.view().snapshot).toMatchObject({ current_index: 1, position_seconds: 77, paused: true });
    await r.player.togglePlay();
    expect(r.sent()).toEqual([["sync_playback_session", { session: {
      queue_paths: p(A, B, C), base_queue_paths: p(A, B, C), current_index: 1, position_seconds: 0,
      paused: false, repeat_mode: "off", shuffle_enabled: false } }]]);
    expect(r.player.getState().playerLoaded).toBe(true);
  });

  it("starts a queue of several with play_queue, the start index and the repeat mode", async () => {
    const r = rig(LIB);
    await r.player.startQueue([A, B, C], { startPath: B.path, label: "Playing album · Album" });
    await r.player.startQueue([D]);
    expect(r.sent()).toEqual([
      ["play_queue", { paths: p(A, B, C) }], ["play_queue_index", { index: 1 }], ["set_repeat_mode", { repeatMode: "off" }],
      ["play_track", { path: D.path }], ["set_repeat_mode", { repeatMode: "off" }],
    ]);
  });

  it.each([
    ["the track it starts with", B.title, "Shuffle play · B"],
    ["the library when that track has no title", "", "Shuffle play · library"],
  ])("shuffle play is named after %s", async (_case, title, label) => {
    const list = [A, { ...B, title }, C];
    const r = rig(list);
    await r.player.shufflePlay(list);
    // The rig's random source moves the first track to the end.
    expect(r.player.getState()).toMatchObject({ queuePaths: p(B, C, A), basePaths: p(A, B, C), shuffle: true });
    expect(last(r.statuses)).toBe(label);
  });
});

describe("the queue over a library edit", () => {
  it("keeps the session's path lists when every queued path is still known, and drops the vanished ones", async () => {
    const r = rig(LIB);
    await playing(r, [A, B, C], 1);
    const before = r.player.view().snapshot;
    const favourite = { ...B, title: "B again" };
    r.player.setContext({ ...r.player.context(), lookup: new Map([A, favourite, C, D, E].map((t) => [t.path, t])) });
    const after = r.player.view();
    // The same lists: a queue of the whole library is not written out again for one track.
    expect(after.snapshot.queue_paths).toBe(before.queue_paths);
    expect(after.snapshot.base_queue_paths).toBe(before.base_queue_paths);
    expect(after.currentTrack).toBe(favourite);

    r.player.setContext({ ...r.player.context(), lookup: new Map([A, favourite, D].map((t) => [t.path, t])) });
    expect(r.player.view().snapshot.queue_paths).toEqual(p(A, B));
    expect(r.player.view().snapshot.base_queue_paths).toEqual(p(A, B));
  });
});

describe("the queue over an edit of a few tracks", () => {
  it("puts the edited tracks where their paths stand without looking the queue up again", async () => {
    const library = Array.from({ length: 200 }, (_, i) => track({ path: `/m/${i}.flac`, title: `T${i}` }));
    const r = rig(library);
    const before = track_lookup(library);
    r.player.setContext({ ...r.player.context(), lookup: before });
    await r.player.shufflePlay(library);
    r.player.onCurrentPath(library[1].path, { paused: false, idle: false, position: 3, duration: 200, playlistPosition: 0 });
    const kept = r.player.view();
    const edited = library.map((t, i) => (i === 1 ? { ...t, title: "B, a favourite" } : t));
    const next = track_lookup(edited);
    let asked = 0;
    r.player.setContext({
      ...r.player.context(),
      lookup: { get: (path) => (asked++, next.get(path)), has: (path) => (asked++, next.has(path)), changedSince: next.changedSince },
    });
    const view = r.player.view();
    // A few tracks asked about, not the queue's and the base's 200 paths each.
    expect(asked).toBeLessThan(10);
    const fresh = derive_player_view(r.player.getState(), next);
    expect(view).toEqual(fresh);
    expect(view.queueTracks.find((t) => t.path === library[1].path)).toBe(edited[1]);
    expect(view.currentTrack).toBe(edited[1]);
    expect(view.snapshot.queue_paths).toBe(kept.snapshot.queue_paths);
  });
});

describe("output settings", () => {
  it.each([
    ["volume", (r: ReturnType<typeof rig>) => r.player.changeVolume(140), "set_playback_volume",
      (r: ReturnType<typeof rig>) => r.player.getState().volume, 80],
    ["mute", (r: ReturnType<typeof rig>) => r.player.toggleMute(), "set_playback_muted",
      (r: ReturnType<typeof rig>) => r.player.getState().muted, false],
    ["device", (r: ReturnType<typeof rig>) => r.player.chooseDevice("pulse/x"), "set_audio_device",
      (r: ReturnType<typeof rig>) => r.player.getState().selectedDevice, "auto"],
  ] as const)("a refused %s change rolls back and shows the error", async (_n, act, command, read, before) => {
    const r = rig(LIB);
    const held = r.shell.hold(command);
    const done = act(r);
    expect(read(r)).not.toBe(before); // shown at once
    held.reject("Unable to connect to mpv IPC socket");
    await done;
    expect(read(r)).toBe(before);
    expect(r.statuses).toEqual(["Unable to connect to mpv IPC socket"]);
  });

  it("sends a clamped volume", async () => {
    const r = rig(LIB);
    await r.player.changeVolume(140);
    expect(r.shell.argsOf("set_playback_volume")).toEqual([{ volumePercent: 100 }]);
  });

  it("commits no seek while the duration is unknown, and clears the scrub value", async () => {
    const r = rig([{ path: "/x.mp3", title: "X" }]);
    await r.player.startQueue([{ path: "/x.mp3", title: "X" }]);
    r.player.setScrub(12);
    await r.player.commitScrub(12);
    expect(r.shell.argsOf("seek_playback")).toEqual([]);
    expect(r.player.getState().scrub).toBeNull();
  });
});

describe("the playback-state poll", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("polls every 15000 ms while idle and every 5000 ms while a track is current", async () => {
    const r = rig(LIB);
    const polls = () => r.shell.callsOf("get_playback_state").length;
    r.player.setContext({ ...r.player.context(), ready: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(polls()).toBe(1);
    await vi.advanceTimersByTimeAsync(14999);
    expect(polls()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(polls()).toBe(2);

    r.shell.answer("get_playback_state", { path: A.path, paused: false, idle: false, position_seconds: 1,
      duration_seconds: 200, playlist_position: 0, volume: 55, muted: true, audio_device: "", audio_devices: [] });
    r.player.onMpvProperty("path", A.path); // restarts the schedule: a poll at once
    await vi.advanceTimersByTimeAsync(0);
    const base = polls();
    r.shell.answer("get_playback_state", { path: A.path, paused: false, idle: false, position_seconds: 6,
      duration_seconds: 200, playlist_position: 0, volume: 55, muted: true, audio_device: "", audio_devices: [] });
    await vi.advanceTimersByTimeAsync(5000);
    expect(polls()).toBe(base + 1);
    expect(r.player.getState()).toMatchObject({ volume: 55, muted: true, selectedDevice: "auto" });
    expect(r.shell.argsOf("record_play")).toEqual([{ path: A.path }]);
    r.player.dispose();
  });

  it("tells no listener of a poll that finds a paused track as it was", async () => {
    const r = rig(LIB);
    const paused = { path: A.path, paused: true, idle: false, position_seconds: 6, duration_seconds: 200, playlist_position: 0,
      volume: 55, muted: false, audio_device: "pulse/a", audio_devices: [{ name: "pulse/a", description: "Speakers" }] };
    r.shell.answer("get_playback_state", paused);
    r.player.setContext({ ...r.player.context(), ready: true });
    r.player.onMpvProperty("path", A.path);
    await vi.advanceTimersByTimeAsync(0);
    expect(r.player.getState()).toMatchObject({ currentPath: A.path, playing: false, position: 6 });
    const state = r.player.getState();
    let told = 0;
    r.player.subscribe(() => void (told += 1));
    await vi.advanceTimersByTimeAsync(15000);
    expect(r.shell.callsOf("get_playback_state").length).toBeGreaterThan(2);
    expect(told).toBe(0);
    expect(r.player.getState()).toBe(state);
    r.shell.answer("get_playback_state", { ...paused, position_seconds: 9 });
    await vi.advanceTimersByTimeAsync(5000);
    expect(told).toBe(1);
    expect(r.player.getState().position).toBe(9);
    r.player.dispose();
  });
});

describe("the kept queue view", () => {
  // A counting lookup of the library, as the root component hands it in.
  function counted(list: ReturnType<typeof track>[]) {
    const inner = track_lookup(list);
    const counter = { asked: 0 };
    const lookup = {
      get: (path: string) => (counter.asked++, inner.get(path)),
      has: (path: string) => (counter.asked++, inner.has(path)),
    };
    return { lookup, counter };
  }

  it("looks up a few paths, not the queue, when the track in play changes", async () => {
    const library = Array.from({ length: 300 }, (_, i) => track({ path: `/m/${i}.flac`, title: `T${i}` }));
    const r = rig(library);
    const { lookup, counter } = counted(library);
    r.player.setContext({ ...r.player.context(), lookup });
    await r.player.shufflePlay(library);
    const queue = r.player.getState().queuePaths;
    const kept = r.player.view();
    for (const at of [0, 1, 2]) {
      counter.asked = 0;
      r.player.onCurrentPath(queue[at], { paused: false, idle: false, position: 0, duration: 200, playlistPosition: at });
      const view = r.player.view();
      expect(counter.asked).toBeLessThan(10);
      expect(view).toEqual(derive_player_view(r.player.getState(), lookup));
      expect(view.queueTracks).toBe(kept.queueTracks);
      expect(view.snapshot.queue_paths).toBe(kept.snapshot.queue_paths);
    }
  });

  it("follows every route that changes the queue, the place in it or its tracks", async () => {
    let library = Array.from({ length: 12 }, (_, i) => track({ path: `/m/${i}.flac`, title: `T${i}`, duration_seconds: 100 + i }));
    const r = rig(library);
    const at = (i: number) => library.find((t) => t.path === `/m/${i}.flac`)!;
    const load = (list: typeof library) => {
      library = list;
      r.player.setContext({ ...r.player.context(), lookup: track_lookup(list) });
    };
    load(library);
    // A payload without `path`: the queue's lists keep only what the library holds.
    const drop = (path: string, ...lacking: string[]) => {
      load(library.filter((t) => t.path !== path));
      for (const gone of [path, ...lacking]) {
        expect(r.player.getState().queuePaths).not.toContain(gone);
        expect(r.player.getState().basePaths).not.toContain(gone);
      }
    };
    const report = (path: string) => r.player.onCurrentPath(path, { paused: false, idle: false, position: 1, duration: 0 });
    const routes: Array<[string, () => unknown]> = [
      ["play a list", () => r.player.playList(library.slice(0, 6), "List")],
      ["the next track", () => report(library[1].path)],
      ["play next", () => r.player.playNext(at(7))],
      ["add to queue", () => r.player.addToQueue(at(0))],
      ["remove", () => r.player.removeUpNext(2)],
      ["move", () => r.player.moveUpNext(1, 1)],
      ["jump", () => r.player.jumpTo(3)],
      ["shuffle on", () => r.player.toggleShuffle()],
      ["shuffle off", () => r.player.toggleShuffle()],
      ["repeat", () => r.player.cycleRepeat()],
      ["a position report", () => r.player.onMpvProperty("time-pos", 9)],
      ["an edit of the track in play", () => {
        const current = r.player.getState().currentPath;
        load(library.map((t) => (t.path === current ? { ...t, title: "Edited", duration_seconds: 321 } : t)));
      }],
      ["an edit of a queued track", () => load(library.map((t) => (t.path === at(7).path ? { ...t, artist: "Other" } : t)))],
      ["an edit of every track", () => load(library.map((t) => ({ ...t, play_count: 7 })))],
      ["an edit of a track outside the queue", () => load(library.map((t, i) => (i === 6 ? { ...t, title: "Away" } : t)))],
      ["mpv plays a track outside the queue", () => report(library[6].path)],
      ["an edit of that track", () => load(library.map((t, i) => (i === 6 ? { ...t, title: "Away again" } : t)))],
      ["back in the queue", () => report(r.player.getState().queuePaths[0])],
      ["a refused file", () => r.player.onFileError(null, "no audio")],
      ["the file reported again", () => report(r.player.getState().failedPath ?? library[0].path)],
      ["a removed track", () => drop(r.player.getState().queuePaths[1])],
      ["the track in play removed", () => load(library.filter((t) => t.path !== r.player.getState().currentPath))],
      ["a session restored from the core", () => r.player.restoreSession({
        queue_paths: [library[2].path, library[0].path, library[1].path], current_index: 1, paused: true,
      }, true)],
      ["an edit after the restore", () => load(library.map((t) => (t.path === library[0].path ? { ...t, title: "Zero" } : t)))],
      ["play after the restore", () => r.player.togglePlay()],
      ["play a list with a track the library lacks", () =>
        r.player.playList([library[0], track({ path: "/elsewhere.flac" }), library[1], library[2]], "Mixed")],
      ["its next track", () => report(library[1].path)],
      ["add to that queue", () => r.player.addToQueue(library[3])],
      ["an edit of one of its tracks", () => load(library.map((t, i) => (i === 2 ? { ...t, title: "Two" } : t)))],
      ["one of its tracks removed", () => drop(library[0].path, "/elsewhere.flac")],
      ["clear Up Next", () => r.player.clearUpNext()],
      ["clear the queue", () => r.player.clearQueue()],
    ];
    for (const [name, route] of routes) {
      await route();
      const lookup = r.player.context().lookup;
      const fresh = derive_player_view(r.player.getState(), lookup);
      expect(r.player.view(), name).toEqual(fresh);
      // Every track shown is the lookup's own object, not one of an older payload.
      const view = r.player.view();
      for (const t of [...view.queueTracks, ...view.baseTracks, ...view.upNext]) expect(t, name).toBe(lookup.get(t.path));
      if (view.currentTrack) expect(view.currentTrack, name).toBe(lookup.get(view.currentTrack.path));
    }
  });
});
