import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useSyncExternalStore } from "react";
import type { SmartMix } from "../../library";
import type { Track } from "../../library/types";
import { installMemoryTransport } from "../../native/memoryTransport";
import { PlaybackController } from "../../playback/controller";
import { last, PLAYBACK_COMMANDS } from "../../playback/testing";
import { PlaybackProvider, type Playback } from "../../playback/usePlayback";
import { AppStateProvider, type AppState } from "../../state/AppState";
import { makePayload, makeTrack } from "../../state/fixtures";
import { INITIAL_NAVIGATION } from "../../state/navigation";
import { mountView, viewShell } from "../testing";
import { DashboardView } from "./DashboardView";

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

// The view alone, over a real playback controller whose shuffles are fixed.
function mountDashboard(tracks: Track[], extra: Partial<AppState> = {}) {
  const shell = installMemoryTransport();
  for (const name of PLAYBACK_COMMANDS) shell.answer(name, null);
  shell.answer("get_cover_art", null).answer("get_artist_image", null);
  const statuses: string[] = [];
  const player = new PlaybackController({ setStatus: (m) => statuses.push(m), random: () => 0 });
  player.setContext({ lookup: new Map(tracks.map((t) => [t.path, t])), settings: {}, ready: false });
  const payload = makePayload({ library: { tracks, track_count: tracks.length, album_count: 0, artist_count: 0 } });
  const noop = () => {};
  const app = {
    payload, busyLabel: null, nav: INITIAL_NAVIGATION, smartMixes: [], today: new Date(), offlineMode: false,
    offlineAvailable: new Set<string>(), selectPlaylist: noop, showView: noop, openAlbum: noop, openArtist: noop,
    reshuffleFeatured: noop, setStatus: noop, ...extra,
  } as unknown as AppState;
  function Harness({ app }: { app: AppState }) {
    const state = useSyncExternalStore(player.subscribe, player.getState);
    const playback = { player, state, view: player.view() } as unknown as Playback;
    return (
      <AppStateProvider value={app}>
        <PlaybackProvider value={playback}><DashboardView /></PlaybackProvider>
      </AppStateProvider>
    );
  }
  const view = render(<Harness app={app} />);
  return { player, statuses, update: (patch: Partial<AppState>) => view.rerender(<Harness app={{ ...app, ...patch }} />) };
}

const songs = ["Amber", "Birch", "Cedar", "Dune"].map((title, i) => makeTrack(`/m/${i}.flac`, { title, artist: "Ann", album: "Alb" }));
const favourites: SmartMix = { id: "library:favorites", name: "Favourites", description: "", accent: "", tracks: songs.slice(0, 3) };

describe("dashboard starting actions", () => {
  it.each([
    // [case, button, shuffle already on, first track untitled, shuffled, status]
    ["quick picks follow shuffle when on", "▶ Play all", true, false, true, "Quick picks"],
    ["quick picks play in order when shuffle is off", "▶ Play all", false, false, false, "Quick picks"],
    ["a smart mix's ▶ always shuffles", "Shuffle play Favourites", false, false, true, "Playlist · Favourites"],
    ["shuffle play names the first track", "▶ Shuffle play", false, false, true, "Shuffle play · Birch"],
    ["shuffle play of an untitled first track names the library", "▶ Shuffle play", false, true, true, "Shuffle play · library"],
  ] as const)("%s", async (_case, button, shuffleOn, untitled, shuffled, status) => {
    const tracks = untitled ? songs.map((t) => ({ ...t, title: "" })) : songs;
    const { player, statuses } = mountDashboard(tracks, { smartMixes: [{ ...favourites, tracks: tracks.slice(0, 3) }] });
    if (shuffleOn) await act(() => player.toggleShuffle());
    await act(async () => fireEvent.click(screen.getByRole("button", { name: button })));
    const s = player.getState();
    const base = button.includes("Favourites") ? tracks.slice(0, 3) : tracks;
    expect(s.basePaths).toEqual(base.map((t) => t.path));
    expect(s.shuffle).toBe(shuffled);
    if (shuffled) expect(s.queuePaths).not.toEqual(s.basePaths);
    else expect(s.queuePaths).toEqual(s.basePaths);
    expect([...s.queuePaths].sort()).toEqual([...s.basePaths].sort());
    expect(last(statuses)).toBe(status);
  });
});

describe("dashboard day", () => {
  afterEach(() => vi.useRealTimers());

  it("takes its in-season tracks from the day the interface renews", () => {
    vi.useFakeTimers({ now: new Date(2025, 0, 6, 23, 59, 59), toFake: ["Date"] });
    const carol = makeTrack("/m/carol.flac", { title: "Jingle Bell Rock", artist: "Ann", album: "Alb" });
    const { update } = mountDashboard([...songs, carol]);
    const picks = () => within(document.querySelector(".quick-list") as HTMLElement).queryAllByRole("button").map((b) => b.querySelector(".card-title")?.textContent);
    expect(picks()).toContain("Jingle Bell Rock");
    vi.setSystemTime(new Date(2025, 0, 7, 0, 0, 1));
    update({ today: new Date() });
    expect(picks()).toEqual(["Amber", "Birch", "Cedar", "Dune"]);
  });
});
