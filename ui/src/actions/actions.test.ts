import { track } from "../library/testing";
import type { AppSettings, BootstrapPayload, Track } from "../library/types";
import { installMemoryTransport, type MemoryTransport } from "../native/memoryTransport";
import { create_app_stores } from "../state/AppState";
import { INITIAL_SETTINGS_JOBS, type LoudnessFailure, type SettingsJobs } from "../state/jobs";
import { host_of, type ActionHost } from "./host";
import { create_library_actions } from "./index";
import { rating_for_star } from "./trackEdits";

const SETTINGS: AppSettings = {
  theme: "system", accent_color: null, equalizer_preset: "flat", equalizer_bands: Array(10).fill(0),
  volume_leveling_enabled: false, playback_quality: "streaming", download_quality: "original",
  metadata_edit_mode: "tamber_only", library_source: "local_folders", tamber_backend_url: null,
  tamber_backend_username: null, tamber_backend_password: null, tracks_page_size: 50,
  last_maintenance_at: null, last_loudness_analysis_at: null, library_roots: ["/music"],
};

function payload(tracks: Track[], settings: Partial<AppSettings> = {}): BootstrapPayload {
  return {
    settings: { ...SETTINGS, ...settings },
    library: { tracks, track_count: tracks.length, album_count: 0, artist_count: 0 },
    playlists: [],
    playback_session: { queue_paths: [], base_queue_paths: [], current_index: 0, position_seconds: 0, paused: true, repeat_mode: "off", shuffle_enabled: false },
    library_change: null,
  };
}

function setup(initial: BootstrapPayload) {
  const shell = installMemoryTransport();
  const statuses: string[] = [];
  const consoles: Record<string, string[]> = { maintenance: [], loudness: [] };
  const clipboard: string[] = [];
  const host: ActionHost & { current: BootstrapPayload | null; jobs: SettingsJobs; failures: LoudnessFailure[] } = {
    current: initial,
    jobs: { ...INITIAL_SETTINGS_JOBS },
    failures: [],
    payload: () => host.current,
    replacePayload: (p) => void (host.current = p),
    setStatus: (m) => void statuses.push(m),
    setBusyLabel: () => {},
    applyStartupPayload: (answer) => void (host.current = answer.bootstrap),
    setOfflineDownloads: () => {},
    showPlaylist: () => {},
    followAlbum: () => {},
    updateJobs: (patch) => void (host.jobs = { ...host.jobs, ...patch }),
    startConsole: (job, line) => void (consoles[job] = [`[t] ${line}`]),
    appendConsole: (job, line) => void consoles[job].push(`[t] ${line}`),
    clearLoudness: () => void (host.failures = []),
    loudnessFailures: () => host.failures,
    writeClipboard: async (text) => void clipboard.push(text),
    nextFrame: async () => {},
    painted: async () => {},
  };
  return { shell, host, statuses, consoles, clipboard, actions: create_library_actions(host) };
}

const byPath = (p: BootstrapPayload | null, path: string) => p!.library.tracks.find((t) => t.path === path)!;

