// @vitest-environment node
// What one new payload costs the interface: album and artist grouping, the
// track list's sort and the smart mixes, at 10,000 and 100,000 tracks.
import { bench, describe } from "vitest";
import { group_albums, group_artists } from "../src/library/albums";
import { build_smart_mixes } from "../src/library/mixes";
import { sort_tracks } from "../src/library/sorts";
import { generated_library } from "./library";

const DAY = new Date(2026, 5, 10, 12);
const SORTS = ["title", "artist", "album", "recent", "plays", "rating", "duration"];
const options = { iterations: 5, time: 0, warmupIterations: 1 };

for (const size of [10_000, 100_000]) {
  const tracks = generated_library(size);
  describe(`${size} tracks`, () => {
    bench("albums", () => void group_albums(tracks), options);
    bench("artists", () => void group_artists(tracks), options);
    for (const key of SORTS) bench(`sort by ${key}`, () => void sort_tracks(tracks, key), options);
    bench("smart mixes", () => void build_smart_mixes(tracks, DAY), options);
    bench("one payload: albums, artists, title sort, mixes", () => {
      group_albums(tracks);
      group_artists(tracks);
      sort_tracks(tracks, "title");
      build_smart_mixes(tracks, DAY);
    }, options);
  });
}
