// Text orders, stamps, and genre and source-tag keys.
import vinylRipAliases from "./vinylRipAliases.json";
import type { Track } from "./types";

const LOOSE = new Intl.Collator(undefined, { sensitivity: "base" });
const LOCALE = new Intl.Collator();

// Sorting 100,000 tracks makes millions of comparisons, and the collator is
// the slow part. Two texts of printable ASCII compare the collator's way by
// each character's primary rank (the collator's own order of the 95
// characters), then, for the locale order, by the first difference in case
// (lower before upper). Locales whose tailoring touches ASCII (contractions
// such as Danish "aa") keep the collator for everything.
const PLAIN_ASCII_LOCALES = new Set(["en", "de", "fr", "it", "pt", "nl", "es", "ru", "uk", "pl", "ja", "zh", "ko", "el"]);
const RANK = new Uint8Array(128);
const FAST = (() => {
  const language = LOOSE.resolvedOptions().locale.split("-")[0];
  if (!PLAIN_ASCII_LOCALES.has(language) || LOCALE.resolvedOptions().locale.split("-")[0] !== language) return false;
  const chars = Array.from({ length: 95 }, (_, i) => String.fromCharCode(32 + i)).sort(LOOSE.compare);
  let rank = 1;
  chars.forEach((c, i) => {
    if (i > 0 && LOOSE.compare(chars[i - 1], c) !== 0) rank += 1;
    RANK[c.charCodeAt(0)] = rank;
  });
  return true;
})();

// Where accents are only secondary differences, a text whose accents come
// off (é, ü, ç…) to leave printable ASCII compares by that folded form first.
const FOLD_LOCALES = new Set(["en", "de", "fr", "it", "pt", "nl"]);
const FOLD = FAST && FOLD_LOCALES.has(LOOSE.resolvedOptions().locale.split("-")[0]);

function printable_ascii(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 32 || c > 126) return false;
  }
  return true;
}

// Folded forms serve the sorts of a rebuild; a page at rest drops them (at
// 100,000 tracks some 13 MB of strings) a little after the last was made.
const folds = new Map<string, string | null>();
const FOLDS_KEPT_MS = 5_000;
let foldsMade = 0;
let foldsTimer: ReturnType<typeof setTimeout> | undefined;
function drop_folds_later(): void {
  foldsMade = Date.now();
  if (foldsTimer !== undefined) return;
  const check = () => {
    const left = foldsMade + FOLDS_KEPT_MS - Date.now();
    if (left > 0) {
      foldsTimer = setTimeout(check, left);
      return;
    }
    foldsTimer = undefined;
    folds.clear();
  };
  foldsTimer = setTimeout(check, FOLDS_KEPT_MS);
}

// The printable-ASCII text that `text` equals at the primary level, or null.
function primary_text(text: string): string | null {
  if (printable_ascii(text)) return text;
  if (!FOLD) return null;
  let folded = folds.get(text);
  if (folded === undefined) {
    const bare = text.normalize("NFD").replace(/[\u0300-\u036f]/g, "");
    folded = printable_ascii(bare) ? bare : null;
    if (folds.size >= 200_000) folds.clear();
    folds.set(text, folded);
    drop_folds_later();
  }
  return folded;
}

// The collator's order for two texts, worked out from their printable-ASCII
// primary forms; null when that cannot decide.
function fast_compare(a: string, b: string, caseCounts: boolean): number | null {
  if (!FAST) return null;
  const x = primary_text(a);
  if (x === null) return null;
  const y = primary_text(b);
  if (y === null) return null;
  const n = Math.min(x.length, y.length);
  for (let i = 0; i < n; i++) {
    const d = RANK[x.charCodeAt(i)] - RANK[y.charCodeAt(i)];
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  if (x.length !== y.length) return x.length < y.length ? -1 : 1;
  if (!caseCounts) return 0;
  // Equal but for accents: the collator weighs them.
  if (x !== a || y !== b) return null;
  for (let i = 0; i < n; i++) {
    const p = a.charCodeAt(i);
    const q = b.charCodeAt(i);
    if (p !== q) return p > q ? -1 : 1; // same letter: the lower-case code is the greater one
  }
  return 0;
}

// A text whose plain code-unit order is its loose order, for sorts that
// compare each text many times; null when the collator must decide.
export function loose_key(text: string | null | undefined): string | null {
  if (!FAST) return null;
  const primary = primary_text(text ?? "");
  if (primary === null) return null;
  const ranks = new Array<number>(primary.length);
  for (let i = 0; i < primary.length; i++) ranks[i] = RANK[primary.charCodeAt(i)];
  return String.fromCharCode(...ranks);
}

// compare_loose of two texts with their loose_key.
export function compare_loose_keyed(a: string | null | undefined, ka: string | null, b: string | null | undefined, kb: string | null): number {
  if (ka !== null && kb !== null) return ka < kb ? -1 : ka > kb ? 1 : 0;
  return compare_loose(a, b);
}

// compare_locale of two texts with their loose_key: only a primary tie needs the collator.
export function compare_locale_keyed(a: string | null | undefined, ka: string | null, b: string | null | undefined, kb: string | null): number {
  if (ka !== null && kb !== null && ka !== kb) return ka < kb ? -1 : 1;
  return compare_locale(a, b);
}

// Case- and accent-insensitive order; a missing text counts as empty.
export function compare_loose(a: string | null | undefined, b: string | null | undefined): number {
  const x = a ?? "";
  const y = b ?? "";
  return fast_compare(x, y, false) ?? LOOSE.compare(x, y);
}

// The locale's default order, where case and accents count.
export function compare_locale(a: string | null | undefined, b: string | null | undefined): number {
  const x = a ?? "";
  const y = b ?? "";
  return fast_compare(x, y, true) ?? LOCALE.compare(x, y);
}

// The value `make` gives for `key`, worked out once while the memo holds it:
// texts repeat across a library. A memo past `limit` entries starts again.
export function remembered<T>(memo: Map<string, T>, key: string, make: (key: string) => T, limit: number): T {
  let value = memo.get(key);
  if (value === undefined) {
    if (memo.size > limit) memo.clear();
    value = make(key);
    memo.set(key, value);
  }
  return value;
}

// Parsed stamps are remembered: sorts read each one many times.
const stamps = new Map<string, number | null>();

// Milliseconds of a stored stamp, or null. Stamps come as ISO text or as
// SQLite's "date time" text, which is UTC.
export function parse_stamp(stamp: string | null | undefined): number | null {
  if (!stamp) return null;
  const known = stamps.get(stamp);
  if (known !== undefined) return known;
  const text = stamp.includes("T") ? stamp : `${stamp.replace(" ", "T")}Z`;
  const parsed = Date.parse(text);
  const time = Number.isNaN(parsed) ? null : parsed;
  if (stamps.size >= 400_000) stamps.clear();
  stamps.set(stamp, time);
  return time;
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

// Tag texts repeat across a library (an album's tracks share theirs), and
// album keys and badges read every track's: each text is normalised once.
const sourceTagKeys = new Map<string, string | null>();

export function source_tag_key(text: string | null | undefined): string | null {
  const known = typeof text === "string" ? sourceTagKeys.get(text) : undefined;
  if (known !== undefined) return known;
  const normalised = normalise_source_tag(text ?? "");
  const key = normalised ? (SOURCE_TAG_ALIASES[normalised] ?? normalised) : null;
  if (typeof text === "string") {
    if (sourceTagKeys.size > 10_000) sourceTagKeys.clear();
    sourceTagKeys.set(text, key);
  }
  return key;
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
