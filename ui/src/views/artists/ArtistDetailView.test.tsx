import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { reset_artwork_caches } from "../../artwork/caches";
import type { AppSettings } from "../../library/types";
import type { MemoryTransport } from "../../native/memoryTransport";
import { makePayload, makeTrack } from "../../state/fixtures";
import { mountView, viewShell } from "../testing";

let shell: MemoryTransport;

const tracks = [
  makeTrack("/m/nova/1.flac", { title: "Neon Rain", album: "Night Songs", album_artist: "Nova", artist: "Nova", year: 2019, play_count: 4 }),
  makeTrack("/m/nova/2.flac", { title: "Small Hours", album: "Night Songs", album_artist: "Nova", artist: "Nova", year: 2019 }),
  makeTrack("/m/field/1.mp3", { title: "Coastline", album: "Day Trips", album_artist: "Field", artist: "Field" }),
];

function start(settings: Partial<AppSettings> = {}, offline = false) {
  shell = viewShell(makePayload({ library: { tracks, track_count: 3, album_count: 2, artist_count: 2 } }, settings), {
    offline_mode: offline,
    startup_notice: offline ? "Offline." : null,
  });
  shell.answer("get_cover_art", null).answer("get_artist_image", null).answer("peek_artist_image", null).answer("open_external_url", null);
}

// From the artists list, as a person opens an artist.
async function openNova() {
  await mountView((app) => app.nav.showView("artists"));
  act(() => screen.getByRole("button", { name: /^N\s*Nova/ }).click());
  await screen.findByRole("heading", { name: "Nova", level: 1 });
}

function openMenu(): Promise<HTMLElement> {
  fireEvent.contextMenu(document.querySelector(".hero-media")!);
  return screen.findByRole("menu", { name: "Refresh options for Nova" });
}

const entries = (menu: HTMLElement) =>
  within(menu)
    .getAllByRole("menuitem")
    .map((b) => [b.textContent, (b as HTMLButtonElement).disabled]);

beforeEach(() => reset_artwork_caches());

describe("artist page", () => {
  it("shows the facts, the album and the most played tracks; the local menu only refreshes", async () => {
    start();
    shell.answer("get_artist_info", null);
    await openNova();
    expect(screen.getByText("1 album · 2 tracks · 4 plays · 2019")).toBeTruthy();
    expect(screen.getByTitle("Night Songs")).toBeTruthy();
    const ranks = [...document.querySelectorAll(".artist-top-track .track-title")].map((e) => e.textContent);
    expect(ranks).toEqual(["Neon Rain", "Small Hours"]);
    await screen.findByText(/No background info found for this artist yet/);
    expect(entries((await openMenu()))).toEqual([
      ["Refresh photo", false],
      ["Refresh bio", false],
    ]);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    act(() => screen.getByRole("button", { name: "← Back" }).click());
    expect(await screen.findByRole("heading", { name: "Artists" })).toBeTruthy();
  });

  it("refreshes a photo missing on the first visit once, by itself, and shows what that finds", async () => {
    start();
    shell.answer("get_artist_info", null).answer("refresh_artist_image", { url: "https://img.test/nova.jpg" });
    await openNova();
    await waitFor(() => expect(document.querySelector(".hero-media img")?.getAttribute("src")).toBe("https://img.test/nova.jpg"));
    expect(shell.argsOf("refresh_artist_image")).toEqual([{ name: "Nova" }]);
    act(() => screen.getByRole("button", { name: "← Back" }).click());
    await screen.findByRole("heading", { name: "Artists" });
    act(() => screen.getAllByRole("button", { name: /Nova/ }).find((b) => b.matches(".artist-card, .artist-row"))!.click());
    await screen.findByRole("heading", { name: "Nova", level: 1 });
    expect(shell.callsOf("refresh_artist_image")).toHaveLength(1);
  });

  it("shows a description as text, clamps it past 320 characters and opens its source through the core", async () => {
    start();
    const description = `A <b>bold</b> voice. ${"x".repeat(320)}`;
    shell.answer("get_artist_info", { description, source_url: "https://en.wikipedia.org/wiki/Nova" });
    await openNova();
    const text = await screen.findByText(description);
    expect(text.querySelector("b")).toBeNull();
    expect(text.className).toContain("is-clamped");
    act(() => screen.getByRole("button", { name: "Read more" }).click());
    expect(text.className).not.toContain("is-clamped");
    expect(screen.getByRole("button", { name: "Show less" })).toBeTruthy();
    act(() => screen.getByRole("button", { name: "Read more on Wikipedia →" }).click());
    await waitFor(() => expect(shell.argsOf("open_external_url")).toEqual([{ url: "https://en.wikipedia.org/wiki/Nova" }]));
  });

  it("reads Offline mode in backend offline mode and looks nothing up", async () => {
    start({ library_source: "tamber_backend", tamber_backend_url: "http://127.0.0.1:1" }, true);
    await openNova();
    expect(entries((await openMenu()))).toEqual([
      ["Offline mode", true],
      ["Offline mode", true],
    ]);
    expect(shell.callsOf("get_artist_info")).toHaveLength(0);
    expect(shell.callsOf("get_artist_image")).toHaveLength(0);
  });

  it("uploads a photo chosen in the native dialog in backend mode; a failing restore reports its error", async () => {
    start({ library_source: "tamber_backend", tamber_backend_url: "http://127.0.0.1:1" });
    shell.answer("get_artist_info", null);
    shell.answerOperation("dialog.open", "/pics/nova.png");
    const upload = shell.hold("upload_custom_artist_image");
    await openNova();
    const menu = await openMenu();
    expect(entries(menu).map(([label]) => label)).toEqual(["Upload photo…", "Use automatic photo again", "Refresh photo", "Refresh bio"]);
    act(() => within(menu).getByRole("menuitem", { name: "Upload photo…" }).click());
    expect(await upload.arrived).toEqual({ name: "Nova", imagePath: "/pics/nova.png" });
    expect(shell.operationCalls("dialog.open")[0].args).toMatchObject({
      multiple: false,
      filters: [{ name: "Images", extensions: ["jpg", "jpeg", "png", "webp", "gif", "bmp"] }],
    });
    expect(screen.getAllByText("Updating photo…").length).toBeGreaterThan(0);
    await act(async () => upload.resolve(null));
    expect(await screen.findByText("Updated artist photo · Nova")).toBeTruthy();
    expect(screen.queryByText("Updating photo…")).toBeNull();

    shell.fail("restore_automatic_artist_image", "Backend refused");
    const again = await openMenu();
    act(() => within(again).getByRole("menuitem", { name: "Use automatic photo again" }).click());
    expect(await screen.findByText("Backend refused")).toBeTruthy();
  });

  it("a cancelled picker changes nothing", async () => {
    start({ library_source: "tamber_backend", tamber_backend_url: "http://127.0.0.1:1" });
    shell.answer("get_artist_info", null);
    shell.answerOperation("dialog.open", null);
    await openNova();
    const menu = await openMenu();
    act(() => within(menu).getByRole("menuitem", { name: "Upload photo…" }).click());
    await waitFor(() => expect(shell.operationCalls("dialog.open")).toHaveLength(1));
    expect(shell.callsOf("upload_custom_artist_image")).toHaveLength(0);
  });
});
