// @vitest-environment node
import { group_albums, group_artists } from "../../library";
import { makeTrack } from "../../state/fixtures";
import { artist_facts, artist_page, browse_artists, is_bio_clamped } from "./model";

describe("artist page", () => {
  const library = [
    makeTrack("/a/1", { artist: "Nova", album: "Early", year: 1994, play_count: 3 }),
    makeTrack("/a/2", { artist: "Nova", album: "Late", year: 2001, play_count: 7 }),
    makeTrack("/a/3", { artist: "Nova", album: "Demos", play_count: 0 }),
    makeTrack("/c/1", { artist: "Nova", album: "Hits", album_artist: "Various", year: 1999, play_count: 1 }),
    makeTrack("/c/2", { artist: "Kite", album: "Hits", album_artist: "Various", year: 1999 }),
    ...Array.from({ length: 11 }, (_, i) => makeTrack(`/s/${i}`, { artist: "Solo", album: null, play_count: i })),
  ];
  const albums = group_albums(library);

  it("lists albums by year descending with untagged last, and sums plays and years", () => {
    const page = artist_page(library, albums, "Nova", "all");
    expect(page.albums.map((a) => a.album)).toEqual(["Late", "Hits", "Early", "Demos"]);
    expect(page.plays).toBe(11);
    expect(page.years).toBe("1994–2001");
    expect(artist_facts(page, undefined)).toBe("4 albums · 4 tracks · 11 plays · 1994–2001");
  });

  it("matches album artists in album mode: a compilation counts under its album artist only", () => {
    expect(artist_page(library, albums, "Various", "album").tracks.map((t) => t.path)).toEqual(["/c/1", "/c/2"]);
    expect(artist_page(library, albums, "Kite", "all").tracks.map((t) => t.path)).toEqual(["/c/2"]);
  });

  it("takes the ten most played tracks and shows no years without any", () => {
    const page = artist_page(library, albums, "Solo", "all");
    expect(page.topTracks.map((t) => t.play_count)).toEqual([10, 9, 8, 7, 6, 5, 4, 3, 2, 1]);
    expect(page.years).toBeNull();
    expect(artist_facts(page, undefined)).toBe("0 albums · 11 tracks · 55 plays");
  });

  it.each([
    [320, false],
    [321, true],
  ])("a biography of %i characters is clamped: %s", (n, clamped) => {
    expect(is_bio_clamped("x".repeat(n))).toBe(clamped);
  });

  it("searches and sorts the browser", () => {
    const { all } = group_artists(library);
    expect(browse_artists(all, "  NO ", "artist").map((a) => a.artist)).toEqual(["Nova"]);
    expect(browse_artists(all, "", "tracks").map((a) => a.artist)).toEqual(["Solo", "Nova", "Kite"]);
  });
});
