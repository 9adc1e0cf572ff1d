// @vitest-environment node
import { describe, expect, it } from "vitest";
import { device_menu_entries, parse_audio_devices } from "./devices";
import { along, rebuild_local_queue, shuffle_after_current } from "./queue";
import { is_newer_stamp, normalize_playback_session, session_text } from "./session";

describe("normalize_playback_session", () => {
  const defaults = {
    queue_paths: [], base_queue_paths: [], current_index: 0, position_seconds: 0,
    paused: true, repeat_mode: "off", shuffle_enabled: false,
  };
  it.each([
    ["not an object", null, defaults],
    ["lists drop empty and non-text entries; an empty base copies the queue",
      { queue_paths: ["/a", "", 3, "/b"], base_queue_paths: [] },
      { ...defaults, queue_paths: ["/a", "/b"], base_queue_paths: ["/a", "/b"] }],
    ["a base that is not a list copies the queue; index clamped high",
      { queue_paths: ["/a", "/b"], base_queue_paths: "x", current_index: 9 },
      { ...defaults, queue_paths: ["/a", "/b"], base_queue_paths: ["/a", "/b"], current_index: 1 }],
    ["negative index and position; non-number index",
      { queue_paths: ["/a"], current_index: -4, position_seconds: -2 },
      { ...defaults, queue_paths: ["/a"], base_queue_paths: ["/a"] }],
    ["an index on an empty queue is 0; a text index is 0",
      { queue_paths: [], current_index: "2", position_seconds: Number.NaN }, defaults],
    ["given flags and modes are kept",
      { queue_paths: ["/a", "/b"], base_queue_paths: ["/b", "/a"], current_index: 1, position_seconds: 12.5,
        paused: false, repeat_mode: "one", shuffle_enabled: true },
      { queue_paths: ["/a", "/b"], base_queue_paths: ["/b", "/a"], current_index: 1, position_seconds: 12.5,
        paused: false, repeat_mode: "one", shuffle_enabled: true }],
  ])("%s", (_name, input, expected) => {
    expect(normalize_playback_session(input)).toEqual(expected);
  });

  it("compares by a text with a fixed field order", () => {
    const a = normalize_playback_session({ shuffle_enabled: true, queue_paths: ["/a"] });
    expect(session_text(a)).toBe(
      '{"queue_paths":["/a"],"base_queue_paths":["/a"],"current_index":0,"position_seconds":0,' +
        '"paused":true,"repeat_mode":"off","shuffle_enabled":true}',
    );
  });
});

describe("is_newer_stamp", () => {
  it.each([
    ["no local stamp: any remote wins", "garbage", null, true],
    ["empty local stamp", "2026-01-01T00:00:00Z", "", true],
    ["later date", "2026-01-01T00:00:01Z", "2026-01-01T00:00:00Z", true],
    ["equal dates are not newer", "2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z", false],
    ["older date", "2025-12-31T23:59:59Z", "2026-01-01T00:00:00Z", false],
    ["unreadable remote is never newer", "soon", "2026-01-01T00:00:00Z", false],
    ["unreadable local loses to a readable remote", "2020-01-01T00:00:00Z", "whenever", true],
    ["seconds against a date", 1767225601, "2026-01-01T00:00:00Z", true],
    ["seconds as text against a date", "1767225599", "2026-01-01T00:00:00Z", false],
  ])("%s", (_name, remote, local, expected) => {
    expect(is_newer_stamp(remote, local)).toBe(expected);
  });
});

describe("shuffle_after_current", () => {
  // A source that always answers 0 makes the permutation fixed.
  const first = () => 0;
  it.each([
    ["empty", [], 0, []],
    ["one entry", ["a"], 5, ["a"]],
    ["entries before the index keep their order", ["a", "b", "c", "d", "e"], 2, ["a", "b", "c", "e", "d"]],
    ["a high index is clamped to the last", ["a", "b", "c"], 9, ["a", "b", "c"]],
    ["a negative index is clamped to the first", ["a", "b", "c"], -1, ["a", "c", "b"]],
  ])("%s", (_name, list, index, expected) => {
    expect(shuffle_after_current(list, index, first)).toEqual(expected);
  });

  it("keeps every entry after the current one exactly once", () => {
    const list = Array.from({ length: 30 }, (_, i) => `t${i}`);
    const out = shuffle_after_current(list, 10);
    expect(out.slice(0, 11)).toEqual(list.slice(0, 11));
    expect([...out.slice(11)].sort()).toEqual([...list.slice(11)].sort());
  });
});

