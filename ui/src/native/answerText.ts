// Reads large answers. Every library edit answers the whole payload, tens of
// megabytes at 100,000 tracks, and an edit changes a track or two: the reader
// compares the answer's list of tracks with the last one's text and parses
// only the tracks that differ, keeping the earlier objects for the rest.
// Anything it cannot place with certainty is parsed whole.
//
// A JSON text holds `{"id":` only where an object with the key "id" begins
// (inside a string the quote would be escaped), and every track object begins
// with that key; `"tracks":[` and `],"track_count":` likewise mark the list.
// The same reading serves the HTTP shell's answer bytes and the window's
// message strings.

const TRACK_START = '{"id":';
const LIST_START = '"tracks":[';
const LIST_END = '],"track_count":';
// The list's key comes after the settings, well inside the first characters.
const LIST_START_WITHIN = 1 << 16;
// Past this much changed text a whole parse is as quick.
const MAX_CHANGED = 1 << 22;

// What the reader needs of a text: searches, comparisons with another text of
// its kind, and pieces as strings.
interface Text {
  readonly length: number;
  index_of(pattern: string, from: number, to: number): number;
  last_index_of(pattern: string, from: number, downTo: number): number;
  matches_at(at: number, pattern: string): boolean;
  // The number of equal units from a[aFrom] and b[bFrom] on, up to `max`.
  common_prefix(aFrom: number, other: this, bFrom: number, max: number): number;
  // The number of equal units before a[aEnd] and b[bEnd], up to `max`.
  common_suffix(aEnd: number, other: this, bEnd: number, max: number): number;
  // The units [from, to) as a string, and one unit.
  piece(from: number, to: number): string;
  unit(at: number): number;
}

const decoder = new TextDecoder();
const encoded = new Map<string, Uint8Array>();
const bytes_of = (text: string) => {
  let bytes = encoded.get(text);
  if (!bytes) encoded.set(text, (bytes = new TextEncoder().encode(text)));
  return bytes;
};

export class ByteText implements Text {
  constructor(readonly bytes: Uint8Array) {}
  get length() {
    return this.bytes.length;
  }
  matches_at(at: number, pattern: string): boolean {
    const p = bytes_of(pattern);
    const b = this.bytes;
    if (at < 0 || at + p.length > b.length) return false;
    for (let k = 0; k < p.length; k++) if (b[at + k] !== p[k]) return false;
    return true;
  }
  index_of(pattern: string, from: number, to: number): number {
    const first = bytes_of(pattern)[0];
    const b = this.bytes;
    const last = Math.min(to, b.length) - pattern.length;
    for (let i = Math.max(0, from); i <= last; i++) if (b[i] === first && this.matches_at(i, pattern)) return i;
    return -1;
  }
  last_index_of(pattern: string, from: number, downTo: number): number {
    const first = bytes_of(pattern)[0];
    const b = this.bytes;
    for (let i = Math.min(from, b.length - pattern.length); i >= Math.max(0, downTo); i--) {
      if (b[i] === first && this.matches_at(i, pattern)) return i;
    }
    return -1;
  }
  common_prefix(aFrom: number, other: ByteText, bFrom: number, max: number): number {
    const a = this.bytes;
    const b = other.bytes;
    let n = 0;
    // Four bytes at a time where both sides line up.
    if ((a.byteOffset + aFrom) % 4 === (b.byteOffset + bFrom) % 4) {
      while (n < max && (a.byteOffset + aFrom + n) % 4 !== 0) {
        if (a[aFrom + n] !== b[bFrom + n]) return n;
        n++;
      }
      const words = Math.floor((max - n) / 4);
      const x = new Int32Array(a.buffer, a.byteOffset + aFrom + n, words);
      const y = new Int32Array(b.buffer, b.byteOffset + bFrom + n, words);
      let w = 0;
      while (w < words && x[w] === y[w]) w++;
      n += w * 4;
    }
    while (n < max && a[aFrom + n] === b[bFrom + n]) n++;
    return n;
  }
  common_suffix(aEnd: number, other: ByteText, bEnd: number, max: number): number {
    const a = this.bytes;
    const b = other.bytes;
    let n = 0;
    while (n < max && a[aEnd - 1 - n] === b[bEnd - 1 - n]) n++;
    return n;
  }
  piece(from: number, to: number): string {
    return decoder.decode(this.bytes.subarray(from, to));
  }
  unit(at: number): number {
    return this.bytes[at];
  }
}

// Compares an answer with the kept text while its bytes arrive, so that only
// the tracks that differ are left to do once the last byte is in: the run of
// equal bytes from the start, and the run that ends at the last byte received
// with both texts' ends lined up.
export class ArrivingAnswer {
  prefix = 0;
  suffix = 0;
  private prefixEnded = false;
  private received = 0;

  constructor(
    readonly against: ByteText,
    readonly length: number,
  ) {}

