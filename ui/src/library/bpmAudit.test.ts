// @vitest-environment node
import { describe, expect, it } from "vitest";
import { audit_track_bpms, bpm_audit_key, review_step_index, shown_audit_items } from "./bpmAudit";
import type { Track } from "./types";

let n = 0;
function t(bpm: number | null, fields: Partial<Track> = {}): Track {
  n += 1;
  return { id: String(n), path: `/m/${n}.flac`, title: `T${n}`, artist: "A", album: "Alb", bpm, ...fields };
}
const album = (bpms: (number | null)[], fields: Partial<Track> = {}) => bpms.map((b) => t(b, fields));
const only = (tracks: Track[], path: string) => audit_track_bpms(tracks).find((i) => i.track.path === path);

describe("audit_track_bpms", () => {
  it("an album of 100, 100, 100 and 200: the spike is a high-confidence halving to the median", () => {
    const tracks = album([100, 100, 100, 200]);
    const items = audit_track_bpms(tracks);
    expect(items).toHaveLength(1);
    expect(items[0]).toMatchObject({
      track: tracks[3], score: 9, suggestedAdjustment: "half", suggestedBpm: 100, albumMedianBpm: 100,
      confidence: "high", autoFixEligible: true,
    });
    expect(items[0].reasons.map((r) => [r.id, r.label])).toEqual([
      ["very-high-bpm", "Very high BPM; often a half-time tagging issue"],
      ["album-outlier-high", "Far above this album's usual BPM range (album median 100)"],
    ]);
  });

  it.each([
    ["three tracks have no median: range reason only", album([100, 100, 200]), 2,
      { score: 4, suggestedAdjustment: "half", confidence: "low", albumMedianBpm: null, autoFixEligible: false }],
    ["60 in an energetic family", [t(60, { genre: "Techno", album: null })], 0,
      { score: 3, suggestedAdjustment: "double", suggestedBpm: 120, confidence: "low" }],
    ["55 in an energetic family: two supporting reasons", [t(55, { genre: "Techno", album: null })], 0,
      { score: 7, suggestedAdjustment: "double", confidence: "medium" }],
    ["equal half and double votes halve", [t(190, { genre: "Hip Hop", album: null })], 0,
      { score: 4, suggestedAdjustment: "half", suggestedBpm: 95 }],
    ["a far album outlier without a near half suggests nothing", album([60, 60, 60, 60, 170]), 4,
      { score: 3, suggestedAdjustment: null, confidence: "low" }],
  ])("%s", (_n, tracks, index, expected) => {
    expect(only(tracks, tracks[index].path)).toMatchObject(expected);
  });

  it("a missing BPM ranks higher on an album with a median", () => {
    const withMedian = album([120, 120, 121, 119, null], { album: "Dense" });
    const alone = t(0, { album: "Sparse" });
    const items = audit_track_bpms([alone, ...withMedian]);
    expect(items.map((i) => [i.track.path, i.score, i.reasons[0].label])).toEqual([
      [withMedian[4].path, 3, "No BPM tag found (album median 120)"],
      [alone.path, 2, "No BPM tag found"],
    ]);
  });

  it("even counts take the rounded mean of the middle pair", () => {
    const tracks = album([100, 101, 101, 102, null], { album: "Even" });
    expect(only(tracks, tracks[4].path)?.albumMedianBpm).toBe(101);
    const halves = album([100, 100, 101, 101, 230], { album: "Half" });
    expect(only(halves, halves[4].path)?.albumMedianBpm).toBe(101);
  });

  it("keeps the 40 best by score, then reasons, then BPM", () => {
    const tracks = [...Array.from({ length: 45 }, () => t(null, { album: null })), t(200, { album: null })];
    const items = audit_track_bpms(tracks);
    expect(items).toHaveLength(40);
    expect(items[0].track).toBe(tracks[45]);
  });
});

describe("shown audit items", () => {
  it("hides dismissed and reviewed items without refilling from below the cut", () => {
    const tracks = Array.from({ length: 45 }, () => t(null, { album: null }));
    const items = audit_track_bpms(tracks);
    const dismissed = items.slice(0, 3).map((i) => bpm_audit_key(i.track));
    const reviewed = [bpm_audit_key(items[10].track)];
    const paths = [items[20].track.path];
    const shown = shown_audit_items(items, dismissed, paths, reviewed);
    expect(shown.items).toHaveLength(35);
    expect(shown.hiddenCount).toBe(5);
  });

  it("a dismissed path stays hidden at a new BPM", () => {
    const [a] = [t(200, { album: null })];
    const dismissedKeys = [bpm_audit_key(a)];
    const retagged = { ...a, bpm: 210 };
    const items = audit_track_bpms([retagged]);
    expect(shown_audit_items(items, dismissedKeys, [], []).items).toHaveLength(1);
    expect(shown_audit_items(items, dismissedKeys, [a.path], []).items).toHaveLength(0);
  });

  it("ranks by score, then by title, over a library of many steps", () => {
    // Thousands of tied items, their titles out of order: the cut runs through
    // the tied group, so the top items are its first titles.
    const tied = Array.from({ length: 3000 }, (_, i) => t(200, { album: null, title: `Tied ${String((i * 7919) % 3000).padStart(4, "0")}` }));
    const spikes = album([100, 100, 100, 200, 200, 200, 100, 100], { album: "Spikes" });
    const items = audit_track_bpms([...tied.slice(0, 1500), ...spikes, ...tied.slice(1500)]);
    expect(items).toHaveLength(40);
    expect(items.slice(0, 3).map((i) => i.track)).toEqual(spikes.filter((s) => s.bpm === 200));
    expect(items.slice(3).map((i) => i.track.title)).toEqual(Array.from({ length: 37 }, (_, i) => `Tied ${String(i).padStart(4, "0")}`));
  });

  it("names a track at one BPM", () => {
    expect(bpm_audit_key({ path: "/x", bpm: 120 })).toBe("/x\u0000120");
    expect(bpm_audit_key({ path: "/x", bpm: null })).toBe("/x\u0000");
  });
});

describe("review steps", () => {
  it.each([
    ["+1 with no review item starts at the first", 5, null, 1, 0],
    ["-1 with no review item starts at the last", 5, null, -1, 4],
    ["past the last does nothing", 5, 4, 1, null],
    ["before the first does nothing", 5, 0, -1, null],
    ["a step inside the list", 5, 2, 1, 3],
    ["no items", 0, null, 1, null],
  ] as const)("%s", (_n, count, current, step, expected) => {
    expect(review_step_index(count, current, step)).toBe(expected);
  });
});
