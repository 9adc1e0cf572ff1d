// @vitest-environment node
// The start-up groupings and the seasonal list remember what they worked out
// (album keys by their parts, the last folder, texts, the last list's seasons
// by position). Here they are checked against plain per-track versions of the
// same rules, over a library of awkward tracks and over the sequences of
// lists a window goes through: the same list again, an edit, a reordering.
import { album_discriminator, album_key, index_library, type AlbumSummary, type ArtistGroupings } from "./albums";
import { quality_badges } from "./format";
import { is_season_open, season_of_track, seasonal_tracks } from "./seasons";
import { track } from "./testing";
import { split_genres, split_source_tags, track_genre_text } from "./text";
import type { Track } from "./types";

// --- the rules, one track at a time ------------------------------------------

const DISC = /^(?:(?:cd|disc|disk|lp) *[-_. ]? *[0-9]+|side *[-_. ]? *[a-z])$/i;

function plain_album_key(t: Track): string | null {
  if (!t.album) return null;
  let discriminator = "";
  const pieces = (t.relative_path || t.path || "").split(/[/\\]+/).filter((p) => p !== "");
  const folder = pieces.slice(0, -1);
  if (folder.length > 1 && DISC.test(folder[folder.length - 1])) folder.pop();
  const tags = split_source_tags(t.source_tags);
  if (t.album_id) discriminator = `backend:${t.album_id}`;
  else if (pieces.length >= 2) discriminator = `folder:${folder.join("/").toLocaleLowerCase()}`;
  else if (tags.length > 0) discriminator = `source:${tags.join("+")}`;
  else if (t.is_vinyl_rip) discriminator = "source:vinyl-rip";
  return [t.album, t.album_artist || t.artist || "", discriminator].join("\u0000");
}

const later = (a: string | null, b: string | null | undefined) => (b != null && (a === null || b > a) ? b : a);

function plain_albums(tracks: readonly Track[], offline: ReadonlySet<string>): AlbumSummary[] {
  const albums = new Map<string, { summary: AlbumSummary; own: Track[]; offline: number }>();
  for (const t of tracks) {
    const key = plain_album_key(t);
    if (key === null) continue;
    if (!albums.has(key)) {
      const summary: AlbumSummary = {
        key, album: t.album!, artist: t.album_artist || t.artist || null, year: t.year ?? null, count: 0,
        samplePath: t.path, badges: [], is_vinyl_rip: false, addedAt: null, offlineAvailability: "none",
      };
      albums.set(key, { summary, own: [], offline: 0 });
    }
    const entry = albums.get(key)!;
    const s = entry.summary;
    s.count += 1;
    s.addedAt = later(s.addedAt, t.added_at);
    if (s.year === null && t.year != null) s.year = t.year;
    if (t.is_vinyl_rip) s.is_vinyl_rip = true;
    if (offline.has(t.path)) entry.offline += 1;
    entry.own.push(t);
  }
  return [...albums.values()].map(({ summary, own, offline: n }) => ({
    ...summary,
    badges: plain_badges(own),
    offlineAvailability: n === 0 ? "none" : n < summary.count ? "partial" : "full",
  }));
}

function plain_artists(tracks: readonly Track[]): ArtistGroupings {
  const group = (name_of: (t: Track) => string | null) => {
    const table = new Map<string, { artist: string; count: number; albums: Set<string>; samplePath: string; addedAt: string | null }>();
    for (const t of tracks) {
      const name = name_of(t);
      if (!name) continue;
      const entry = table.get(name) ?? { artist: name, count: 0, albums: new Set(), samplePath: t.path, addedAt: null };
      table.set(name, entry);
      entry.count += 1;
      entry.addedAt = later(entry.addedAt, t.added_at);
      const key = plain_album_key(t);
      if (key !== null) entry.albums.add(key);
    }
    return [...table.values()].map(({ albums, ...rest }) => ({ ...rest, albumCount: albums.size }));
  };
  return { all: group((t) => t.artist || null), album: group((t) => t.album_artist || t.artist || null) };
}

