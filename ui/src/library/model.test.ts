// @vitest-environment node
import {
  album_discs,
  album_folder,
  album_key,
  album_title_of_key,
  discriminator_of_key,
  group_albums,
  group_artists,
  rekey_album,
} from "./albums";
import { project_genre_edit, project_source_tag_edit } from "./edits";
import {
  counts_label,
  detail_line,
  format_added_ago,
  format_album_length,
  format_bytes,
  format_date_time,
  format_duration,
  greeting,
  mix_accent,
  play_line,
  quality_badges,
  rule_summary,
  year_range_label,
} from "./format";
import { sample, shuffle } from "./random";
import { is_in_season, season_of_track } from "./seasons";
import { sort_tracks } from "./sorts";
import { track } from "./testing";
import {
  compare_dates,
  compare_locale,
  compare_loose,
  distinct_tracks_by_path,
  genre_key,
  genre_label,
  source_tag_key,
  split_genres,
  split_source_tags,
} from "./text";
import type { Track } from "./types";
import { vibe_for_bpm } from "./vibes";

const NUL = "\u0000";

describe("album keys", () => {
  it.each<[string, Partial<Track>, string | null]>([
    ["Live with nothing else", { album: "Live", path: "x.flac" }, `Live${NUL}${NUL}`],
    ["no album", { album: "", artist: "A", path: "x.flac" }, null],
    ["artist when no album artist", { album: "B", artist: "Ann", path: "x.flac" }, `B${NUL}Ann${NUL}`],
    ["CD1 folder", { album: "B", album_artist: "Z", artist: "A", relative_path: "Music/Artist/Album/CD1/01.flac" }, `B${NUL}Z${NUL}folder:music/artist/album`],
    ["CD2 folder", { album: "B", album_artist: "Z", relative_path: "Music\\Artist\\Album\\CD2\\01.flac" }, `B${NUL}Z${NUL}folder:music/artist/album`],
    ["Disc-1 and doubled slashes", { album: "B", path: "/Music//Album/Disc-1/01.flac" }, `B${NUL}${NUL}folder:music/album`],
    ["disc . 3 and Side B", { album: "B", path: "Album/Side B/01.flac" }, `B${NUL}${NUL}folder:album`],
    ["a disc folder under the root stays", { album: "B", relative_path: "Disc 1/01.flac" }, `B${NUL}${NUL}folder:disc 1`],
    ["a folder that only looks like a disc", { album: "B", relative_path: "Album/CD 2 bonus/01.flac" }, `B${NUL}${NUL}folder:album/cd 2 bonus`],
    ["backend id wins", { album: "B", album_id: "al-9", relative_path: "A/B/01.flac" }, `B${NUL}${NUL}backend:al-9`],
    ["source tags without folder", { album: "B", path: "01.flac", source_tags: ["Vinyl", "cd"] }, `B${NUL}${NUL}source:vinyl-rip+cd-rip`],
    ["vinyl flag without tags", { album: "B", path: "01.flac", is_vinyl_rip: true }, `B${NUL}${NUL}source:vinyl-rip`],
  ])("%s", (_what, fields, key) => {
    expect(album_key(track(fields))).toBe(key);
  });

  it("reads title and discriminator back and keeps the discriminator on a rename", () => {
    const key = `Old${NUL}Who${NUL}folder:a/b`;
    expect(album_title_of_key(key)).toBe("Old");
    expect(discriminator_of_key(key)).toBe("folder:a/b");
    expect(discriminator_of_key("Old")).toBe("");
    expect(rekey_album(key, "New", "Them")).toBe(`New${NUL}Them${NUL}folder:a/b`);
  });
});