describe("rebuild_local_queue", () => {
  const known = (p: string) => !p.startsWith("?");
  it.each([
    ["follows the kept path", ["a", "b", "c"], ["c", "b", "a"], "c", 0, { queue: ["a", "b", "c"], base: ["c", "b", "a"], index: 2 }],
    ["unknown paths drop from both", ["a", "?x", "b"], ["?x", "b", "a"], "b", 2, { queue: ["a", "b"], base: ["b", "a"], index: 1 }],
    ["a base with nothing known becomes the queue", ["a", "b"], ["?x"], "a", 1, { queue: ["a", "b"], base: ["a", "b"], index: 0 }],
    ["a kept path not in the queue clamps the old index", ["a", "b"], ["a", "b"], "z", 5, { queue: ["a", "b"], base: ["a", "b"], index: 1 }],
    ["nothing to keep and an empty queue", [], [], null, 3, { queue: [], base: [], index: 0 }],
  ])("%s", (_name, queue, base, keep, index, expected) => {
    expect(rebuild_local_queue(queue, base, keep, index, known)).toEqual(expected);
  });
});

describe("along", () => {
  const prev = ["a", "b", "c", "d", "e", "f", "g", "h"];
  it.each([
    ["the same list", prev, 0],
    ["one dropped", ["a", "b", "d", "e", "f", "g", "h"], 0],
    ["three dropped together", ["a", "e", "f", "g", "h"], 0],
    ["one moved to the end", ["a", "c", "d", "e", "f", "g", "h", "b"], 1],
    ["two inserted", ["a", "b", "x", "y", "c", "d", "e", "f", "g", "h"], 2],
    ["two swapped", ["a", "c", "b", "d", "e", "f", "g", "h"], 1],
    ["reversed, with an entry twice", ["h", "g", "f", "e", "e", "d", "c", "b", "a"], 8],
  ])("%s: every entry gets its own value, asking only for the ones out of line", (_name, next, asked) => {
    const fresh: string[] = [];
    const value = along(prev, (at) => prev[at].toUpperCase(), (path) => (fresh.push(path), path.toUpperCase()));
    expect(next.map(value)).toEqual(next.map((p) => p.toUpperCase()));
    expect(fresh.length).toBe(asked);
  });
});

describe("output devices", () => {
  it("parses mpv's list: drops bad entries and repeated names, fills descriptions", () => {
    expect(parse_audio_devices([
      { name: "auto", description: " " }, { name: "alsa/hw" }, { description: "x" }, 5,
      { name: "alsa/hw", description: "again" }, { name: "pulse", description: "Pulse" },
    ])).toEqual([
      { name: "auto", description: "System default" }, { name: "alsa/hw", description: "alsa/hw" },
      { name: "pulse", description: "Pulse" },
    ]);
    expect(parse_audio_devices({})).toEqual([]);
  });

  const auto = { name: "auto", description: "System default" };
  const speakersA = { name: "pulse/a", description: "Speakers" };
  const speakersB = { name: "pulse/b", description: " speakers " };
  const hdmi = { name: "pulse/hdmi", description: "HDMI" };
  it.each([
    ["an empty list gives the default entry", [], "auto", [auto], auto],
    ["a description twice is listed once, as the first", [auto, speakersA, speakersB], "auto", [auto, speakersA], auto],
    ["a description twice, the later selected, lists the selected", [auto, speakersA, speakersB, hdmi], "pulse/b",
      [auto, speakersB, hdmi], speakersB],
    ["a selected device mpv lacks comes first and is active", [auto, hdmi], "alsa/usb",
      [{ name: "alsa/usb", description: "alsa/usb" }, auto, hdmi], { name: "alsa/usb", description: "alsa/usb" }],
    ["auto missing from the list is described as the system default", [hdmi], "auto", [auto, hdmi], auto],
  ])("%s", (_name, devices, selected, entries, active) => {
    const menu = device_menu_entries(devices, selected);
    expect(menu.entries).toEqual(entries);
    expect(menu.active).toEqual(active);
  });
});