describe("track controls", () => {
  it("rolls back only its own field of its own track", async () => {
    const a = track({ path: "/a", title: "A", rating: 2, is_favorite: false });
    const b = track({ path: "/b", title: "B" });
    const { shell, host, statuses, actions } = setup(payload([a, b]));
    const favourite = shell.hold("set_track_favorite");
    const rating = shell.hold("set_track_rating");
    const liking = actions.tracks.toggle_favorite(a, true);
    const rating_b = actions.tracks.set_rating(b, 5);
    expect(actions.pending.get().favorite.has("/a")).toBe(true);
    await Promise.all([favourite.arrived, rating.arrived]);
    expect([byPath(host.current, "/a").is_favorite, byPath(host.current, "/b").rating]).toEqual([true, 5]);
    favourite.reject("Track not found");
    await liking;
    expect([byPath(host.current, "/a").is_favorite, byPath(host.current, "/a").rating, byPath(host.current, "/b").rating]).toEqual([false, 2, 5]);
    expect(statuses).toEqual(["Track not found"]);
    rating.resolve(payload([a, { ...b, rating: 5 }]));
    await rating_b;
    expect(statuses[1]).toBe("Updated rating · B · 5 stars");
    expect(actions.pending.get().favorite.size + actions.pending.get().rating.size).toBe(0);
  });

  it("shows a favourite or rating in its row first, and sends it and patches the payload only once that is drawn", async () => {
    const a = track({ path: "/a", title: "A", rating: 2, is_favorite: false });
    const { shell, host, actions } = setup(payload([a]));
    const frames: (() => void)[] = [];
    host.painted = () => new Promise((drawn) => frames.push(drawn));
    const replaced: BootstrapPayload[] = [];
    host.replacePayload = (p) => void replaced.push((host.current = p));
    const steps = [
      { command: "set_track_favorite", edit: () => actions.tracks.toggle_favorite(a, true), shown: { is_favorite: true } },
      { command: "set_track_rating", edit: () => actions.tracks.set_rating(host.current!.library.tracks[0], 5), shown: { rating: 5 } },
    ];
    for (const { command, edit, shown } of steps) {
      replaced.length = 0;
      const held = shell.hold(command);
      let sent = false;
      void held.arrived.then(() => (sent = true));
      const editing = edit();
      expect(actions.pending.get().shown.get("/a")).toEqual(shown);
      await new Promise((r) => setTimeout(r, 0));
      expect([sent, replaced.length, frames.length]).toEqual([false, 0, 1]);
      frames.shift()!();
      await held.arrived;
      const patched = { ...host.current!.library.tracks[0] };
      expect(replaced.map((p) => byPath(p, "/a"))).toEqual([{ ...patched, ...shown }]);
      const answer = payload([patched]);
      held.resolve(answer);
      await editing;
      expect(replaced.at(-1)).toEqual(answer);
      expect(actions.pending.get().shown.size + actions.pending.get().favorite.size + actions.pending.get().rating.size).toBe(0);
    }
  });

  it("waits for the row's frame in a shown page only: a hidden one draws none", async () => {
    const host = host_of(create_app_stores());
    const frame = vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 0);
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    try {
      await host.painted();
      visibility.mockReturnValue("visible");
      let drawn = false;
      void host.painted().then(() => (drawn = true));
      await new Promise((r) => setTimeout(r, 0));
      expect([drawn, frame.mock.calls.length]).toEqual([false, 1]);
      // Hidden while it waits: no frame will come, so the edit goes now.
      visibility.mockReturnValue("hidden");
      document.dispatchEvent(new Event("visibilitychange"));
      await new Promise((r) => setTimeout(r, 0));
      expect(drawn).toBe(true);
    } finally {
      frame.mockRestore();
      visibility.mockRestore();
    }
  });

  it("keeps the other pending edit's value in the row when one edit of the same track ends", async () => {
    const a = track({ path: "/a", title: "A", rating: 2, is_favorite: false });
    for (const first of ["set_track_favorite", "set_track_rating"] as const) {
      const { shell, actions } = setup(payload([a]));
      const favourite = shell.hold("set_track_favorite");
      const rating = shell.hold("set_track_rating");
      const liking = actions.tracks.toggle_favorite(a, true);
      const rating_a = actions.tracks.set_rating(a, 5);
      await Promise.all([favourite.arrived, rating.arrived]);
      expect(actions.pending.get().shown.get("/a")).toEqual({ is_favorite: true, rating: 5 });
      const [ends, stays] = first === "set_track_favorite" ? [favourite, rating] : [rating, favourite];
      ends.reject("Track not found");
      await (first === "set_track_favorite" ? liking : rating_a);
      expect(actions.pending.get().shown.get("/a")).toEqual(first === "set_track_favorite" ? { rating: 5 } : { is_favorite: true });
      stays.resolve(payload([{ ...a, is_favorite: true, rating: 5 }]));
      await Promise.all([liking, rating_a]);
      expect(actions.pending.get().shown.size).toBe(0);
    }
  });

  it("clears the rating from the star that equals it", async () => {
    const a = track({ path: "/a", title: "Three", rating: 3 });
    const { shell, statuses, actions } = setup(payload([a]));
    shell.answer("set_track_rating", payload([{ ...a, rating: null }]));
    expect([rating_for_star(a, 3), rating_for_star(a, 4), rating_for_star({ rating: null }, 1)]).toEqual([null, 4, 1]);
    await actions.tracks.set_rating(a, rating_for_star(a, 3));
    expect(shell.argsOf("set_track_rating")).toEqual([{ path: "/a", rating: null }]);
    expect(statuses).toEqual(["Cleared rating · Three"]);
  });

  it.each<[string, "half" | "double" | "reset", string, object | null, string]>([
    ["tamber_only", "half", "adjust_track_bpm", { path: "/a", adjustment: "half" }, "Halved BPM · Run"],
    ["write_to_files", "half", "save_track_bpm", { path: "/a", bpm: 38, mode: "write_to_files" }, "Updated file BPM · Run"],
    ["write_to_files", "double", "save_track_bpm", { path: "/a", bpm: 150, mode: "write_to_files" }, "Updated file BPM · Run"],
    ["write_to_files", "reset", "save_track_bpm", null, "Reset is only available while Tamber-only BPM edits are active"],
  ])("in %s mode, %s calls %s", async (mode, adjustment, command, args, status) => {
    const a = track({ path: "/a", title: "Run", bpm: 75 });
    const { shell, statuses, actions } = setup(payload([a], { metadata_edit_mode: mode as AppSettings["metadata_edit_mode"] }));
    shell.answer(command, payload([a]));
    await actions.tracks.adjust_bpm(a, adjustment);
    expect(shell.argsOf(command)).toEqual(args ? [args] : []);
    expect(statuses).toEqual([status]);
  });
});

