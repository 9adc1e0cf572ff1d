// @vitest-environment node
import { group_albums } from "../../library";
import { makeTrack } from "../../state/fixtures";
import { library_index } from "./libraryIndex";

const OFFLINE = new Set<string>();
const library = () => [
  makeTrack("/m/A/1.flac", { album: "A", album_artist: "Ann" }),
  makeTrack("/m/A/2.flac", { album: "A", album_artist: "Ann" }),
  makeTrack("/m/B/1.flac", { album: "B", album_artist: "Bo" }),
];

describe("the library index over a library edit", () => {
  it("keeps the summaries for a favourite and hands the album page the changed track", () => {
    const tracks = library();
    const before = library_index(tracks, OFFLINE);
    const next = [tracks[0], { ...tracks[1], is_favorite: true }, tracks[2]];
    const after = library_index(next, OFFLINE);
    expect(after.albums).toBe(before.albums);
    expect(after.artists).toBe(before.artists);
    const [key] = [...after.albumTracks.keys()];
    expect(after.albumTracks.get(key)).toEqual([tracks[0], next[1]]);
    // The earlier index is left as it was.
    expect(before.albumTracks.get(key)).toEqual([tracks[0], tracks[1]]);
  });

  it.each([
    ["an album title", { album: "C" }],
    ["a year", { year: 1999 }],
    ["a format", { format: "mp3" }],
  ])("groups again when a track changes %s", (_what, change) => {
    const tracks = library();
    const before = library_index(tracks, OFFLINE);
    const next = [tracks[0], tracks[1], { ...tracks[2], ...change }];
    const after = library_index(next, OFFLINE);
    expect(after.albums).not.toBe(before.albums);
    expect(after.albums).toEqual(group_albums(next, OFFLINE));
  });
});
