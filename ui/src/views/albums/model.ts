// What the albums grid and the album page show, worked out from the library.
import {
  album_tracks,
  album_discs,
  compare_loose,
  distinct_first_seen,
  distinct_sorted_loose,
  format_album_length,
  quality_badges,
  source_tag_key,
  split_genres,
  timestamp_value,
  track_genre_text,
  type AlbumSummary,
  type Disc,
  type OfflineAvailability,
} from "../../library";
import type { Track } from "../../library/types";

export type AlbumSortKey = "album" | "artist" | "recent" | "tracks";

export const ALBUM_SORTS: ReadonlyArray<[AlbumSortKey, string]> = [
  ["album", "Album (A-Z)"],
  ["artist", "Artist (A-Z)"],
  ["recent", "Recently added"],
  ["tracks", "Most tracks"],
];

const byTitle = (a: AlbumSummary, b: AlbumSummary) => compare_loose(a.album, b.album) || compare_loose(a.key, b.key);

export function sort_albums(albums: readonly AlbumSummary[], key: string): AlbumSummary[] {
  const order: (a: AlbumSummary, b: AlbumSummary) => number =
    key === "artist"
      ? (a, b) => compare_loose(a.artist, b.artist) || byTitle(a, b)
      : key === "recent"
        ? (a, b) => timestamp_value(b.addedAt) - timestamp_value(a.addedAt) || byTitle(a, b)
        : key === "tracks"
          ? (a, b) => b.count - a.count || byTitle(a, b)
          : (a, b) => compare_loose(a.album, b.album) || compare_loose(a.artist, b.artist) || compare_loose(a.key, b.key);
  return [...albums].sort(order);
}

// The fallback letter of a cover: the title's first character in upper case.
export function cover_letter(title: string | null | undefined): string {
  const text = (title ?? "").trim();
  return text ? [...text][0].toUpperCase() : "◉";
}

export interface AlbumPage {
  tracks: Track[];
  discs: Disc[];
  artist: string | null;
  variousArtists: boolean;
  length: string;
  year: number | null;
  genreLabels: string[];
  genreTexts: string[];
  sourceTags: string[];
  badges: string[];
  offline: OfflineAvailability;
  factsLine: string;
}

function most_frequent(values: readonly (string | null | undefined)[]): string | null {
  const counts = new Map<string, number>();
  let best: string | null = null;
  for (const value of values) {
    if (!value) continue;
    const n = (counts.get(value) ?? 0) + 1;
    counts.set(value, n);
    if (best === null || n > counts.get(best)!) best = value;
  }
  return best;
}

export function album_page(
  library: readonly Track[],
  summary: AlbumSummary,
  offlinePaths: ReadonlySet<string> = new Set(),
): AlbumPage {
  const tracks = album_tracks(library, summary.key);
  const artists = tracks.map((t) => t.artist);
  const artist = summary.artist || most_frequent(artists);
  const variousArtists = new Set(artists.filter((a): a is string => !!a)).size > 1;
  const seconds = tracks.reduce((sum, t) => sum + (t.duration_seconds ?? 0), 0);
  const year = tracks.find((t) => t.year != null)?.year ?? null;
  const genreTexts = tracks.map((t) => track_genre_text(t));
  const labels = distinct_first_seen(genreTexts.flatMap((text) => split_genres(text).map((g) => g.label)));
  const tags = distinct_sorted_loose(tracks.flatMap((t) => (t.source_tags ?? []).map((tag) => source_tag_key(tag))));
  const held = tracks.filter((t) => offlinePaths.has(t.path)).length;
  const count = tracks.length;
  const length = format_album_length(seconds);
  return {
    tracks,
    discs: album_discs(tracks),
    artist,
    variousArtists,
    length,
    year,
    genreLabels: labels,
    genreTexts: distinct_sorted_loose(genreTexts.filter((g) => g && g.trim())),
    sourceTags: tags,
    badges: quality_badges(tracks, false),
    offline: held === 0 || count === 0 ? "none" : held < count ? "partial" : "full",
    factsLine: [year != null ? String(year) : null, `${count} ${count === 1 ? "track" : "tracks"}`, length]
      .filter(Boolean)
      .join(" · "),
  };
}