describe("album edits", () => {
  it("shows a genre edit at once and restores the old genres when it fails", async () => {
    const a = track({ path: "/a", album: "Blue", genre: "Jazz", primary_genre: "Jazz" });
    const other = track({ path: "/o", genre: "Rock" });
    const { shell, host, statuses, actions } = setup(payload([a, other]));
    const saving = shell.hold("save_album_genre");
    const done = actions.albums.save_album_genre("Blue", "Ann", ["/a"], " Soul; Funk ");
    expect([byPath(host.current, "/a").genre, byPath(host.current, "/a").primary_genre]).toEqual(["Soul; Funk", null]);
    expect(await saving.arrived).toEqual({ album: "Blue", albumArtist: "Ann", trackPaths: ["/a"], genre: "Soul; Funk", mode: "tamber_only" });
    saving.reject("Unable to write tags");
    await done;
    expect(byPath(host.current, "/a").genre).toBe("Jazz");
    expect(statuses).toEqual(["Saved Tamber genres · Blue", "Unable to write tags"]);
  });
});

describe("settings saves", () => {
  let shell: MemoryTransport;

  it("wait for a running scan and keep the root it added", async () => {
    const ctx = setup(payload([]));
    shell = ctx.shell;
    shell.answerOperation("dialog.open", "/new");
    const scan = shell.hold("scan_library");
    shell.answer("save_settings", (args: { settings: AppSettings }) => args.settings);
    const importing = ctx.actions.roots.import_folder();
    await scan.arrived;
    const saving = ctx.actions.settings.save_settings_change({ ...ctx.host.current!.settings, theme: "dark" });
    await Promise.resolve();
    expect(shell.callsOf("save_settings")).toHaveLength(0);
    scan.resolve(payload([track({ path: "/new/a.flac" })], { library_roots: ["/music", "/new"] }));
    await Promise.all([importing, saving]);
    expect(shell.argsOf("save_settings")).toEqual([{ settings: expect.objectContaining({ theme: "dark", library_roots: ["/music", "/new"] }) }]);
    expect(ctx.host.current!.settings).toMatchObject({ theme: "dark", library_roots: ["/music", "/new"] });
    expect(ctx.statuses).toEqual(["Scanning /new", "Imported 1 tracks"]);
  });

  it("normalise the accent colour and the page size", async () => {
    const ctx = setup(payload([]));
    ctx.shell.answer("save_settings", null);
    await ctx.actions.settings.save_settings_change({ ...SETTINGS, accent_color: "AABBCC", tracks_page_size: 30 });
    expect(ctx.shell.argsOf("save_settings")[0]).toMatchObject({ settings: { accent_color: "#aabbcc", tracks_page_size: 50 } });
  });

  it("to the backend without a URL only save", async () => {
    const ctx = setup(payload([]));
    ctx.shell.answer("save_settings", null);
    await ctx.actions.settings.save_settings_change({ ...SETTINGS, library_source: "tamber_backend", tamber_backend_url: "  " });
    expect(ctx.shell.commandNames()).toEqual(["save_settings"]);
    expect(ctx.statuses).toEqual(["Tamber backend selected · enter the backend URL to connect this app"]);
  });

  it("back to the local library restore the settings when the switch fails", async () => {
    const before = payload([], { library_source: "tamber_backend", tamber_backend_url: "http://nas" });
    const ctx = setup(before);
    ctx.shell.answer("save_settings", null).fail("bootstrap_app_state", "Unable to open library database").answer("list_offline_downloads", []);
    await ctx.actions.settings.save_settings_change({ ...before.settings, library_source: "local_folders" });
    expect(ctx.host.current!.settings.library_source).toBe("tamber_backend");
    expect(ctx.statuses).toEqual(["Unable to open library database"]);
  });

  const startup = (n: number, offline_mode: boolean) => ({
    bootstrap: payload(Array.from({ length: n }, (_, i) => track({ path: `tamber-track:${i}` })), { library_source: "tamber_backend", tamber_backend_url: "http://nas" }),
    startup_notice: null,
    offline_mode,
  });

  it.each<[string, boolean, string]>([
    ["online", false, "Connected to Tamber backend · 3 tracks"],
    ["offline", true, "Tamber backend offline · using 1 offline track"],
  ])("to the backend with a URL bootstrap it (%s)", async (_, offline, status) => {
    const ctx = setup(payload([track({ path: "/local.flac" })]));
    const answer = startup(offline ? 1 : 3, offline);
    ctx.shell.answer("save_settings", null).answer("bootstrap_app_state", answer).answer("list_offline_downloads", []);
    await ctx.actions.settings.save_settings_change({ ...SETTINGS, library_source: "tamber_backend", tamber_backend_url: "http://nas" });
    expect(ctx.shell.commandNames().sort()).toEqual(["bootstrap_app_state", "list_offline_downloads", "save_settings"]);
    expect(ctx.host.current).toEqual(answer.bootstrap);
    expect(ctx.statuses).toEqual([status]);
  });

  it("to the backend keep the new settings and report in the backend block when the switch fails", async () => {
    const ctx = setup(payload([]));
    ctx.shell.answer("save_settings", null).fail("bootstrap_app_state", "Tamber backend unreachable").answer("list_offline_downloads", []);
    await ctx.actions.settings.save_settings_change({ ...SETTINGS, library_source: "tamber_backend", tamber_backend_url: "http://nas" });
    expect(ctx.host.current!.settings.library_source).toBe("tamber_backend");
    expect(ctx.host.jobs.backendFeedback).toEqual({ tone: "error", message: "Tamber backend unreachable" });
    expect(ctx.statuses).toEqual(["Tamber backend unreachable"]);
  });

  it("switch to the local library with its track count", async () => {
    const before = payload([], { library_source: "tamber_backend", tamber_backend_url: "http://nas" });
    const ctx = setup(before);
    const local = payload([track({}), track({})]);
    ctx.shell.answer("save_settings", null).answer("bootstrap_app_state", { bootstrap: local, startup_notice: null, offline_mode: false }).answer("list_offline_downloads", []);
    await ctx.actions.settings.save_settings_change({ ...before.settings, library_source: "local_folders" });
    expect(ctx.statuses).toEqual(["Switched to local library · 2 tracks"]);
    expect(ctx.host.current!.library.track_count).toBe(2);
  });
});

