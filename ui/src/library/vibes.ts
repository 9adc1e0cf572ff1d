// Tempo bands: lower bound inclusive, upper bound exclusive.
export type VibeKey = "slowdown" | "cruise" | "groove" | "lift" | "energy" | "chaos";

export interface Vibe {
  key: VibeKey;
  label: string;
}

export const VIBES: readonly (Vibe & { below: number })[] = [
  { key: "slowdown", label: "Slowdown", below: 90 },
  { key: "cruise", label: "Cruise", below: 110 },
  { key: "groove", label: "Groove", below: 120 },
  { key: "lift", label: "Lift", below: 130 },
  { key: "energy", label: "Energy", below: 145 },
  { key: "chaos", label: "Chaos", below: Infinity },
];

export function is_valid_bpm(bpm: number | null | undefined): bpm is number {
  return typeof bpm === "number" && Number.isFinite(bpm) && bpm > 0;
}

export function vibe_for_bpm(bpm: number | null | undefined): Vibe | null {
  if (!is_valid_bpm(bpm)) return null;
  const band = VIBES.find((v) => bpm < v.below)!;
  return { key: band.key, label: band.label };
}

export function vibe_label(key: string): string {
  return VIBES.find((v) => v.key === key)?.label ?? key;
}

// The BPM as shown: rounded, none without a valid BPM.
export function bpm_text(bpm: number | null | undefined): string | null {
  return is_valid_bpm(bpm) ? String(Math.round(bpm)) : null;
}
