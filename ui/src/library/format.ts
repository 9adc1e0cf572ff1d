// Display texts: badges, per-track lines, durations, sizes, dates and labels.
import {
  compare_loose,
  genre_key,
  genre_label,
  parse_stamp,
  remembered,
  source_tag_short_label,
  split_source_tags,
} from "./text";
import type { SavedPlaylistRule, Track } from "./types";
import { bpm_text, vibe_for_bpm, vibe_label } from "./vibes";

export const DOT = " · ";

function khz(rate: number, decimals: "whole-or-one" | "one"): string {
  const value = rate / 1000;
  if (decimals === "one") return `${value.toFixed(1)} kHz`;
  return `${Number.isInteger(value) ? String(value) : value.toFixed(1)} kHz`;
}

const positive = (n: number | null | undefined): n is number => typeof n === "number" && Number.isFinite(n) && n > 0;

// The texts badges are made of repeat across a library (a format, a rate, a
// source tag), and an album's badges are worked out for every album at
// start-up: each text is cleaned, and each format upper-cased, once.
const cleanTexts = new Map<string, string>();
const upperFormats = new Map<string, string>();
const MEMO_LIMIT = 10_000;

const clean_badge = (text: string) => text.trim().replace(/\s+/g, " ");
const upper_format = (text: string) => text.trim().toUpperCase();

export function quality_badges(tracks: readonly Track[], includeSourceTags = true): string[] {
  const badges: string[] = [];
  const seen = new Set<string>();
  const add = (text: string) => {
    const clean = remembered(cleanTexts, text, clean_badge, MEMO_LIMIT);
    const folded = clean.toLowerCase();
    if (!clean || seen.has(folded)) return;
    seen.add(folded);
    badges.push(clean);
  };
  const formats = new Map<string, number>();
  let rate = 0;
  let depth = 0;
  for (const track of tracks) {
    if (includeSourceTags) {
      const tags = track.source_tags;
      // Most tracks have no source tag.
      if (!(Array.isArray(tags) && tags.length === 0)) {
        for (const key of split_source_tags(tags)) add(source_tag_short_label(key));
      }
      if (track.is_vinyl_rip) add("vinyl");
    }
    const format = track.format ? remembered(upperFormats, track.format, upper_format, MEMO_LIMIT) : "";
    if (format) formats.set(format, (formats.get(format) ?? 0) + 1);
    if (positive(track.sample_rate) && track.sample_rate > rate) rate = track.sample_rate;
    if (positive(track.bit_depth) && track.bit_depth > depth) depth = track.bit_depth;
  }
  let best: string | null = null;
  for (const [format, count] of formats) {
    const bestCount = best === null ? -1 : formats.get(best)!;
    if (count > bestCount || (count === bestCount && compare_loose(format, best) < 0)) best = format;
  }
  if (best !== null) add(best);
  if (rate && depth) add(`${khz(rate, "whole-or-one")} / ${depth}-bit`);
  else if (rate) add(khz(rate, "whole-or-one"));
  else if (depth) add(`${depth}-bit`);
  return badges;
}

export function quality_line(track: Track): string | null {
  const parts = [
    track.format || null,
    positive(track.sample_rate) ? khz(track.sample_rate, "one") : null,
    positive(track.bit_depth) ? `${track.bit_depth}-bit` : null,
  ].filter((p): p is string => p !== null);
  return parts.length ? parts.join(DOT) : null;
}

export function tempo_line(track: Track): string | null {
  const bpm = bpm_text(track.bpm);
  const parts = [bpm === null ? null : `${bpm} BPM`, vibe_for_bpm(track.bpm)?.label ?? null].filter(
    (p): p is string => p !== null,
  );
  return parts.length ? parts.join(DOT) : null;
}

export function detail_line(track: Track): string {
  const parts = [quality_line(track), tempo_line(track)].filter((p): p is string => p !== null);
  return parts.length ? parts.join(DOT) : "—";
}

