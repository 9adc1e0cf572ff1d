// A generated library for the benchmarks: repeatable, with the spread of a
// real collection (albums of about ten tracks, a few hundred genres' worth of
// tags, some accents, ratings, plays and stamps).
import type { Track } from "../src/library/types";

const WORDS = ["night", "blue", "song", "love", "river", "Ámbar", "city", "dream", "fire", "light", "moon", "heart",
  "Café", "run", "gold", "rain", "storm", "echo", "north", "glass"];
const GENRES = ["Jazz", "Trip-Hop", "Rock", "Pop", "Soul; Funk", "Drum & Bass", "Folk", "House", "Metal", "Ambient",
  "Hip-Hop", "R&B", "Classical", "Latin", "Indie Pop", "Techno"];

export function generated_library(size: number): Track[] {
  let seed = 42;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];
  const tracks: Track[] = [];
  for (let i = 0; i < size; i++) {
    const album = Math.floor(i / 10);
    const artist = `${WORDS[album % WORDS.length]} ${album % 997}`;
    const played = random() < 0.6;
    tracks.push({
      id: String(i),
      path: `/music/${artist}/Album ${album}/${String(i % 10).padStart(2, "0")}.flac`,
      relative_path: `${artist}/Album ${album}/${String(i % 10).padStart(2, "0")}.flac`,
      title: `${pick(WORDS)} ${pick(WORDS)} ${i}`,
      artist,
      album: `Album ${album}`,
      album_artist: artist,
      duration_seconds: 120 + Math.floor(random() * 300),
      format: random() < 0.7 ? "FLAC" : "MP3",
      sample_rate: random() < 0.8 ? 44100 : 96000,
      bit_depth: 16,
      disc_number: 1,
      track_number: (i % 10) + 1,
      bpm: random() < 0.9 ? 60 + Math.floor(random() * 120) : null,
      bpm_overridden: false,
      genre: GENRES[album % GENRES.length],
      primary_genre: null,
      source_tags: album % 7 === 0 ? ["vinyl-rip"] : [],
      is_vinyl_rip: album % 7 === 0,
      year: 1960 + (album % 60),
      added_at: `2024-${String(1 + (i % 12)).padStart(2, "0")}-${String(1 + (i % 28)).padStart(2, "0")} 10:${String(i % 60).padStart(2, "0")}:00`,
      play_count: played ? 1 + Math.floor(random() * 40) : 0,
      last_played_at: played ? `2026-0${1 + (i % 5)}-${String(1 + (i % 28)).padStart(2, "0")}T08:00:00Z` : null,
      is_favorite: random() < 0.05,
      rating: random() < 0.3 ? 1 + Math.floor(random() * 5) : null,
    });
  }
  return tracks;
}
