// @vitest-environment node
import { group_albums } from "../../library";
import { makeTrack } from "../../state/fixtures";
import { album_page, cover_letter, sort_albums } from "./model";

const t = (path: string, over: Parameters<typeof makeTrack>[1]) => makeTrack(path, over);

describe("album sorts", () => {
  const albums = group_albums([
    t("/b1", { album: "Beta", album_artist: "Zed", added_at: "2024-01-02T00:00:00Z" }),
    t("/b2", { album: "Beta", album_artist: "Zed" }),
    t("/a1", { album: "alpha", album_artist: "Yan", added_at: "2024-03-01T00:00:00Z" }),
    t("/a2", { album: "alpha", album_artist: "Yan" }),
    t("/c1", { album: "Gamma", album_artist: "Ann" }),
  ]);
  it.each([
    ["album", ["alpha", "Beta", "Gamma"]],
    ["unknown", ["alpha", "Beta", "Gamma"]],
    ["artist", ["Gamma", "alpha", "Beta"]],
    ["recent", ["alpha", "Beta", "Gamma"]],
    // equal counts go by title
    ["tracks", ["alpha", "Beta", "Gamma"]],
  ])("%s", (key, titles) => {
    expect(sort_albums(albums, key).map((a) => a.album)).toEqual(titles);
  });
});

describe("album page", () => {
  it("groups discs (missing as 1), names the frequent artist with others, and sums the facts", () => {
    const tracks = [
      t("/x/3", { album: "Mixed", album_artist: "Label", artist: "Bea", disc_number: 2, track_number: 1, duration_seconds: 200, year: 2001, genre: "Hip Hop; R&B" }),
      t("/x/1", { album: "Mixed", album_artist: "Label", artist: "Ann", track_number: 1, duration_seconds: 100, genre: "Soul" }),
      t("/x/2", { album: "Mixed", album_artist: "Label", artist: "Bea", disc_number: 1, track_number: 2, duration_seconds: 3400, year: 1999, genre: "hip hop" }),
    ];
    const [summary] = group_albums(tracks);
    const page = album_page(tracks, { ...summary, artist: null });
    expect(page.discs.map((d) => [d.disc, d.tracks.map((x) => x.path)])).toEqual([
      [1, ["/x/1", "/x/2"]],
      [2, ["/x/3"]],
    ]);
    expect([page.artist, page.variousArtists]).toEqual(["Bea", true]);
    expect(page.year).toBe(1999);
    expect(page.factsLine).toBe("1999 · 3 tracks · 1h 1m");
    expect(page.genreTexts).toEqual(["hip hop", "Hip Hop; R&B", "Soul"]);
    expect(page.genreLabels.length).toBeGreaterThanOrEqual(2);
    expect(page.sourceTags).toEqual([]);
  });

  it("shows one track, no year and the offline state", () => {
    const tracks = [t("/y/1", { album: "Solo", artist: "Ann", source_tags: ["Vinyl Rip"] })];
    const [summary] = group_albums(tracks);
    const page = album_page(tracks, summary, new Set(["/y/1"]));
    expect(page.factsLine).toBe("1 track · —");
    expect(page.variousArtists).toBe(false);
    expect(page.offline).toBe("full");
    expect(page.sourceTags).toEqual(["vinyl-rip"]);
  });

  it.each([
    ["night", "N"],
    ["  élan", "É"],
    ["", "◉"],
    [null, "◉"],
  ])("cover letter of %j is %s", (title, letter) => expect(cover_letter(title)).toBe(letter));
});
