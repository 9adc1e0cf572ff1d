// @vitest-environment node
import { track } from "../library/testing";
import type { BootstrapPayload, Track } from "../library/types";
import { makePayload } from "./fixtures";
import { AnswerReader, ByteText } from "../native/answerText";
import { reuse_payload, reuse_tracks } from "./reuse";

// A payload as it comes off the wire: every object new.
const wire = <T,>(value: T): T => JSON.parse(JSON.stringify(value));

describe("reusing the current payload's objects", () => {
  const tracks = [
    track({ path: "/a.flac", title: "A", source_tags: ["vinyl-rip"] }),
    track({ path: "/b.flac", title: "B" }),
    track({ path: "/c.flac", title: "C" }),
  ];

  it.each<[string, (list: Track[]) => Track[], boolean[], boolean]>([
    // [case, the new list from a copy of the current one, which tracks are the current objects, whether the list is]
    ["an equal answer", (l) => l, [true, true, true], true],
    ["one favourite", (l) => l.map((t) => (t.path === "/b.flac" ? { ...t, is_favorite: true } : t)), [true, false, true], false],
    ["other source tags", (l) => l.map((t, i) => (i === 0 ? { ...t, source_tags: [] } : t)), [false, true, true], false],
    ["a field more", (l) => l.map((t, i) => (i === 2 ? { ...t, bpm: 120 } : t)), [true, true, false], false],
    ["another order", (l) => [l[2], l[0], l[1]], [true, true, true], false],
    ["a new track", (l) => [...l, track({ path: "/d.flac" })], [true, true, true, false], false],
  ])("%s", (_, change, kept, sameList) => {
    const next = change(wire(tracks));
    const out = reuse_tracks(tracks, next);
    expect(out).toEqual(next);
    expect(out.map((t) => tracks.includes(t))).toEqual(kept);
    expect(out === tracks).toBe(sameList);
  });

  it("keeps the whole payload when nothing changed, else only what did not", () => {
    const current = makePayload({ library: { tracks, track_count: 3, album_count: 0, artist_count: 0 } } as Partial<BootstrapPayload>);
    expect(reuse_payload(current, wire(current))).toBe(current);
    const renamed = wire(current);
    renamed.settings.tracks_page_size = 25;
    const next = reuse_payload(current, renamed);
    expect(next).toEqual(renamed);
    expect([next.settings === current.settings, next.library === current.library, next.playlists === current.playlists]).toEqual([false, true, true]);
    expect(reuse_payload(null, current)).toBe(current);
  });

  it("leaves the current objects in the answer reader's list, so the next answer holds them", () => {
    const current = makePayload({ library: { tracks, track_count: 3, album_count: 0, artist_count: 0 } } as Partial<BootstrapPayload>);
    const reader = new AnswerReader<ByteText>();
    const bytes = (p: BootstrapPayload) => new ByteText(new TextEncoder().encode(JSON.stringify(p)));
    const first = reader.read(bytes(current)) as BootstrapPayload;
    expect(reuse_payload(current, first)).toBe(current);
    const favourite = { ...current, library: { ...current.library, tracks: tracks.map((t, i) => (i === 2 ? { ...t, is_favorite: true } : t)) } };
    const second = reader.read(bytes(favourite)) as BootstrapPayload;
    expect(second.library.tracks.map((t) => tracks.includes(t))).toEqual([true, true, false]);
  });
});