describe("genre and source-tag keys", () => {
  it.each([
    ["Hip-Hop; R&B / Soul", [["hip hop", "Hip Hop"], ["r&b", "R&B"], ["soul", "Soul"]]],
    ["Drum & Bass, drum n bass, Drum_and_Base", [["drum and bass", "Drum and Bass"]]],
    ["R and B; RnB; r&b", [["r&b", "R&B"]]],
    ["Rock and; and Soul;;", [["rock", "Rock"], ["soul", "Soul"]]],
    ["Lo\u2013Fi  Beats; the sound of the city", [["lo fi beats", "Lo Fi Beats"], ["the sound of the city", "The Sound of the City"]]],
    ["", []],
  ])("%s", (text, entries) => {
    expect(split_genres(text).map((e) => [e.key, e.label])).toEqual(entries);
  });

  it("has no key for blank genre texts", () => {
    expect(genre_key("   ")).toBeNull();
    expect(genre_label("drum and bass")).toBe("Drum and Bass");
  });

  it.each<[string | string[], string[]]>([
    ["Vinyl; CD, digital download", ["vinyl-rip", "cd-rip", "digital-purchase"]],
    ["Web-DL", ["web-dl"]],
    ["needle drop|Needledrop\nDOWNLOAD", ["vinyl-rip", "digital-purchase"]],
    [["  --CD__Rip-- ", "cd", "vinyl / rip"], ["cd-rip", "vinyl-/-rip"]],
    [" ; ,", []],
  ])("source tags of %j", (input, keys) => {
    expect(split_source_tags(input)).toEqual(keys);
  });

  it("keeps unknown source tags as their key", () => {
    expect(source_tag_key("Tape\u2014Rip")).toBe("tape-rip");
    expect(source_tag_key("  ")).toBeNull();
  });
});

describe("vibes and seasons", () => {
  it.each([
    [89, "slowdown"],
    [89.99, "slowdown"],
    [90, "cruise"],
    [119, "groove"],
    [120, "lift"],
    [144, "energy"],
    [145, "chaos"],
    [0, null],
    [-5, null],
    [Number.NaN, null],
    [null, null],
  ])("BPM %s is %s", (bpm, key) => {
    expect(vibe_for_bpm(bpm)?.key ?? null).toBe(key);
  });

  const day = (month: number, date: number) => new Date(2026, month - 1, date, 12);
  it.each<[string, Partial<Track>, [number, number], boolean]>([
    ["Silent Night on 6 January", { title: "Silent Night" }, [1, 6], true],
    ["Silent Night on 7 January", { title: "Silent Night" }, [1, 7], false],
    ["Silent Night on 14 November", { title: "Silent Night" }, [11, 14], false],
    ["Silent Night on 15 November", { title: "Silent Night" }, [11, 15], true],
    ["a Noël album in July", { title: "Song", album: "Joyeux Noël" }, [7, 1], false],
    ["a Xmas genre in December", { title: "Song", genre: "Pop; Xmas" }, [12, 31], true],
    ["a Halloween album in October", { title: "Song", album: "Spooky Tunes" }, [10, 31], true],
    ["a Halloween album in November", { title: "Song", album: "Spooky Tunes" }, [11, 1], false],
    ["an ordinary track", { title: "Song" }, [8, 8], true],
  ])("%s", (_what, fields, [month, date], open) => {
    expect(is_in_season(track(fields), day(month, date))).toBe(open);
  });

  it("finds seasons by containment, Christmas first", () => {
    expect(season_of_track(track({ title: "Santana jam" }))).toBe("christmas");
    expect(season_of_track(track({ title: "Halloween Santa" }))).toBe("christmas");
    expect(season_of_track(track({ title: "Monster Mash" }))).toBe("halloween");
    expect(season_of_track(track({ title: "Cold", primary_genre: "Halloween", genre: "Rock" }))).toBe("halloween");
  });
});

describe("text orders", () => {
  it("agree with the collators on ASCII and other texts", () => {
    const loose = new Intl.Collator(undefined, { sensitivity: "base" });
    const locale = new Intl.Collator();
    const alphabet = "aAbBzZ09 -_.,'!&()[]~^`|{}@#$%+=<>/\\\"?:;*éÉß";
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const text = () => Array.from({ length: Math.floor(random() * 5) }, () => alphabet[Math.floor(random() * alphabet.length)]).join("");
    const mismatches: string[] = [];
    for (let i = 0; i < 20000; i++) {
      const a = text();
      const b = random() < 0.3 ? a.toUpperCase() : text();
      if (Math.sign(compare_loose(a, b)) !== Math.sign(loose.compare(a, b))) mismatches.push(`loose ${JSON.stringify([a, b])}`);
      if (Math.sign(compare_locale(a, b)) !== Math.sign(locale.compare(a, b))) mismatches.push(`locale ${JSON.stringify([a, b])}`);
    }
    expect(mismatches.slice(0, 10)).toEqual([]);
    expect(compare_loose("Éclair", "eclair")).toBe(0);
    expect(compare_loose(null, "")).toBe(0);
  });
});

