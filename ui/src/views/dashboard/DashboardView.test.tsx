import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import type { Track } from "../../library/types";
import { makePayload, makeTrack } from "../../state/fixtures";
import { mountView, viewShell } from "../testing";

// The dashboard is the view the app starts on.
async function start(tracks: ReturnType<typeof makeTrack>[], source: "local_folders" | "tamber_backend" = "local_folders") {
  const shell = viewShell(makePayload({ library: { tracks, track_count: tracks.length, album_count: 0, artist_count: 0 } }, { library_source: source }));
  shell.answer("get_cover_art", null).answer("get_artist_image", null);
  await mountView(() => {});
}

describe("dashboard", () => {
  it("shows only the welcome screen for an empty local library", async () => {
    await start([]);
    expect(await screen.findByRole("heading", { name: "Welcome to Tamber" })).toBeTruthy();
    expect(screen.getByText("No music yet")).toBeTruthy();
    expect(screen.getByRole("button", { name: "+ Add folder" })).toBeTruthy();
    expect(screen.queryByText("Quick picks")).toBeNull();
  });

  it("shows the full layout with one track, and in backend mode even when empty", async () => {
    await start([makeTrack("/m/a.flac", { title: "A", album: "Alb", artist: "Ann", added_at: "2024-01-01T00:00:00Z" })]);
    expect(await screen.findByRole("heading", { name: "What are we listening to?" })).toBeTruthy();
    expect(screen.getByText("1 tracks across 1 albums and 1 artists.")).toBeTruthy();
    expect(screen.getByText("Recently added")).toBeTruthy();
    expect(screen.getByText("Quick picks")).toBeTruthy();
  });

  it("keeps the full layout for an empty backend library", async () => {
    await start([], "tamber_backend");
    expect(await screen.findByRole("heading", { name: "What are we listening to?" })).toBeTruthy();
    expect(screen.queryByText("Welcome to Tamber")).toBeNull();
  });
});

const songs = ["Amber", "Birch", "Cedar", "Dune"].map((title, i) =>
  makeTrack(`/m/${i}.flac`, { title, artist: "Ann", album: "Alb", is_favorite: i < 3 }));

// The dashboard over a library whose last session left shuffle on or off.
async function startWith(tracks: Track[], shuffle: boolean) {
  const payload = makePayload({ library: { tracks, track_count: tracks.length, album_count: 1, artist_count: 1 } });
  const shell = viewShell({ ...payload, playback_session: { ...payload.playback_session, shuffle_enabled: shuffle } });
  shell.answer("get_cover_art", null).answer("get_artist_image", null);
  await mountView(() => {});
  return shell;
}
const toast = () => document.querySelector(".app-toast")?.textContent ?? null;

describe("dashboard starting actions", () => {
  // A fixed source makes every shuffle move the first track to the end.
  beforeEach(() => void vi.spyOn(Math, "random").mockReturnValue(0));
  afterEach(() => vi.restoreAllMocks());
  const inOrder = songs.map((t) => t.path);
  const shuffled = [...inOrder.slice(1), inOrder[0]];
  const mix = inOrder.slice(0, 3);

  it.each([
    // [case, shuffle on, button, queue sent to mpv, toast]
    ["quick picks follow shuffle when on", true, "▶ Play all", shuffled, "Quick picks"],
    ["quick picks play in order when shuffle is off", false, "▶ Play all", inOrder, "Quick picks"],
    ["a smart mix's ▶ always shuffles", false, "Shuffle play Favourites", [...mix.slice(1), mix[0]], "Playlist · Favourites"],
    ["shuffle play shuffles the in-season tracks and makes no toast", false, "▶ Shuffle play", shuffled, null],
  ] as const)("%s", async (_case, shuffle, button, queue, expected) => {
    const shell = await startWith(songs, shuffle);
    fireEvent.click(await screen.findByRole("button", { name: button }));
    await waitFor(() => expect(shell.argsOf("set_repeat_mode")).toHaveLength(1));
    expect(shell.argsOf("play_queue")).toEqual([{ paths: queue }]);
    if (expected) await waitFor(() => expect(toast()).toContain(expected));
    else expect(toast()).toBeNull();
  });
});

describe("dashboard day", () => {
  afterEach(() => vi.useRealTimers());

  it("draws its in-season tracks again after local midnight", async () => {
    vi.useFakeTimers({ now: new Date(2025, 0, 6, 23, 59, 50), shouldAdvanceTime: true });
    const carol = makeTrack("/m/carol.flac", { title: "Jingle Bell Rock", artist: "Ann", album: "Alb" });
    await startWith([...songs, carol], false);
    const picks = () => [...document.querySelectorAll(".quick-list .card-title")].map((e) => e.textContent);
    expect(picks()).toContain("Jingle Bell Rock");
    // 6 January is the last day of the Christmas season.
    await act(() => vi.advanceTimersByTimeAsync(15_000));
    await waitFor(() => expect(picks()).toEqual(["Amber", "Birch", "Cedar", "Dune"]));
  });
});
