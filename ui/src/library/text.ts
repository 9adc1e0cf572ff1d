// Text orders, stamps, and genre and source-tag keys.
import vinylRipAliases from "./vinylRipAliases.json";
import type { Track } from "./types";

const LOOSE = new Intl.Collator(undefined, { sensitivity: "base" });
const LOCALE = new Intl.Collator();

// Case- and accent-insensitive order; a missing text counts as empty.
export function compare_loose(a: string | null | undefined, b: string | null | undefined): number {
  return LOOSE.compare(a ?? "", b ?? "");
}

// The locale's default order, where case and accents count.
export function compare_locale(a: string | null | undefined, b: string | null | undefined): number {
  return LOCALE.compare(a ?? "", b ?? "");
}

// Milliseconds of a stored stamp, or null. Stamps come as ISO text or as
// SQLite's "date time" text, which is UTC.
export function parse_stamp(stamp: string | null | undefined): number | null {
  if (!stamp) return null;
  const text = stamp.includes("T") ? stamp : `${stamp.replace(" ", "T")}Z`;
  const time = Date.parse(text);
  return Number.isNaN(time) ? null : time;
}

// Missing and unparsable stamps count as the oldest.
export function timestamp_value(stamp: string | null | undefined): number {
  return parse_stamp(stamp) ?? 0;
}

// Missing dates sort after present ones in both directions.
export function compare_dates(
  a: string | null | undefined,
  b: string | null | undefined,
  direction: "asc" | "desc",
): number {
  const x = parse_stamp(a);
  const y = parse_stamp(b);
  if (x === null || y === null) return x === y ? 0 : x === null ? 1 : -1;
  return direction === "asc" ? x - y : y - x;
}

// --- genres -------------------------------------------------------------------

const DASHES = /[\u2010\u2011\u2013\u2014_-]+/g;
const GENRE_ALIASES: Record<string, string> = {
  "drum and base": "drum and bass",
  "drum n bass": "drum and bass",
  "r and b": "r&b",
  rnb: "r&b",
};

export function genre_key(text: string | null | undefined): string | null {
  const trimmed = (text ?? "").trim();
  if (!trimmed) return null;
  let key = trimmed
    .toLocaleLowerCase()
    .replace(DASHES, " ")
    .replace(/\s*&\s*/g, " and ")
    .replace(/\s+/g, " ");
  if (key.startsWith("and ")) key = key.slice(4);
  if (key.endsWith(" and")) key = key.slice(0, -4);
  key = key.trim();
  if (!key) return null;
  return GENRE_ALIASES[key] ?? key;
}

const SMALL_WORDS = new Set(["a", "an", "and", "of", "or", "the"]);

export function genre_label(key: string): string {
  if (key === "r&b") return "R&B";
  return key
    .split(" ")
    .filter((word) => word !== "")
    .map((word, i) => (i > 0 && SMALL_WORDS.has(word) ? word : word.charAt(0).toLocaleUpperCase() + word.slice(1)))
    .join(" ");
}

export interface GenreEntry {
  key: string;
  label: string;
}

export function split_genres(text: string | null | undefined): GenreEntry[] {
  const seen = new Set<string>();
  const entries: GenreEntry[] = [];
  for (const piece of (text ?? "").split(/[;,/]/)) {
    const key = genre_key(piece);
    if (key === null || seen.has(key)) continue;
    seen.add(key);
    entries.push({ key, label: genre_label(key) });
  }
  return entries;
}

// Wherever genres are shown, filtered or matched, the primary genre wins.
export function track_genre_text(track: Pick<Track, "genre" | "primary_genre">): string | null {
  return track.primary_genre || track.genre || null;
}

// --- source tags ----------------------------------------------------------------

export const SOURCE_TAG_PRESETS = ["vinyl-rip", "cd-rip", "digital-purchase"] as const;

function normalise_source_tag(text: string): string {
  return text
    .trim()
    .toLocaleLowerCase()
    .replace(/[\u2010\u2011\u2013\u2014_\s]+/g, "-")
    .replace(/-+/g, "-")
    .replace(/^-/, "")
    .replace(/-$/, "");
}

const SOURCE_TAG_ALIASES: Record<string, string> = {
  vinyl: "vinyl-rip",
  "vinyl-rip": "vinyl-rip",
  cd: "cd-rip",
  "cd-rip": "cd-rip",
  digital: "digital-purchase",
  download: "digital-purchase",
  "digital-download": "digital-purchase",
  "digital-purchase": "digital-purchase",
};
for (const alias of vinylRipAliases as Record<string, string>[]) {
  for (const spelling of Object.values(alias)) {
    const key = normalise_source_tag(spelling);
    if (key) SOURCE_TAG_ALIASES[key] = "vinyl-rip";
  }
}

export function source_tag_key(text: string | null | undefined): string | null {
  const key = normalise_source_tag(text ?? "");
  if (!key) return null;
  return SOURCE_TAG_ALIASES[key] ?? key;
}

export function split_source_tags(input: readonly string[] | string | null | undefined): string[] {
  const pieces = typeof input === "string" ? input.split(/[;,/|\r\n]/) : (input ?? []);
  const keys: string[] = [];
  for (const piece of pieces) {
    const key = source_tag_key(piece);
    if (key !== null && !keys.includes(key)) keys.push(key);
  }
  return keys;
}

const SHORT_LABELS: Record<string, string> = {
  "vinyl-rip": "vinyl",
  "cd-rip": "cd",
  "digital-purchase": "digital",
};

export function source_tag_short_label(key: string): string {
  return SHORT_LABELS[key] ?? key;
}

// --- small list helpers -----------------------------------------------------------

export function distinct_sorted_loose(texts: Iterable<string | null | undefined>): string[] {
  return distinct_first_seen(texts).sort(compare_loose);
}

export function distinct_first_seen(texts: Iterable<string | null | undefined>): string[] {
  const seen = new Set<string>();
  for (const text of texts) if (text) seen.add(text);
  return [...seen];
}

// A path keeps its first position and its last record.
export function distinct_tracks_by_path<T extends { path: string }>(tracks: readonly T[]): T[] {
  const byPath = new Map<string, T>();
  for (const track of tracks) byPath.set(track.path, track);
  return [...byPath.values()];
}