  // The answer's bytes[from, to) have arrived, right after the ones before.
  add(bytes: Uint8Array, from: number, to: number): void {
    if (from !== this.received) {
      this.prefixEnded = true;
      this.received = -1;
      return;
    }
    this.received = to;
    const old = this.against;
    if (!this.prefixEnded) {
      const max = Math.min(to, old.length) - from;
      const equal = max > 0 ? old.common_prefix(from, new ByteText(bytes), from, max) : 0;
      this.prefix += equal;
      if (equal < to - from) this.prefixEnded = true;
    }
    const a = old.bytes;
    const shift = a.length - this.length;
    let p = to - 1;
    while (p >= from && p + shift >= 0 && a[p + shift] === bytes[p]) p--;
    this.suffix = p < from ? this.suffix + (to - from) : to - 1 - p;
  }

  // An answer whose equal runs were told with it (the window's shell finds
  // them while it builds the message).
  static told(against: ByteText, length: number, prefix: number, suffix: number): ArrivingAnswer {
    const told = new ArrivingAnswer(against, length);
    told.prefix = prefix;
    told.suffix = suffix;
    told.prefixEnded = true;
    told.received = length;
    return told;
  }

  // Whether every byte arrived in order, and no more than were announced.
  complete(text: ByteText): boolean {
    return this.received === this.length && text.length === this.length;
  }
}

// Comparing pieces as strings lets the engine compare whole blocks at once.
const BLOCK = 4096;

export class StringText implements Text {
  constructor(readonly text: string) {}
  get length() {
    return this.text.length;
  }
  matches_at(at: number, pattern: string): boolean {
    return at >= 0 && this.text.startsWith(pattern, at);
  }
  index_of(pattern: string, from: number, to: number): number {
    const i = this.text.indexOf(pattern, Math.max(0, from));
    return i >= 0 && i + pattern.length <= to ? i : -1;
  }
  last_index_of(pattern: string, from: number, downTo: number): number {
    if (from < 0) return -1;
    const i = this.text.lastIndexOf(pattern, from);
    return i >= Math.max(0, downTo) ? i : -1;
  }
  common_prefix(aFrom: number, other: StringText, bFrom: number, max: number): number {
    const a = this.text;
    const b = other.text;
    let n = 0;
    while (n + BLOCK <= max && a.slice(aFrom + n, aFrom + n + BLOCK) === b.slice(bFrom + n, bFrom + n + BLOCK)) n += BLOCK;
    while (n < max && a.charCodeAt(aFrom + n) === b.charCodeAt(bFrom + n)) n++;
    return n;
  }
  common_suffix(aEnd: number, other: StringText, bEnd: number, max: number): number {
    const a = this.text;
    const b = other.text;
    let n = 0;
    while (n + BLOCK <= max && a.slice(aEnd - n - BLOCK, aEnd - n) === b.slice(bEnd - n - BLOCK, bEnd - n)) n += BLOCK;
    while (n < max && a.charCodeAt(aEnd - 1 - n) === b.charCodeAt(bEnd - 1 - n)) n++;
    return n;
  }
  piece(from: number, to: number): string {
    return this.text.slice(from, to);
  }
  unit(at: number): number {
    return this.text.charCodeAt(at);
  }
}

// Where the contents of the track list lie: after its "[" up to its "]".
export function track_list_region(text: Text): { start: number; end: number } | null {
  const key = text.index_of(LIST_START, 0, LIST_START_WITHIN);
  if (key < 0) return null;
  const start = key + LIST_START.length;
  const end = text.last_index_of(LIST_END, text.length, start);
  return end < 0 ? null : { start, end };
}

type Library = { tracks: unknown };

// The library record of a payload, of a start-up answer's payload, or of
// either inside a window message.
function library_of(value: unknown): Library | null {
  for (let v = value, depth = 0; v && typeof v === "object" && depth < 3; depth++) {
    const record = v as { library?: unknown; bootstrap?: unknown; value?: unknown };
    const library = record.library;
    if (library && typeof library === "object" && Array.isArray((library as Library).tracks)) return library as Library;
    v = record.bootstrap ?? record.value;
  }
  return null;
}

interface Kept<T extends Text> {
  text: T;
  start: number;
  end: number;
  tracks: { path?: unknown }[];
  // The value the text was read as.
  value: unknown;
}

// A copy of `value` down to its library record (as library_of finds it),
// with `tracks` in place of its tracks; everything else is shared.
function with_tracks(value: unknown, tracks: unknown[], depth = 0): unknown {
  if (!value || typeof value !== "object" || depth >= 3) return undefined;
  const record = value as { library?: Library; bootstrap?: unknown; value?: unknown };
  if (record.library && typeof record.library === "object" && Array.isArray(record.library.tracks)) {
    return { ...record, library: { ...record.library, tracks } };
  }
  const key = record.bootstrap ? "bootstrap" : "value";
  const inner = with_tracks(record[key], tracks, depth + 1);
  return inner === undefined ? undefined : { ...record, [key]: inner };
}

// Texts that many tracks share (an album's name, its artist, a genre, a
// scan's time). JSON.parse makes a string of every occurrence; one string per
// distinct text holds tens of megabytes less at 100,000 tracks. A track's id
// is most often its path.
const SHARED_FIELDS = ["artist", "album", "album_artist", "genre", "primary_genre", "format", "added_at"];

