import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { reset_artwork_caches } from "../../artwork/caches";
import type { MemoryTransport } from "../../native/memoryTransport";
import { makePayload, makeStartup, makeTrack } from "../../state/fixtures";
import { mountView, viewShell } from "../testing";

let shell: MemoryTransport;

const tracks = [
  makeTrack("/m/ns/2-1.flac", { title: "Small Hours", album: "Night Songs", album_artist: "Nova", artist: "Nova", disc_number: 2, track_number: 1, year: 2019 }),
  makeTrack("/m/ns/1-1.flac", { title: "Neon Rain", album: "Night Songs", album_artist: "Nova", artist: "Nova", disc_number: 1, track_number: 1, year: 2019, genre: "Synthpop" }),
  makeTrack("/m/dt/1.mp3", { title: "Coastline", album: "Day Trips", album_artist: "Field", artist: "Field" }),
];

function start() {
  shell = viewShell(makePayload({ library: { tracks, track_count: 3, album_count: 2, artist_count: 2 } }));
  shell.answer("get_cover_art", null).answer("open_external_url", null);
}

// From the albums grid, as a person opens an album.
async function openNightSongs() {
  await mountView((app) => app.nav.showView("albums"));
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
    fireEvent.contextMenu(document.querySelector(".hero-media")!);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(shell.callsOf("get_album_info")).toHaveLength(0);
  });
});

function refreshMenuEntry(): Promise<HTMLElement> {
  fireEvent.contextMenu(document.querySelector(".hero-media")!);
  return screen.findByRole("menuitem", { name: "Refresh metadata from MusicBrainz" });
}

describe("metadata refresh", () => {
  const renamed = (title: string) =>
    makePayload({
      library: { tracks: tracks.map((t) => (t.album === "Night Songs" ? { ...t, album: title } : t)), track_count: 3, album_count: 2, artist_count: 2 },
    });

  it("follows the album to its new key when matched, and Back still returns to the albums", async () => {
    shell.answer("get_album_info", null);
    await openNightSongs();
    const held = shell.hold("refresh_album_metadata_from_musicbrainz");
    const entry = await refreshMenuEntry();
    act(() => entry.click());
    expect(await held.arrived).toEqual({ album: "Night Songs", albumArtist: "Nova" });
    expect(document.querySelector(".hero-overlay")?.textContent).toBe("Refreshing metadata…");
    fireEvent.contextMenu(document.querySelector(".hero-media")!);
    const running = await screen.findByRole("menuitem", { name: "Refreshing metadata…" });
    expect((running as HTMLButtonElement).disabled).toBe(true);
    fireEvent.pointerDown(document.body);
    await act(async () =>
      held.resolve({ status: "matched", bootstrap: renamed("Night Songs (Deluxe)"), release_title: "Night Songs (Deluxe)", release_artist: "Nova", updated_track_count: 2 }),
    );
    expect(await screen.findByRole("heading", { name: "Night Songs (Deluxe)" })).toBeTruthy();
    expect(screen.getByText("Metadata updated from MusicBrainz · 2 tracks refined")).toBeTruthy();
    expect(document.querySelector(".hero-overlay")).toBeNull();
    act(() => screen.getByRole("button", { name: "← Back" }).click());
    expect(await screen.findByRole("heading", { name: "Albums" })).toBeTruthy();
  });

  it.each([
    ["ambiguous", "Multiple MusicBrainz releases looked plausible · imported tags left untouched"],
    ["no_match", "No confident MusicBrainz match found"],
  ])("reports %s and stays on the album", async (status, text) => {
    shell.answer("get_album_info", null);
    shell.answer("refresh_album_metadata_from_musicbrainz", { status, bootstrap: renamed("Night Songs"), updated_track_count: 0 });
    await openNightSongs();
    const entry = await refreshMenuEntry();
    act(() => entry.click());
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Night Songs" })).toBeTruthy();
  });
});

