import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CONNECTIVITY_ERROR_EVENT } from "../native/commands";
import { SessionSync, type SyncContext } from "./sessionSync";
import { last, playing, rig, tracks } from "./testing";

const [A, B, C] = tracks("a", "b", "c");
const LIB = [A, B, C];
const LOCAL: SyncContext = { backend: false, backendUrl: null, offlineMode: false, offlineBusy: false };
const BACKEND: SyncContext = { backend: true, backendUrl: "http://127.0.0.1:1", offlineMode: false, offlineBusy: false };

function syncRig(ctx: SyncContext, prepare: (shell: ReturnType<typeof rig>["shell"]) => void = () => {}) {
  const r = rig(LIB);
  prepare(r.shell);
  const statuses = r.statuses;
  let lastVersion: number | null = 3;
  const stored: unknown[] = [];
  const applied: unknown[] = [];
  const sync = new SessionSync(r.player, {
    setStatus: (m) => statuses.push(m),
    applyStartupPayload: (a) => applied.push(a),
    setOfflineDownloads: () => {},
    setBackendStatus: () => {},
    lastLibraryVersion: () => lastVersion,
    setLastLibraryVersion: (v) => (lastVersion = v),
    setStoredSession: (s) => stored.push(s),
  });
  sync.setContext(ctx);
  const saves = () => r.shell.argsOf("save_playback_session").map((a) => (a as { session: Record<string, unknown> }).session);
  return { ...r, sync, saves, stored, applied, version: () => lastVersion };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// A local rig attached to the window, playing, past its first saves; `before`
// counts them.
async function playingInWindow() {
  const r = syncRig(LOCAL);
  r.sync.attachWindow(window);
  r.sync.firstRestore(null);
  await playing(r, LIB, 0);
  await vi.advanceTimersByTimeAsync(6000);
  return { r, before: r.saves().length };
}

describe("local saves", () => {
  it("saves nothing before the restore, then debounces", async () => {
    const r = syncRig(LOCAL);
    r.player.restoreSession({ queue_paths: [A.path] }, true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.saves()).toEqual([]);
    r.sync.firstRestore({ queue_paths: [A.path, B.path], current_index: 1, position_seconds: 9 });
    await vi.advanceTimersByTimeAsync(149);
    expect(r.saves()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.saves()).toEqual([expect.objectContaining({ queue_paths: [A.path, B.path], current_index: 1, paused: true })]);
  });

  it("position reports hold the save back for at most 5000 ms", async () => {
    const r = syncRig(LOCAL);
    r.sync.firstRestore(null);
    await playing(r, LIB, 0);
    await vi.advanceTimersByTimeAsync(1000);
    const before = r.saves().length;
    for (let t = 1; t <= 12; t += 1) {
      r.player.onMpvProperty("time-pos", t * 0.5);
      await vi.advanceTimersByTimeAsync(500);
    }
    // Six seconds of reports every 500 ms: one save at the 5000 ms mark.
    expect(r.saves().length - before).toBe(1);
    expect(last(r.saves())).toMatchObject({ paused: false, queue_paths: LIB.map((t) => t.path) });
  });

  it("sends each save as the session's text, writing its path lists out once", async () => {
    const r = syncRig(LOCAL);
    const queue = LIB.map((t) => t.path);
    let written = 0;
    Object.defineProperty(queue, "toJSON", { value: () => (written++, [...queue]) });
    const session = { queue_paths: queue, base_queue_paths: queue, current_index: 1, position_seconds: 12.5, paused: false, repeat_mode: "all" as const, shuffle_enabled: true };
    await r.sync.saveSession(session);
    await r.sync.saveSession({ ...session, position_seconds: 17.25 });
    expect(written).toBe(1);
    expect(r.saves()).toEqual([session, { ...session, position_seconds: 17.25 }].map((s) => JSON.parse(JSON.stringify(s))));
  });

  it("saves a queue rebuilt with the same paths no more, and writes a changed one out only when it saves it", async () => {
    const r = syncRig(LOCAL);
    r.sync.firstRestore({ queue_paths: [A.path, B.path], current_index: 1 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.saves().length).toBe(1);
    // New lists of the same paths (a session restored again).
    r.player.restoreSession({ queue_paths: [A.path, B.path], current_index: 1 }, true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.saves().length).toBe(1);

    const stringify = vi.spyOn(JSON, "stringify");
    const isQueue = (value: unknown) => Array.isArray(value) && value.length === 3 && value.every((v) => LIB.some((t) => t.path === v));
    const listsWritten = () => stringify.mock.calls.filter(([value]) => isQueue(value)).length;
    r.player.restoreSession({ queue_paths: [B.path, C.path, A.path], current_index: 2 }, true);
    expect(listsWritten()).toBe(0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(listsWritten()).toBe(2);
    stringify.mockRestore();
    expect(r.saves()).toEqual([
      expect.objectContaining({ queue_paths: [A.path, B.path], current_index: 1 }),
      expect.objectContaining({ queue_paths: [B.path, C.path, A.path], base_queue_paths: [B.path, C.path, A.path], current_index: 2 }),
    ]);
  });

  it("waits for the user's input to pause before a save, for 30 s at most", async () => {
    const { r, before } = await playingInWindow();
    // Typing for 10 s, a key every 300 ms, while positions are reported.
    for (let t = 0; t < 10_000; t += 300) {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
      r.player.onMpvProperty("time-pos", t / 1000);
      await vi.advanceTimersByTimeAsync(300);
    }
    expect(r.saves().length).toBe(before);
    // The pause: a save within the quiet time.
    await vi.advanceTimersByTimeAsync(1500);
    expect(r.saves().length).toBe(before + 1);
    // Input that never pauses holds a save back for 30 s at most.
    for (let t = 0; t < 32_000; t += 300) {
      window.dispatchEvent(new Event("pointerdown"));
      r.player.onMpvProperty("time-pos", 10 + t / 1000);
      await vi.advanceTimersByTimeAsync(300);
    }
    expect(r.saves().length).toBe(before + 2);
    r.sync.dispose();
  });

  it("counts an element's scrolling as input, though its scroll events do not bubble", async () => {
    const { r, before } = await playingInWindow();
    const pane = document.body.appendChild(document.createElement("main"));
    for (let t = 0; t < 10_000; t += 100) {
      pane.dispatchEvent(new Event("scroll", { bubbles: false }));
      r.player.onMpvProperty("time-pos", t / 1000);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(r.saves().length).toBe(before);
    await vi.advanceTimersByTimeAsync(1500);
    expect(r.saves().length).toBe(before + 1);
    pane.remove();
    r.sync.dispose();
  });

  it.each(["pagehide", "beforeunload"])("saves at once, paused, on %s", async (event) => {
    const r = syncRig(LOCAL);
    r.sync.attachWindow(window);
    r.sync.firstRestore(null);
    await playing(r, LIB, 1, 33);
    window.dispatchEvent(new Event(event));
    expect(last(r.saves())).toMatchObject({ current_index: 1, position_seconds: 33, paused: true });
    r.sync.dispose();
  });

  it("sends nothing after the page-hide save until the page shows again", async () => {
    const r = syncRig(LOCAL);
    r.sync.attachWindow(window);
    r.sync.firstRestore(null);
    await playing(r, LIB, 1, 33);
    // A position report leaves a debounced save pending when the page goes away.
    r.player.onMpvProperty("time-pos", 34);
    window.dispatchEvent(new Event("beforeunload"));
    const count = r.saves().length;
    r.player.onMpvProperty("time-pos", 35);
    await vi.advanceTimersByTimeAsync(6000);
    expect(r.saves().length).toBe(count);
    expect(last(r.saves())).toMatchObject({ position_seconds: 34, paused: true });

    window.dispatchEvent(new Event("pageshow"));
    r.player.onMpvProperty("time-pos", 36);
    await vi.advanceTimersByTimeAsync(6000);
    expect(last(r.saves())).toMatchObject({ position_seconds: 36, paused: false });
    r.sync.dispose();
  });
});

describe("backend session sharing", () => {
  function remote(session: unknown, updated_at: unknown) {
    return { session, updated_at };
  }

  it("saves every 5000 ms while playing, at whole 5 s, skipping an unchanged session", async () => {
    const r = syncRig(BACKEND, (shell) => {
      shell.answer("refresh_backend_playback_session", null);
      shell.answer("get_tamber_backend_status", { enabled: true, library_change: { version: 3 } });
    });
    r.sync.firstRestore(null);
    await vi.advanceTimersByTimeAsync(0);
    await playing(r, LIB, 0, 47.8, true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(last(r.saves())).toMatchObject({ position_seconds: 45, paused: false });
    const count = r.saves().length;
    r.player.onMpvProperty("time-pos", 49);
    await vi.advanceTimersByTimeAsync(5000);
    expect(r.saves().length).toBe(count);
    r.player.onMpvProperty("time-pos", 51);
    await vi.advanceTimersByTimeAsync(5000);
    expect(last(r.saves())).toMatchObject({ position_seconds: 50 });
    r.sync.dispose();
  });

  it.each([
    ["no local stamp: adopted", null, "2026-01-01T00:00:00Z", true],
    ["older than the last save: ignored", "2026-06-01T00:00:00Z", "2026-01-01T00:00:00Z", false],
    ["newer than the last save: adopted", "2026-01-01T00:00:00Z", "2026-06-01T00:00:00Z", true],
  ])("a remote session, %s", async (_n, localStamp, remoteStamp, adopted) => {
    const r = syncRig(BACKEND, (shell) =>
      shell.answer("get_tamber_backend_status", { enabled: true, library_change: { version: 3 } }));
    r.shell.answerOnce("refresh_backend_playback_session", null);
    r.sync.firstRestore({ queue_paths: [A.path] });
    await vi.advanceTimersByTimeAsync(0);
    if (localStamp) {
      vi.setSystemTime(new Date(localStamp));
      await r.sync.saveSession({ queue_paths: [B.path], base_queue_paths: [B.path], current_index: 0,
        position_seconds: 0, paused: true, repeat_mode: "off", shuffle_enabled: false });
    }
    r.shell.answer("refresh_backend_playback_session", remote({ queue_paths: [C.path, A.path], current_index: 1,
      paused: false }, remoteStamp));
    await r.sync.pull();
    expect(r.stored.length).toBe(adopted ? 1 : 0);
    expect(r.player.getState().queuePaths).toEqual(adopted ? [C.path, A.path] : [A.path]);
    if (adopted) expect(r.player.getState().playing).toBe(false);
    r.sync.dispose();
  });

  it("a remote session equal to the last save only takes its stamp", async () => {
    const r = syncRig(BACKEND, (shell) =>
      shell.answer("get_tamber_backend_status", { enabled: true, library_change: { version: 3 } }));
    r.shell.answerOnce("refresh_backend_playback_session", null);
    r.sync.firstRestore({ queue_paths: [A.path] });
    await vi.advanceTimersByTimeAsync(0);
    const session = { queue_paths: [B.path], base_queue_paths: [B.path], current_index: 0, position_seconds: 0,
      paused: true, repeat_mode: "off" as const, shuffle_enabled: false };
    await r.sync.saveSession(session);
    r.shell.answer("refresh_backend_playback_session", remote(session, "2000-01-01T00:00:00Z"));
    await r.sync.pull();
    expect(r.stored).toEqual([]);
    // The old stamp is now the local one: an equally old different session is not newer.
    r.shell.answer("refresh_backend_playback_session", remote({ queue_paths: [C.path] }, "2000-01-01T00:00:00Z"));
    await r.sync.pull();
    expect(r.stored).toEqual([]);
    r.sync.dispose();
  });

  it("a failed save puts the previous stamp back", async () => {
    const r = syncRig(BACKEND, (shell) =>
      shell.answer("get_tamber_backend_status", { enabled: true, library_change: { version: 3 } }));
    r.shell.answerOnce("refresh_backend_playback_session", null);
    r.sync.firstRestore(null);
    await vi.advanceTimersByTimeAsync(0);
    vi.setSystemTime(new Date("2026-06-01T00:00:00Z"));
    r.shell.failOnce("save_playback_session", "Unable to save playback session");
    await r.sync.saveSession({ queue_paths: [B.path], base_queue_paths: [B.path], current_index: 0,
      position_seconds: 0, paused: true, repeat_mode: "off", shuffle_enabled: false });
    expect(r.statuses).toContain("Unable to save playback session");
    r.shell.answer("refresh_backend_playback_session", remote({ queue_paths: [C.path] }, "2026-01-01T00:00:00Z"));
    await r.sync.pull();
    expect(r.stored.length).toBe(1);
    r.sync.dispose();
  });
});

describe("heartbeat", () => {
  const startup = { bootstrap: { library: { tracks: [], track_count: 7 } }, startup_notice: null, offline_mode: false };

  it("re-bootstraps only for a newer library version", async () => {
    const r = syncRig(BACKEND, (shell) => {
      shell.answer("refresh_backend_playback_session", null);
      shell.answer("bootstrap_app_state", startup).answer("list_offline_downloads", []);
      shell.answer("get_tamber_backend_status", { enabled: true, library_change: { version: 3 } });
    });
    r.sync.firstRestore(null);
    await vi.advanceTimersByTimeAsync(3000);
    expect(r.shell.callsOf("get_tamber_backend_status").length).toBe(2);
    expect(r.shell.callsOf("bootstrap_app_state")).toEqual([]);
    r.shell.answer("get_tamber_backend_status", { enabled: true, library_change: { version: 4 } });
    await vi.advanceTimersByTimeAsync(3000);
    expect(r.shell.callsOf("bootstrap_app_state").length).toBe(1);
    expect(r.version()).toBe(4);
    expect(r.statuses).toContain("Tamber library refreshed · 7 tracks");
    r.sync.dispose();
  });

  it("a run that never answers stops blocking new runs after 15000 ms", async () => {
    const r = syncRig(BACKEND, (shell) => {
      shell.answer("refresh_backend_playback_session", null);
      shell.hold("get_tamber_backend_status");
      shell.answer("get_tamber_backend_status", { enabled: true, library_change: { version: 3 } });
    });
    r.sync.firstRestore(null);
    await vi.advanceTimersByTimeAsync(12000);
    expect(r.shell.callsOf("get_tamber_backend_status").length).toBe(1);
    await vi.advanceTimersByTimeAsync(3000);
    expect(r.shell.callsOf("get_tamber_backend_status").length).toBe(2);
    r.sync.dispose();
  });

  it("the browser going offline raises the connectivity event from the heartbeat, and recovery follows", async () => {
    const r = syncRig(BACKEND, (shell) => {
      shell.answer("refresh_backend_playback_session", null);
      shell.answer("get_tamber_backend_status", { enabled: true, library_change: { version: 3 } });
      shell.answer("bootstrap_app_state", { ...startup, offline_mode: true, startup_notice: "Using 2 offline tracks" });
      shell.answer("list_offline_downloads", []);
    });
    const seen: unknown[] = [];
    const record = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener(CONNECTIVITY_ERROR_EVENT, record);
    r.sync.attachWindow(window);
    r.sync.firstRestore(null);
    window.dispatchEvent(new Event("offline"));
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([expect.objectContaining({ message: "Tamber couldn't reach the configured homeserver.",
      source: "heartbeat" })]);
    expect(r.applied.length).toBe(1);
    expect(r.statuses).toContain("Using 2 offline tracks");
    window.removeEventListener(CONNECTIVITY_ERROR_EVENT, record);
    r.sync.dispose();
  });
});
