// Album and artist summaries, built once per track list and shared by the
// dashboard, the albums and the artists views.
import { useOffline } from "../../state/offlineCopies";
import { useCore } from "../../state/payload";
import { group_artists, index_albums, type AlbumSummary, type ArtistGroupings } from "../../library";
import type { Track } from "../../library/types";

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

export function library_index(tracks: readonly Track[], offline: ReadonlySet<string>): LibraryIndex {
  const hit = cache.get(tracks);
  if (hit && hit.offline === offline) return hit.index;
  const { albums, tracksByKey } = index_albums(tracks, offline);
  const index: LibraryIndex = {
    tracks,
    albums,
    albumTracks: tracksByKey,
    byKey: new Map(albums.map((a) => [a.key, a])),
    artists: hit?.index.artists ?? group_artists(tracks),
  };
  cache.set(tracks, { offline, index });
  return index;
}

export function useLibraryIndex(): LibraryIndex {
  const tracks = useCore((s) => s.payload?.library.tracks) ?? EMPTY;
  const offline = useOffline((o) => o.available);
  return library_index(tracks, offline);
}
