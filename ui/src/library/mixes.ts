// Genre families and the smart mixes, computed from the library alone and
// never stored; a mix is found again by its id.
import { mix_accent, DOT } from "./format";
import { seasonal_steps } from "./seasons";
import { first_sorted_steps } from "./sorts";
import { run_steps, sorted_steps, STEP, type Steps } from "./steps";
import { compare_locale, compare_locale_keyed, genre_label, loose_key, parse_stamp, split_genres, track_genre_text } from "./text";
import type { Track } from "./types";
import { vibe_for_bpm, type VibeKey } from "./vibes";

export type FamilyKey =
  | "ambient_chill"
  | "acoustic_folk"
  | "soul_rnb"
  | "jazz_blues"
  | "indie_alt"
  | "pop_mainstream"
  | "dance_electronic"
  | "house_disco"
  | "hip_hop_rap"
  | "rock_classic"
  | "rock_hard"
  | "metal_punk"
  | "latin_global"
  | "orchestral_cinematic";

// Table order is the order in which a track's families are collected.
export const GENRE_FAMILIES: readonly { key: FamilyKey; hints: readonly string[] }[] = [
  { key: "ambient_chill", hints: ["ambient", "downtempo", "chill", "chillout", "lounge", "new age", "trip hop", "trip-hop", "lo-fi", "lofi", "chillwave"] },
  { key: "acoustic_folk", hints: ["folk", "acoustic", "americana", "singer songwriter", "singer-songwriter", "alt country", "alt-country", "country folk", "contemporary folk", "country"] },
  { key: "soul_rnb", hints: ["soul", "neo soul", "neo-soul", "r&b", "quiet storm", "contemporary r&b", "funk"] },
  { key: "jazz_blues", hints: ["jazz", "blues", "bossa", "bossa nova", "vocal jazz", "smooth jazz", "bebop"] },
  { key: "indie_alt", hints: ["indie", "alternative", "dream pop", "shoegaze", "art pop", "bedroom pop", "indie pop", "indietronica"] },
  { key: "pop_mainstream", hints: ["pop", "electropop", "synthpop", "synth pop", "teen pop", "adult contemporary", "dance pop", "dance-pop"] },
  { key: "dance_electronic", hints: ["electronic", "edm", "techno", "electro", "trance", "drum and bass", "dubstep", "synthwave"] },
  { key: "house_disco", hints: ["house", "deep house", "disco", "nu disco", "funky house"] },
  { key: "hip_hop_rap", hints: ["hip hop", "hip-hop", "rap", "trap", "grime"] },
  { key: "rock_classic", hints: ["rock", "classic rock", "soft rock", "heartland rock", "yacht rock", "pop rock"] },
  { key: "rock_hard", hints: ["hard rock", "grunge", "garage rock", "arena rock"] },
  { key: "metal_punk", hints: ["metal", "punk", "hardcore", "industrial metal", "screamo"] },
  { key: "latin_global", hints: ["latin", "reggaeton", "brazilian", "afrobeats", "world", "salsa", "bachata", "cumbia"] },
  { key: "orchestral_cinematic", hints: ["soundtrack", "score", "orchestral", "cinematic", "classical", "classical crossover"] },
];

function families_of_text(text: string | null): FamilyKey[] {
  const found: FamilyKey[] = [];
  for (const { key } of split_genres(text)) {
    for (const family of GENRE_FAMILIES) {
      if (found.includes(family.key)) continue;
      if (family.hints.some((hint) => hint === key || key.includes(hint) || hint.includes(key))) found.push(family.key);
    }
  }
  return found;
}

export function genre_families_of(track: Track): FamilyKey[] {
  return families_of_text(track_genre_text(track));
}

export type ProfileKey = "wind_down" | "cruise_and_groove" | "lift_and_energy" | "get_on_your_feet";

export interface VibeProfile {
  preferredVibes: readonly VibeKey[];
  supportingVibes: readonly VibeKey[];
  strongBoostFamilies: readonly FamilyKey[];
  softBoostFamilies: readonly FamilyKey[];
  softPenaltyFamilies: readonly FamilyKey[];
  hardVetoFamilies: readonly FamilyKey[];
  minimumGenreWeight: number | null;
}

