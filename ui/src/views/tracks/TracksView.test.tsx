import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { AppSettings } from "../../library/types";
import { installMemoryTransport, type MemoryTransport } from "../../native/memoryTransport";
import { makePayload, makePlaylist, makeTrack } from "../../state/fixtures";
import type { SelectedPlaylist } from "../../state/navigation";
import { mountView, viewShell } from "../testing";
import { reset_tracks_state } from "./store";

// Counts the rows drawn: each row writes its play line once per render.
const drawn = vi.hoisted(() => ({ rows: 0 }));
vi.mock("../../library/format", async (original) => {
  const format = await original<typeof import("../../library/format")>();
  return { ...format, play_line: (track: Parameters<typeof format.play_line>[0]) => (drawn.rows++, format.play_line(track)) };
});

let shell: MemoryTransport;

const library = Array.from({ length: 120 }, (_, i) =>
  makeTrack(`/m/${String(i).padStart(3, "0")}.flac`, { title: `Song ${String(i).padStart(3, "0")}`, artist: "Ann", rating: i === 0 ? 3 : null }),
);

// A few rows are enough where the test is about one row.
const few = library.filter((t) => ["/m/000.flac", "/m/011.flac", "/m/110.flac", "/m/119.flac"].includes(t.path));

async function openTracks(pageSize: number, tracks = library, settings: Partial<AppSettings> = {}, { offlineMode = false, downloads = [] as unknown[] } = {}) {
  const payload = makePayload({ library: { tracks, track_count: tracks.length, album_count: 0, artist_count: 1 } }, { tracks_page_size: pageSize, ...settings });
  shell = viewShell(payload, { offline_mode: offlineMode });
  shell.answer("list_offline_downloads", downloads);
  shell.answer("get_runtime_info", { app_version: "1", loudness_analysis_version: 2 });
  await mountView((app) => app.nav.showView("tracks"));
  return payload;
}

// The rows below the fold follow the first frame.
const allRows = (n: number) => waitFor(() => expect(document.querySelectorAll(".track-row")).toHaveLength(n));

beforeEach(() => {
  shell = installMemoryTransport();
  reset_tracks_state();
  localStorage.clear();
});

