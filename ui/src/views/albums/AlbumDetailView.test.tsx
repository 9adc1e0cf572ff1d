import { act, render, screen, waitFor, within } from "@testing-library/react";
import { reset_artwork_caches } from "../../artwork/caches";
import { installMemoryTransport, type MemoryTransport } from "../../native/memoryTransport";
import { PLAYBACK_COMMANDS } from "../../playback/testing";
import { makePayload, makeStartup, makeTrack } from "../../state/fixtures";
import { AppShell } from "../../shell/AppShell";

let shell: MemoryTransport;

const tracks = [
  makeTrack("/m/ns/2-1.flac", { title: "Small Hours", album: "Night Songs", album_artist: "Nova", artist: "Nova", disc_number: 2, track_number: 1, year: 2019 }),
  makeTrack("/m/ns/1-1.flac", { title: "Neon Rain", album: "Night Songs", album_artist: "Nova", artist: "Nova", disc_number: 1, track_number: 1, year: 2019, genre: "Synthpop" }),
  makeTrack("/m/dt/1.mp3", { title: "Coastline", album: "Day Trips", album_artist: "Field", artist: "Field" }),
];

function start() {
  shell = installMemoryTransport();
  for (const name of PLAYBACK_COMMANDS) shell.answer(name, null);
  shell.answer("get_playback_state", { path: null, paused: true, idle: true, position_seconds: 0, duration_seconds: 0, playlist_position: null, volume: 80, muted: false, audio_device: "auto", audio_devices: [] });
  shell.answer("bootstrap_cached_app_state", makeStartup(makePayload({ library: { tracks, track_count: 3, album_count: 2, artist_count: 2 } })));
  shell.answer("get_runtime_info", { app_version: "1", loudness_analysis_version: 1 });
  shell.answer("list_offline_downloads", []);
  shell.answer("get_missing_library_roots", []);
  shell.answer("get_cover_art", null);
  shell.answer("open_external_url", null);
  shell.answerOperation("window.theme", "light");
  shell.answerOperation("window.set_theme", null);
}

async function openNightSongs() {
  render(<AppShell />);
  const browse = await screen.findByRole("navigation", { name: "Browse" });
  act(() => within(browse).getByRole("button", { name: /Albums/ }).click());
  const card = await screen.findByTitle("Night Songs");
  act(() => card.click());
  await screen.findByRole("heading", { name: "Night Songs" });
}

beforeEach(() => {
  reset_artwork_caches();
  start();
});

describe("album page", () => {
  it("shows both discs in order, the facts and the Not set source tags", async () => {
    shell.answer("get_album_info", null);
    await openNightSongs();
    expect(screen.getByText("Disc 1")).toBeTruthy();
    expect(screen.getByText("Disc 2")).toBeTruthy();
    const titles = [...document.querySelectorAll(".album-track-title")].map((e) => e.textContent);
    expect(titles).toEqual(["Neon Rain", "Small Hours"]);
    expect(screen.getByText("2019 · 2 tracks · —")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Edit source tags" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Edit genres · Synthpop" })).toBeTruthy();
    await screen.findByText(/No background info found for this album/);
    act(() => screen.getByRole("button", { name: "← Back" }).click());
    expect(await screen.findByRole("heading", { name: "Albums" })).toBeTruthy();
  });

  it("shows a description as text and opens its source through the core", async () => {
    shell.answer("get_album_info", { description: "A <b>bold</b> record.", source_url: "https://en.wikipedia.org/wiki/Night_Songs" });
    await openNightSongs();
    const text = await screen.findByText("A <b>bold</b> record.");
    expect(text.querySelector("b")).toBeNull();
    act(() => screen.getByRole("button", { name: "Read more on Wikipedia →" }).click());
    await waitFor(() => expect(shell.argsOf("open_external_url")).toEqual([{ url: "https://en.wikipedia.org/wiki/Night_Songs" }]));
    expect(shell.argsOf("get_album_info")).toEqual([{ album: "Night Songs", artist: "Nova" }]);
  });

  it("reads Offline mode in backend offline mode and asks nothing", async () => {
    shell.answer(
      "bootstrap_cached_app_state",
      makeStartup(makePayload({ library: { tracks, track_count: 3, album_count: 2, artist_count: 2 } }, { library_source: "tamber_backend" }), {
        offline_mode: true,
        startup_notice: "Offline.",
      }),
    );
    shell.answer("get_album_info", null);
    await openNightSongs();
    const button = screen.getByRole("button", { name: "Offline mode" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(shell.callsOf("get_album_info")).toHaveLength(0);
  });
});
