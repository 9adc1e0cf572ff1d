// The shared music folder of the end-to-end tests, made with ffmpeg: two
// albums of short tagged tones, one on two discs with a cover file beside its
// tracks (FLAC), one with its cover inside the files (MP3), and a loose track
// without album or cover. Made once per test process, removed at exit.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const NIGHT_SONGS = {
  album: "Night Songs",
  artist: "Nova Lane",
  year: 2019,
  genre: "Synthpop",
  folder: "Nova Lane/Night Songs",
  tracks: [
    { file: "CD1/01 Neon Rain.flac", title: "Neon Rain", disc: 1, track: 1, bpm: 118 },
    { file: "CD1/02 Afterglow.flac", title: "Afterglow", disc: 1, track: 2, bpm: 124 },
    { file: "CD2/01 Small Hours.flac", title: "Small Hours", disc: 2, track: 1, bpm: 96 },
    { file: "CD2/02 Last Train.flac", title: "Last Train", disc: 2, track: 2, bpm: 132 },
  ],
};

export const DAY_TRIPS = {
  album: "Day Trips",
  artist: "The Field Notes",
  year: 2004,
  genre: "Indie Rock",
  folder: "The Field Notes/Day Trips",
  tracks: [
    { file: "01 Coastline.mp3", title: "Coastline", track: 1, bpm: 140 },
    { file: "02 Bold Move.mp3", title: "<b>Bold</b> Move", track: 2, bpm: 70 },
    { file: "03 Paper Maps.mp3", title: "Paper Maps", track: 3, bpm: 128 },
  ],
};

export const LOOSE_TRACK = { file: "Loose/untitled demo.ogg", title: "Untitled Demo", artist: "Nova Lane" };

export const FIXTURE_TRACK_COUNT = 8;

const run = promisify(execFile);
function ffmpeg(args) {
  return run("ffmpeg", ["-nostdin", "-hide_banner", "-loglevel", "error", "-y", ...args]);
}

function tags(entries) {
  return Object.entries(entries).flatMap(([key, value]) => ["-metadata", `${key}=${value}`]);
}

function tone(seconds, frequency) {
  return ["-f", "lavfi", "-i", `sine=frequency=${frequency}:duration=${seconds}:sample_rate=8000`];
}

// Album tracks are long enough that none ends on its own while a slow machine
// works through a test's steps (a test that starts an album and then pauses it
// must find it still playing).
const ALBUM_TRACK_SECONDS = 300;

let made = null;

// Resolves with { root, path(file) } of the shared folder; the same folder for
// every call of a process.
export function musicFixture() {
  made ??= makeFixture();
  return made;
}

async function makeFixture() {
  const root = mkdtempSync(join(tmpdir(), "tamber-music-"));
  process.once("exit", () => rmSync(root, { recursive: true, force: true }));

  const night = join(root, NIGHT_SONGS.folder);
  mkdirSync(join(night, "CD1"), { recursive: true });
  mkdirSync(join(night, "CD2"), { recursive: true });
  const jobs = [];
  // Each disc folder holds its own copy of the cover, beside the tracks.
  for (const disc of ["CD1", "CD2"]) {
    jobs.push(ffmpeg(["-f", "lavfi", "-i", "gradients=s=240x240:c0=0x6a3df0:c1=0x18d1ff:seed=7", "-frames:v", "1", join(night, disc, "cover.jpg")]));
  }
  NIGHT_SONGS.tracks.forEach((t, i) => {
    jobs.push(ffmpeg([
      ...tone(ALBUM_TRACK_SECONDS, 330 + i * 40),
      ...tags({
        title: t.title,
        artist: NIGHT_SONGS.artist,
        album_artist: NIGHT_SONGS.artist,
        album: NIGHT_SONGS.album,
        date: NIGHT_SONGS.year,
        genre: NIGHT_SONGS.genre,
        track: t.track,
        disc: t.disc,
        BPM: t.bpm,
      }),
      "-c:a",
      "flac",
      join(night, t.file),
    ]));
  });

  const day = join(root, DAY_TRIPS.folder);
  mkdirSync(day, { recursive: true });
  const art = join(root, "day-trips-front.png");
  await ffmpeg(["-f", "lavfi", "-i", "gradients=s=200x200:c0=0xf5b64a:c1=0xe2495a:seed=3", "-frames:v", "1", art]);
  DAY_TRIPS.tracks.forEach((t, i) => {
    jobs.push(ffmpeg([
      ...tone(ALBUM_TRACK_SECONDS, 520 + i * 30),
      "-i",
      art,
      "-map",
      "0:a",
      "-map",
      "1:v",
      "-c:a",
      "libmp3lame",
      "-b:a",
      "96k",
      "-c:v",
      "png",
      "-disposition:v",
      "attached_pic",
      "-id3v2_version",
      "3",
      "-metadata:s:v",
      "comment=Cover (front)",
      ...tags({
        title: t.title,
        artist: DAY_TRIPS.artist,
        album_artist: DAY_TRIPS.artist,
        album: DAY_TRIPS.album,
        date: DAY_TRIPS.year,
        genre: DAY_TRIPS.genre,
        track: t.track,
        TBPM: t.bpm,
      }),
      join(day, t.file),
    ]));
  });

  mkdirSync(join(root, "Loose"), { recursive: true });
  jobs.push(ffmpeg([...tone(1, 700), ...tags({ title: LOOSE_TRACK.title, artist: LOOSE_TRACK.artist }), "-c:a", "libvorbis", join(root, LOOSE_TRACK.file)]));
  await Promise.all(jobs);
  rmSync(art);
  return { root, path: (file) => join(root, file) };
}

// Scans the shared folder into the library of a started shell; answers the
// scan's payload.
export async function scanFixture(shell) {
  const { root } = await musicFixture();
  const res = await shell.invoke("scan_library", { folder: root });
  if (res.status !== 200) throw new Error(`scan_library failed: ${JSON.stringify(res.body)}`);
  return res.body;
}