describe("the tracks view", () => {
  it("shows 50 rows for a stored page size of 30 and pages through 120 tracks", async () => {
    await openTracks(30);
    expect(await screen.findAllByText("Showing 1-50 of 120 tracks")).toHaveLength(2);
    await allRows(50);
    fireEvent.click(screen.getAllByText("Last »")[0]);
    expect(screen.getAllByText("Showing 101-120 of 120 tracks")).toHaveLength(2);
    expect(screen.getAllByText("Page 3 of 3")).toHaveLength(2);
    fireEvent.change(screen.getByLabelText("Sort"), { target: { value: "recent" } });
    expect(screen.getAllByText("Page 1 of 3")).toHaveLength(2);
  });

  it("puts a heart back when its command fails and clears a rating from its own star", async () => {
    const payload = await openTracks(50, few);
    shell.fail("set_track_favorite", "Track not found");
    const heart = await screen.findByLabelText("Mark Song 000 as favourite");
    fireEvent.click(heart);
    expect(screen.getByLabelText("Remove Song 000 from favourites")).toBeTruthy();
    await screen.findByLabelText("Mark Song 000 as favourite");
    expect(shell.argsOf("set_track_favorite")).toEqual([{ path: "/m/000.flac", favorite: true }]);

    shell.answer("set_track_rating", { ...payload, library: { ...payload.library, tracks: few.map((t, i) => (i === 0 ? { ...t, rating: null } : t)) } });
    fireEvent.click(screen.getByLabelText("Clear 3 stars rating for Song 000"));
    await waitFor(() => expect(shell.argsOf("set_track_rating")).toEqual([{ path: "/m/000.flac", rating: null }]));
    await screen.findByLabelText("Set 3 stars rating for Song 000");
  });

  it("redraws only the changed row for a favourite, before and after its answer", async () => {
    const payload = await openTracks(50);
    await allRows(50);
    const answer = shell.hold("set_track_favorite");
    drawn.rows = 0;
    fireEvent.click(screen.getByLabelText("Mark Song 000 as favourite"));
    await screen.findByLabelText("Remove Song 000 from favourites");
    const tracks = library.map((t, i) => (i === 0 ? { ...t, is_favorite: true } : t));
    await act(async () => answer.resolve({ ...payload, library: { ...payload.library, tracks } }));
    // The optimistic edit, the pending state and the answer: the one row each time.
    expect(drawn.rows).toBeGreaterThan(0);
    expect(drawn.rows).toBeLessThanOrEqual(3);
  });

  it("opens the BPM menu with halve and double and keeps a search as typed", async () => {
    await openTracks(50, few);
    const chips = await screen.findAllByLabelText("Set BPM for Song 000");
    fireEvent.click(chips[0]);
    const menu = screen.getByLabelText("BPM options for Song 000");
    expect(within(menu).getByRole("menuitem", { name: "Halve BPM" })).toHaveProperty("disabled", true);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(document.querySelector(".bpm-menu")).toBeNull();
    fireEvent.change(screen.getByLabelText("Search title, artist, album…"), { target: { value: "song 119" } });
    expect(document.querySelectorAll(".track-row")).toHaveLength(1);
    fireEvent.change(screen.getByLabelText("Search title, artist, album…"), { target: { value: "zzz " } });
    expect(screen.getByText("Try a different search than “zzz”.")).toBeTruthy();
  });

  it("saves a searched view as an auto-updating playlist carrying its rule", async () => {
    const payload = await openTracks(50, few);
    fireEvent.change(await screen.findByLabelText("Search title, artist, album…"), { target: { value: "song 11" } });
    fireEvent.click(screen.getByText("+ Save view as playlist"));
    const dialog = await waitFor(() => document.querySelector<HTMLElement>('[role="dialog"][aria-labelledby="playlist-composer-title"]')!);
    expect((within(dialog).getByRole("radio", { name: /Search: song 11/ }) as HTMLInputElement).checked).toBe(true);
    expect((within(dialog).getByRole("textbox", { name: "Name" }) as HTMLInputElement).value).toBe("song 11 mix");
    fireEvent.click(within(dialog).getByRole("checkbox", { name: /Auto-update this playlist/ }));
    const saved = { ...payload, playlists: [{ id: "4", name: "song 11 mix", track_paths: ["/m/011.flac"], rule: null, created_at: "x", updated_at: "x" }] };
    shell.answer("create_playlist", saved);
    fireEvent.click(within(dialog).getByRole("button", { name: "Create playlist" }));
    await waitFor(() => expect(document.querySelector('[role="dialog"]')).toBeNull());
    expect(shell.argsOf("create_playlist")).toEqual([{
      name: "song 11 mix",
      trackPaths: ["/m/110.flac", "/m/119.flac"],
      rule: { kind: "filtered_library", search: "song 11", artist: null, genre: null, vibe: null, year_from: null, year_to: null },
    }]);
  });
});

