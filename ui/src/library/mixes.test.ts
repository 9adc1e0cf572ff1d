// @vitest-environment node
import { build_library_signatures, build_smart_mixes, genre_families_of, score_vibe_mix, type ProfileKey } from "./mixes";
import { track } from "./testing";
import type { Track } from "./types";

const JUNE = new Date(2026, 5, 10, 12);
const DAY = 86_400_000;

const many = (n: number, fields: (i: number) => Partial<Track>) => Array.from({ length: n }, (_, i) => track(fields(i)));
const mix = (tracks: Track[], id: string, date = JUNE) => build_smart_mixes(tracks, date).find((m) => m.id === id);

describe("genre families", () => {
  it.each([
    ["Pop", ["indie_alt", "pop_mainstream", "rock_classic"]],
    ["Funk", ["soul_rnb", "house_disco"]],
    ["Trip-Hop", ["ambient_chill"]],
    ["Drum & Bass; Jazz", ["dance_electronic", "jazz_blues"]],
    ["Polka", []],
    ["", []],
  ])("%s belongs to %j", (genre, families) => {
    expect(genre_families_of(track({ genre }))).toEqual(families);
  });

  it("takes the primary genre over the genre", () => {
    expect(genre_families_of(track({ genre: "Metal", primary_genre: "Jazz" }))).toEqual(["jazz_blues"]);
  });
});

describe("vibe scores", () => {
  it.each<[Partial<Track>, ProfileKey, boolean, number]>([
    [{ bpm: 80, genre: "Jazz" }, "wind_down", true, 10],
    [{ bpm: 80, genre: "Metal" }, "wind_down", false, -Infinity],
    [{ bpm: 80 }, "wind_down", false, -Infinity],
    [{ bpm: 80 }, "cruise_and_groove", true, 3],
    [{ bpm: 80, genre: "Jazz", rating: 4, play_count: 5, is_favorite: true }, "wind_down", true, 13],
    [{ bpm: 100, genre: "Metal" }, "cruise_and_groove", true, 3],
    [{ bpm: 100, genre: "Classical" }, "wind_down", false, -Infinity],
    [{ bpm: 150, genre: "Jazz" }, "lift_and_energy", false, -Infinity],
    [{ bpm: 125, genre: "Jazz" }, "get_on_your_feet", true, 0],
    [{ bpm: 0, genre: "Jazz" }, "cruise_and_groove", false, -Infinity],
  ])("%j for %s", (fields, profile, eligible, score) => {
    const result = score_vibe_mix(track(fields), profile);
    expect([result.eligible, result.score]).toEqual([eligible, score]);
  });
});

describe("smart mixes", () => {
  it("has none for an empty or all-out-of-season library", () => {
    expect(build_smart_mixes([], JUNE)).toEqual([]);
    const xmas = many(10, () => ({ title: "Jingle Bells", rating: 5, play_count: 9, is_favorite: true }));
    expect(build_smart_mixes(xmas, JUNE)).toEqual([]);
    expect(build_smart_mixes(xmas, new Date(2026, 11, 1)).length).toBeGreaterThan(0);
  });

  it("offers Top rated from three rated tracks, narrowed to 4 and 5 stars when three qualify", () => {
    expect(mix(many(2, () => ({ rating: 5 })), "ratings:top-rated")).toBeUndefined();
    const three = mix([track({ rating: 3, title: "c" }), track({ rating: 5, title: "b" }), track({ rating: 5, title: "a" })], "ratings:top-rated")!;
    expect(three.description).toBe("Tracks ordered by the stars you gave them");
    expect(three.tracks.map((t) => t.title)).toEqual(["a", "b", "c"]);
    const four = mix([track({ rating: 3 }), track({ rating: 4 }), track({ rating: 5 }), track({ rating: 5 })], "ratings:top-rated")!;
    expect(four.description).toBe("Tracks you marked 4 or 5 stars");
    expect(four.tracks.map((t) => t.rating)).toEqual([5, 5, 4]);
    expect(mix(many(60, () => ({ rating: 2 })), "ratings:top-rated")!.tracks).toHaveLength(50);
  });

  it.each<[string, (i: number) => Partial<Track>, number]>([
    ["library:favorites", () => ({ is_favorite: true }), 1],
    ["history:most-played", (i) => ({ play_count: i + 1 }), 5],
    ["history:recent", () => ({ last_played_at: "2026-06-01 10:00:00" }), 3],
    ["vibes:wind-down", () => ({ bpm: 70, genre: "Folk" }), 8],
    ["vibes:cruise-and-groove", () => ({ bpm: 100 }), 8],
    ["vibes:lift-and-energy", () => ({ bpm: 125 }), 8],
    ["vibes:get-on-your-feet", () => ({ bpm: 150 }), 8],
    ["library:first-spin", () => ({ play_count: 0 }), 5],
    ["library:rediscover", () => ({ play_count: 1, last_played_at: "2026-01-01 10:00:00" }), 5],
  ])("shows %s at its threshold only", (id, fields, threshold) => {
    const below = many(threshold - 1, fields);
    expect(mix(below, id)).toBeUndefined();
    expect(mix([...below, track(fields(threshold - 1))], id)!.tracks).toHaveLength(threshold);
  });

  it("describes Most played by its size", () => {
    expect(mix(many(70, (i) => ({ play_count: i + 1 })), "history:most-played")!.description).toBe(
      "Top 50 tracks you keep coming back to",
    );
  });

  it("rediscovers tracks played 30 days ago but not 29", () => {
    const stamp = (days: number) => new Date(JUNE.getTime() - days * DAY).toISOString();
    const tracks = [...many(4, () => ({ play_count: 2, last_played_at: stamp(40) })), track({ title: "edge", play_count: 1, last_played_at: stamp(29) })];
    expect(mix(tracks, "library:rediscover")).toBeUndefined();
    tracks[4] = track({ title: "edge", play_count: 1, last_played_at: stamp(30) });
    expect(mix(tracks, "library:rediscover")!.tracks.map((t) => t.title).pop()).toBe("edge");
  });

  it("orders the vibe mixes by score, then rating, then least recently played", () => {
    const tracks = [
      track({ title: "plain", bpm: 70, genre: "Folk" }),
      track({ title: "fav", bpm: 70, genre: "Folk", is_favorite: true }),
      track({ title: "rated", bpm: 70, genre: "Folk", rating: 3 }),
      track({ title: "old", bpm: 70, genre: "Folk", last_played_at: "2020-01-01 00:00:00" }),
      track({ title: "new", bpm: 70, genre: "Folk", last_played_at: "2026-01-01 00:00:00" }),
      ...many(3, () => ({ bpm: 70, genre: "Pop", title: "zz" })),
    ];
    expect(mix(tracks, "vibes:wind-down")!.tracks.map((t) => t.title).slice(0, 5)).toEqual(["fav", "rated", "old", "new", "plain"]);
  });

  it("gives each shown mix the next accent in order", () => {
    const tracks = many(10, (i) => ({ rating: 5, play_count: i + 1, is_favorite: true }));
    const mixes = build_smart_mixes(tracks, JUNE);
    expect(mixes.map((m) => m.id)).toEqual(["ratings:top-rated", "library:favorites", "history:most-played"]);
    expect(mixes.map((m) => m.accent)).toEqual([
      "linear-gradient(135deg, #5b7cff, #b667ff)",
      "linear-gradient(135deg, #ff7a59, #ffb74a)",
      "linear-gradient(135deg, #00b8a9, #5b7cff)",
    ]);
  });
});

