// The audit runs over the whole library on every new payload.
//   npx vitest bench --run src/library/bpmAudit.bench.ts
import { bench, describe } from "vitest";
import { audit_track_bpms } from "./bpmAudit";
import type { Track } from "./types";

const GENRES = ["Techno", "Jazz", "Indie Rock", "Ambient", "Hip Hop", null];

function library(size: number): Track[] {
  return Array.from({ length: size }, (_, i) => ({
    id: String(i),
    path: `/music/${i % 997}/${i}.flac`,
    title: `Track ${i}`,
    artist: `Artist ${i % 1500}`,
    album: `Album ${Math.floor(i / 11)}`,
    genre: GENRES[i % GENRES.length],
    bpm: i % 17 === 0 ? null : 60 + ((i * 37) % 150),
  }));
}

for (const size of [10_000, 100_000]) {
  const tracks = library(size);
  describe(`${size} tracks`, () => {
    bench("audit_track_bpms", () => {
      audit_track_bpms(tracks);
    }, { iterations: 5, warmupIterations: 1 });
  });
}