describe("rendering", () => {
  it("draws a toast without rendering the view again, and an answer's change in it", async () => {
    let commits = 0;
    shell = viewShell(makePayload({ library: { tracks: few, track_count: few.length, album_count: 0, artist_count: 1 } }));
    const app = await mountView((app) => app.nav.showView("tracks"), () => void (commits += 1));
    await screen.findByLabelText("Mark Song 000 as favourite");

    const before = commits;
    act(() => app().feedback.setStatus("Playlist saved"));
    act(() => app().feedback.setStatus("Unable to write tags"));
    act(() => app().feedback.dismissToast());
    act(() => app().feedback.setStatus("Track not found"));
    expect(document.querySelector(".app-toast-message")?.textContent).toBe("Track not found");
    expect(commits).toBe(before);

    // The count sees what the view does draw: a favourite the payload gained.
    const payload = app().core.get().payload!;
    act(() => app().core.replacePayload({ ...payload, library: { ...payload.library, tracks: few.map((t, i) => (i === 0 ? { ...t, is_favorite: true } : t)) } }));
    expect(screen.getByLabelText("Remove Song 000 from favourites")).toBeTruthy();
    expect(commits).toBeGreaterThan(before);
  });

  it("draws nothing again for mpv's position reports, and the row of a new current track", async () => {
    let commits = 0;
    shell = viewShell(makePayload({ library: { tracks: few, track_count: few.length, album_count: 0, artist_count: 1 } }));
    await mountView((app) => app.nav.showView("tracks"), () => void (commits += 1));
    await screen.findByLabelText("Mark Song 000 as favourite");
    const mpv = (name: string, data: unknown) => act(() => shell.emit("mpv-property", { name, data }));
    mpv("path", "/m/011.flac");
    mpv("pause", false);
    mpv("idle-active", false);
    await waitFor(() => expect(document.querySelector(".track-row.playing")?.textContent).toContain("Song 011"));

    const before = commits;
    for (let second = 1; second <= 5; second++) mpv("time-pos", second);
    mpv("duration", 200);
    mpv("volume", 60);
    expect(commits).toBe(before);

    mpv("path", "/m/110.flac");
    await waitFor(() => expect(document.querySelector(".track-row.playing")?.textContent).toContain("Song 110"));
    expect(commits).toBeGreaterThan(before);
  });
});

describe("the current row", () => {
  it("moves its indicator bars only while its track plays", async () => {
    await openTracks(50, few);
    await screen.findByLabelText("Mark Song 000 as favourite");
    const indicator = () => document.querySelector(".track-row.playing .playing-indicator");
    // The polls that the changes start tell the same.
    const polled = (paused: boolean) => shell.answer("get_playback_state", { path: "/m/011.flac", paused, idle: false,
      position_seconds: 3, duration_seconds: 200, playlist_position: 0, volume: 80, muted: false, audio_device: "auto", audio_devices: [] });
    polled(false);
    act(() => {
      shell.emit("mpv-property", { name: "path", data: "/m/011.flac" });
      shell.emit("mpv-property", { name: "idle-active", data: false });
      shell.emit("mpv-property", { name: "pause", data: false });
    });
    await waitFor(() => expect(indicator()?.className).toBe("playing-indicator"));
    polled(true);
    act(() => shell.emit("mpv-property", { name: "pause", data: true }));
    await waitFor(() => expect(indicator()?.className).toBe("playing-indicator is-paused"));
    expect(document.querySelectorAll(".playing-indicator")).toHaveLength(1);
  });
});

describe("the list actions", () => {
  // A fixed source makes every shuffle move the first track to the end.
  beforeEach(() => void vi.spyOn(Math, "random").mockReturnValue(0));
  afterEach(() => vi.restoreAllMocks());
  const songs = ["Amber", "Birch", "Cedar"].map((title, i) => makeTrack(`/m/${i}.flac`, { title, artist: "Ann", is_favorite: true }));
  const inOrder = songs.map((t) => t.path);
  const shuffled = [...inOrder.slice(1), inOrder[0]];
  const road: SelectedPlaylist = { kind: "manual", id: "1" };
  const favourites: SelectedPlaylist = { kind: "smart", id: "library:favorites" };

  // The list's view, with shuffle left on or off by the last session.
  async function openList(list: SelectedPlaylist, shuffle: boolean) {
    const payload = makePayload({
      library: { tracks: songs, track_count: songs.length, album_count: 0, artist_count: 1 },
      playlists: [makePlaylist("1", "Road trip", inOrder)],
    });
    shell = viewShell({ ...payload, playback_session: { ...payload.playback_session, shuffle_enabled: shuffle } });
    const app = await mountView((app) => app.nav.showView("tracks"));
    // Smart mixes are built once the page is idle.
    await waitFor(() => expect(app().mixes.get().smartMixes.length).toBeGreaterThan(0));
    act(() => app().nav.selectPlaylist(list));
  }

  it.each([
    // [case, list, shuffle on, button, queue sent to mpv]; each start makes no toast
    ["a playlist's ▶ Play follows shuffle when on", road, true, "▶ Play", shuffled],
    ["a playlist's ▶ Play keeps its order when shuffle is off", road, false, "▶ Play", inOrder],
    ["a smart mix's ▶ Play follows shuffle when on", favourites, true, "▶ Play", shuffled],
    ["⤮ Shuffle always shuffles", road, false, "⤮ Shuffle", shuffled],
  ] as const)("%s", async (_case, list, shuffle, button, queue) => {
    await openList(list, shuffle);
    fireEvent.click(await screen.findByRole("button", { name: button }));
    // The queue is this list in any order: the button now pauses it.
    await screen.findByRole("button", { name: "⏸ Pause" });
    expect(shell.argsOf("play_queue")).toEqual([{ paths: queue }]);
    expect(document.querySelector(".app-toast")).toBeNull();
  });
});

