// @vitest-environment node
import { first_sorted, sort_positions_steps, sort_tracks, track_sort_comparator } from "./sorts";
import { run_steps } from "./steps";
import { track } from "./testing";

// The keyed sort must order exactly as the plain comparator does.
describe("sort_tracks", () => {
  it("agrees with track_sort_comparator on a mixed library", () => {
    const words = ["Éclair", "eclair", "apple", "Apple", "b-side", "b side", "Zoë", "zoe", "", "ß", "ø", "10", "9"];
    let seed = 3;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const pick = <T,>(list: T[]) => list[Math.floor(random() * list.length)];
    const lib = Array.from({ length: 400 }, (_, i) =>
      track({
        path: `/m/${pick(words)}/${i}.flac`,
        title: `${pick(words)} ${pick(words)}`,
        artist: random() < 0.2 ? null : pick(words),
        album: random() < 0.2 ? null : pick(words),
        album_artist: random() < 0.5 ? null : pick(words),
        added_at: random() < 0.3 ? null : `2024-0${1 + Math.floor(random() * 9)}-01 10:00:00`,
        last_played_at: random() < 0.5 ? null : `2025-0${1 + Math.floor(random() * 9)}-01T00:00:00Z`,
        play_count: Math.floor(random() * 3),
        rating: random() < 0.5 ? null : Math.floor(random() * 5) + 1,
        duration_seconds: random() < 0.2 ? null : Math.floor(random() * 4) * 60,
        disc_number: random() < 0.5 ? null : 1 + Math.floor(random() * 2),
        track_number: random() < 0.3 ? null : Math.floor(random() * 5),
      }),
    );
    for (const key of ["title", "artist", "album", "recent", "plays", "rating", "duration", "other"]) {
      const expected = [...lib].sort(track_sort_comparator(key)).map((t) => t.path);
      expect(sort_tracks(lib, key).map((t) => t.path), key).toEqual(expected);
      // The same order in steps, as the page works it out while idle.
      expect(Array.from(run_steps(sort_positions_steps(lib, key)), (i) => lib[i].path), key).toEqual(expected);
    }
  });
});

describe("first_sorted", () => {
  // Pairs sorted by their first number only, so the second shows where ties land.
  const byFirst = (a: number[], b: number[]) => a[0] - b[0];
  it.each<[string, number[][], number]>([
    ["fewer items than asked for", [[2, 0], [1, 1]], 5],
    ["ties at the cut keep list order", [[1, 0], [0, 1], [1, 2], [1, 3], [0, 4]], 3],
    ["all equal", [[7, 0], [7, 1], [7, 2], [7, 3]], 2],
    ["descending input", [[5, 0], [4, 1], [3, 2], [2, 3], [1, 4], [0, 5]], 4],
    ["none", [[1, 0]], 0],
  ])("is a stable sort's first k with %s", (_, list, k) => {
    expect(first_sorted(list, k, byFirst)).toEqual([...list].sort(byFirst).slice(0, k));
  });
});