export const VIBE_PROFILES: Record<ProfileKey, VibeProfile> = {
  wind_down: {
    preferredVibes: ["slowdown"],
    supportingVibes: [],
    strongBoostFamilies: ["ambient_chill", "acoustic_folk", "soul_rnb", "jazz_blues"],
    softBoostFamilies: ["indie_alt", "pop_mainstream"],
    softPenaltyFamilies: ["dance_electronic", "hip_hop_rap", "rock_hard", "orchestral_cinematic"],
    hardVetoFamilies: ["metal_punk"],
    minimumGenreWeight: 2,
  },
  cruise_and_groove: {
    preferredVibes: ["cruise", "groove"],
    supportingVibes: ["slowdown"],
    strongBoostFamilies: ["soul_rnb", "jazz_blues", "house_disco", "ambient_chill"],
    softBoostFamilies: ["indie_alt", "pop_mainstream", "latin_global", "dance_electronic"],
    softPenaltyFamilies: ["metal_punk", "rock_hard", "orchestral_cinematic"],
    hardVetoFamilies: [],
    minimumGenreWeight: null,
  },
  lift_and_energy: {
    preferredVibes: ["lift", "energy"],
    supportingVibes: ["groove"],
    strongBoostFamilies: ["pop_mainstream", "indie_alt", "dance_electronic", "house_disco"],
    softBoostFamilies: ["rock_classic", "latin_global", "soul_rnb"],
    softPenaltyFamilies: ["ambient_chill", "jazz_blues", "orchestral_cinematic"],
    hardVetoFamilies: [],
    minimumGenreWeight: null,
  },
  get_on_your_feet: {
    preferredVibes: ["energy", "chaos"],
    supportingVibes: ["lift"],
    strongBoostFamilies: ["dance_electronic", "house_disco", "pop_mainstream", "latin_global", "hip_hop_rap"],
    softBoostFamilies: ["rock_classic", "indie_alt", "soul_rnb"],
    softPenaltyFamilies: ["ambient_chill", "acoustic_folk", "jazz_blues", "orchestral_cinematic"],
    hardVetoFamilies: [],
    minimumGenreWeight: null,
  },
};

export interface VibeScore {
  eligible: boolean;
  score: number;
  vibe: VibeKey | null;
  families: FamilyKey[];
}

export function score_vibe_mix(track: Track, profileKey: ProfileKey, families?: FamilyKey[]): VibeScore {
  const profile = VIBE_PROFILES[profileKey];
  const vibe = vibe_for_bpm(track.bpm)?.key ?? null;
  const own = families ?? genre_families_of(track);
  const out = (): VibeScore => ({ eligible: false, score: -Infinity, vibe, families: own });
  if (vibe === null) return out();
  const preferred = profile.preferredVibes.includes(vibe);
  if (!preferred && !profile.supportingVibes.includes(vibe)) return out();
  if (own.some((f) => profile.hardVetoFamilies.includes(f))) return out();
  let weight = 0;
  for (const f of own) {
    if (profile.strongBoostFamilies.includes(f)) weight += 4;
    else if (profile.softBoostFamilies.includes(f)) weight += 2;
    else if (profile.softPenaltyFamilies.includes(f)) weight -= 3;
  }
  if (profile.minimumGenreWeight !== null && weight < profile.minimumGenreWeight) return out();
  const score =
    (preferred ? 6 : 3) +
    weight +
    ((track.rating ?? 0) >= 4 ? 1 : 0) +
    ((track.play_count ?? 0) >= 5 ? 1 : 0) +
    (track.is_favorite ? 1 : 0);
  return { eligible: true, score, vibe, families: own };
}

export interface SmartMix {
  id: string;
  name: string;
  description: string;
  accent: string;
  tracks: Track[];
}

export interface SignatureMix extends SmartMix {
  genreKey: string;
  decade: number;
  label: string;
  score: number;
}

