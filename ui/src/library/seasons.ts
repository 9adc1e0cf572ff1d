// Seasonal tracks: Christmas music from 15 November to 6 January, Halloween
// music in October, everything else always.
import { run_steps, STEP, type Steps } from "./steps";
import { remembered, split_genres, track_genre_text } from "./text";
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

// Whether a text may hold one of `words` once folded, found without folding
// it. A folded letter is that letter in either case or comes from a single
// character beyond ASCII (é gives e; none gives two letters or a space), and
// only characters beyond ASCII fold to nothing (the combining marks), so a
// text in which this finds nothing holds none of the words once folded.
// Titles are all different, and folding each of 100,000 costs far more.
function loose_pattern(words: readonly string[]): RegExp {
  const letter = (c: string) => (c === " " ? " " : `[${c}${c.toUpperCase()}\\u0080-\\uffff]`);
  return new RegExp(words.map((w) => [...w].map(letter).join("[\\u0080-\\uffff]*")).join("|"));
}
const MAY_HOLD_TITLE_WORD = loose_pattern([...CHRISTMAS_WORDS, ...HALLOWEEN_WORDS]);

interface Marks {
  christmas: boolean;
  halloween: boolean;
}
const NO_MARKS: Marks = { christmas: false, halloween: false };

function title_marks(title: string | null | undefined): Marks {
  if (!MAY_HOLD_TITLE_WORD.test(title ?? "")) return NO_MARKS;
  const folded = fold(title);
  return { christmas: containsAny(folded, CHRISTMAS_WORDS), halloween: containsAny(folded, HALLOWEEN_WORDS) };
}

function album_marks(album: string | null | undefined): Marks {
  const folded = fold(album);
  return { christmas: containsAny(folded, CHRISTMAS_ALBUM_WORDS), halloween: containsAny(folded, HALLOWEEN_ALBUM_WORDS) };
}

function genre_marks(text: string | null): Marks {
  const keys = split_genres(text).map((g) => g.key);
  return { christmas: keys.some((g) => CHRISTMAS_GENRES.includes(g)), halloween: keys.includes("halloween") };
}

// Album names (a dozen tracks each) and genre texts repeat across a library:
// each is looked at once.
const albumMarks = new Map<string, Marks>();
const genreMarks = new Map<string, Marks>();
const MEMO_LIMIT = 100_000;

export function season_of_track(track: Track): Season | null {
  const genre = remembered(genreMarks, track_genre_text(track) ?? "", genre_marks, MEMO_LIMIT);
  const album = remembered(albumMarks, track.album ?? "", album_marks, MEMO_LIMIT);
  if (genre.christmas || album.christmas) return "christmas";
  const title = title_marks(track.title);
  if (title.christmas) return "christmas";
  if (genre.halloween || title.halloween || album.halloween) return "halloween";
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

const SEASON_CODES: readonly (Season | null)[] = [null, "christmas", "halloween"];
const season_code = (season: Season | null) => SEASON_CODES.indexOf(season);

// The seasons of the last list looked at, by position. A payload keeps the
// objects of the tracks an edit did not touch, and a track object's season
// never changes: after an edit only the tracks that changed are looked at.
let lastTracks: readonly Track[] = [];
let lastSeasons = new Uint8Array(0);

export function seasonal_tracks(tracks: readonly Track[], date: Date): Track[] {
  return run_steps(seasonal_steps(tracks, date));
}

export function* seasonal_steps(tracks: readonly Track[], date: Date): Steps<Track[]> {
  const seasons = new Uint8Array(tracks.length);
  for (let i = 0; i < tracks.length; i++) {
    const track = tracks[i];
    seasons[i] = track === lastTracks[i] ? lastSeasons[i] : season_code(season_of_track(track));
    if (i % STEP === STEP - 1) yield;
  }
  lastTracks = tracks;
  lastSeasons = seasons;
  const open = SEASON_CODES.map((season) => is_season_open(season, date));
  return tracks.filter((_, i) => open[seasons[i]]);
}