describe("library signatures", () => {
  // n tracks of one decade and genre by `artists` artists on `albums` albums.
  const group = (n: number, genre: string, year: number, artists = 4, albums = 3, tag = genre) =>
    many(n, (i) => ({
      genre,
      year: year + (i % 10),
      artist: `${tag} artist ${i % artists}`,
      album: `${tag} album ${i % albums}`,
      album_artist: `${tag} band ${i % albums}`,
      title: `${tag} ${String(i).padStart(2, "0")}`,
    }));

  it("finds 1990s trip hop at 12 tracks, 4 artists and 3 albums, and nothing below", () => {
    const { mixes, nextAccent } = build_library_signatures(group(12, "Trip-Hop", 1990), 2);
    expect(mixes.map((m) => [m.id, m.name, m.description])).toEqual([
      ["signature:1990:trip hop", "1990s Trip Hop", "12 matching tracks · 4 artists · 3 albums"],
    ]);
    expect(mixes[0].accent).toBe("linear-gradient(135deg, #00b8a9, #5b7cff)");
    expect(nextAccent).toBe(3);
    expect(build_library_signatures(group(11, "Trip-Hop", 1990), 0).mixes).toEqual([]);
    expect(build_library_signatures(group(12, "Trip-Hop", 1990, 3), 0).mixes).toEqual([]);
    expect(build_library_signatures(group(12, "Trip-Hop", 1990, 4, 2), 0).mixes).toEqual([]);
  });

  it("keeps a genre key with a colon whole", () => {
    expect(build_library_signatures(group(12, "Ambient: Dark", 2000), 0).mixes[0]).toMatchObject({
      id: "signature:2000:ambient: dark",
      label: "2000s Ambient: Dark",
    });
  });

  it("fills the list round-robin by album", () => {
    const tracks = group(12, "Soul", 1970, 4, 3).map((t) => ({ ...t, rating: t.album === "Soul album 0" ? 5 : 1 }));
    const albumsInOrder = build_library_signatures(tracks, 0).mixes[0].tracks.map((t) => t.album);
    expect(albumsInOrder.slice(0, 6)).toEqual(["Soul album 0", "Soul album 1", "Soul album 2", "Soul album 0", "Soul album 1", "Soul album 2"]);
  });

  it("spreads the four choices over genres first, then decades", () => {
    // Five groups of the 1980s, the largest first; one group of the 2010s sharing a genre.
    const tracks = [
      ...group(20, "Funk", 1980),
      ...group(19, "Rock", 1980),
      ...group(18, "Jazz", 1980),
      ...group(17, "Soul", 1980),
      ...group(16, "Disco", 1980),
    ];
    expect(build_library_signatures(tracks, 0).mixes.map((m) => m.label)).toEqual([
      "1980s Funk",
      "1980s Rock",
      "1980s Jazz",
      "1980s Soul",
    ]);
    const spread = [...tracks, ...group(12, "Funk", 2010, 4, 3, "late funk")];
    expect(build_library_signatures(spread, 0).mixes.map((m) => m.label)).toEqual([
      "1980s Funk",
      "1980s Rock",
      "1980s Jazz",
      "1980s Soul",
    ]);
    const newDecade = [...tracks, ...group(12, "Polka", 2010)];
    expect(build_library_signatures(newDecade, 0).mixes.map((m) => m.label)).toEqual([
      "1980s Funk",
      "2010s Polka",
      "1980s Rock",
      "1980s Jazz",
    ]);
  });

  it("come after the history mixes inside build_smart_mixes", () => {
    const tracks = group(12, "Trip-Hop", 1990).map((t) => ({ ...t, play_count: 3 }));
    const ids = build_smart_mixes(tracks, JUNE).map((m) => m.id);
    expect(ids.slice(0, 2)).toEqual(["history:most-played", "signature:1990:trip hop"]);
  });
});
