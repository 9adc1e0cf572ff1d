// Album and artist summaries, built once per track list and shared by the
// dashboard, the albums and the artists views.
import { useOffline } from "../../state/offlineCopies";
import { useCore } from "../../state/payload";
import { album_key, index_library, type AlbumSummary, type ArtistGroupings } from "../../library";
import type { Track } from "../../library/types";
import { changed_positions } from "../tracks/model";

export interface LibraryIndex {
  tracks: readonly Track[];
  albums: AlbumSummary[];
  byKey: Map<string, AlbumSummary>;
  // Each album's tracks in library order.
  albumTracks: Map<string, Track[]>;
  artists: ArtistGroupings;
}

const EMPTY: readonly Track[] = [];
const cache = new WeakMap<readonly Track[], { offline: ReadonlySet<string>; index: LibraryIndex }>();
let last: { offline: ReadonlySet<string>; index: LibraryIndex } | null = null;

export function library_index(tracks: readonly Track[], offline: ReadonlySet<string>): LibraryIndex {
  const hit = cache.get(tracks);
  if (hit && hit.offline === offline) return hit.index;
  const index = (last?.offline === offline ? patched_index(last.index, tracks) : null) ?? built_index(tracks, offline, hit?.index.artists);
  cache.set(tracks, { offline, index });
  last = { offline, index };
  return index;
}

function built_index(tracks: readonly Track[], offline: ReadonlySet<string>, artists?: ArtistGroupings): LibraryIndex {
  const grouped = index_library(tracks, offline);
  return {
    tracks,
    albums: grouped.albums,
    albumTracks: grouped.tracksByKey,
    byKey: new Map(grouped.albums.map((a) => [a.key, a])),
    // Kept when only the offline copies changed, so what was derived from it stays.
    artists: artists ?? grouped.artists,
  };
}

// Every field the album keys, summaries, badges and artist groupings read.
const INDEX_FIELDS = [
  "album", "album_artist", "album_id", "artist", "relative_path", "year", "added_at", "is_vinyl_rip", "format", "sample_rate", "bit_depth",
] as const satisfies readonly (keyof Track)[];
// Past this many changed tracks the index is built again.
const PATCH_LIMIT = 64;

const same_texts = (a: readonly string[] | null | undefined, b: readonly string[] | null | undefined) =>
  a === b || (Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((x, i) => x === b[i]));

// The index of a payload that changed a few tracks in place and kept every
// field the index reads (a favourite, a rating, a play): the summaries stay,
// only the albums holding a changed track get their list again. At 100,000
// tracks that is a few lookups instead of grouping the whole library.
function patched_index(previous: LibraryIndex, tracks: readonly Track[]): LibraryIndex | null {
  const old = previous.tracks;
  const changed = changed_positions(old, tracks, PATCH_LIMIT);
  if (!changed) return null;
  const kept = (i: number) => INDEX_FIELDS.every((f) => old[i][f] === tracks[i][f]) && same_texts(old[i].source_tags, tracks[i].source_tags);
  if (!changed.every(kept)) return null;
  const albumTracks = new Map(previous.albumTracks);
  for (const i of changed) {
    const key = album_key(old[i]);
    if (key === null) continue;
    const list = albumTracks.get(key);
    const at = list?.indexOf(old[i]) ?? -1;
    if (!list || at < 0) return null;
    const own = list === previous.albumTracks.get(key) ? list.slice() : list;
    own[at] = tracks[i];
    albumTracks.set(key, own);
  }
  return { ...previous, tracks, albumTracks };
}

export function useLibraryIndex(): LibraryIndex {
  const tracks = useCore((s) => s.payload?.library.tracks) ?? EMPTY;
  const offline = useOffline((o) => o.available);
  return library_index(tracks, offline);
}