describe("offline copies in backend mode", () => {
  const remote = [1, 2, 3].map((n) => makeTrack(`tamber-track:${n}`, { title: `Remote ${n}` }));
  const backend = { library_source: "tamber_backend" as const, tamber_backend_url: "http://127.0.0.1:1" };
  const held = { track_path: "tamber-track:1", local_path: "/cache/1.flac", content_type: "audio/flac", quality: "original", file_size: 1, downloaded_at: "2026-01-01T00:00:00.000Z" };
  const progress = (path: string | null, got: number | null, total: number | null) => ({
    operation: "download", status: "running", total_tracks: 2, completed_tracks: 0, current_track_path: path,
    current_track_downloaded_bytes: got, current_track_total_bytes: total, error_message: null,
  });
  const ring = (title: string) => screen.getByRole("button", { name: `Play ${title}` }).querySelector("circle");

  it("toggles a row's copy and rings the number of the track being fetched", async () => {
    await openTracks(50, remote, backend, { downloads: [held] });
    const remove = await screen.findByRole("button", { name: "Remove offline copy of Remote 1" });
    expect(remove.className).toContain("is-active");

    // A known size draws the ring to its share, an unknown one spins.
    const length = 2 * Math.PI * 12;
    act(() => shell.emit("offline-download-progress", progress("tamber-track:2", 5, 20)));
    expect(Number(ring("Remote 2")!.getAttribute("stroke-dashoffset"))).toBeCloseTo(length * 0.75);
    expect(ring("Remote 3")).toBeNull();
    act(() => shell.emit("offline-download-progress", progress("tamber-track:3", 5, null)));
    expect(ring("Remote 2")).toBeNull();
    expect(ring("Remote 3")!.closest("svg")!.getAttribute("class")).toContain("is-spinning");

    const answer = shell.hold("download_offline_tracks");
    const download = screen.getByRole("button", { name: "Download Remote 2 for offline playback" }) as HTMLButtonElement;
    act(() => download.click());
    expect(await answer.arrived).toEqual({ trackPaths: ["tamber-track:2"] });
    expect(download.disabled).toBe(true);
    await act(async () => answer.resolve([held, { ...held, track_path: "tamber-track:2" }]));
    expect(await screen.findByText("Downloaded for offline playback · Remote 2")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Remove offline copy of Remote 2" })).toBeTruthy();
    // The press stayed on the toggle: nothing started playing.
    expect(shell.argsOf("play_track")).toEqual([]);
  });

  it.each([
    ["in local mode", {}, false],
    ["in backend offline mode", backend, true],
  ])("offers no toggle %s", async (_, settings, offlineMode) => {
    await openTracks(50, remote, settings, { offlineMode });
    await screen.findByRole("button", { name: "Play Remote 1" });
    expect(screen.queryByRole("button", { name: /for offline playback|Remove offline copy/ })).toBeNull();
  });
});
