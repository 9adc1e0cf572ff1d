import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { installMemoryTransport, type MemoryTransport } from "../native/memoryTransport";
import type { AppStores } from "../state/AppState";
import { useDialogStore } from "../state/dialogs";
import { useFeedbackStore } from "../state/feedback";
import { useJobsStore } from "../state/jobs";
import { useMpvEvents } from "../state/mpvEvents";
import { useNavigationStore } from "../state/navigation";
import { useOfflineStore } from "../state/offlineCopies";
import { useCoreStore } from "../state/payload";
import { makePayload, makePlaylist, makeStartup, makeTrack } from "../state/fixtures";
import type { MpvPropertySink } from "../state/mpvProperty";
import { PLAYBACK_COMMANDS } from "../playback/testing";
import { usePlayback, type Playback } from "../playback/usePlayback";
import { AppShell } from "./AppShell";

let shell: MemoryTransport;
let app: Pick<AppStores, "core" | "feedback" | "nav" | "offline" | "jobs" | "dialog" | "mpv">;
let playback: Playback;

// The views are replaced by a probe that hands out the state's stores.
vi.mock("./ViewSwitch", () => ({
  ViewSwitch: ({ view }: { view: string }) => {
    app = {
      core: useCoreStore(), feedback: useFeedbackStore(), nav: useNavigationStore(), offline: useOfflineStore(),
      jobs: useJobsStore(), dialog: useDialogStore(), mpv: useMpvEvents(),
    };
    playback = usePlayback();
    return <div data-view={view} />;
  },
}));

function scriptStartup(payload = makePayload()) {
  for (const name of PLAYBACK_COMMANDS) shell.answer(name, null);
  shell.answer("get_playback_state", {
    path: null,
    paused: true,
    idle: true,
    position_seconds: 0,
    duration_seconds: 0,
    playlist_position: null,
    volume: 80,
    muted: false,
    audio_device: "auto",
    audio_devices: [],
  });
  shell.answer("bootstrap_cached_app_state", makeStartup(payload));
  shell.answer("get_runtime_info", { app_version: "1.2.3", loudness_analysis_version: 4 });
  shell.answer("list_offline_downloads", []);
  shell.answer("get_missing_library_roots", []);
  shell.answerOperation("window.theme", "light");
  shell.answerOperation("window.set_theme", null);
}

async function startShell() {
  render(<AppShell />);
  await screen.findByRole("navigation", { name: "Browse" });
}

