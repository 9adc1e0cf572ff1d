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
// message strings; the window's large answers, which it tells in whole
// tracks, are read by WindowAnswers (below) without keeping the list's text.

import { LAST_MEMBER, LIST_END, LIST_START, LIST_START_WITHIN, TRACK_START } from "./answerMarkers";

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
  // The engine finds each candidate's first byte; megabytes are searched per edit.
  index_of(pattern: string, from: number, to: number): number {
    const first = bytes_of(pattern)[0];
    const b = this.bytes;
    const last = Math.min(to, b.length) - bytes_of(pattern).length;
    for (let i = b.indexOf(first, Math.max(0, from)); i >= 0 && i <= last; i = b.indexOf(first, i + 1)) {
      if (this.matches_at(i, pattern)) return i;
    }
    return -1;
  }
  last_index_of(pattern: string, from: number, downTo: number): number {
    const first = bytes_of(pattern)[0];
    const b = this.bytes;
    const start = Math.min(from, b.length - bytes_of(pattern).length);
    const bottom = Math.max(0, downTo);
    // A negative start would count from the end.
    for (let i = start < 0 ? -1 : b.lastIndexOf(first, start); i >= bottom; i = i > 0 ? b.lastIndexOf(first, i - 1) : -1) {
      if (this.matches_at(i, pattern)) return i;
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

// share_texts over a whole list (an answer parsed whole: the one at start-up),
// in slices while the page is idle, so that the page draws the library before
// a pass over every track; sharing later changes no value.
const SHARE_SLICE = 2048;
function share_texts_when_idle(tracks: readonly unknown[]): void {
  const seen = new Map<string, string>();
  let at = 0;
  const slice = () => {
    const end = performance.now() + 8;
    while (at < tracks.length && performance.now() < end) {
      share_texts(tracks.slice(at, at + SHARE_SLICE), seen);
      at += SHARE_SLICE;
    }
    if (at < tracks.length) later();
  };
  const later = () => (typeof requestIdleCallback === "function" ? requestIdleCallback(slice) : setTimeout(slice, 30));
  later();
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
      if (library) share_texts_when_idle(library.tracks as unknown[]);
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

// A large answer the window told against the last one: runs of the last
// one's bytes as [from, count], and text between them; `length` in all.
export interface ToldAnswer {
  name: string;
  base?: string;
  length?: number;
  ops?: unknown[];
}

// A library answer as it is kept: the bytes before its first track and from
// its list's "]" on (settings, playlists, the session), where each track's
// text began in the whole answer, and the parsed tracks.
interface KeptList {
  head: Uint8Array;
  tail: Uint8Array;
  starts: Uint32Array;
  tracks: unknown[];
  value: unknown;
}

interface KeptAnswer {
  name: string;
  length: number;
  // A library answer's list, or any other answer's bytes.
  list: KeptList | null;
  bytes: Uint8Array | null;
}

// What an answer told against a kept list is made of: bytes, or runs of the
// kept tracks [from, to).
interface Run {
  run: true;
  from: number;
  to: number;
}
type Piece = Uint8Array | Run;
// Told by a mark rather than by class: bytes may come from another realm.
const is_run = (p: Piece): p is Run => (p as Run).run === true;

const TRACK_START_BYTES = new TextEncoder().encode(TRACK_START);

// Where each track's text begins within bytes[from, to).
function track_starts(bytes: Uint8Array, from: number, to: number): number[] {
  const out: number[] = [];
  const p = TRACK_START_BYTES;
  for (let i = bytes.indexOf(p[0], from); i >= 0 && i + p.length <= to; i = bytes.indexOf(p[0], i + 1)) {
    let k = 1;
    while (k < p.length && bytes[i + k] === p[k]) k++;
    if (k === p.length) out.push(i);
  }
  return out;
}

// The track whose text begins at `at`, or -1.
function track_at(starts: Uint32Array, at: number): number {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (starts[mid] === at) return mid;
    if (starts[mid] < at) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

function joined(pieces: Uint8Array[]): Uint8Array {
  if (pieces.length === 1) return pieces[0];
  const out = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// The window's large answers, read without keeping the text of their track
// lists: the window tells an edit's answer in runs of the last one's bytes
// that begin and end inside its list only where a track does, so the tracks
// are taken whole from the last answer's parsed ones, and only the text
// between the runs is parsed. At 100,000 tracks the list's text is some
// 55 MB that the page would otherwise hold beside the tracks parsed from it.
export class WindowAnswers {
  private kept: KeptAnswer | null = null;

  // The value of an answer read from its bytes, which are kept only when it
  // is no library answer (`kept_bytes` tells).
  read_whole(name: string, bytes: Uint8Array): unknown {
    this.kept = null;
    const text = new ByteText(bytes);
    const value = JSON.parse(text.piece(0, bytes.length));
    const region = track_list_region(text);
    const library = region ? library_of(value) : null;
    if (!region || !library) {
      this.kept = { name, length: bytes.length, list: null, bytes };
      return value;
    }
    const tracks = library.tracks as unknown[];
    share_texts_when_idle(tracks);
    const starts = track_starts(bytes, region.start, region.end);
    if (starts.length === tracks.length) {
      const list = { head: bytes.slice(0, region.start), tail: bytes.slice(region.end), starts: Uint32Array.from(starts), tracks, value };
      this.kept = { name, length: bytes.length, list, bytes: null };
    }
    return value;
  }

  kept_bytes(bytes: Uint8Array): boolean {
    return this.kept?.bytes === bytes;
  }

  // The value of an answer told against the kept one, or its bytes when they
  // must be read whole; null when it was not told against the kept one or
  // does not fit it (the caller then fetches it whole).
  told(large: ToldAnswer): { value: unknown } | { bytes: Uint8Array } | null {
    const kept = this.kept;
    const { length, ops } = large;
    if (!kept || large.base !== kept.name || !Array.isArray(ops) || typeof length !== "number") return null;
    if (!kept.list) {
      const bytes = kept.bytes ? told_bytes(kept.bytes, ops, length) : null;
      return bytes ? { bytes } : null;
    }
    const made = told_pieces(kept, kept.list, ops, length);
    if (!made) return null;
    const { pieces, headKept, tailKept } = made;
    const first = pieces.findIndex(is_run);
    // Fresh bytes: the caller frees what it reads whole.
    if (first < 0) return { bytes: joined(pieces as Uint8Array[]).slice() };
    let last = pieces.length - 1;
    while (!is_run(pieces[last])) last--;
    const prefix = joined(pieces.slice(0, first) as Uint8Array[]);
    const suffix = joined(pieces.slice(last + 1) as Uint8Array[]);
    const key = new ByteText(prefix).index_of(LIST_START, 0, LIST_START_WITHIN);
    const end = new ByteText(suffix).last_index_of(LIST_END, suffix.length, 0);
    const start = key + LIST_START.length;
    if (key < 0 || start > prefix.length || end < 0) return null;
    const list = kept.list;
    const listEnd = kept.length - list.tail.length;
    const contents: Piece[] = [prefix.subarray(start), ...pieces.slice(first, last + 1), suffix.subarray(0, end)];
    const tracks: unknown[] = [];
    const starts: number[] = [];
    // The tracks around the parsed ones hold the texts they most likely share.
    const seen = new Map<string, string>();
    for (const p of contents) {
      if (is_run(p)) share_texts([list.tracks[p.from], list.tracks[p.to - 1]], seen);
    }
    let at = start;
    for (const p of contents) {
      if (!is_run(p)) {
        if (p.length === 0) continue;
        const found = track_starts(p, 0, p.length);
        let parsed: unknown;
        try {
          parsed = JSON.parse(`[${trimmed_commas(decoder.decode(p))}]`);
        } catch {
          return null;
        }
        if (!Array.isArray(parsed) || parsed.length !== found.length) return null;
        share_texts(parsed, seen);
        for (let i = 0; i < parsed.length; i++) {
          tracks.push(parsed[i]);
          starts.push(at + found[i]);
        }
        at += p.length;
      } else {
        const base = list.starts[p.from];
        for (let i = p.from; i < p.to; i++) {
          tracks.push(list.tracks[i]);
          starts.push(at + list.starts[i] - base);
        }
        at += (p.to < list.tracks.length ? list.starts[p.to] : listEnd) - base;
      }
    }
    if (at !== length - (suffix.length - end)) return null;
    let value: unknown = headKept && tailKept ? with_tracks(list.value, tracks) : undefined;
    if (value === undefined && headKept) value = with_last_member(list, suffix.subarray(end), tracks);
    if (value === undefined) {
      try {
        value = JSON.parse(decoder.decode(prefix.subarray(0, start)) + decoder.decode(suffix.subarray(end)));
      } catch {
        return null;
      }
      const library = library_of(value);
      if (!library || (library.tracks as unknown[]).length !== 0) return null;
      library.tracks = tracks;
    }
    this.kept = {
      name: large.name,
      length,
      list: {
        head: headKept ? list.head : prefix.slice(0, start),
        tail: tailKept ? list.tail : suffix.slice(end),
        starts: Uint32Array.from(starts),
        tracks,
        value,
      },
      bytes: null,
    };
    return { value };
  }
}

// An edit's answer differs after the list most often only in its last
// member, the library's change stamp (LAST_MEMBER); what comes before it
// (playlists, the session: megabytes at 100,000 tracks) is then kept as it
// was parsed.

// The kept value with `tracks` and the last member read from `tail`, when
// the tail is the kept one's up to that member; else undefined.
function with_last_member(list: KeptList, tail: Uint8Array, tracks: unknown[]): unknown {
  const value = list.value as Record<string, unknown> | null;
  if (!value || typeof value !== "object" || !("library" in value) || !("library_change" in value)) return undefined;
  const kept = new ByteText(list.tail);
  const at = kept.last_index_of(LAST_MEMBER, list.tail.length, 0);
  if (at < 0) return undefined;
  const from = at + LAST_MEMBER.length;
  if (tail.length <= from || tail[tail.length - 1] !== 0x7d || kept.common_prefix(0, new ByteText(tail), 0, from) !== from) return undefined;
  let member: unknown;
  try {
    member = JSON.parse(decoder.decode(tail.subarray(from, tail.length - 1)));
  } catch {
    return undefined;
  }
  return { ...(with_tracks(value, tracks) as Record<string, unknown>), library_change: member };
}

// A piece of a track list without the commas that part it from its neighbours.
function trimmed_commas(text: string): string {
  let from = 0;
  let to = text.length;
  while (from < to && text.charCodeAt(from) === 0x2c) from++;
  while (to > from && text.charCodeAt(to - 1) === 0x2c) to--;
  return text.slice(from, to);
}

// The bytes of an answer told against `last`'s bytes, or null.
function told_bytes(last: Uint8Array, ops: unknown[], length: number): Uint8Array | null {
  const bytes = new Uint8Array(length);
  const encoder = new TextEncoder();
  let at = 0;
  for (const op of ops) {
    if (typeof op === "string") {
      const { read, written } = encoder.encodeInto(op, bytes.subarray(at));
      if (read !== op.length) return null;
      at += written;
    } else if (Array.isArray(op) && Number.isInteger(op[0]) && Number.isInteger(op[1])) {
      const [from, count] = op as [number, number];
      if (from < 0 || count < 0 || from + count > last.length || at + count > length) return null;
      bytes.set(last.subarray(from, from + count), at);
      at += count;
    } else {
      return null;
    }
  }
  return at === length ? bytes : null;
}

// The pieces an answer told against a kept list is made of, and whether it
// begins with the kept head and ends with the kept tail; null when a run
// begins or ends inside the list where no track does.
function told_pieces(kept: KeptAnswer, list: KeptList, ops: unknown[], length: number) {
  const listStart = list.head.length;
  const listEnd = kept.length - list.tail.length;
  const encoder = new TextEncoder();
  const pieces: Piece[] = [];
  let at = 0;
  let headKept = false;
  let tailKept = false;
  for (let k = 0; k < ops.length; k++) {
    const op = ops[k];
    if (typeof op === "string") {
      const bytes = encoder.encode(op);
      pieces.push(bytes);
      at += bytes.length;
      continue;
    }
    if (!Array.isArray(op) || !Number.isInteger(op[0]) || !Number.isInteger(op[1])) return null;
    const [from, count] = op as [number, number];
    const to = from + count;
    if (from < 0 || count < 0 || to > kept.length) return null;
    if (k === 0 && from === 0 && to >= listStart) headKept = true;
    if (k === ops.length - 1 && from <= listEnd && to === kept.length) tailKept = true;
    if (from < listStart) pieces.push(list.head.subarray(from, Math.min(to, listStart)));
    const a = Math.max(from, listStart);
    const b = Math.min(to, listEnd);
    if (a < b) {
      const first = track_at(list.starts, a);
      const end = b === listEnd ? list.tracks.length : track_at(list.starts, b);
      if (first < 0 || end < 0) return null;
      pieces.push({ run: true, from: first, to: end });
    }
    if (to > listEnd) pieces.push(list.tail.subarray(Math.max(from, listEnd) - listEnd, to - listEnd));
    at += count;
  }
  return at === length ? { pieces, headKept, tailKept } : null;
}