describe("track sorts", () => {
  const a = track({ path: "/a", title: "b", artist: "X", album: "Q", added_at: "2024-01-02 10:00:00", play_count: 2, last_played_at: "2024-05-01T00:00:00Z", rating: 3, duration_seconds: 100 });
  const b = track({ path: "/b", title: "A", artist: "x", album: "P", added_at: null, play_count: 2, last_played_at: null, rating: null, duration_seconds: null });
  const c = track({ path: "/c", title: "c", artist: undefined, album: "P", added_at: "2025-01-01T00:00:00Z", play_count: 0, rating: 3, duration_seconds: 300 });
  const d = track({ path: "/d", title: "a", artist: "Y", album: "Q", added_at: "garbage", play_count: 0, rating: 5, disc_number: 2 });
  const lib = [a, b, c, d];

  it.each([
    ["title", ["/b", "/d", "/a", "/c"]],
    ["nonsense", ["/b", "/d", "/a", "/c"]],
    ["artist", ["/c", "/b", "/a", "/d"]],
    ["album", ["/c", "/b", "/a", "/d"]],
    ["recent", ["/c", "/a", "/b", "/d"]],
    ["plays", ["/a", "/b", "/d", "/c"]],
    ["rating", ["/d", "/a", "/c", "/b"]],
    ["duration", ["/c", "/a", "/b", "/d"]],
  ])("by %s", (key, paths) => {
    expect(sort_tracks(lib, key).map((t) => t.path)).toEqual(paths);
  });

  it("puts missing dates last in both directions", () => {
    expect(compare_dates(null, "2024-01-01", "asc")).toBeGreaterThan(0);
    expect(compare_dates(null, "2024-01-01", "desc")).toBeGreaterThan(0);
    expect(compare_dates("x", null, "desc")).toBe(0);
    expect(compare_dates("2024-01-01 00:00:00", "2024-01-01T00:00:00Z", "asc")).toBe(0);
  });
});

