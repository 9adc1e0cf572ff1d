import { track } from "../library/testing";
import type { BootstrapPayload, Track } from "../library/types";
import { makePayload, makeStartup } from "../state/fixtures";
import { AnswerReader } from "./answerBytes";

const bytes = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));
const tracks = [
  track({ path: "/a.flac", title: 'Quote {"id":"x"} and ],"track_count":1 inside' }),
  track({ path: "/b.flac", title: "Bé", source_tags: ["vinyl-rip"] }),
  track({ path: "/c.flac", title: "C" }),
  track({ path: "/d.flac", title: "D" }),
];
const payload = (list: Track[], settings = {}) => makePayload({ library: { tracks: list, track_count: list.length, album_count: 0, artist_count: 0 } }, settings);
const set = (list: Track[], i: number, fields: Partial<Track>) => list.map((t, k) => (k === i ? { ...t, ...fields } : t));

describe("reading large answers", () => {
  it.each<[string, (list: Track[]) => Track[], boolean[]]>([
    // [case, the next answer's tracks, which of them are the first answer's
    // objects: all but those from the first difference to the last]
    ["the same tracks", (l) => l, [true, true, true, true]],
    ["a favourite in the middle", (l) => set(l, 1, { is_favorite: true }), [true, false, true, true]],
    ["the first track's title", (l) => set(l, 0, { title: "A" }), [false, true, true, true]],
    ["the last track's rating", (l) => set(l, 3, { rating: 4 }), [true, true, true, false]],
    ["two tracks apart", (l) => set(set(l, 0, { bpm: 90 }), 2, { bpm: 91 }), [false, false, false, true]],
    ["a track added at the end", (l) => [...l, track({ path: "/e.flac" })], [true, true, true, false, false]],
    ["a track removed", (l) => [l[0], l[2], l[3]], [true, false, true]],
    ["no tracks left", () => [], []],
  ])("%s", (_, change, kept) => {
    const reader = new AnswerReader();
    const first = reader.read(bytes(payload(tracks))) as BootstrapPayload;
    const next = payload(change(tracks));
    const read = reader.read(bytes(next)) as BootstrapPayload;
    expect(read).toEqual(next);
    expect(read.library.tracks.map((t) => first.library.tracks.includes(t))).toEqual(kept);
  });

  it("keeps the tracks when only the settings changed, after a start-up answer", () => {
    const reader = new AnswerReader();
    const first = reader.read(bytes(makeStartup(payload(tracks)))) as { bootstrap: BootstrapPayload };
    const next = payload(tracks, { tracks_page_size: 25 });
    const read = reader.read(bytes(next)) as BootstrapPayload;
    expect(read).toEqual(next);
    expect(read.library.tracks).toBe(first.bootstrap.library.tracks);
  });

  it("parses answers of another shape whole", () => {
    const reader = new AnswerReader();
    reader.read(bytes(payload(tracks)));
    const other = { tracks: [{ id: "1", path: "/a.flac" }], total: 1 };
    expect(reader.read(bytes(other))).toEqual(other);
    expect(reader.read(bytes(payload(tracks)))).toEqual(payload(tracks));
  });
});