// Replaces each shared field's text with the first string `seen` holds of it.
function share_texts(tracks: readonly unknown[], seen = new Map<string, string>()): void {
  for (const track of tracks) {
    if (!track || typeof track !== "object") continue;
    const t = track as Record<string, unknown>;
    if (t.id === t.path) t.id = t.path;
    for (const field of SHARED_FIELDS) {
      const text = t[field];
      if (typeof text !== "string") continue;
      const first = seen.get(text);
      if (first === undefined) seen.set(text, text);
      else t[field] = first;
    }
  }
}

function parse_elements(text: Text, from: number, to: number): { path?: unknown }[] {
  let end = to;
  while (end > from && text.unit(end - 1) === 0x2c) end -= 1; // the comma before the next track
  return JSON.parse(`[${text.piece(from, end)}]`);
}

export class AnswerReader<T extends Text> {
  private kept: Kept<T> | null = null;

  // The text the next answer is compared with.
  kept_text(): T | null {
    return this.kept?.text ?? null;
  }

  // The JSON value of a text; `arriving` compared it with the kept text as it came in.
  read(text: T, arriving: ArrivingAnswer | null = null): unknown {
    const kept = this.kept;
    // Whether all before the track list and all after it are the kept text's
    // own bytes: then the list lies where it did, and the rest reads the same.
    const framed =
      kept !== null &&
      arriving !== null &&
      arriving.against === (kept.text as unknown) &&
      arriving.complete(text as unknown as ByteText) &&
      arriving.prefix >= kept.start &&
      arriving.suffix >= kept.text.length - kept.end &&
      text.length - (kept.text.length - kept.end) >= kept.start;
    const region = framed ? { start: kept.start, end: text.length - (kept.text.length - kept.end) } : track_list_region(text);
    if (region && kept) {
      const value = this.patched(text, region, kept, framed ? arriving : null);
      if (value !== undefined) return value;
    }
    const value = JSON.parse(text.piece(0, text.length));
    if (region) {
      const library = library_of(value);
      if (library) share_texts(library.tracks as unknown[]);
      this.kept = library ? { text, ...region, tracks: library.tracks as Kept<T>["tracks"], value } : null;
    }
    return value;
  }

  // The value built from the last answer's tracks and the tracks that
  // changed; undefined when that cannot be done safely. `framed` holds the
  // runs of equal bytes found on arrival when the list is framed by the kept
  // text's own bytes.
  private patched(text: T, region: { start: number; end: number }, kept: Kept<T>, framed: ArrivingAnswer | null): unknown {
    const old = kept.text;
    const oldLength = kept.end - kept.start;
    const newLength = region.end - region.start;
    const shorter = Math.min(oldLength, newLength);
    let prefix: number;
    let suffix: number;
    if (framed) {
      prefix = Math.min(framed.prefix - region.start, shorter);
      suffix = Math.min(framed.suffix - (text.length - region.end), shorter - prefix);
    } else {
      prefix = old.common_prefix(kept.start, text, region.start, shorter);
      suffix = old.common_suffix(kept.end, text, region.end, shorter - prefix);
    }
    let tracks = kept.tracks;
    if (prefix !== oldLength || prefix !== newLength) {
      // From the last track that begins before the first difference to the
      // first track that begins after the last one (or the list's end).
      const at = old.last_index_of(TRACK_START, kept.start + prefix - TRACK_START.length, kept.start);
      const from = at < 0 ? 0 : at - kept.start;
      const next = old.index_of(TRACK_START, kept.end - suffix, kept.end);
      const oldTo = next < 0 ? oldLength : next - kept.start;
      const newTo = oldTo + (newLength - oldLength);
      if (newTo < from || oldTo - from + (newTo - from) > MAX_CHANGED) return undefined;
      let before: { path?: unknown }[];
      let after: { path?: unknown }[];
      try {
        before = parse_elements(old, kept.start + from, kept.start + oldTo);
        after = parse_elements(text, region.start + from, region.start + newTo);
      } catch {
        return undefined;
      }
      // The old tracks are found again by their paths, in their places.
      let index = 0;
      if (before.length > 0) index = kept.tracks.findIndex((t) => t?.path === before[0]?.path);
      else if (from !== 0) return undefined;
      if (index < 0 || !before.every((t, k) => kept.tracks[index + k]?.path === t?.path)) return undefined;
      // The tracks around the changed ones hold the texts they most likely share.
      const seen = new Map<string, string>();
      share_texts(kept.tracks.slice(Math.max(0, index - 1), index + before.length + 1), seen);
      share_texts(after, seen);
      tracks = kept.tracks.slice(0, index).concat(after, kept.tracks.slice(index + before.length));
    }

    let value: unknown = framed ? with_tracks(kept.value, tracks) : undefined;
    if (value === undefined) {
      try {
        value = JSON.parse(text.piece(0, region.start) + text.piece(region.end, text.length));
      } catch {
        return undefined;
      }
      const library = library_of(value);
      if (!library || (library.tracks as unknown[]).length !== 0) return undefined;
      library.tracks = tracks;
    }
    this.kept = { text, ...region, tracks, value };
    return value;
  }
}