describe("badges and display texts", () => {
  it("sums an album's quality and source tags once each", () => {
    const tracks = [
      track({ format: "flac", sample_rate: 44100, bit_depth: 16, source_tags: ["Vinyl"], is_vinyl_rip: true }),
      track({ format: "FLAC", sample_rate: 96000, bit_depth: 24 }),
      track({ format: "mp3", sample_rate: 48000 }),
    ];
    expect(quality_badges(tracks)).toEqual(["vinyl", "FLAC", "96 kHz / 24-bit"]);
    expect(quality_badges(tracks, false)).toEqual(["FLAC", "96 kHz / 24-bit"]);
    expect(quality_badges([track({ format: "ogg" }), track({ format: "MP3", sample_rate: 44100 })])).toEqual(["MP3", "44.1 kHz"]);
    expect(quality_badges([track({ bit_depth: 16 })])).toEqual(["16-bit"]);
  });

  it("writes a track's detail line", () => {
    expect(detail_line(track({ format: "FLAC", sample_rate: 48000, bit_depth: 24, bpm: 127.6 }))).toBe("FLAC · 48.0 kHz · 24-bit · 128 BPM · Lift");
    expect(detail_line(track({}))).toBe("—");
  });

  it.each<[string, string]>([
    [format_duration(4500), "75:00"],
    [format_duration(187.9), "3:07"],
    [format_duration(0), "—"],
    [format_duration(null), "—"],
    [format_album_length(4500), "1h 15m"],
    [format_album_length(2400), "40 min"],
    [format_album_length(0), "—"],
    [format_bytes(0), "—"],
    [format_bytes(1023), "1023 B"],
    [format_bytes(1536), "1.5 KB"],
    [format_bytes(10 * 1024 * 1024), "10 MB"],
    [format_bytes(5 * 1024 ** 5), "5120 TB"],
    [format_bytes(Number.NaN), "—"],
    [counts_label(1, 12), "1 album · 12 tracks"],
    [counts_label(2, 1), "2 albums · 1 track"],
    [play_line(track({ play_count: 1, is_favorite: true, rating: 1 })), "1 play · Favourite · Rated 1 star"],
    [play_line(track({ play_count: 0, rating: 4 })), "Unplayed so far · Rated 4 stars"],
  ])("%s is %s", (text, expected) => {
    expect(text).toBe(expected);
  });

  const now = Date.parse("2026-03-01T12:00:00Z");
  const ago = (ms: number) => new Date(now - ms).toISOString();
  const DAY = 86_400_000;
  it.each([
    [null, "Recently added"],
    ["not a date", "Recently added"],
    [ago(DAY - 1), "Today"],
    [ago(DAY), "Yesterday"],
    [ago(2 * DAY), "2d ago"],
    [ago(7 * DAY - 1), "6d ago"],
    [ago(7 * DAY), "1w ago"],
    [ago(30 * DAY - 1), "4w ago"],
    [ago(30 * DAY), "1mo ago"],
    [ago(365 * DAY - 1), "12mo ago"],
    [ago(365 * DAY), "1y ago"],
    ["2026-02-28 12:00:00", "Yesterday"],
  ])("added %s reads %s", (stamp, text) => {
    expect(format_added_ago(stamp, now)).toBe(text);
  });

  it("reads stamps as UTC and shows them in the given locale", () => {
    expect(format_date_time("2024-03-05 14:07:00", "en-GB")).toBe("5 Mar 2024, 14:07");
    expect(format_date_time("2024-03-05T14:07:00", "en-GB")).toBe("5 Mar 2024, 14:07");
    expect(format_date_time("2024-03-05T14:07:00z", "en-GB")).toBe("5 Mar 2024, 14:07");
    expect(format_date_time("", "en-GB")).toBeNull();
    expect(format_date_time("soon", "en-GB")).toBeNull();
  });

  it.each([
    [4, "Late night"],
    [5, "Good morning"],
    [12, "Good afternoon"],
    [18, "Good evening"],
  ])("greets at %s o'clock", (hour, text) => {
    expect(greeting(new Date(2026, 0, 1, hour))).toBe(text);
  });

  it.each([
    [2001, 2001, "Year 2001"],
    ["1990", "1999", "1990–1999"],
    [1990, "all", "From 1990"],
    ["all", 1999, "Up to 1999"],
    ["all", "all", null],
    [null, undefined, null],
  ])("years %s to %s read %s", (from, to, label) => {
    expect(year_range_label(from, to)).toBe(label);
  });

  it.each([
    [{ kind: "filtered_library", search: " night ", artist: "Ann", genre: "hip-hop", vibe: "lift", year_from: 1990, year_to: 1999 }, "Auto-updating · Search: night · Ann · Hip Hop · Lift · 1990–1999"],
    [{ kind: "filtered_library", vibe: "warp", year_to: 2000 }, "Auto-updating · warp · Up to 2000"],
    [{ kind: "filtered_library", search: "  " }, "Auto-updating"],
    [{ kind: "other" }, "Auto-updating playlist"],
  ])("summarises the rule %j", (rule, text) => {
    expect(rule_summary(rule)).toBe(text);
  });

  it("cycles the eight accents", () => {
    expect(mix_accent(0)).toBe("linear-gradient(135deg, #5b7cff, #b667ff)");
    expect(mix_accent(9)).toBe(mix_accent(1));
  });
});

