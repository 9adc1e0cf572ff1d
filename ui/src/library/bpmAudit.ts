// The BPM audit: tracks whose BPM is missing or looks tagged at half or
// double time, ranked, with a suggested fix.
import { genre_families_of, type FamilyKey } from "./mixes";
import { run_steps, sorted_steps, STEP, type Steps } from "./steps";
import { compare_locale } from "./text";
import type { Track } from "./types";

export type BpmAdjustmentSuggestion = "half" | "double";
export type BpmAuditConfidence = "low" | "medium" | "high";

export type BpmAuditReasonId =
  | "missing-bpm"
  | "very-high-bpm"
  | "very-low-bpm"
  | "calm-family-high-bpm"
  | "energetic-family-low-bpm"
  | "album-outlier-high"
  | "album-outlier-low";

export interface BpmAuditReason {
  id: BpmAuditReasonId;
  label: string;
  suggestedAdjustment?: BpmAdjustmentSuggestion;
}

export interface BpmAuditItem {
  track: Track;
  score: number;
  reasons: BpmAuditReason[];
  suggestedAdjustment: BpmAdjustmentSuggestion | null;
  // The BPM the suggestion leads to, or null without one.
  suggestedBpm: number | null;
  albumMedianBpm: number | null;
  confidence: BpmAuditConfidence;
  autoFixEligible: boolean;
}

const CALM: ReadonlySet<FamilyKey> = new Set(["ambient_chill", "acoustic_folk", "soul_rnb", "jazz_blues"] as FamilyKey[]);
const ENERGETIC: ReadonlySet<FamilyKey> = new Set(
  ["dance_electronic", "house_disco", "hip_hop_rap", "rock_hard", "metal_punk"] as FamilyKey[],
);
const RANGE_REASONS: ReadonlySet<BpmAuditReasonId> = new Set([
  "very-high-bpm", "very-low-bpm", "calm-family-high-bpm", "energetic-family-low-bpm",
]);
const ALBUM_REASONS: ReadonlySet<BpmAuditReasonId> = new Set(["album-outlier-high", "album-outlier-low"]);

export const BPM_AUDIT_LIMIT = 40;
const NO_FAMILIES: FamilyKey[] = [];

// A track at one BPM: the same track at another BPM is another key.
export function bpm_audit_key(track: Pick<Track, "path" | "bpm">): string {
  const bpm = typeof track.bpm === "number" && Number.isFinite(track.bpm) ? String(track.bpm) : "";
  return `${track.path}\u0000${bpm}`;
}

function audit_album_identity(track: Track, index: number): string {
  const album = track.album?.trim() ?? "";
  // A track without an album title is an album of its own.
  if (!album) return `\u0000${index}`;
  const artist = track.album_artist?.trim() || track.artist?.trim() || "";
  return `${album}\u001f${artist}`;
}

const bpmOf = (track: Track): number | null =>
  typeof track.bpm === "number" && Number.isFinite(track.bpm) && track.bpm > 0 ? track.bpm : null;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[mid] : Math.floor((sorted[mid - 1] + sorted[mid]) / 2 + 0.5);
}

export function suggested_bpm(bpm: number, adjustment: BpmAdjustmentSuggestion): number {
  return Math.max(adjustment === "half" ? Math.round(bpm / 2) : bpm * 2, 1);
}

export function audit_track_bpms(tracks: readonly Track[], limit = BPM_AUDIT_LIMIT): BpmAuditItem[] {
  return run_steps(audit_track_bpms_steps(tracks, limit));
}

