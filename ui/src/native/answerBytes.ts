// Reads large answers from their bytes. Every library edit answers the whole
// payload, tens of megabytes at 100,000 tracks, and an edit changes a track or
// two: the reader compares the answer's list of tracks with the last one's
// bytes and parses only the tracks that differ, keeping the earlier objects
// for the rest. Anything it cannot place with certainty is parsed whole.
//
// A JSON text holds `{"id":` only where an object with the key "id" begins
// (inside a string the quote would be escaped), and every track object begins
// with that key; `"tracks":[` and `],"track_count":` likewise mark the list.

const decoder = new TextDecoder();
const TRACK_START = bytes_of('{"id":');
const LIST_START = bytes_of('"tracks":[');
const LIST_END = bytes_of('],"track_count":');
// The list's key comes after the settings, well inside the first bytes.
const LIST_START_WITHIN = 1 << 16;
// Past this much changed text a whole parse is as quick.
const MAX_CHANGED_BYTES = 1 << 22;

function bytes_of(text: string): Uint8Array {
  return new TextEncoder().encode(text);
}

function matches_at(bytes: Uint8Array, at: number, pattern: Uint8Array): boolean {
  if (at < 0 || at + pattern.length > bytes.length) return false;
  for (let k = 0; k < pattern.length; k++) if (bytes[at + k] !== pattern[k]) return false;
  return true;
}

function index_of(bytes: Uint8Array, pattern: Uint8Array, from: number, to: number): number {
  const first = pattern[0];
  const last = Math.min(to, bytes.length) - pattern.length;
  for (let i = Math.max(0, from); i <= last; i++) {
    if (bytes[i] === first && matches_at(bytes, i, pattern)) return i;
  }
  return -1;
}

function last_index_of(bytes: Uint8Array, pattern: Uint8Array, from: number, downTo: number): number {
  const first = pattern[0];
  for (let i = Math.min(from, bytes.length - pattern.length); i >= downTo; i--) {
    if (bytes[i] === first && matches_at(bytes, i, pattern)) return i;
  }
  return -1;
}

// Where the contents of the track list lie: after its "[" up to its "]".
export function track_list_region(bytes: Uint8Array): { start: number; end: number } | null {
  const key = index_of(bytes, LIST_START, 0, LIST_START_WITHIN);
  if (key < 0) return null;
  const start = key + LIST_START.length;
  const end = last_index_of(bytes, LIST_END, bytes.length, start);
  return end < 0 ? null : { start, end };
}

type Library = { tracks: unknown };

// The library record of a payload, or of a start-up answer's payload.
function library_of(value: unknown): Library | null {
  if (!value || typeof value !== "object") return null;
  const record = value as { library?: unknown; bootstrap?: { library?: unknown } };
  const library = record.library ?? record.bootstrap?.library;
  return library && typeof library === "object" && Array.isArray((library as Library).tracks) ? (library as Library) : null;
}

interface Kept {
  bytes: Uint8Array;
  start: number;
  end: number;
  tracks: { path?: unknown }[];
}

function parse_elements(bytes: Uint8Array, from: number, to: number): { path?: unknown }[] {
  let end = to;
  while (end > from && bytes[end - 1] === 0x2c) end -= 1; // the comma before the next track
  return JSON.parse(`[${decoder.decode(bytes.subarray(from, end))}]`);
}

export class AnswerReader {
  private kept: Kept | null = null;

  // The JSON value of an answer's bytes.
  read(bytes: Uint8Array): unknown {
    const region = track_list_region(bytes);
    if (region && this.kept) {
      const value = this.patched(bytes, region, this.kept);
      if (value !== undefined) return value;
    }
    const value = JSON.parse(decoder.decode(bytes));
    const library = region ? library_of(value) : null;
    this.kept = library && region ? { bytes, ...region, tracks: library.tracks as Kept["tracks"] } : null;
    return value;
  }

  // The answer built from the last one's tracks and the tracks that changed;
  // undefined when that cannot be done safely.
  private patched(bytes: Uint8Array, region: { start: number; end: number }, kept: Kept): unknown {
    const old = kept.bytes;
    const oldLength = kept.end - kept.start;
    const newLength = region.end - region.start;
    const shorter = Math.min(oldLength, newLength);
    let prefix = 0;
    while (prefix < shorter && old[kept.start + prefix] === bytes[region.start + prefix]) prefix++;
    let suffix = 0;
    while (suffix < shorter - prefix && old[kept.end - 1 - suffix] === bytes[region.end - 1 - suffix]) suffix++;

    let tracks = kept.tracks;
    if (prefix !== oldLength || prefix !== newLength) {
      // From the last track that begins before the first difference to the
      // first track that begins after the last one (or the list's end).
      const at = last_index_of(old, TRACK_START, kept.start + prefix - TRACK_START.length, kept.start);
      const from = at < 0 ? 0 : at - kept.start;
      if (from > 0 && !matches_at(bytes, region.start + from, TRACK_START)) return undefined;
      const next = index_of(old, TRACK_START, kept.end - suffix, kept.end);
      const oldTo = next < 0 ? oldLength : next - kept.start;
      const newTo = oldTo + (newLength - oldLength);
      if (newTo < from || oldTo - from + (newTo - from) > MAX_CHANGED_BYTES) return undefined;
      let before: { path?: unknown }[];
      let after: { path?: unknown }[];
      try {
        before = parse_elements(old, kept.start + from, kept.start + oldTo);
        after = parse_elements(bytes, region.start + from, region.start + newTo);
      } catch {
        return undefined;
      }
      // The old tracks are found again by their paths, in their places.
      let index = 0;
      if (before.length > 0) index = kept.tracks.findIndex((t) => t?.path === before[0]?.path);
      else if (from !== 0) return undefined;
      if (index < 0 || !before.every((t, k) => kept.tracks[index + k]?.path === t?.path)) return undefined;
      tracks = kept.tracks.slice(0, index).concat(after, kept.tracks.slice(index + before.length));
    }

    let value: unknown;
    try {
      value = JSON.parse(decoder.decode(bytes.subarray(0, region.start)) + decoder.decode(bytes.subarray(region.end)));
    } catch {
      return undefined;
    }
    const library = library_of(value);
    if (!library || (library.tracks as unknown[]).length !== 0) return undefined;
    library.tracks = tracks;
    this.kept = { bytes, ...region, tracks };
    return value;
  }
}
