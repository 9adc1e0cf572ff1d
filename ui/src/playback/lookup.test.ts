// @vitest-environment node
import { track } from "../library/testing";
import type { Track } from "../library/types";
import { track_lookup } from "./lookup";

const list = (...paths: string[]) => paths.map((path) => track({ path, title: path }));
const base = list("/a", "/b", "/c", "/d");

// Each list is asked about after the one before it, as payloads follow each other.
describe("track lookup across payloads", () => {
  it.each<[string, Track[], string[]]>([
    ["an edit keeps the order", base.map((t, i) => (i === 1 ? { ...t, is_favorite: true } : t)), ["/a", "/b", "/c", "/d"]],
    ["a track removed", [base[0], base[2], base[3]], ["/a", "/c", "/d"]],
    ["a track added in front", [...list("/new"), ...base], ["/new", "/a", "/b", "/c", "/d"]],
    ["two tracks swapped", [base[3], base[1], base[2], base[0]], ["/d", "/b", "/c", "/a"]],
    ["the last track removed", base.slice(0, 3), ["/a", "/b", "/c"]],
  ])("finds each track of its own list after %s", (_what, next, present) => {
    expect(track_lookup(base).get("/b")).toBe(base[1]);
    const lookup = track_lookup(next);
    for (const path of ["/new", "/a", "/b", "/c", "/d", "/missing"]) {
      const expected = next.find((t) => t.path === path);
      expect(lookup.get(path)).toBe(expected);
      expect(lookup.has(path)).toBe(present.includes(path));
    }
    // The earlier list is still answered from its own tracks.
    expect(track_lookup(base).get("/d")).toBe(base[3]);
    expect(track_lookup(base).has("/new")).toBe(false);
  });
});

describe("a path from outside the library", () => {
  it.each<[string, Track[]]>([
    ["an edit keeps the paths", base.map((t, i) => (i === 2 ? { ...t, rating: 4 } : t))],
    ["a track replaced in its place", [base[0], ...list("/e"), base[2], base[3]]],
    ["two tracks swapped", [base[1], base[0], base[2], base[3]]],
  ])("asked first of the next list, after %s, leaves every track found", (_what, next) => {
    expect(track_lookup(base).get("/outside")).toBeUndefined();
    const lookup = track_lookup(next);
    expect(lookup.get("/outside")).toBeUndefined();
    for (const t of next) expect(lookup.get(t.path)).toBe(t);
    expect(lookup.has("/b")).toBe(next.some((t) => t.path === "/b"));
  });
});

describe("what changed since another lookup", () => {
  it.each<[string, Track[], string[] | null]>([
    ["the same list", base, []],
    ["an edit of two tracks", base.map((t, i) => (i === 1 || i === 3 ? { ...t, rating: 5 } : t)), ["/b", "/d"]],
    ["a track removed", [base[0], base[2], base[3]], null],
    ["a track added", [...base, ...list("/new")], null],
    ["two tracks swapped", [base[3], base[1], base[2], base[0]], null],
  ])("after %s", (_what, next, changed) => {
    expect(track_lookup(next).changedSince?.(track_lookup(base))).toEqual(changed);
  });

  it("knows nothing of a lookup it did not make", () => {
    expect(track_lookup(base).changedSince?.(new Map())).toBeNull();
    expect(track_lookup(base).changedSince?.(null)).toBeNull();
  });
});
