// Every function of the interface's command client, called with well-typed
// arguments against the real core: none may be refused as an unknown command
// or for its arguments. Other failures (nothing to fetch, no library server)
// are the commands' own answers and are fine here.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";

import { loadClient } from "../support/client.mjs";
import { shellBinary, startShell, closeSuite } from "../support/shell.mjs";

const skip = !shellBinary() ? "tamber-http-shell is not built" : false;

let shell;
let client;
let music;
let song;
let picture;

function ffmpeg(...args) {
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);
}

before(async () => {
  if (skip) return;
  shell = await startShell();
  client = await loadClient(shell);
  music = join(shell.root, "music");
  mkdirSync(join(music, "Ann", "A"), { recursive: true });
  song = join(music, "Ann", "A", "01.flac");
  ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-metadata", "title=One", "-metadata", "artist=Ann",
    "-metadata", "album=A", "-metadata", "genre=Jazz", song);
  picture = join(shell.root, "face.png");
  ffmpeg("-f", "lavfi", "-i", "color=c=red:s=8x8", "-frames:v", "1", picture);
});

after(() => closeSuite(shell));

test("the core knows every client function's command and takes its arguments", { skip }, async () => {
  const refused = [];
  const answers = new Map();
  const called = new Set();
  async function call(name, ...args) {
    called.add(name);
    try {
      const value = await client[name](...args);
      answers.set(name, value);
      return value;
    } catch (reason) {
      const text = reason instanceof Error ? reason.message : String(reason);
      if (/^Command .* not found$/.test(text) || text.includes("invalid args")) refused.push(`${name}: ${text}`);
      return undefined;
    }
  }

  const startup = await call("bootstrapCachedAppState");
  await call("bootstrapAppState");
  await call("getRuntimeInfo");
  const scanned = await call("scanLibrary", music);
  assert.equal(scanned?.library.tracks.length, 1, "the scan found the fixture track");
  await call("saveSettings", { ...startup.bootstrap.settings, library_roots: scanned.settings.library_roots });
  await call("getMissingLibraryRoots");
  await call("runMaintenance");
  await call("runLoudnessAnalysis");
  await call("openExternalUrl", "https://example.org/");

  const metadata = { title: "One", artist: "Ann", album: "A", durationSeconds: 1, elapsedSeconds: null, playing: true,
    artworkDataUrl: null, preserveArtwork: true };
  const session = { queue_paths: [song], base_queue_paths: [song], current_index: 0, position_seconds: 0, paused: true,
    repeat_mode: "off", shuffle_enabled: false };
  await call("playTrack", song);
  await call("playQueue", [song, song]);
  await call("playQueueIndex", 1);
  await call("pausePlayback");
  await call("resumePlayback");
  await call("seekPlayback", 0.5);
  await call("appendQueue", [song]);
  await call("insertQueueAt", [song], 1);
  await call("moveQueueIndex", 2, 1);
  await call("removeQueueIndex", 2);
  await call("setRepeatMode", "all");
  await call("setPlaybackVolume", 55);
  await call("setPlaybackMuted", false);
  await call("setAudioDevice", "auto");
  await call("getPlaybackState");
  await call("applyVolumeLevelingForTrack", song);
  await call("applyVolumeLevelingForTrack", null);
  await call("recordPlay", song);
  await call("updateNowPlayingMetadata", metadata);
  await call("updateNowPlayingPlayback", { durationSeconds: 1, elapsedSeconds: 0.5, playing: true });
  await call("clearNowPlayingMetadata");
  await call("savePlaybackSession", session);
  await call("syncPlaybackSession", session);
  await call("refreshBackendPlaybackSession");
  await call("stopPlayback");

  await call("setTrackFavorite", song, true);
  await call("setTrackRating", song, 4);
  await call("setTrackRating", song, null);
  await call("saveTrackBpm", song, 120, "tamber_only");
  await call("adjustTrackBpm", song, "double");
  await call("saveAlbumGenre", "A", "Ann", [song], "Soul", "tamber_only");
  await call("saveAlbumGenre", "A", "Ann", [song], null, "tamber_only");
  await call("saveAlbumSourceTags", "A", "Ann", [song], ["vinyl-rip"], "tamber_only");
  await call("refreshAlbumMetadataFromMusicbrainz", "A", "Ann");

  const created = await call("createPlaylist", "Mix", [song]);
  await call("createPlaylist", "Jazz", [], { kind: "filtered_library", search: null, artist: null, genre: "Jazz",
    vibe: null, year_from: null, year_to: null });
  const id = created?.playlists.find((p) => p.name === "Mix")?.id;
  assert.ok(id, "the new playlist is in the answer");
  await call("renamePlaylist", id, "Evening");
  await call("appendTracksToPlaylist", id, [song]);
  await call("movePlaylistTrack", id, 1, 0);
  await call("removePlaylistTrack", id, 0);
  await call("deletePlaylist", id);

  await call("getCoverArt", song);
  await call("getArtistImage", "Ann");
  await call("peekArtistImage", "Ann");
  await call("refreshArtistImage", "Ann");
  await call("uploadCustomArtistImage", "Ann", picture);
  await call("restoreAutomaticArtistImage", "Ann");
  await call("getArtistInfo", "Ann");
  await call("refreshArtistInfo", "Ann");
  await call("getAlbumInfo", "A", "Ann");
  await call("getAlbumInfo", "A", null);
  await call("refreshAlbumInfo", "A", "Ann");

  await call("getTamberBackendStatus");
  await call("getTamberBackendStatus", "http://127.0.0.1:9/");
  await call("migrateDesktopStateToTamberBackend");
  await call("listOfflineDownloads");
  await call("downloadOfflineTracks", [song]);
  await call("removeOfflineTracks", [song]);
  await call("removeLibraryRoot", music);

  const functions = Object.entries(client).filter(([name, fn]) => typeof fn === "function" && !name.includes("_"));
  assert.deepEqual(functions.map(([name]) => name).filter((name) => !called.has(name)), [], "every function is called");
  assert.equal(functions.length, 62);
  assert.deepEqual(refused, []);
  // Calls that answer in local mode answer with their records.
  assert.equal(answers.get("setTrackFavorite").library.tracks[0].is_favorite, true);
  assert.deepEqual(answers.get("removeLibraryRoot").library.tracks, []);
});