function plain_badges(tracks: readonly Track[], includeSourceTags = true): string[] {
  const badges: string[] = [];
  const add = (text: string) => {
    const clean = text.trim().replace(/\s+/g, " ");
    if (clean && !badges.some((b) => b.toLowerCase() === clean.toLowerCase())) badges.push(clean);
  };
  const formats = new Map<string, number>();
  let rate = 0;
  let depth = 0;
  for (const t of tracks) {
    if (includeSourceTags) {
      for (const key of split_source_tags(t.source_tags)) add({ "vinyl-rip": "vinyl", "cd-rip": "cd", "digital-purchase": "digital" }[key] ?? key);
      if (t.is_vinyl_rip) add("vinyl");
    }
    const format = (t.format ?? "").trim().toUpperCase();
    if (format) formats.set(format, (formats.get(format) ?? 0) + 1);
    if (typeof t.sample_rate === "number" && t.sample_rate > rate) rate = t.sample_rate;
    if (typeof t.bit_depth === "number" && t.bit_depth > depth) depth = t.bit_depth;
  }
  const collator = new Intl.Collator(undefined, { sensitivity: "base" });
  const best = [...formats].sort((a, b) => b[1] - a[1] || collator.compare(a[0], b[0]))[0]?.[0];
  if (best) add(best);
  const khz = `${Number.isInteger(rate / 1000) ? rate / 1000 : (rate / 1000).toFixed(1)} kHz`;
  if (rate && depth) add(`${khz} / ${depth}-bit`);
  else if (rate) add(khz);
  else if (depth) add(`${depth}-bit`);
  return badges;
}

const CHRISTMAS = ["christmas", "xmas", "yuletide", "mistletoe", "santa", "jingle bell", "silent night", "winter wonderland",
  "rudolph", "deck the hall", "joy to the world", "little drummer", "away in a manger"];
const HALLOWEEN = ["halloween", "trick or treat", "monster mash"];
const fold = (text: string | null | undefined) => (text ?? "").normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();

function plain_season(t: Track): "christmas" | "halloween" | null {
  const title = fold(t.title);
  const album = fold(t.album);
  const genres = split_genres(track_genre_text(t)).map((g) => g.key);
  const has = (text: string, words: string[]) => words.some((w) => text.includes(w));
  if (genres.some((g) => ["christmas", "holiday", "xmas"].includes(g)) || has(title, CHRISTMAS) || has(album, [...CHRISTMAS, "holiday", "noel"])) {
    return "christmas";
  }
  if (genres.includes("halloween") || has(title, HALLOWEEN) || has(album, [...HALLOWEEN, "spooky"])) return "halloween";
  return null;
}

// --- an awkward library --------------------------------------------------------

const TITLES = [
  "", null, "Silent Night", "SİLENT NİGHT", "Sílent Níght", "Si\u0301lent Night", "Jingle Bells", "JINGLE BELL ROCK",
  "sa\u0301nta baby", "Santana jam", "Sänta", "Xmás", "X\u0300mas", "Halloween", "Monster Mash", "trick or treat",
  "Tríck ör Tréat", "Ночь перед Рождеством", "ΟΔΟΣ ΣΑΝΤΑ", "Christmaz", "Mistle toe", "chrïstmäs", "Ünïcödé",
  "winter\u00a0wonderland", "Winter Wonderland", "away in a manger", "Rudolph", "Deck the Halls", "日本語のクリスマス",
  "\u212Amas", "ﬁnal", "little drummer boy", "Yuletide", "spooky", "holiday",
];
const ALBUMS = ["", null, "Holiday Hits", "Noël", "Spooky Tunes", "Plain", "Plain", "Ünïcödé Album", "A\u0000B", "A"];
const ARTISTS = ["", null, "Ann", "Bo", "Ann\u0000Bo"];
const GENRES = [null, "", "Christmas", "Rock; Holiday", "Halloween/Metal", "Jazz", "xmas", "R&B"];
const PATHS = [
  "/Music/Artist/Album/CD1/01.flac", "/Music/Artist/Album/CD2/02.flac", "/Music/Artist/Album/Disc-1/03.flac",
  "/Music/Artist/Album/Side B/04.flac", "Disc 1/05.flac", "Album/CD 2 bonus/06.flac", "C:\\Music\\Album\\CD 1\\07.flac",
  "/Music//Album//08.flac", "/Music/Album/", "09.flac", "/Music/ALBUM/10.flac", "/Music/album/11.flac", "/Music/Albu/12.flac",
  "/Music/Album/CD1/13.flac",
];