export function format_duration(seconds: number | null | undefined): string {
  if (!positive(seconds)) return "—";
  const total = Math.floor(seconds);
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, "0")}`;
}

export function format_album_length(seconds: number | null | undefined): string {
  if (!positive(seconds)) return "—";
  const minutes = Math.floor(seconds / 60);
  if (seconds >= 3600) return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
  return `${minutes} min`;
}

export function stars_label(n: number): string {
  return `${n} ${n === 1 ? "star" : "stars"}`;
}

const UNITS = ["B", "KB", "MB", "GB", "TB"];

export function format_bytes(bytes: number | null | undefined): string {
  if (!positive(bytes)) return "—";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const text = value >= 10 || unit === 0 ? value.toFixed(0) : value.toFixed(1);
  return `${text} ${UNITS[unit]}`;
}

// Stamps without a zone are UTC; shown in the user's zone and locale.
export function format_date_time(stamp: string | null | undefined, locale?: string | string[]): string | null {
  if (!stamp) return null;
  let text = stamp.includes("T") ? stamp : stamp.replace(" ", "T");
  if (!/[zZ]$/.test(text)) text += "Z";
  const time = Date.parse(text);
  if (Number.isNaN(time)) return null;
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }).format(time);
}

const DAY = 86_400_000;

export function format_added_ago(stamp: string | null | undefined, now: number | Date): string {
  const time = parse_stamp(stamp);
  if (time === null) return "Recently added";
  const days = (Number(now) - time) / DAY;
  if (days < 1) return "Today";
  if (days < 2) return "Yesterday";
  if (days < 7) return `${Math.floor(days)}d ago`;
  if (days < 30) return `${Math.floor(days / 7)}w ago`;
  if (days < 365) return `${Math.floor(days / 30)}mo ago`;
  return `${Math.floor(days / 365)}y ago`;
}

export function greeting(date: Date): string {
  const hour = date.getHours();
  if (hour < 5) return "Late night";
  if (hour < 12) return "Good morning";
  if (hour < 18) return "Good afternoon";
  return "Good evening";
}

const plural = (n: number, word: string) => `${n} ${n === 1 ? word : `${word}s`}`;

export function counts_label(albums: number, tracks: number): string {
  return `${plural(albums, "album")}${DOT}${plural(tracks, "track")}`;
}

export function play_line(track: Track): string {
  const plays = track.play_count ?? 0;
  const parts = [plays > 0 ? plural(plays, "play") : "Unplayed so far"];
  if (track.is_favorite) parts.push("Favourite");
  if (positive(track.rating)) parts.push(`Rated ${stars_label(track.rating)}`);
  return parts.join(DOT);
}

export type YearBound = number | string | null | undefined;

// "all" (or nothing) means no bound.
export function year_range_label(from: YearBound, to: YearBound): string | null {
  const bound = (v: YearBound) => (v === null || v === undefined || v === "all" || v === "" ? null : String(v));
  const lower = bound(from);
  const upper = bound(to);
  if (lower !== null && upper !== null) return lower === upper ? `Year ${lower}` : `${lower}–${upper}`;
  if (lower !== null) return `From ${lower}`;
  if (upper !== null) return `Up to ${upper}`;
  return null;
}

export function rule_summary(rule: SavedPlaylistRule | null | undefined): string {
  if (!rule || rule.kind !== "filtered_library") return "Auto-updating playlist";
  const r = rule as Extract<SavedPlaylistRule, { kind: "filtered_library" }>;
  const parts: string[] = [];
  const search = r.search?.trim();
  if (search) parts.push(`Search: ${search}`);
  if (r.artist) parts.push(r.artist);
  const genre = genre_key(r.genre);
  if (genre) parts.push(genre_label(genre));
  if (r.vibe) parts.push(vibe_label(r.vibe));
  const years = year_range_label(r.year_from, r.year_to);
  if (years) parts.push(years);
  return parts.length ? `Auto-updating${DOT}${parts.join(DOT)}` : "Auto-updating";
}

export function is_playlist_editable(playlist: { rule: SavedPlaylistRule | null }): boolean {
  return !playlist.rule;
}

const ACCENTS = [
  "linear-gradient(135deg, #5b7cff, #b667ff)",
  "linear-gradient(135deg, #ff7a59, #ffb74a)",
  "linear-gradient(135deg, #00b8a9, #5b7cff)",
  "linear-gradient(135deg, #ff5fa2, #ff7a59)",
  "linear-gradient(135deg, #6dd5ed, #2193b0)",
  "linear-gradient(135deg, #c471f5, #fa71cd)",
  "linear-gradient(135deg, #f7971e, #ffd200)",
  "linear-gradient(135deg, #11998e, #38ef7d)",
];

export function mix_accent(index: number): string {
  return ACCENTS[((index % ACCENTS.length) + ACCENTS.length) % ACCENTS.length];
}
