// Shared fixtures of the playback tests.
import { installMemoryTransport, type MemoryTransport } from "../native/memoryTransport";
import { PlaybackController, type PlaybackTrack } from "./controller";

export const PLAYBACK_COMMANDS = [
  "play_track", "play_queue", "play_queue_index", "append_queue", "insert_queue_at", "remove_queue_index",
  "move_queue_index", "set_repeat_mode", "pause_playback", "resume_playback", "stop_playback", "seek_playback",
  "set_playback_volume", "set_playback_muted", "set_audio_device", "sync_playback_session", "save_playback_session",
  "record_play", "update_now_playing_metadata", "update_now_playing_playback", "clear_now_playing_metadata",
  "apply_volume_leveling_for_track",
];

export const QUIET = new Set(["update_now_playing_metadata", "update_now_playing_playback", "clear_now_playing_metadata"]);

export function tracks(...names: string[]): PlaybackTrack[] {
  return names.map((n) => ({
    path: `/m/${n}.flac`, title: n.toUpperCase(), artist: "Artist", album: "Album", duration_seconds: 200,
  }));
}

export interface Rig {
  shell: MemoryTransport;
  player: PlaybackController;
  statuses: string[];
  counted: string[];
  // The player's commands since the last clear, without the now-playing noise.
  sent(): Array<[string, unknown]>;
}

export function rig(library: PlaybackTrack[], opts: { ready?: boolean } = {}): Rig {
  const shell = installMemoryTransport();
  for (const name of PLAYBACK_COMMANDS) shell.answer(name, null);
  shell.answer("get_playback_state", { path: null, paused: true, idle: true, position_seconds: 0,
    duration_seconds: 0, playlist_position: null, volume: 80, muted: false, audio_device: "auto", audio_devices: [] });
  const statuses: string[] = [];
  const counted: string[] = [];
  const player = new PlaybackController({
    setStatus: (m) => statuses.push(m),
    countPlay: (path) => counted.push(path),
    random: () => 0,
  });
  player.setContext({ lookup: new Map(library.map((t) => [t.path, t])), settings: {}, ready: opts.ready ?? false });
  return {
    shell, player, statuses, counted,
    sent: () => shell.calls.filter((c) => c.kind === "invoke" && !QUIET.has(c.name)).map((c) => [c.name, c.args]),
  };
}

// Starts a loaded queue playing at `index`, as mpv reports it.
export async function playing(r: Rig, list: PlaybackTrack[], index: number, position = 0, keepCalls = false): Promise<void> {
  await r.player.startQueue(list, { startPath: list[index].path });
  r.player.onCurrentPath(list[index].path, { paused: false, idle: false, position, duration: 200,
    playlistPosition: index });
  if (keepCalls) return;
  r.shell.clearCalls();
  r.statuses.length = 0;
}
export const last = <T,>(list: readonly T[]): T | undefined => list[list.length - 1];