describe("backend check and migration", () => {
  const status = (enabled: boolean) => ({ enabled, url: "http://nas/", mode: "library", track_count: 12 });

  it.each<[string, boolean, string[], string, string]>([
    ["backend mode, enabled", true, ["get_tamber_backend_status", "bootstrap_app_state", "list_offline_downloads"], "success", "Loaded Tamber backend library · 12 tracks"],
    ["local mode, enabled", true, ["get_tamber_backend_status"], "success", "Tamber backend reachable · 12 tracks"],
    ["backend mode, not enabled", false, ["get_tamber_backend_status"], "warning", "Tamber backend reachable, but local library mode is not enabled there yet"],
  ])("%s", async (name, enabled, commands, tone, message) => {
    const source = name.startsWith("backend") ? "tamber_backend" : "local_folders";
    const ctx = setup(payload([], { library_source: source, tamber_backend_url: "http://nas" }));
    ctx.shell.answer("get_tamber_backend_status", status(enabled))
      .answer("bootstrap_app_state", { bootstrap: payload([]), startup_notice: null, offline_mode: false })
      .answer("list_offline_downloads", []);
    await ctx.actions.backend.check_backend();
    expect(ctx.shell.commandNames()).toEqual(commands);
    expect(ctx.shell.argsOf("get_tamber_backend_status")).toEqual([{ backendUrl: "http://nas" }]);
    expect(ctx.host.jobs).toMatchObject({ checkBusy: false, backendStatus: status(enabled), backendFeedback: { tone } });
    expect(ctx.statuses).toEqual([message]);
  });

  it("a failed check clears the status; a migration keeps its report and the status it answered", async () => {
    const ctx = setup(payload([], { library_source: "tamber_backend", tamber_backend_url: "http://nas" }));
    ctx.host.jobs.backendStatus = status(true);
    ctx.shell.failOnce("get_tamber_backend_status", "Unable to reach Tamber backend");
    await ctx.actions.backend.check_backend();
    expect(ctx.host.jobs).toMatchObject({ backendStatus: null, backendFeedback: { tone: "error", message: "Unable to reach Tamber backend" } });

    const report = { backend_status: status(true), import_summary: { playlists_imported: 2, track_app_state_imported: 40, track_loudness_imported: 7 } };
    const migrating = ctx.shell.hold("migrate_desktop_state_to_tamber_backend");
    const done = ctx.actions.backend.migrate_to_backend();
    expect(ctx.host.jobs).toMatchObject({ migrationBusy: true, backendFeedback: { tone: "info" } });
    migrating.resolve(report);
    await done;
    expect(ctx.host.jobs).toMatchObject({ migrationBusy: false, backendStatus: status(true), migrationReport: report, backendFeedback: { tone: "success" } });
    expect(ctx.statuses[ctx.statuses.length - 1]).toBe("Migrated desktop state · 2 playlists, 40 track-state rows, 7 loudness rows");
  });
});

