import * as client from "./commands";
import { CONNECTIVITY_ERROR_EVENT, invoke_command, is_connectivity_error, raise_connectivity_error } from "./commands";
import { setTransport, type Transport } from "./index";

// A shell whose every command fails with one text (or value).
function failingShell(reason: unknown) {
  const calls: { command: string; args: unknown }[] = [];
  const transport: Transport = {
    kind: "webkit",
    invoke: (command, args) => {
      calls.push({ command, args });
      return Promise.reject(reason);
    },
    operation: () => Promise.resolve(null),
    subscribe: () => Promise.resolve(),
    onEvent: () => {},
  };
  setTransport(transport);
  return calls;
}

function recordConnectivityEvents() {
  const seen: client.ConnectivityErrorDetail[] = [];
  const handler = (e: Event) => seen.push((e as CustomEvent<client.ConnectivityErrorDetail>).detail);
  window.addEventListener(CONNECTIVITY_ERROR_EVENT, handler);
  return { seen, stop: () => window.removeEventListener(CONNECTIVITY_ERROR_EVENT, handler) };
}

describe("is_connectivity_error", () => {
  it.each([
    ["Operation TIMED OUT after 10s", true],
    ["request timeout", false],
    ["Tamber couldn't reach the configured homeserver.", true],
    ["Unable to reach Tamber backend route /api/status", true],
    ["error sending request for url (http://nas:8080/)", true],
    ["Connection reset by peer", true],
    ["deadline has elapsed", true],
    ["dns error: failed to lookup address information", true],
    ["Network is unreachable", true],
    ["Broken pipe", true],
    ["unexpected EOF while reading", true],
    ["Track not found", false],
    ["", false],
  ])("%s -> %s", (message, expected) => {
    expect(is_connectivity_error(message)).toBe(expected);
  });
});

describe("invoke_command", () => {
  it("raises the connectivity event with the text as received and rethrows the same value", async () => {
    const error = new Error("Unable to reach Tamber backend: Connection Refused");
    failingShell(error);
    const events = recordConnectivityEvents();
    const before = Date.now();
    await expect(invoke_command("bootstrap_app_state")).rejects.toBe(error);
    events.stop();
    expect(events.seen).toHaveLength(1);
    expect(events.seen[0].message).toBe("Unable to reach Tamber backend: Connection Refused");
    expect(events.seen[0].happenedAt).toBeGreaterThanOrEqual(before);
    expect("source" in events.seen[0]).toBe(false);
  });

  it("keeps a text rejection a text and raises nothing for other failures", async () => {
    failingShell("Track not found");
    const events = recordConnectivityEvents();
    await expect(invoke_command("set_track_favorite", { path: "/a", favorite: true })).rejects.toBe("Track not found");
    events.stop();
    expect(events.seen).toHaveLength(0);
  });

  it("rethrows without an event where no window object exists", async () => {
    const realWindow = window;
    failingShell("Connection refused");
    const events = recordConnectivityEvents();
    vi.stubGlobal("window", undefined);
    try {
      await expect(invoke_command("get_runtime_info")).rejects.toBe("Connection refused");
      expect(() => raise_connectivity_error("Connection refused")).not.toThrow();
    } finally {
      vi.unstubAllGlobals();
    }
    expect(window).toBe(realWindow);
    events.stop();
    expect(events.seen).toHaveLength(0);
  });

  it("marks the heartbeat's own event with its source", () => {
    const events = recordConnectivityEvents();
    raise_connectivity_error("Tamber couldn't reach the configured homeserver.", "heartbeat");
    events.stop();
    expect(events.seen[0]).toMatchObject({ message: "Tamber couldn't reach the configured homeserver.", source: "heartbeat" });
  });
});

describe("the command client", () => {
  const PLAIN = [
    "scan_library", "remove_library_root", "get_missing_library_roots", "run_maintenance",
    "run_loudness_analysis", "pause_playback", "resume_playback", "stop_playback", "seek_playback",
    "play_queue_index", "append_queue", "insert_queue_at", "remove_queue_index", "move_queue_index",
    "set_repeat_mode", "set_playback_volume", "set_playback_muted", "set_audio_device",
    "get_playback_state", "apply_volume_leveling_for_track",
  ];

  it("calls 62 commands, only the playback and library-job ones without the connectivity test", async () => {
    const calls = failingShell("connection refused");
    const events = recordConnectivityEvents();
    const plain: string[] = [];
    const tested: string[] = [];
    for (const [name, fn] of Object.entries(client)) {
      if (typeof fn !== "function" || name.includes("_")) continue;
      const before = events.seen.length;
      await (fn as (...args: unknown[]) => Promise<unknown>)("x", "y", ["z"], null, "tamber_only").catch(() => {});
      (events.seen.length > before ? tested : plain).push(calls[calls.length - 1].command);
    }
    events.stop();
    expect(new Set(calls.map((c) => c.command)).size).toBe(62);
    expect(plain.sort()).toEqual([...PLAIN].sort());
    expect(tested).toHaveLength(42);
    for (const never of ["bootstrap_app", "clear_queue", "replace_playlist_tracks", "set_album_primary_genre"]) {
      expect(calls.some((c) => c.command === never)).toBe(false);
    }
  });

  it("sends absent values as null and arguments under their camelCase keys", async () => {
    const calls = failingShell("x");
    const sent = async (p: Promise<unknown>) => {
      await p.catch(() => {});
      return calls[calls.length - 1];
    };
    expect(await sent(client.createPlaylist("Mix", ["/a"]))).toEqual({
      command: "create_playlist",
      args: { name: "Mix", trackPaths: ["/a"], rule: null },
    });
    expect(await sent(client.getTamberBackendStatus())).toEqual({
      command: "get_tamber_backend_status",
      args: { backendUrl: null },
    });
    expect(await sent(client.getAlbumInfo("Blue", null))).toEqual({
      command: "get_album_info",
      args: { album: "Blue", artist: null },
    });
    expect(await sent(client.applyVolumeLevelingForTrack(null))).toEqual({
      command: "apply_volume_leveling_for_track",
      args: { path: null },
    });
    expect(await sent(client.moveQueueIndex(2, 1))).toEqual({
      command: "move_queue_index",
      args: { fromIndex: 2, toIndex: 1 },
    });
    expect(await sent(client.getRuntimeInfo())).toEqual({ command: "get_runtime_info", args: {} });
  });
});
