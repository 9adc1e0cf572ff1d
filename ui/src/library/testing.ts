// A track record for tests: only the fields a case cares about need giving.
import type { Track } from "./types";

let next = 0;

export function track(fields: Partial<Track> = {}): Track {
  next += 1;
  return {
    id: String(next),
    path: fields.path ?? `/music/t${next}.flac`,
    title: `Track ${next}`,
    bpm_overridden: false,
    source_tags: [],
    is_vinyl_rip: false,
    play_count: 0,
    is_favorite: false,
    ...fields,
  };
}