describe("grouping", () => {
  it("builds album summaries in first-seen order with their offline state", () => {
    const one = track({ path: "/m/A/1.flac", relative_path: "A/1.flac", album: "A", artist: "X", year: null, added_at: "2024-01-01 00:00:00", format: "FLAC" });
    const two = track({ path: "/m/A/2.flac", relative_path: "A/2.flac", album: "A", artist: "X", year: 1999, added_at: "2024-02-01 00:00:00", is_vinyl_rip: true });
    const other = track({ path: "/m/B/1.flac", relative_path: "B/1.flac", album: "A", artist: "X" });
    const loose = track({ path: "/m/x.flac", album: null });
    const albums = group_albums([one, loose, other, two], new Set(["/m/A/2.flac", "/m/B/1.flac"]));
    expect(albums.map((a) => [a.album, a.artist, a.count, a.year, a.addedAt, a.is_vinyl_rip, a.offlineAvailability, a.samplePath])).toEqual([
      ["A", "X", 2, 1999, "2024-02-01 00:00:00", true, "partial", "/m/A/1.flac"],
      ["A", "X", 1, null, null, false, "full", "/m/B/1.flac"],
    ]);
    expect(albums[0].badges).toEqual(["vinyl", "FLAC"]);
  });

  it("builds both artist groupings in one walk", () => {
    const tracks = [
      track({ artist: "Ann", album_artist: "Various", album: "Hits", relative_path: "H/1.flac" }),
      track({ artist: "Bob", album_artist: "Various", album: "Hits", relative_path: "H/2.flac", added_at: "2025" }),
      track({ artist: "Ann", album: "Solo", relative_path: "S/1.flac" }),
      track({ artist: "Ann", album: null }),
      track({ artist: "" }),
    ];
    const { all, album } = group_artists(tracks);
    expect(all.map((a) => [a.artist, a.count, a.albumCount])).toEqual([["Ann", 3, 2], ["Bob", 1, 1]]);
    expect(album.map((a) => [a.artist, a.count, a.albumCount, a.addedAt])).toEqual([["Various", 2, 1, "2025"], ["Ann", 2, 1, null]]);
  });

  it("splits an album into discs", () => {
    const t = [track({ disc_number: 2 }), track({}), track({ disc_number: 1 })];
    expect(album_discs(t).map((d) => [d.disc, d.tracks.length])).toEqual([[1, 2], [2, 1]]);
  });
});

describe("edits and list helpers", () => {
  it("projects album edits onto the chosen tracks only", () => {
    const a = track({ path: "/a", genre: "Rock", primary_genre: "Rock", source_tags: ["cd-rip"] });
    const b = track({ path: "/b", genre: "Pop" });
    const [ga, gb] = project_genre_edit([a, b], ["/a"], "  ");
    expect([ga.genre, ga.primary_genre, gb]).toEqual([null, null, b]);
    const [sa] = project_source_tag_edit([a, b], ["/a"], ["Vinyl", "vinyl-rip", "Web DL"]);
    expect([sa.source_tags, sa.is_vinyl_rip]).toEqual([["vinyl-rip", "web-dl"], true]);
    expect(a.source_tags).toEqual(["cd-rip"]);
  });

  it("keeps a path's first position with its last record", () => {
    const first = track({ path: "/a", title: "old" });
    const mid = track({ path: "/b" });
    const last = track({ path: "/a", title: "new" });
    expect(distinct_tracks_by_path([first, mid, last]).map((t) => t.title)).toEqual(["new", mid.title]);
  });

  it("shuffles and samples from the given random source", () => {
    const items = [1, 2, 3, 4];
    const zero = () => 0;
    expect(shuffle(items, zero)).toEqual([2, 3, 4, 1]);
    expect(items).toEqual([1, 2, 3, 4]);
    expect(sample(items, 2, zero)).toEqual([2, 3]);
    expect(sample(items, 9, zero)).toEqual(items);
  });
});

describe("album folders", () => {
  it.each([
    ["Music/Album/01.flac", "Music/Album"],
    ["Music/Album/CD 2/01.flac", "Music/Album"],
    ["Music/Album/Side b/01.flac", "Music/Album"],
    ["CD 1/01.flac", "CD 1"],
    ["/Music//Album/", "Music"],
    ["C:\\Music\\Album\\Disc 3\\01.flac", "C:/Music/Album"],
    ["01.flac", null],
    ["/01.flac", null],
    ["", null],
  ])("%s is in %s", (path, folder) => {
    expect(album_folder({ path, relative_path: null })).toBe(folder);
    // The same folder a second time, as its other tracks ask for it.
    expect(album_folder({ path, relative_path: null })).toBe(folder);
  });

  it("reads the path relative to its root when there is one", () => {
    expect(album_folder({ path: "/root/x/Album/01.flac", relative_path: "Album/01.flac" })).toBe("Album");
    expect(album_folder({ path: "/root/01.flac", relative_path: "A/B/01.flac" })).toBe("A/B");
  });
});
