// What the artists browser and the artist page show.
import {
  album_key,
  artist_of,
  compare_loose,
  shuffle,
  sort_tracks,
  timestamp_value,
  type AlbumSummary,
  type ArtistMode,
  type ArtistSummary,
} from "../../library";
import type { Track } from "../../library/types";

export type ArtistSortKey = "artist" | "tracks" | "recent";

export const ARTIST_SORTS: ReadonlyArray<[ArtistSortKey, string]> = [
  ["artist", "Artist (A-Z)"],
  ["tracks", "Most tracks"],
  ["recent", "Recently added"],
];

export function browse_artists(artists: readonly ArtistSummary[], search: string, sort: string): ArtistSummary[] {
  const needle = search.trim().toLowerCase();
  const list = needle ? artists.filter((a) => a.artist.toLowerCase().includes(needle)) : [...artists];
  const byName = (a: ArtistSummary, b: ArtistSummary) => compare_loose(a.artist, b.artist);
  if (sort === "tracks") return list.sort((a, b) => b.count - a.count || byName(a, b));
  if (sort === "recent") return list.sort((a, b) => timestamp_value(b.addedAt) - timestamp_value(a.addedAt) || byName(a, b));
  return list.sort(byName);
}

export interface ArtistPage {
  tracks: Track[];
  albums: AlbumSummary[];
  topTracks: Track[];
  plays: number;
  years: string | null;
  samplePath: string | null;
}

export function artist_page(
  library: readonly Track[],
  albums: readonly AlbumSummary[],
  name: string,
  mode: ArtistMode,
): ArtistPage {
  const tracks = library.filter((t) => artist_of(t, mode) === name);
  const keys = new Set(tracks.map((t) => album_key(t)).filter((k): k is string => k !== null));
  const own = albums
    .filter((a) => keys.has(a.key))
    .sort(
      (a, b) =>
        (a.year === null ? 1 : 0) - (b.year === null ? 1 : 0) ||
        (b.year ?? 0) - (a.year ?? 0) ||
        compare_loose(a.album, b.album) ||
        compare_loose(a.key, b.key),
    );
  const years = tracks.map((t) => t.year).filter((y): y is number => typeof y === "number");
  const low = years.length ? Math.min(...years) : null;
  const high = years.length ? Math.max(...years) : null;
  return {
    tracks,
    albums: own,
    topTracks: sort_tracks(tracks, "plays").slice(0, 10),
    plays: tracks.reduce((sum, t) => sum + (t.play_count ?? 0), 0),
    years: low === null ? null : low === high ? String(low) : `${low}–${high}`,
    samplePath: own[0]?.samplePath ?? tracks[0]?.path ?? null,
  };
}

export const BIO_CLAMP = 320;

export function is_bio_clamped(text: string | null | undefined): boolean {
  return (text ?? "").length > BIO_CLAMP;
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function artist_facts(page: ArtistPage, summary: ArtistSummary | undefined): string {
  const albums = summary?.albumCount ?? page.albums.length;
  const tracks = summary?.count ?? page.tracks.length;
  return [
    plural(albums, "album", "albums"),
    plural(tracks, "track", "tracks"),
    page.plays > 0 ? plural(page.plays, "play", "plays") : null,
    page.years,
  ]
    .filter(Boolean)
    .join(" · ");
}

// An artist mix: 50 of the artist's tracks drawn at random, queued shuffled,
// with those 50 in library order as the base.
export function artist_mix<T>(tracks: readonly T[], random: () => number): { queue: T[]; base: T[] } {
  const queue = shuffle(tracks, random).slice(0, 50);
  const chosen = new Set(queue);
  return { queue, base: tracks.filter((t) => chosen.has(t)) };
}