// Sorts read each track's numbers and stamps many times: they are taken once.
interface Entry {
  t: Track;
  rating: number;
  plays: number;
  fav: number;
  last: number | null;
  added: number | null;
  title: string | null;
}
// A payload keeps the objects of the tracks an edit did not touch, so their
// entries carry over from the last build.
const entries = new WeakMap<Track, Entry>();
const entry = (t: Track): Entry => {
  let e = entries.get(t);
  if (!e) {
    e = {
      title: loose_key(t.title),
      t,
      rating: t.rating ?? 0,
      plays: t.play_count ?? 0,
      fav: t.is_favorite ? 1 : 0,
      last: parse_stamp(t.last_played_at),
      added: parse_stamp(t.added_at),
    };
    entries.set(t, e);
  }
  return e;
};
type Cmp = (a: Entry, b: Entry) => number;
// Missing dates last in either direction.
const dateOrder = (x: number | null, y: number | null, dir: "asc" | "desc") =>
  x === null || y === null ? (x === y ? 0 : x === null ? 1 : -1) : dir === "asc" ? x - y : y - x;
const byTitle: Cmp = (a, b) => compare_locale_keyed(a.t.title, a.title, b.t.title, b.title);
const byLastPlayed = (dir: "asc" | "desc"): Cmp => (a, b) => dateOrder(a.last, b.last, dir);
const chain =
  (...cmps: Cmp[]): Cmp =>
  (a, b) => {
    for (let i = 0; i < cmps.length; i++) {
      const r = cmps[i](a, b);
      if (r !== 0) return r;
    }
    return 0;
  };
const byRating: Cmp = (a, b) => b.rating - a.rating;
const byPlays: Cmp = (a, b) => b.plays - a.plays;
const ratingOrder = chain(byRating, byPlays, byLastPlayed("desc"), byTitle);
const tracksOf = (list: readonly Entry[]) => list.map((e) => e.t);

const rating = (t: Track) => t.rating ?? 0;

const MAX_MIX = 50;
const DAY = 86_400_000;

const trimmed = (s: string | null | undefined) => (s ?? "").trim();

export function build_library_signatures(
  tracks: readonly Track[],
  firstAccent: number,
): { mixes: SignatureMix[]; nextAccent: number } {
  return run_steps(signatures_of(tracks.map(entry), firstAccent));
}

// The tracks of `list` that `keep`, yielding as it goes.
function* kept_steps<T>(list: readonly T[], keep: (item: T) => boolean): Steps<T[]> {
  const kept: T[] = [];
  for (let i = 0; i < list.length; i++) {
    if (keep(list[i])) kept.push(list[i]);
    if (i % STEP === STEP - 1) yield;
  }
  return kept;
}

function* signatures_of(pool: readonly Entry[], firstAccent: number): Steps<{ mixes: SignatureMix[]; nextAccent: number }> {
  const groups = new Map<string, { decade: number; genreKey: string; tracks: Entry[] }>();
  const keysByText = new Map<string, string[]>();
  let work = 0;
  for (const e of pool) {
    if (++work % STEP === 0) yield;
    const track = e.t;
    const year = track.year;
    if (typeof year !== "number" || !Number.isInteger(year) || year < 1000 || year > 2999) continue;
    const decade = Math.floor(year / 10) * 10;
    const text = track_genre_text(track) ?? "";
    let keys = keysByText.get(text);
    if (!keys) {
      keys = split_genres(text).map((g) => g.key);
      keysByText.set(text, keys);
    }
    for (const key of keys) {
      const id = `${decade}:${key}`;
      let group = groups.get(id);
      if (!group) {
        group = { decade, genreKey: key, tracks: [] };
        groups.set(id, group);
      }
      group.tracks.push(e);
    }
  }

  // A candidate's score and size do not depend on its order: only the chosen
  // few are ranked.
  type Candidate = { group: { decade: number; genreKey: string; tracks: Entry[] }; label: string; description: string; score: number; listLength: number };
  const candidates: Candidate[] = [];
  for (const group of groups.values()) {
    if (group.tracks.length < 12) continue;
    const artists = new Set<string>();
    const albums = new Set<string>();
    for (const { t } of group.tracks) {
      if (++work % STEP === 0) yield;
      const artist = trimmed(t.artist);
      if (artist) artists.add(artist);
      const title = trimmed(t.album);
      const albumArtist = trimmed(t.album_artist || t.artist);
      if (title || albumArtist) albums.add(`${title}\u0000${albumArtist}`);
    }
    if (artists.size < 4 || albums.size < 3) continue;

    const seen = new Set<string>();
    let favourites = 0;
    let highlyRated = 0;
    for (const { t } of group.tracks) {
      if (++work % STEP === 0) yield;
      if (seen.has(t.path)) continue;
      seen.add(t.path);
      if (t.is_favorite) favourites += 1;
      if (rating(t) >= 4) highlyRated += 1;
    }
    const label = `${group.decade}s ${genre_label(group.genreKey)}`;
    candidates.push({
      group,
      label,
      description: `${seen.size} matching tracks${DOT}${artists.size} artists${DOT}${albums.size} albums`,
      score: seen.size + 2.4 * artists.size + 1.4 * albums.size + 0.8 * favourites + 0.6 * highlyRated,
      listLength: Math.min(MAX_MIX, seen.size),
    });
  }
  candidates.sort((a, b) => b.score - a.score || b.listLength - a.listLength || compare_locale(a.label, b.label));

  // Spread the choice over genres first, then decades.
  const chosen: Candidate[] = [];
  const genres = new Set<string>();
  const decades = new Set<number>();
  const passes = [
    (c: Candidate) => !genres.has(c.group.genreKey) && !decades.has(c.group.decade),
    (c: Candidate) => !genres.has(c.group.genreKey),
    () => true,
  ];
  for (const allowed of passes) {
    for (const c of candidates) {
      if (chosen.length >= 4) break;
      if (chosen.includes(c) || !allowed(c)) continue;
      chosen.push(c);
      genres.add(c.group.genreKey);
      decades.add(c.group.decade);
    }
    if (chosen.length >= 4) break;
  }
  const mixes: SignatureMix[] = [];
  for (const [i, c] of chosen.entries()) {
    mixes.push({
      id: `signature:${c.group.decade}:${c.group.genreKey}`,
      name: c.label,
      label: c.label,
      description: c.description,
      accent: mix_accent(firstAccent + i),
      tracks: yield* signature_list(c.group.tracks),
      genreKey: c.group.genreKey,
      decade: c.group.decade,
      score: c.score,
    });
  }
  return { mixes, nextAccent: firstAccent + mixes.length };
}