describe("jobs and offline copies", () => {
  it("start each console with its queued line and append a failure", async () => {
    const ctx = setup(payload([]));
    ctx.host.failures = [{ path: "/old.flac", reason: "x" }];
    ctx.shell.answer("run_maintenance", payload([track({})])).fail("run_loudness_analysis", "ffmpeg not found");
    await ctx.actions.jobs.run_maintenance_now();
    await ctx.actions.jobs.run_loudness_analysis_now();
    expect(ctx.consoles).toEqual({
      maintenance: ["[t] Queued maintenance run…"],
      loudness: ["[t] Queued loudness analysis…", "[t] Loudness analysis failed · ffmpeg not found"],
    });
    expect(ctx.host.failures).toEqual([]);
    expect(ctx.statuses).toEqual(["Library synced · 1 tracks", "ffmpeg not found"]);
    expect([ctx.host.jobs.maintenanceBusy, ctx.host.jobs.loudnessBusy]).toEqual([false, false]);
  });

  it("leave loudness analysis to the backend in backend mode", async () => {
    const ctx = setup(payload([], { library_source: "tamber_backend" }));
    await ctx.actions.jobs.run_loudness_analysis_now();
    expect(ctx.shell.commandNames()).toEqual([]);
    expect(ctx.statuses).toEqual(["Tamber backend manages loudness analysis for this library"]);
  });

  it("copy the failed paths one per line", async () => {
    const ctx = setup(payload([]));
    ctx.host.failures = [{ path: "/a.flac", reason: "Invalid data found" }, { path: "/b.mp3", reason: "" }];
    await ctx.actions.jobs.copy_loudness_failures();
    ctx.host.failures = ctx.host.failures.slice(0, 1);
    await ctx.actions.jobs.copy_loudness_failures();
    expect(ctx.clipboard).toEqual(["/a.flac — Invalid data found\n/b.mp3", "/a.flac — Invalid data found"]);
    expect(ctx.statuses).toEqual(["Copied 2 failed file paths", "Copied 1 failed file path"]);
  });

  it.each<[string[], boolean, string, string]>([
    [["t:1", "t:1", ""], true, "download_offline_tracks", "Downloaded for offline playback · Run"],
    [["t:1"], false, "remove_offline_tracks", "Removed offline copy · Run"],
    [["t:1", "t:2"], false, "remove_offline_tracks", "Removed offline copies · offline cache"],
  ])("offline %j (download %s) calls %s", async (paths, download, command, status) => {
    const ctx = setup(payload([]));
    const list = [{ track_path: "t:1", local_path: "/c/1", content_type: null, quality: "original", file_size: 1, downloaded_at: "x" }];
    let offline: unknown = null;
    ctx.host.setOfflineDownloads = (l) => void (offline = l);
    const held = ctx.shell.hold(command);
    const done = ctx.actions.offline.set_offline(paths, download, status.split(" · ")[1]);
    expect([...ctx.actions.pending.get().offline]).toEqual([...new Set(paths.filter(Boolean))]);
    held.resolve(list);
    await done;
    expect(ctx.shell.argsOf(command)).toEqual([{ trackPaths: [...new Set(paths.filter(Boolean))] }]);
    expect([offline, ctx.statuses, ctx.actions.pending.get().offline.size]).toEqual([list, [status], 0]);
  });
});
