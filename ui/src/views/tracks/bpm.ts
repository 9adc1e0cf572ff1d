// BPM corrections: halving and doubling, tap tempo and the chip's menu.
import { bpm_text, is_valid_bpm, vibe_for_bpm } from "../../library/vibes";
import type { Track } from "../../library/types";

// Halves round up (75 → 38); never below 1.
export function halved_bpm(bpm: number): number {
  return Math.max(1, Math.floor(bpm / 2 + 0.5));
}

export function doubled_bpm(bpm: number): number {
  return Math.max(1, bpm * 2);
}

const TAP_SERIES_GAP_MS = 2600;
const TAPS_KEPT = 8;

// A tap more than 2600 ms after the last one starts a new series.
export function add_tap(taps: readonly number[], at: number): number[] {
  const last = taps[taps.length - 1];
  const kept = last !== undefined && at - last <= TAP_SERIES_GAP_MS ? [...taps] : [];
  kept.push(at);
  return kept.slice(-TAPS_KEPT);
}

export function estimate_tap_bpm(taps: readonly number[]): number | null {
  if (taps.length < 2) return null;
  const gaps = taps.slice(1).map((t, i) => t - taps[i]).sort((a, b) => a - b);
  const mid = Math.floor(gaps.length / 2);
  const median = gaps.length % 2 === 1 ? gaps[mid] : (gaps[mid - 1] + gaps[mid]) / 2;
  if (!(median > 0) || !Number.isFinite(median)) return null;
  return Math.max(1, Math.round(60000 / median));
}

// The editor's field read as a base-10 integer from its start; null unless positive.
export function parse_bpm_field(text: string): number | null {
  const value = Number.parseInt(text, 10);
  return Number.isFinite(value) && value > 0 ? value : null;
}

const DEFAULT_MENU_HEIGHT = 220;

// Downwards when there is room below (or at least as much as above).
export function menu_opens_upward(spaceBelow: number, spaceAbove: number, menuHeight: number | null): boolean {
  const needed = (menuHeight ?? DEFAULT_MENU_HEIGHT) + 16;
  return !(spaceBelow >= needed || spaceBelow >= spaceAbove);
}

export interface BpmChipTexts {
  chip: string;
  title: string;
  label: string;
  group: string;
  menu: string;
  heading: string;
  edit: string;
  halve: string;
  double: string;
  halveDisabled: boolean;
}

export function bpm_chip_texts(track: Track): BpmChipTexts {
  const title = track.title;
  const bpm = bpm_text(track.bpm);
  const vibe = vibe_for_bpm(track.bpm)?.label ?? null;
  const valid = is_valid_bpm(track.bpm);
  const value = valid ? Math.round(track.bpm as number) : 0;
  return {
    chip: bpm !== null ? `${bpm} BPM` : "Set BPM",
    title: bpm !== null ? (vibe ? `${bpm} BPM · ${vibe}` : `${bpm} BPM`) : "Set BPM",
    label: bpm !== null ? `BPM ${bpm}${vibe ? `, ${vibe}` : ""}. Open BPM correction options for ${title}` : `Set BPM for ${title}`,
    group: `BPM correction for ${title}`,
    menu: `BPM options for ${title}`,
    heading: `${bpm !== null ? `${bpm} BPM` : "BPM"}${vibe ? ` · ${vibe}` : ""}`,
    edit: valid ? "Edit BPM…" : "Set BPM…",
    halve: valid ? `Halve to ${halved_bpm(value)} BPM` : "Halve BPM",
    double: valid ? `Double to ${doubled_bpm(value)} BPM` : "Double BPM",
    halveDisabled: !valid,
  };
}
