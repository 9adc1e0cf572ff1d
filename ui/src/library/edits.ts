// How an album edit looks before the command answers.
import { split_source_tags } from "./text";
import type { Track } from "./types";

export function project_genre_edit(tracks: readonly Track[], paths: readonly string[], genre: string | null): Track[] {
  const chosen = new Set(paths);
  const value = genre?.trim() || null;
  return tracks.map((t) => (chosen.has(t.path) ? { ...t, genre: value, primary_genre: null } : t));
}

export function project_source_tag_edit(tracks: readonly Track[], paths: readonly string[], tags: readonly string[]): Track[] {
  const chosen = new Set(paths);
  const keys = split_source_tags(tags);
  const vinyl = keys.includes("vinyl-rip");
  return tracks.map((t) =>
    chosen.has(t.path) ? { ...t, source_tags: keys, is_vinyl_rip: vinyl || t.is_vinyl_rip === true } : t,
  );
}