beforeEach(() => {
  shell = installMemoryTransport();
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("start-up", () => {
  it("shows loading, then the failure card with the core's text and no retry", async () => {
    scriptStartup();
    const bootstrap = shell.hold("bootstrap_cached_app_state");
    render(<AppShell />);
    expect(screen.getByText("Loading…")).toBeTruthy();
    await bootstrap.arrived;
    expect(shell.commandNames()).toEqual(
      expect.arrayContaining(["bootstrap_cached_app_state", "get_runtime_info", "list_offline_downloads"]),
    );
    bootstrap.reject("Unable to initialize SQLite database: disk I/O error");
    const card = await screen.findByText("Tamber couldn't finish launching");
    const failure = card.closest(".startup-failure-card") as HTMLElement;
    expect(within(failure).getByText("Startup problem")).toBeTruthy();
    expect(within(failure).getByText("Unable to initialize SQLite database: disk I/O error")).toBeTruthy();
    expect(within(failure).queryByRole("button")).toBeNull();
    // The failure is also the status: an error toast.
    // The toast follows the status in a later render.
    const toast = (await waitFor(() => {
      const found = document.querySelector(".app-toast.is-error");
      expect(found).toBeTruthy();
      return found;
    })) as HTMLElement;
    expect(toast.textContent).toContain("Unable to initialize SQLite database");
  });

  it("waits for all three calls, ignoring a failure of the side calls", async () => {
    scriptStartup(makePayload({ library: { tracks: [makeTrack("/m/a.flac")], track_count: 1200, album_count: 87, artist_count: 45 } }));
    shell.fail("get_runtime_info", "boom");
    const offline = shell.hold("list_offline_downloads");
    render(<AppShell />);
    await offline.arrived;
    await act(async () => undefined);
    expect(screen.getByText("Loading…")).toBeTruthy();
    offline.reject("no");
    const browse = await screen.findByRole("navigation", { name: "Browse" });
    expect(within(browse).getByRole("button", { name: /Tracks/ }).textContent).toContain((1200).toLocaleString());
    expect(within(browse).getByRole("button", { name: /Albums/ }).textContent).toContain("87");
    expect(within(browse).getByRole("button", { name: /Artists/ }).textContent).toContain("45");
    expect(app.core.get().runtimeInfo).toBeNull();
    expect(document.querySelector(".app-toast")).toBeNull();
  });

  it("shows the offline banner only while offline mode is on", async () => {
    scriptStartup();
    shell.answer(
      "bootstrap_cached_app_state",
      makeStartup(makePayload(), { offline_mode: true, startup_notice: "Tamber couldn't reach the configured homeserver." }),
    );
    await startShell();
    const banner = document.querySelector(".connection-banner") as HTMLElement;
    expect(banner.textContent).toBe(
      "Offline modeTamber couldn't reach the configured homeserver. Tamber will switch back automatically when the homeserver is reachable again.",
    );
    act(() => app.core.applyStartupPayload(makeStartup(makePayload(), { startup_notice: "ignored while online" })));
    expect(document.querySelector(".connection-banner")).toBeNull();
  });
});

describe("sidebar", () => {
  it("lists saved playlists with their icons and renders names as text", async () => {
    const smart = { ...makePlaylist("2", "<b>Loud</b>", ["/a", "/b"]), rule: { kind: "filtered_library", genre: "rock" } };
    scriptStartup(makePayload({ playlists: [makePlaylist("1", "Road trip", ["/a"]), smart] }));
    await startShell();
    const lists = screen.getByRole("navigation", { name: "Playlists" });
    const road = within(lists).getByRole("button", { name: /Road trip/ });
    expect(road.textContent).toBe("≣Road trip1");
    const loud = within(lists).getByRole("button", { name: /Loud/ });
    expect(loud.textContent).toBe("↻<b>Loud</b>2");
    expect(loud.querySelector("b")).toBeNull();

    act(() => road.click());
    expect(app.nav.get()).toMatchObject({ view: "tracks", selectedPlaylist: { kind: "manual", id: "1" } });
    // A playlist that disappears from the payload is no longer selected.
    act(() => app.core.replacePayload(makePayload({ playlists: [smart] })));
    expect(app.nav.get().selectedPlaylist).toBeNull();
  });

  it("says when there are no playlists, and opens the new-playlist dialog", async () => {
    scriptStartup();
    await startShell();
    expect(screen.getByText("No saved playlists yet")).toBeTruthy();
    act(() => screen.getByRole("button", { name: "+ New playlist" }).click());
    expect(app.dialog.get()).toEqual({ kind: "add-to-playlist", trackPaths: [] });
  });

  it("starts every view it opens at the top, and keeps the place when the open view only changes what it shows", async () => {
    scriptStartup();
    await startShell();
    const content = document.querySelector("main.content") as HTMLElement;
    const after = (go: () => void) => {
      content.scrollTop = 400;
      act(go);
      return content.scrollTop;
    };
    expect([
      after(() => app.nav.showView("albums")),
      after(() => app.nav.openAlbum("a")),
      after(() => app.nav.followAlbum("b")),
      after(() => app.nav.reshuffleFeatured()),
      after(() => app.nav.openArtist("Nova")),
      after(() => app.nav.closeArtist()),
      after(() => app.nav.showView("albums")),
    ]).toEqual([0, 0, 400, 400, 0, 0, 0]);
  });

  it("submits the new-playlist dialog with Enter, not with a blank name, and closes it with Escape", async () => {
    scriptStartup();
    await startShell();
    const open = () => {
      act(() => screen.getByRole("button", { name: "+ New playlist" }).click());
      return screen.getByRole("textbox", { name: "Playlist name" });
    };
    fireEvent.keyDown(open(), { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    const field = open();
    fireEvent.change(field, { target: { value: "  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(shell.callsOf("create_playlist")).toHaveLength(0);
    fireEvent.change(field, { target: { value: "Road trip " } });
    shell.answer("create_playlist", makePayload({ playlists: [makePlaylist("7", "Road trip", [])] }));
    await act(async () => fireEvent.keyDown(field, { key: "Enter" }));
    expect(shell.argsOf("create_playlist")).toEqual([{ name: "Road trip", trackPaths: [], rule: null }]);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });
});

describe("toasts", () => {
  async function started() {
    scriptStartup();
    await startShell();
    vi.useFakeTimers();
  }
  const toast = () => document.querySelector(".app-toast") as HTMLElement | null;

  it.each([
    ["Imported 120 tracks", "is-success", "Done", 4200],
    ["Scanning finished", "is-info", "Tamber", 3200],
  ])("%j disappears after its lifetime", async (message, tone, title, lifetime) => {
    await started();
    act(() => app.feedback.setStatus(message));
    expect(toast()?.className).toBe(`app-toast ${tone}`);
    expect(toast()?.getAttribute("role")).toBe("status");
    expect(toast()?.textContent).toContain(title);
    act(() => vi.advanceTimersByTime(lifetime - 1));
    expect(toast()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(toast()).toBeNull();
  });

  it("keeps an error until dismissed, and a new message replaces it", async () => {
    await started();
    act(() => app.feedback.setStatus("Unable to write tags"));
    expect(toast()?.getAttribute("role")).toBe("alert");
    act(() => vi.advanceTimersByTime(60_000));
    expect(toast()?.textContent).toContain("Problem");
    act(() => screen.getByRole("button", { name: "Dismiss notification" }).click());
    expect(toast()).toBeNull();

    act(() => app.feedback.setStatus("Track not found"));
    act(() => app.feedback.setStatus("Playlist saved"));
    expect(toast()?.className).toBe("app-toast is-success");
    // The later toast's timer is its own: the earlier one cannot remove it.
    act(() => app.feedback.setStatus("Playlist renamed"));
    act(() => vi.advanceTimersByTime(4199));
    expect(toast()?.textContent).toContain("Playlist renamed");
  });

  it("makes none for playback starts; an offline message also removes the current one", async () => {
    await started();
    act(() => app.feedback.setStatus("That track is already playing"));
    expect(toast()).toBeNull();
    act(() => app.feedback.setStatus("Unable to save settings"));
    act(() => app.feedback.setStatus("Tamber backend offline · using 12 offline tracks"));
    expect(toast()).toBeNull();
  });

  it("runs a job under its busy label and reports its failure", async () => {
    await started();
    let finish!: (v: number) => void;
    let result: Promise<number | undefined>;
    act(() => {
      result = app.feedback.runBusy("Saving BPM…", () => new Promise<number>((resolve) => (finish = resolve)));
    });
    expect(app.feedback.get().busyLabel).toBe("Saving BPM…");
    await act(async () => finish(3));
    expect(await result!).toBe(3);
    expect(app.feedback.get().busyLabel).toBeNull();
    await act(async () => {
      await app.feedback.runBusy("Scanning…", () => Promise.reject("Folder does not exist"));
    });
    expect(toast()?.className).toBe("app-toast is-error");
  });
});

describe("core events", () => {
  function recordingSink() {
    const seen: Array<[string, unknown]> = [];
    const sink = new Proxy({} as MpvPropertySink, {
      get: (_t, key: string) => (value: unknown) => seen.push([key, value]),
    });
    return { sink, seen };
  }

  it("listens to mpv-property once and maps paths with the current settings", async () => {
    scriptStartup();
    await startShell();
    const { sink, seen } = recordingSink();
    app.mpv.sinkRef.current = sink;
    const backend = makePayload({}, { library_source: "tamber_backend", tamber_backend_url: "http://srv:4533/" });
    act(() => app.core.replacePayload(backend));
    act(() => app.offline.setDownloads([{ track_path: "tamber-track:9", local_path: "/cache/9.flac", content_type: null, quality: "original", file_size: null, downloaded_at: "" }]));
    act(() => {
      shell.emit("mpv-property", { name: "path", data: "http://srv:4533/api/stream/a%20b?q=1" });
      shell.emit("mpv-property", { name: "path", data: "/cache/9.flac" });
      shell.emit("mpv-property", { name: "volume", data: 140 });
      shell.emit("mpv-property", { name: "volume", data: "loud" });
      shell.emit("mpv-property", { name: "pause", data: "yes" });
    });
    expect(seen).toEqual([
      ["path", "tamber-track:a b"],
      ["path", "tamber-track:9"],
      ["volume", 100],
      ["volume", 80],
      ["paused", false],
    ]);
    expect(shell.operationCalls("event.listen").filter((c) => (c.args as { event: string }).event === "mpv-property")).toHaveLength(1);
  });

  it("a file mpv cannot play makes an error toast and counts no play; one that plays counts one", async () => {
    const song = makeTrack("/m/song.flac", { title: "Night Song", play_count: 0 });
    scriptStartup(makePayload({ library: { tracks: [song], track_count: 1, album_count: 0, artist_count: 0 } }));
    await startShell();
    const playCount = () => app.core.get().payload?.library.tracks[0].play_count;
    await act(() => playback.player.startQueue([song]));
    // mpv's order when the audio output cannot open: the path, a position that
    // never moves, then the end of the file with its error.
    act(() => {
      shell.emit("mpv-property", { name: "path", data: song.path });
      shell.emit("mpv-property", { name: "time-pos", data: null });
      shell.emit("mpv-property", { name: "time-pos", data: 0 });
      shell.emit("mpv-file-error", { path: song.path, file_error: "audio output initialization failed" });
      shell.emit("mpv-property", { name: "path", data: null });
    });
    const card = document.querySelector(".app-toast") as HTMLElement;
    expect(card.className).toBe("app-toast is-error");
    expect(card.getAttribute("role")).toBe("alert");
    expect(within(card).getByText("Couldn't play Night Song · audio output initialization failed")).toBeTruthy();
    // A failure without mpv's path or reason names the current track alone.
    act(() => {
      shell.emit("mpv-property", { name: "path", data: song.path });
      shell.emit("mpv-file-error", { path: null, file_error: null });
    });
    expect(within(document.querySelector(".app-toast") as HTMLElement).getByText("Couldn't play Night Song")).toBeTruthy();
    expect(shell.callsOf("record_play")).toHaveLength(0);
    expect(playCount()).toBe(0);

    // Played for real: the position moves on, and the play counts once.
    act(() => {
      shell.emit("mpv-property", { name: "path", data: null });
      shell.emit("mpv-property", { name: "path", data: song.path });
      shell.emit("mpv-property", { name: "time-pos", data: 0 });
      shell.emit("mpv-property", { name: "time-pos", data: 0.05 });
      shell.emit("mpv-property", { name: "time-pos", data: 0.1 });
    });
    expect(shell.argsOf("record_play")).toEqual([{ path: song.path }]);
    expect(playCount()).toBe(1);
  });

  it("keeps the consoles and the loudness failures", async () => {
    scriptStartup();
    await startShell();
    act(() => {
      shell.emit("maintenance-log", "  Removed 2 missing tracks ");
      shell.emit("maintenance-log", "   ");
      shell.emit("loudness-analysis-progress", { done: 1, failed_path: "/a.flac", failed_reason: "bad" });
      shell.emit("loudness-analysis-progress", { done: 2, failed_path: "/a.flac", failed_reason: "again" });
      shell.emit("loudness-analysis-progress", [1, 2]);
    });
    expect(app.jobs.get().maintenanceConsole).toHaveLength(1);
    expect(app.jobs.get().maintenanceConsole[0]).toMatch(/^\[.+\] Removed 2 missing tracks$/);
    expect(app.jobs.get().loudnessProgress).toMatchObject({ done: 2 });
    expect(app.jobs.get().loudnessFailures).toEqual([{ path: "/a.flac", reason: "bad" }]);
  });

  it("refreshes the offline list once per finished download", async () => {
    scriptStartup();
    await startShell();
    const progress = (status: string, completed: number, path: string | null) => ({
      operation: "download",
      status,
      total_tracks: 2,
      completed_tracks: completed,
      current_track_path: path,
      current_track_downloaded_bytes: null,
      current_track_total_bytes: null,
      error_message: null,
    });
    act(() => shell.emit("offline-download-progress", progress("running", 1, "tamber-track:1")));
    expect(app.offline.get().available.has("tamber-track:1")).toBe(true);
    shell.clearCalls();
    shell.answer("list_offline_downloads", [{ track_path: "tamber-track:2", local_path: "/c/2", content_type: null, quality: "original", file_size: 1, downloaded_at: "" }]);
    act(() => shell.emit("offline-download-progress", progress("completed", 2, null)));
    await waitFor(() => expect(app.offline.get().downloads).toHaveLength(1));
    act(() => shell.emit("offline-download-progress", progress("completed", 2, null)));
    await act(async () => undefined);
    expect(shell.callsOf("list_offline_downloads")).toHaveLength(1);
    expect([...app.offline.get().available]).toEqual(["tamber-track:2"]);
  });
});
