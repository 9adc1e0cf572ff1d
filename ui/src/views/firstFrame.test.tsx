import { act, cleanup, screen } from "@testing-library/react";
import { makePayload, makeTrack } from "../state/fixtures";
import { installMemoryTransport } from "../native/memoryTransport";
import { rows_in_view } from "../state/firstFrame";
import { mountView, viewShell } from "./testing";
import { reset_tracks_state, set_tracks_state } from "./tracks/store";

// The painted frame a view waits for is held here until the test lets it go;
// nothing is worked out ahead in idle time.
const frames = vi.hoisted(() => ({ held: [] as (() => void)[] }));
vi.mock("../state/idle", async (original) => {
  const idle = await original<typeof import("../state/idle")>();
  return {
    ...idle,
    in_slices: () => () => {},
    after_painted_frame: (then: () => void) => {
      frames.held.push(then);
      return () => (frames.held = frames.held.filter((f) => f !== then));
    },
  };
});
const paint = () => act(() => frames.held.splice(0).forEach((then) => then()));

// 120 tracks by 12 artists, every fourth one without a BPM (a BPM audit item).
const library = Array.from({ length: 120 }, (_, i) =>
  makeTrack(`/m/${String(i).padStart(3, "0")}.flac`, {
    title: `Song ${String(i).padStart(3, "0")}`,
    artist: `Artist ${String(i % 12).padStart(2, "0")}`,
    album: `Album ${i % 12}`,
    genre: i % 2 ? "Jazz" : "Rock",
    year: 1990 + (i % 10),
    bpm: i % 4 ? 120 : null,
  }),
);

async function open(view: "tracks" | "settings") {
  const payload = makePayload({ library: { tracks: library, track_count: library.length, album_count: 12, artist_count: 12 } }, { tracks_page_size: 50 });
  viewShell(payload);
  await mountView((app) => app.nav.showView(view));
}

const select = (label: string) => screen.getByLabelText(label, { selector: "select" }) as HTMLSelectElement;
const options = (label: string) => [...select(label).options].map((o) => o.textContent);
const rows = () => [...document.querySelectorAll(".track-row .track-title")].map((el) => el.textContent);

beforeEach(() => {
  installMemoryTransport();
  reset_tracks_state();
  localStorage.clear();
  frames.held = [];
});

describe("a view's first frame", () => {
  it("draws the Tracks rows in view first and the rest of the page once it is painted, in order", async () => {
    await open("tracks");
    await screen.findAllByText("Showing 1-50 of 120 tracks");
    const first = rows();
    expect(first.length).toBe(Math.min(50, rows_in_view(48)));
    expect(first.length).toBeLessThan(50);
    await paint();
    const all = rows();
    expect(all).toEqual(Array.from({ length: 50 }, (_, i) => `Song ${String(i).padStart(3, "0")}`));
    expect(all.slice(0, first.length)).toEqual(first);
  });

  it("shows each filter's chosen value at once and fills its options after the frame", async () => {
    set_tracks_state((s) => ({ ...s, artist: "Artist 07", yearFrom: "1990" }));
    await open("tracks");
    await screen.findAllByText("Showing 1-10 of 10 tracks");
    expect(options("Artist")).toEqual(["All artists", "Artist 07"]);
    expect(select("Artist").selectedOptions[0].textContent).toBe("Artist 07");
    expect(options("From")).toEqual(["All", "1990"]);
    expect(select("From").value).toBe("1990");
    expect(options("Genre")).toEqual(["All genres"]);
    await paint();
    // The chosen option keeps its place in the settled list.
    expect(options("Artist")).toEqual(["All artists", ...Array.from({ length: 12 }, (_, i) => `Artist ${String(i).padStart(2, "0")}`)]);
    expect(select("Artist").selectedOptions[0].textContent).toBe("Artist 07");
    expect(select("From").selectedOptions[0].textContent).toBe("1990");
    expect(options("Genre")).toEqual(["All genres", "Jazz", "Rock"]);
  });

  it("works out the BPM audit of Settings and fills its list once the frame is painted", async () => {
    await open("settings");
    await screen.findByText("BPM sanity check");
    expect(document.querySelector(".bpm-audit")?.textContent).not.toMatch(/Showing|No suspicious/);
    await paint();
    await screen.findByText("Showing 30 BPM candidates and missing-tag tracks to review.");
    expect(document.querySelectorAll(".bpm-audit-item")).toHaveLength(30);
    // Opened again, the kept audit shows at once; only its list waits.
    cleanup();
    await open("settings");
    await screen.findByText("Showing 30 BPM candidates and missing-tag tracks to review.");
    expect(document.querySelectorAll(".bpm-audit-item")).toHaveLength(0);
    await paint();
    expect(document.querySelectorAll(".bpm-audit-item")).toHaveLength(30);
  });
});