function library(size: number): Track[] {
  const pick = <T,>(list: readonly T[], i: number, step: number) => list[(i * step + (i >> 3)) % list.length];
  return Array.from({ length: size }, (_, i) =>
    track({
      path: `${pick(PATHS, i, 5).replace(/\d+\.flac$/, "")}${i}.flac`,
      relative_path: i % 7 === 0 ? pick(PATHS, i, 3) : null,
      title: pick(TITLES, i, 1) as string,
      album: pick(ALBUMS, i, 3) as string,
      artist: pick(ARTISTS, i, 1) as string,
      album_artist: i % 4 === 0 ? (pick(ARTISTS, i, 3) as string) : null,
      album_id: i % 23 === 0 ? `al-${i % 3}` : null,
      genre: pick(GENRES, i, 1),
      primary_genre: i % 11 === 0 ? "Halloween" : null,
      source_tags: i % 9 === 0 ? ["Vinyl", "cd"] : i % 13 === 0 ? (["Web DL"] as string[]) : [],
      is_vinyl_rip: i % 17 === 0,
      format: [" flac ", "FLAC", "mp3", null, ""][i % 5],
      sample_rate: [44100, 96000, null, 48000][i % 4],
      bit_depth: [16, 24, null][i % 3],
      year: i % 5 === 0 ? null : 1990 + (i % 12),
      added_at: i % 6 === 0 ? null : `2024-0${1 + (i % 9)}-01 00:00:00`,
    }),
  );
}

function check(tracks: readonly Track[], offline: ReadonlySet<string> = new Set()) {
  for (const t of tracks) expect(album_key(t)).toBe(plain_album_key(t));
  const grouped = index_library(tracks, offline);
  expect(grouped.albums).toEqual(plain_albums(tracks, offline));
  expect(grouped.artists).toEqual(plain_artists(tracks));
  for (const album of grouped.albums) {
    expect(grouped.tracksByKey.get(album.key)).toEqual(tracks.filter((t) => plain_album_key(t) === album.key));
  }
  for (const date of [new Date(2025, 5, 1), new Date(2025, 9, 31), new Date(2025, 11, 24), new Date(2026, 0, 7)]) {
    expect(seasonal_tracks(tracks, date)).toEqual(tracks.filter((t) => is_season_open(plain_season(t), date)));
  }
}

describe("start-up groupings and the seasonal list", () => {
  it("give what the per-track rules give", () => {
    const tracks = library(600);
    for (const t of tracks) expect(season_of_track(t)).toBe(plain_season(t));
    check(tracks, new Set(tracks.filter((_, i) => i % 5 === 0).map((t) => t.path)));
  });

  it("stay right across the lists a window goes through", () => {
    const tracks = library(300);
    check(tracks);
    check(tracks);
    // An edit: a new object in one place, the others kept.
    const edited = tracks.slice();
    edited[40] = { ...tracks[40], title: "Silent Night", album: "Noël", relative_path: "Other/CD 2/x.flac" };
    check(edited);
    // The list in another order, a shorter one, and the first one again.
    check(edited.slice().reverse());
    check(edited.slice(100, 180));
    check(tracks);
  });

  it("keys each track by its own folder, next to folders of the same length or the same start", () => {
    const paths = ["/m/Album/1.flac", "/m/Albun/1.flac", "/m/Album 2/1.flac", "/m/Albu/1.flac", "/m/Album/2.flac", "m\\Album\\3.flac"];
    expect(paths.map((path) => album_discriminator(track({ album: "X", path })))).toEqual([
      "folder:m/album", "folder:m/albun", "folder:m/album 2", "folder:m/albu", "folder:m/album", "folder:m/album",
    ]);
  });

  it("give badges as the per-track rules do, with and without source tags", () => {
    const tracks = library(200);
    for (let from = 0; from < tracks.length; from += 9) {
      const some = tracks.slice(from, from + 9);
      expect(quality_badges(some)).toEqual(plain_badges(some));
      expect(quality_badges(some, false)).toEqual(plain_badges(some, false));
    }
  });
});