// A group's tracks best first, taken round-robin by album so that one album
// cannot fill the mix.
function* signature_list(group: readonly Entry[]): Steps<Track[]> {
  const seen = new Set<string>();
  const ranked = tracksOf(
    yield* sorted_steps(group, chain(byRating, (a, b) => b.fav - a.fav, byPlays, byLastPlayed("desc"), byTitle)),
  ).filter((t) => (seen.has(t.path) ? false : (seen.add(t.path), true)));
  yield;
  const byAlbum = new Map<string, Track[]>();
  for (const [i, t] of ranked.entries()) {
    if (i % STEP === STEP - 1) yield;
    const title = trimmed(t.album);
    const id = title ? `${title}\u0000${trimmed(t.album_artist) || trimmed(t.artist)}` : `\u0001${i}`;
    const list = byAlbum.get(id) ?? [];
    list.push(t);
    byAlbum.set(id, list);
  }
  const list: Track[] = [];
  for (let round = 0; list.length < MAX_MIX; round++) {
    let took = false;
    for (const albumTracks of byAlbum.values()) {
      if (list.length >= MAX_MIX) break;
      if (round < albumTracks.length) {
        list.push(albumTracks[round]);
        took = true;
      }
    }
    if (!took) break;
  }
  return list;
}

const VIBE_MIXES: { id: string; name: string; profile: ProfileKey; description: string; order: Cmp }[] = [
  { id: "vibes:wind-down", name: "Wind down", profile: "wind_down", description: "Slower songs to help the room exhale", order: chain(byRating, byLastPlayed("asc"), byTitle) },
  { id: "vibes:cruise-and-groove", name: "Cruise & groove", profile: "cruise_and_groove", description: "Easy motion, warm rhythm, no rush", order: chain(byRating, byLastPlayed("asc"), byTitle) },
  { id: "vibes:lift-and-energy", name: "Lift & energy", profile: "lift_and_energy", description: "Bright momentum when you want to feel lighter", order: chain(byRating, byPlays, byTitle) },
  { id: "vibes:get-on-your-feet", name: "Get on your feet", profile: "get_on_your_feet", description: "The ones that make standing still unlikely", order: chain(byRating, byPlays, byTitle) },
];

