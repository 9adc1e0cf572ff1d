// Seasonal tracks: Christmas music from 15 November to 6 January, Halloween
// music in October, everything else always.
import { run_steps, STEP, type Steps } from "./steps";
import { split_genres, track_genre_text } from "./text";
import type { Track } from "./types";

export type Season = "christmas" | "halloween";

const CHRISTMAS_GENRES = ["christmas", "holiday", "xmas"];
const CHRISTMAS_WORDS = [
  "christmas", "xmas", "yuletide", "mistletoe", "santa", "jingle bell", "silent night", "winter wonderland",
  "rudolph", "deck the hall", "joy to the world", "little drummer", "away in a manger",
];
const CHRISTMAS_ALBUM_WORDS = [...CHRISTMAS_WORDS, "holiday", "noel"];
const HALLOWEEN_WORDS = ["halloween", "trick or treat", "monster mash"];
const HALLOWEEN_ALBUM_WORDS = [...HALLOWEEN_WORDS, "spooky"];

function fold(text: string | null | undefined): string {
  const value = text ?? "";
  // Plain ASCII has nothing to decompose.
  if (/^[^\u0080-\uffff]*$/.test(value)) return value.toLowerCase();
  return value.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
}

const containsAny = (text: string, words: readonly string[]) => words.some((w) => text.includes(w));

export function season_of_track(
  track: Track,
  genreKeys?: (text: string | null) => string[],
  foldAlbum: (text: string | null | undefined) => string = fold,
): Season | null {
  const title = fold(track.title);
  const album = foldAlbum(track.album);
  const text = track_genre_text(track);
  const genres = genreKeys ? genreKeys(text) : split_genres(text).map((g) => g.key);
  if (
    genres.some((g) => CHRISTMAS_GENRES.includes(g)) ||
    containsAny(title, CHRISTMAS_WORDS) ||
    containsAny(album, CHRISTMAS_ALBUM_WORDS)
  ) {
    return "christmas";
  }
  if (genres.includes("halloween") || containsAny(title, HALLOWEEN_WORDS) || containsAny(album, HALLOWEEN_ALBUM_WORDS)) {
    return "halloween";
  }
  return null;
}

// Month and day come from the local date.
export function is_season_open(season: Season | null, date: Date): boolean {
  const month = date.getMonth() + 1;
  const day = date.getDate();
  if (season === "christmas") return month === 12 || (month === 11 && day >= 15) || (month === 1 && day <= 6);
  if (season === "halloween") return month === 10;
  return true;
}

export function is_in_season(track: Track, date: Date): boolean {
  return is_season_open(season_of_track(track), date);
}

export function seasonal_tracks(tracks: readonly Track[], date: Date): Track[] {
  return run_steps(seasonal_steps(tracks, date));
}

export function* seasonal_steps(tracks: readonly Track[], date: Date): Steps<Track[]> {
  // Genre texts repeat across a library: split each one once.
  const keys = new Map<string, string[]>();
  const genreKeys = (text: string | null) => {
    let list = keys.get(text ?? "");
    if (!list) {
      list = split_genres(text).map((g) => g.key);
      keys.set(text ?? "", list);
    }
    return list;
  };
  // So do album names, a dozen tracks each.
  const albums = new Map<string, string>();
  const foldAlbum = (text: string | null | undefined) => {
    let folded = albums.get(text ?? "");
    if (folded === undefined) {
      folded = fold(text);
      albums.set(text ?? "", folded);
    }
    return folded;
  };
  const kept: Track[] = [];
  for (let i = 0; i < tracks.length; i++) {
    const track = tracks[i];
    let season = seasons.get(track);
    if (season === undefined) {
      season = season_of_track(track, genreKeys, foldAlbum);
      seasons.set(track, season);
    }
    if (is_season_open(season, date)) kept.push(track);
    if (i % STEP === STEP - 1) yield;
  }
  return kept;
}

// A track object's season never changes: payloads keep the objects of tracks an edit did not touch.
const seasons = new WeakMap<Track, Season | null>();
