// @vitest-environment node
import { track } from "../library/testing";
import type { BootstrapPayload, Track } from "../library/types";
import { makePayload, makeStartup } from "../state/fixtures";
import { AnswerReader, ArrivingAnswer, ByteText, StringText } from "./answerText";

const tracks = [
  track({ path: "/a.flac", title: 'Quote {"id":"x"} and ],"track_count":1 inside' }),
  track({ path: "/b.flac", title: "Bé", source_tags: ["vinyl-rip"] }),
  track({ path: "/c.flac", title: "C" }),
  track({ path: "/d.flac", title: "D" }),
];
const payload = (list: Track[], settings = {}) => makePayload({ library: { tracks: list, track_count: list.length, album_count: 0, artist_count: 0 } }, settings);
const set = (list: Track[], i: number, fields: Partial<Track>) => list.map((t, k) => (k === i ? { ...t, ...fields } : t));

const bytes = (v: unknown) => new ByteText(new TextEncoder().encode(JSON.stringify(v)));

// The HTTP shell's answer bytes, read whole and compared with the last answer
// as they arrive in small pieces, and the window's messages, which wrap each
// answer with its call number.
const kinds = [
  { kind: "bytes", reader: () => new AnswerReader<ByteText>(), text: bytes, unwrap: (v: unknown) => v, arrives: false },
  { kind: "arriving bytes", reader: () => new AnswerReader<ByteText>(), text: bytes, unwrap: (v: unknown) => v, arrives: true },
  {
    kind: "window messages",
    reader: () => new AnswerReader<StringText>(),
    text: (() => {
      let id = 8;
      return (v: unknown) => new StringText(JSON.stringify({ kind: "answer", id: id++, ok: true, value: v }));
    })(),
    unwrap: (v: unknown) => (v as { value: unknown }).value,
    arrives: false,
  },
] as const;

describe.each(kinds)("reading large answers as $kind", ({ reader: make, text, unwrap, arrives }) => {
  const read = (reader: ReturnType<typeof make>, value: unknown) => {
    const t = text(value);
    const kept = reader.kept_text();
    let arriving: ArrivingAnswer | null = null;
    if (arrives && kept instanceof ByteText && t instanceof ByteText) {
      arriving = new ArrivingAnswer(kept, t.length);
      for (let at = 0; at < t.length; at += 7) arriving.add(t.bytes, at, Math.min(t.length, at + 7));
    }
    return unwrap(reader.read(t as never, arriving));
  };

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
    const reader = make();
    const first = read(reader, payload(tracks)) as BootstrapPayload;
    const next = payload(change(tracks));
    const again = read(reader, next) as BootstrapPayload;
    expect(again).toEqual(next);
    expect(again.library.tracks.map((t) => first.library.tracks.includes(t))).toEqual(kept);
  });

  it("keeps the tracks when only the settings changed, after a start-up answer", () => {
    const reader = make();
    const first = read(reader, makeStartup(payload(tracks))) as { bootstrap: BootstrapPayload };
    const next = payload(tracks, { tracks_page_size: 25 });
    const again = read(reader, next) as BootstrapPayload;
    expect(again).toEqual(next);
    expect(again.library.tracks).toBe(first.bootstrap.library.tracks);
  });

  it("reads a start-up answer again from the tracks that changed", () => {
    const reader = make();
    const first = read(reader, makeStartup(payload(tracks))) as { bootstrap: BootstrapPayload };
    const next = makeStartup(payload(set(tracks, 2, { rating: 5 })));
    const again = read(reader, next) as { bootstrap: BootstrapPayload };
    expect(again).toEqual(next);
    expect(again.bootstrap.library.tracks.map((t) => first.bootstrap.library.tracks.includes(t))).toEqual([true, true, false, true]);
  });

  it("parses answers of another shape whole", () => {
    const reader = make();
    read(reader, payload(tracks));
    const other = { tracks: [{ id: "1", path: "/a.flac" }], total: 1 };
    expect(read(reader, other)).toEqual(other);
    expect(read(reader, payload(set(tracks, 2, { rating: 2 })))).toEqual(payload(set(tracks, 2, { rating: 2 })));
  });
});

// Byte searches find what the string's own searches find, within the bounds given.
it("searches bytes as the text's own searches do", () => {
  const text = 'x],"t"],"t"x';
  const t = new ByteText(new TextEncoder().encode(text));
  const p = '],"t"';
  for (const from of [-1, 0, 1, 2, 7, 12]) {
    for (const to of [0, 6, 7, 12]) {
      const i = text.indexOf(p, Math.max(0, from));
      expect(t.index_of(p, from, to)).toBe(i >= 0 && i + p.length <= to ? i : -1);
    }
    for (const downTo of [0, 2, 7]) {
      const i = from < 0 ? -1 : text.lastIndexOf(p, from);
      expect(t.last_index_of(p, from, downTo)).toBe(i >= downTo ? i : -1);
    }
  }
  expect(t.last_index_of("x", 0, 0)).toBe(0);
});