export function build_smart_mixes(tracks: readonly Track[], date: Date): SmartMix[] {
  return run_steps(smart_mix_steps(tracks, date));
}

// build_smart_mixes in steps: at 100,000 tracks it takes seconds.
export function* smart_mix_steps(tracks: readonly Track[], date: Date): Steps<SmartMix[]> {
  const seasonal = yield* seasonal_steps(tracks, date);
  const pool = new Array<Entry>(seasonal.length);
  for (let i = 0; i < seasonal.length; i++) {
    pool[i] = entry(seasonal[i]);
    if (i % STEP === STEP - 1) yield;
  }
  if (pool.length === 0) return [];
  const now = date.getTime();
  const mixes: SmartMix[] = [];
  let accent = 0;
  const add = (id: string, name: string, description: string, list: Track[]) => {
    mixes.push({ id, name, description, accent: mix_accent(accent++), tracks: list });
  };

  const rated = yield* kept_steps(pool, (e) => e.rating > 0);
  if (rated.length >= 3) {
    const top = tracksOf(yield* first_sorted_steps(rated, MAX_MIX, ratingOrder));
    const high = top.filter((t) => rating(t) >= 4);
    if (high.length >= 3) add("ratings:top-rated", "Top rated", "Tracks you marked 4 or 5 stars", high);
    else add("ratings:top-rated", "Top rated", "Tracks ordered by the stars you gave them", top);
  }

  const favourites = yield* kept_steps(pool, (e) => e.fav === 1);
  if (favourites.length >= 1) {
    add("library:favorites", "Favourites", "Tracks you marked with a heart", tracksOf(yield* sorted_steps(favourites, ratingOrder)));
  }

  const played = yield* kept_steps(pool, (e) => e.plays > 0);
  if (played.length >= 5) {
    const most = tracksOf(yield* first_sorted_steps(played, MAX_MIX, chain(byPlays, byLastPlayed("desc"), byTitle)));
    add("history:most-played", "Most played", `Top ${most.length} tracks you keep coming back to`, most);
  }

  const recent = yield* kept_steps(pool, (e) => e.last !== null);
  if (recent.length >= 3) {
    add("history:recent", "Recently played", "Your last few sessions", tracksOf(yield* first_sorted_steps(recent, MAX_MIX, chain(byLastPlayed("desc"), byTitle))));
  }

  const signatures = yield* signatures_of(pool, accent);
  mixes.push(...signatures.mixes);
  accent = signatures.nextAccent;

  // Families once per genre text, shared by the four vibe mixes.
  const familiesByText = new Map<string, FamilyKey[]>();
  const familiesOf = (t: Track) => {
    const text = track_genre_text(t) ?? "";
    let families = familiesByText.get(text);
    if (!families) {
      families = families_of_text(text);
      familiesByText.set(text, families);
    }
    return families;
  };
  for (const mix of VIBE_MIXES) {
    const scored: { e: Entry; score: number }[] = [];
    for (let i = 0; i < pool.length; i++) {
      const e = pool[i];
      const result = score_vibe_mix(e.t, mix.profile, familiesOf(e.t));
      if (result.eligible) scored.push({ e, score: result.score });
      if (i % STEP === STEP - 1) yield;
    }
    if (scored.length < 8) continue;
    const ranked = yield* sorted_steps(scored, (a, b) => b.score - a.score || mix.order(a.e, b.e));
    add(mix.id, mix.name, mix.description, ranked.map((s) => s.e.t));
  }

  const unplayed = yield* kept_steps(pool, (e) => e.plays === 0);
  if (unplayed.length >= 5) {
    const order = chain((a, b) => dateOrder(a.added, b.added, "asc"), (a, b) => compare_locale(a.t.album, b.t.album), byTitle);
    add("library:first-spin", "Needs a first spin", "Unplayed tracks still waiting in your library", tracksOf(yield* sorted_steps(unplayed, order)));
  }

  const stale = yield* kept_steps(pool, (e) => e.plays > 0 && e.last !== null && now - e.last >= 30 * DAY);
  if (stale.length >= 5) {
    const order = chain(byLastPlayed("asc"), byPlays, byTitle);
    add("library:rediscover", "Rediscover", "Played before, not recently", tracksOf(yield* first_sorted_steps(stale, MAX_MIX, order)));
  }
  return mixes;
}
