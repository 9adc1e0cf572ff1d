// The interface's own caches of cover art, artist photos and descriptions.
// Each image or description is asked for at most once per window life (a
// cached null counts as an answer); concurrent askers share one lookup; image
// lookups run at most four at a time per gate.
import {
  getAlbumInfo,
  getArtistImage,
  getArtistInfo,
  getCoverArt,
  peekArtistImage,
  refreshAlbumInfo,
  refreshArtistImage,
  refreshArtistInfo,
} from "../native/commands";

// --- gates ---------------------------------------------------------------------

export interface Gate {
  readonly limit: number;
  running: number;
  readonly waiting: Array<() => void>;
}

export function create_gate(limit = 4): Gate {
  return { limit, running: 0, waiting: [] };
}

function pump(gate: Gate): void {
  while (gate.running < gate.limit && gate.waiting.length > 0) {
    gate.running += 1;
    gate.waiting.shift()!();
  }
}

// Queues the job; it starts once fewer than `limit` jobs of the gate run.
export function run_limited<T>(gate: Gate, job: () => Promise<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    gate.waiting.push(() => {
      let settled: Promise<T>;
      try {
        settled = Promise.resolve(job());
      } catch (reason) {
        settled = Promise.reject(reason);
      }
      settled.then(resolve, reject).finally(() => {
        gate.running = Math.max(0, gate.running - 1);
        pump(gate);
      });
    });
    pump(gate);
  });
}

// --- records ------------------------------------------------------------------------

export interface ArtistImageAnswer {
  url?: string | null;
}
export interface CoverArtAnswer {
  data_url?: string | null;
}
export interface InfoRecord {
  description?: string | null;
  source_url?: string | null;
  [field: string]: unknown;
}

// --- cover art: bounded by the total size of its data URLs -------------------------

// Covers are data URLs of a few hundred kilobytes; a long scroll through a big
// library would otherwise keep every one of them. Least recently used covers go
// first; nulls (no cover) cost nothing and stay.
const DEFAULT_COVER_BUDGET = 48 * 1024 * 1024;

class CoverCache {
  private readonly entries = new Map<string, string | null>();
  private size = 0;
  budget = DEFAULT_COVER_BUDGET;

  has(path: string): boolean {
    return this.entries.has(path);
  }

  get(path: string): string | null | undefined {
    const value = this.entries.get(path);
    if (value === undefined) return undefined;
    if (value !== null) {
      // Most recently used last.
      this.entries.delete(path);
      this.entries.set(path, value);
    }
    return value;
  }

  set(path: string, value: string | null): void {
    const old = this.entries.get(path);
    if (typeof old === "string") this.size -= old.length;
    this.entries.delete(path);
    this.entries.set(path, value);
    if (value !== null) this.size += value.length;
    if (this.size <= this.budget) return;
    for (const [key, entry] of this.entries) {
      if (this.size <= this.budget) break;
      if (entry === null || key === path) continue;
      this.entries.delete(key);
      this.size -= entry.length;
    }
  }

  clear(): void {
    this.entries.clear();
    this.size = 0;
  }

  get totalSize(): number {
    return this.size;
  }
}

const coverGate = create_gate(4);
const artistGate = create_gate(4);
const covers = new CoverCache();
const coverInFlight = new Map<string, Promise<string | null>>();

export const artistImages = {
  full: new Map<string, string | null>(),
  peek: new Map<string, string | null>(),
  fullInFlight: new Map<string, Promise<string | null>>(),
  peekInFlight: new Map<string, Promise<string | null>>(),
  autoRefreshed: new Set<string>(),
};

export const artistInfos = {
  values: new Map<string, InfoRecord | null>(),
  inFlight: new Map<string, Promise<InfoRecord | null>>(),
  autoRefreshed: new Set<string>(),
};

export const albumInfos = {
  values: new Map<string, InfoRecord | null>(),
  inFlight: new Map<string, Promise<InfoRecord | null>>(),
  autoRefreshed: new Set<string>(),
};

// For tests: forget everything, as a reload of the window does.
export function reset_artwork_caches(coverBudget = DEFAULT_COVER_BUDGET): void {
  covers.clear();
  covers.budget = coverBudget;
  coverInFlight.clear();
  for (const gate of [coverGate, artistGate]) {
    gate.running = 0;
    gate.waiting.length = 0;
  }
  for (const map of [artistImages.full, artistImages.peek, artistImages.fullInFlight, artistImages.peekInFlight])
    map.clear();
  artistImages.autoRefreshed.clear();
  for (const cache of [artistInfos, albumInfos]) {
    cache.values.clear();
    cache.inFlight.clear();
    cache.autoRefreshed.clear();
  }
}

export function cover_cache_size(): number {
  return covers.totalSize;
}

export function cached_cover(path: string): string | null | undefined {
  return covers.get(path);
}

export function is_cover_cached(path: string): boolean {
  return covers.has(path);
}

const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);