// audit_track_bpms in steps, for an audit worked out ahead while the page is idle.
export function* audit_track_bpms_steps(tracks: readonly Track[], limit = BPM_AUDIT_LIMIT): Steps<BpmAuditItem[]> {
  const identities = tracks.map(audit_album_identity);
  yield;
  const perAlbum = new Map<string, number[]>();
  for (let i = 0; i < tracks.length; i++) {
    if ((i + 1) % STEP === 0) yield;
    const bpm = bpmOf(tracks[i]);
    if (bpm === null) continue;
    const list = perAlbum.get(identities[i]);
    if (list) list.push(bpm);
    else perAlbum.set(identities[i], [bpm]);
  }
  const medians = new Map<string, number>();
  for (const [album, list] of perAlbum) if (list.length >= 4) medians.set(album, median(list));
  yield;

  // Libraries repeat a few hundred genre texts over many tracks.
  const familyCache = new Map<string, FamilyKey[]>();
  const familiesOf = (track: Track) => {
    const key = `${track.genre ?? ""}\u0000${track.primary_genre ?? ""}`;
    let families = familyCache.get(key);
    if (!families) {
      families = genre_families_of(track);
      familyCache.set(key, families);
    }
    return families;
  };

  const items: BpmAuditItem[] = [];
  for (let i = 0; i < tracks.length; i++) {
    if ((i + 1) % STEP === 0) yield;
    const track = tracks[i];
    const m = medians.get(identities[i]) ?? null;
    const b = bpmOf(track);
    if (b === null) {
      items.push({
        track,
        score: m !== null ? 3 : 2,
        reasons: [{ id: "missing-bpm", label: m !== null ? `No BPM tag found (album median ${m})` : "No BPM tag found" }],
        suggestedAdjustment: null,
        suggestedBpm: null,
        albumMedianBpm: m,
        confidence: "low",
        autoFixEligible: false,
      });
      continue;
    }
    const reasons: BpmAuditReason[] = [];
    let score = 0;
    const add = (reason: BpmAuditReason, points: number) => {
      reasons.push(reason);
      score += points;
    };
    // Genre families only matter at the ends of the range; reading them is the costly part.
    const families = b >= 150 || b <= 75 ? familiesOf(track) : NO_FAMILIES;
    if (b >= 185) {
      add({ id: "very-high-bpm", label: "Very high BPM; often a half-time tagging issue", suggestedAdjustment: "half" }, 4);
    } else if (b <= 55) {
      add({ id: "very-low-bpm", label: "Very low BPM; often a double-time tagging issue", suggestedAdjustment: "double" }, 4);
    }
    if (b >= 150 && families.some((f) => CALM.has(f))) {
      add({ id: "calm-family-high-bpm", label: "Higher than expected for calmer genre families",
        suggestedAdjustment: "half" }, 3);
    }
    if (b <= 75 && families.some((f) => ENERGETIC.has(f))) {
      add({ id: "energetic-family-low-bpm", label: "Lower than expected for more energetic genre families",
        suggestedAdjustment: "double" }, 3);
    }
    let high = false;
    if (m !== null && b >= 1.75 * m && b - m >= 35) {
      high = true;
      const d = Math.abs(Math.round(b / 2) - m);
      const near = d <= 12;
      add({
        id: "album-outlier-high",
        label: near ? `Far above this album's usual BPM range (album median ${m})`
          : `Noticeably above this album's usual BPM range (album median ${m})`,
        ...(near ? { suggestedAdjustment: "half" as const } : {}),
      }, near ? 5 : 3);
    }
    if (m !== null && !high && b <= 0.6 * m && m - b >= 35) {
      const d = Math.abs(2 * b - m);
      const near = d <= 18;
      add({
        id: "album-outlier-low",
        label: near ? `Far below this album's usual BPM range (album median ${m})`
          : `Noticeably below this album's usual BPM range (album median ${m})`,
        ...(near ? { suggestedAdjustment: "double" as const } : {}),
      }, near ? 5 : 3);
    }
    if (reasons.length === 0) continue;

    const halves = reasons.filter((r) => r.suggestedAdjustment === "half").length;
    const doubles = reasons.filter((r) => r.suggestedAdjustment === "double").length;
    const suggestion: BpmAdjustmentSuggestion | null = halves + doubles === 0 ? null : halves >= doubles ? "half" : "double";
    const target = suggestion ? suggested_bpm(b, suggestion) : null;
    const supporting = suggestion ? reasons.filter((r) => r.suggestedAdjustment === suggestion) : [];
    const autoFixEligible = suggestion !== null && m !== null && target !== null && Math.abs(target - m) <= 8
      && supporting.some((r) => ALBUM_REASONS.has(r.id)) && supporting.some((r) => RANGE_REASONS.has(r.id));
    items.push({
      track,
      score,
      reasons,
      suggestedAdjustment: suggestion,
      suggestedBpm: target,
      albumMedianBpm: m,
      confidence: autoFixEligible ? "high" : suggestion && supporting.length >= 2 ? "medium" : "low",
      autoFixEligible,
    });
  }

  return yield* top_items(items, limit);
}

const numericOrder = (a: BpmAuditItem, z: BpmAuditItem) =>
  z.score - a.score || z.reasons.length - a.reasons.length || (bpmOf(z.track) ?? 0) - (bpmOf(a.track) ?? 0);

// The whole order, with titles compared only inside the group of equal
// numbers that the cut runs through (the collator is the slow part).
function* top_items(unordered: BpmAuditItem[], limit: number): Steps<BpmAuditItem[]> {
  // Both sorts are stable, as Array.prototype.sort is.
  const items = yield* sorted_steps(unordered, numericOrder);
  if (items.length === 0 || limit <= 0) return [];
  const edge = items[Math.min(limit, items.length) - 1];
  let start = 0;
  while (start < items.length && numericOrder(items[start], edge) < 0) start += 1;
  let end = start;
  while (end < items.length && numericOrder(items[end], edge) === 0) end += 1;
  const byTitle = (a: BpmAuditItem, z: BpmAuditItem) => compare_locale(a.track.title, z.track.title);
  // Items before the edge group are only reordered among their own equals.
  const head = items.slice(0, start);
  const sortedHead: BpmAuditItem[] = [];
  for (let i = 0; i < head.length;) {
    let j = i + 1;
    while (j < head.length && numericOrder(head[i], head[j]) === 0) j += 1;
    sortedHead.push(...head.slice(i, j).sort(byTitle));
    i = j;
  }
  const edgeGroup = yield* sorted_steps(items.slice(start, end), byTitle);
  return [...sortedHead, ...edgeGroup].slice(0, limit);
}

export interface ShownAudit {
  items: BpmAuditItem[];
  hiddenCount: number;
}

// The audit's items without the dismissed and reviewed ones; hidden items are
// not replaced by lower-ranked ones.
export function shown_audit_items(
  items: readonly BpmAuditItem[],
  dismissedKeys: readonly string[],
  dismissedPaths: readonly string[],
  reviewedKeys: readonly string[],
): ShownAudit {
  const keys = new Set([...dismissedKeys, ...reviewedKeys]);
  const paths = new Set(dismissedPaths);
  const shown = items.filter((item) => !keys.has(bpm_audit_key(item.track)) && !paths.has(item.track.path));
  return { items: shown, hiddenCount: items.length - shown.length };
}

// Review stepping: the index to go to, or null for nothing.
export function review_step_index(count: number, current: number | null, step: -1 | 1): number | null {
  if (count === 0) return null;
  if (current === null || current < 0) return step > 0 ? 0 : count - 1;
  const next = current + step;
  return next >= 0 && next < count ? next : null;
}