describe("album editors", () => {
  it("turns typed genres into tokens and saves them, showing the edit before the answer", async () => {
    shell.answer("get_album_info", null);
    await openNightSongs();
    act(() => screen.getByRole("button", { name: "Edit genres · Synthpop" }).click());
    const dialog = screen.getByRole("dialog", { name: "Album genres" });
    act(() => within(dialog).getByRole("button", { name: "Remove Synthpop" }).click());
    const input = within(dialog).getByPlaceholderText("Search or add genres…");
    fireEvent.change(input, { target: { value: "Hip-Hop; r and b" } });
    expect(within(dialog).getByRole("option", { name: "Add 2 genres" })).toBeTruthy();
    fireEvent.keyDown(input, { key: "Enter" });
    expect(within(dialog).getAllByRole("button", { name: /^Remove / }).map((b) => b.getAttribute("aria-label"))).toEqual([
      "Remove Hip Hop",
      "Remove R&B",
    ]);
    expect(within(dialog).getByText("Tamber will save this as: Hip Hop; R&B")).toBeTruthy();
    const save = shell.hold("save_album_genre");
    act(() => within(dialog).getByRole("button", { name: "Save in Tamber" }).click());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(await save.arrived).toMatchObject({ album: "Night Songs", albumArtist: "Nova", genre: "Hip Hop; R&B", mode: "tamber_only" });
    expect(screen.getAllByRole("button", { name: "Edit genres · Hip Hop; R&B" }).map((b) => b.textContent)).toEqual(["Hip Hop", "R&B"]);
    await act(async () => save.reject("Disk full"));
    expect(await screen.findByText("Disk full")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Edit genres · Synthpop" })).toBeTruthy();
  });

  it("saves a source preset and the page follows the album's new key", async () => {
    shell.answer("get_album_info", null);
    const loose = tracks.map((t) => ({ ...t, path: t.path.split("/").pop()!, relative_path: null }));
    shell.answer("bootstrap_cached_app_state", makeStartup(makePayload({ library: { tracks: loose, track_count: 3, album_count: 2, artist_count: 2 } })));
    await openNightSongs();
    act(() => screen.getByRole("button", { name: "Edit source tags" }).click());
    const dialog = screen.getByRole("dialog", { name: "Album source tags" });
    expect((within(dialog).getByRole("button", { name: "Clear Tamber source tags" }) as HTMLButtonElement).disabled).toBe(true);
    act(() => within(dialog).getByRole("button", { name: "vinyl-rip" }).click());
    shell.answer("save_album_source_tags", (args: Record<string, unknown>) =>
      makePayload({
        library: {
          tracks: loose.map((t) => ((args.trackPaths as string[]).includes(t.path) ? { ...t, source_tags: ["vinyl-rip"], is_vinyl_rip: true } : t)),
          track_count: 3,
          album_count: 2,
          artist_count: 2,
        },
      }),
    );
    act(() => within(dialog).getByRole("button", { name: "Save in Tamber" }).click());
    await waitFor(() => expect(shell.argsOf("save_album_source_tags")).toHaveLength(1));
    expect(shell.argsOf("save_album_source_tags")[0]).toMatchObject({ sourceTags: ["vinyl-rip"], mode: "tamber_only" });
    expect(await screen.findByText("Saved Tamber source tags · Night Songs")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Night Songs" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Edit source tags · vinyl-rip" })).toBeTruthy();
  });
});

describe("offline copies in backend mode", () => {
  const held = (path: string) => ({ track_path: path, local_path: `/cache${path}`, content_type: "audio/flac", quality: "original", file_size: 1, downloaded_at: "2026-01-01T00:00:00Z" });

  function backend(downloads: unknown[]) {
    shell.answer(
      "bootstrap_cached_app_state",
      makeStartup(makePayload({ library: { tracks, track_count: 3, album_count: 2, artist_count: 2 } }, { library_source: "tamber_backend", tamber_backend_url: "http://127.0.0.1:1" })),
    );
    shell.answer("list_offline_downloads", downloads);
    shell.answer("get_album_info", null);
  }

  it.each([
    [[], "↓ Download offline", "download_offline_tracks", "Downloaded for offline playback · Night Songs"],
    [["/m/ns/1-1.flac"], "Finish offline download", "download_offline_tracks", "Downloaded for offline playback · Night Songs"],
    [["/m/ns/1-1.flac", "/m/ns/2-1.flac"], "Remove offline copy", "remove_offline_tracks", "Removed offline copies · Night Songs"],
  ])("with %j held the album button reads %s", async (paths, label, command, status) => {
    backend(paths.map(held));
    const answer = shell.hold(command);
    await openNightSongs();
    const button = (await screen.findByRole("button", { name: label })) as HTMLButtonElement;
    act(() => button.click());
    expect(await answer.arrived).toEqual({ trackPaths: ["/m/ns/1-1.flac", "/m/ns/2-1.flac"] });
    expect(button.disabled).toBe(true);
    await act(async () => answer.resolve([held("/m/ns/1-1.flac"), held("/m/ns/2-1.flac")]));
    expect(await screen.findByText(status)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Remove offline copy" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("toggles one track's copy and reports a failure", async () => {
    backend([]);
    shell.fail("download_offline_tracks", "Backend unreachable");
    await openNightSongs();
    act(() => screen.getByRole("button", { name: "Download Neon Rain for offline playback" }).click());
    expect(await screen.findByText("Backend unreachable")).toBeTruthy();
    expect(shell.argsOf("download_offline_tracks")).toEqual([{ trackPaths: ["/m/ns/1-1.flac"] }]);
  });

  it("offers no offline controls in local mode", async () => {
    shell.answer("get_album_info", null);
    await openNightSongs();
    expect(screen.queryByRole("button", { name: "↓ Download offline" })).toBeNull();
    expect(screen.queryByRole("button", { name: /for offline playback/ })).toBeNull();
  });
});