export function fetch_cover_art(path: string): Promise<string | null> {
  if (covers.has(path)) return Promise.resolve(covers.get(path) ?? null);
  const pending = coverInFlight.get(path);
  if (pending) return pending;
  const lookup = run_limited(coverGate, () => getCoverArt<CoverArtAnswer>(path))
    .then(
      (answer) => textOrNull(answer?.data_url),
      () => null,
    )
    .then((value) => {
      covers.set(path, value);
      coverInFlight.delete(path);
      return value;
    });
  coverInFlight.set(path, lookup);
  return lookup;
}

// --- artist photos ---------------------------------------------------------------------

export function fetch_artist_image(name: string): Promise<string | null> {
  const { full, peek, fullInFlight } = artistImages;
  if (full.has(name)) return Promise.resolve(full.get(name) ?? null);
  const pending = fullInFlight.get(name);
  if (pending) return pending;
  const lookup = run_limited(artistGate, () => getArtistImage<ArtistImageAnswer>(name))
    .then(
      (answer) => {
        const url = textOrNull(answer?.url);
        full.set(name, url);
        peek.set(name, url);
        return url;
      },
      () => {
        full.set(name, null);
        return null;
      },
    )
    .finally(() => fullInFlight.delete(name));
  fullInFlight.set(name, lookup);
  return lookup;
}

export function peek_cached_artist_image(name: string): Promise<string | null> {
  const { full, peek, peekInFlight } = artistImages;
  if (peek.has(name)) return Promise.resolve(peek.get(name) ?? null);
  const pending = peekInFlight.get(name);
  if (pending) return pending;
  const lookup = run_limited(artistGate, () => peekArtistImage<ArtistImageAnswer>(name))
    .then(
      (answer) => {
        const url = textOrNull(answer?.url);
        full.set(name, url);
        peek.set(name, url);
        return url;
      },
      () => {
        peek.set(name, null);
        return null;
      },
    )
    .finally(() => peekInFlight.delete(name));
  peekInFlight.set(name, lookup);
  return lookup;
}

export function forget_artist_image(name: string): void {
  artistImages.full.delete(name);
  artistImages.peek.delete(name);
  artistImages.fullInFlight.delete(name);
  artistImages.peekInFlight.delete(name);
}

export function store_artist_image(name: string, url: string | null): void {
  artistImages.full.set(name, url);
  artistImages.peek.set(name, url);
}

// An http(s) URL gets a fresh `cb` query value so the browser shows the new
// image, not its cached copy of the old one.
export function cache_bust_url(url: string, now: number = Date.now()): string {
  if (!/^https?:/i.test(url)) return url;
  try {
    const parsed = new URL(url);
    parsed.searchParams.set("cb", String(now));
    return parsed.toString();
  } catch {
    return url;
  }
}

// --- descriptions ------------------------------------------------------------------------

export function album_info_key(album: string, artist: string | null | undefined): string {
  return `${album.toLowerCase()}|${(artist ?? "").toLowerCase()}`;
}

const recordOrNull = (value: unknown): InfoRecord | null =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as InfoRecord) : null;

// A failure stores nothing: the next asker asks again.
export function fetch_artist_info(name: string): Promise<InfoRecord | null> {
  const { values, inFlight } = artistInfos;
  if (values.has(name)) return Promise.resolve(values.get(name) ?? null);
  const pending = inFlight.get(name);
  if (pending) return pending;
  const lookup = getArtistInfo<InfoRecord>(name)
    .then(
      (answer) => {
        const info = recordOrNull(answer);
        values.set(name, info);
        return info;
      },
      () => null,
    )
    .finally(() => inFlight.delete(name));
  inFlight.set(name, lookup);
  return lookup;
}

// A failure stores null: album descriptions are not asked again.
export function fetch_album_info(album: string, artist: string | null): Promise<InfoRecord | null> {
  const { values, inFlight } = albumInfos;
  const key = album_info_key(album, artist);
  if (values.has(key)) return Promise.resolve(values.get(key) ?? null);
  const pending = inFlight.get(key);
  if (pending) return pending;
  const lookup = getAlbumInfo<InfoRecord>(album, artist)
    .then(recordOrNull, () => null)
    .then((info) => {
      values.set(key, info);
      return info;
    })
    .finally(() => inFlight.delete(key));
  inFlight.set(key, lookup);
  return lookup;
}

export function refresh_artist_image_url(name: string): Promise<string | null> {
  return refreshArtistImage<ArtistImageAnswer>(name).then((answer) => textOrNull(answer?.url));
}

export function refresh_artist_info_record(name: string): Promise<InfoRecord | null> {
  return refreshArtistInfo<InfoRecord>(name).then(recordOrNull);
}

export function refresh_album_info_record(album: string, artist: string | null): Promise<InfoRecord | null> {
  return refreshAlbumInfo<InfoRecord>(album, artist).then(recordOrNull);
}

export function get_artist_image_url(name: string): Promise<string | null> {
  return getArtistImage<ArtistImageAnswer>(name).then((answer) => textOrNull(answer?.url));
}
