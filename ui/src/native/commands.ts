// The interface's command client: one function per command the interface
// calls, fixing the command name and the camelCase argument keys. Absent
// values go out as null, never left out. Results come back unchanged; their
// records are typed by the views that read them.
//
// Most calls go through invoke_command, which also recognises a lost
// connection to the library server and raises the browser event
// "tamber-backend-connectivity-error" (the root component falls back to
// offline mode on it). The playback and library-job calls go straight through.
import { ArgsText, invoke, type CommandArgs, type InvokeOptions } from "./index";

export const CONNECTIVITY_ERROR_EVENT = "tamber-backend-connectivity-error";

export interface ConnectivityErrorDetail {
  message: string;
  happenedAt: number;
  source?: string;
}

// Tested in this order on the lower-cased text; plain substring tests.
const CONNECTIVITY_PHRASES = [
  "couldn't reach the configured homeserver",
  "unable to reach tamber backend",
  "unable to reach tamber backend route",
  "error sending request",
  "connection refused",
  "connection reset",
  "operation timed out",
  "timed out",
  "deadline has elapsed",
  "dns error",
  "failed to lookup address",
  "network is unreachable",
  "broken pipe",
  "unexpected eof",
] as const;

export function is_connectivity_error(message: string): boolean {
  const text = message.toLowerCase();
  return CONNECTIVITY_PHRASES.some((phrase) => text.includes(phrase));
}

export function raise_connectivity_error(message: string, source?: string): void {
  if (typeof window === "undefined") return;
  const detail: ConnectivityErrorDetail = { message, happenedAt: Date.now() };
  if (source !== undefined) detail.source = source;
  window.dispatchEvent(new CustomEvent<ConnectivityErrorDetail>(CONNECTIVITY_ERROR_EVENT, { detail }));
}

function failureMessage(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

export async function invoke_command<T = unknown>(
  command: string,
  args: CommandArgs = {},
  options?: InvokeOptions,
): Promise<T> {
  try {
    return await invoke<T>(command, args, options);
  } catch (reason) {
    const message = failureMessage(reason);
    if (is_connectivity_error(message) && typeof window !== "undefined") {
      raise_connectivity_error(message);
    }
    throw reason;
  }
}

// Plain invocation: no connectivity test.
function plain<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(command, args);
}

type Json = Record<string, unknown>;
type Mode = string; // metadata edit mode: "tamber_only" | "write_to_files"

// --- start-up, settings and library roots ---------------------------------
export const bootstrapCachedAppState = <T = Json>() => invoke_command<T>("bootstrap_cached_app_state");
export const bootstrapAppState = <T = Json>() => invoke_command<T>("bootstrap_app_state");
export const getRuntimeInfo = <T = Json>() => invoke_command<T>("get_runtime_info");
export const saveSettings = <T = Json>(settings: Json) => invoke_command<T>("save_settings", { settings });
export const scanLibrary = <T = Json>(folder: string) => plain<T>("scan_library", { folder });
export const removeLibraryRoot = <T = Json>(folder: string) => plain<T>("remove_library_root", { folder });
export const getMissingLibraryRoots = () => plain<string[]>("get_missing_library_roots");
export const runMaintenance = <T = Json>() => plain<T>("run_maintenance");
export const runLoudnessAnalysis = <T = Json>() => plain<T>("run_loudness_analysis");
export const openExternalUrl = (url: string) => invoke_command<null>("open_external_url", { url });

// --- playback --------------------------------------------------------------
export const playTrack = (path: string) => invoke_command<null>("play_track", { path });
export const playQueue = (paths: string[]) => invoke_command<null>("play_queue", { paths });
export const pausePlayback = () => plain<null>("pause_playback");
export const resumePlayback = () => plain<null>("resume_playback");
export const stopPlayback = () => plain<null>("stop_playback");
export const seekPlayback = (positionSeconds: number) => plain<null>("seek_playback", { positionSeconds });
export const playQueueIndex = (index: number) => plain<null>("play_queue_index", { index });
export const appendQueue = (paths: string[]) => plain<null>("append_queue", { paths });
export const insertQueueAt = (paths: string[], index: number) => plain<null>("insert_queue_at", { paths, index });
export const removeQueueIndex = (index: number) => plain<null>("remove_queue_index", { index });
export const moveQueueIndex = (fromIndex: number, toIndex: number) =>
  plain<null>("move_queue_index", { fromIndex, toIndex });
export const setRepeatMode = (repeatMode: "off" | "one" | "all") => plain<null>("set_repeat_mode", { repeatMode });
export const setPlaybackVolume = (volumePercent: number) => plain<null>("set_playback_volume", { volumePercent });
export const setPlaybackMuted = (muted: boolean) => plain<null>("set_playback_muted", { muted });
export const setAudioDevice = (deviceName: string) => plain<null>("set_audio_device", { deviceName });
export const getPlaybackState = <T = Json>() => plain<T>("get_playback_state");
export const applyVolumeLevelingForTrack = (path: string | null) =>
  plain<null>("apply_volume_leveling_for_track", { path: path ?? null });
export const recordPlay = (path: string) => invoke_command<null>("record_play", { path });
export const updateNowPlayingMetadata = (metadata: Json) =>
  invoke_command<null>("update_now_playing_metadata", { metadata });
export const updateNowPlayingPlayback = (playback: Json) =>
  invoke_command<null>("update_now_playing_playback", { playback });
export const clearNowPlayingMetadata = () => invoke_command<null>("clear_now_playing_metadata");
// The session as its JSON text (session_text), which holds the kept texts of
// its path lists: a queue of the whole library is not written out per save.
// The answer, the session as stored, is not read.
export const savePlaybackSession = (sessionText: string) =>
  invoke_command<null>("save_playback_session", new ArgsText(`{"session":${sessionText}}`), { answerUnread: true });
export const syncPlaybackSession = (session: Json) => invoke_command<null>("sync_playback_session", { session });
export const refreshBackendPlaybackSession = <T = Json>() =>
  invoke_command<T | null>("refresh_backend_playback_session");

// --- track data, albums and playlists ----------------------------------------
export const setTrackFavorite = <T = Json>(path: string, favorite: boolean) =>
  invoke_command<T>("set_track_favorite", { path, favorite });
export const setTrackRating = <T = Json>(path: string, rating: number | null) =>
  invoke_command<T>("set_track_rating", { path, rating: rating ?? null });
export const saveTrackBpm = <T = Json>(path: string, bpm: number, mode: Mode) =>
  invoke_command<T>("save_track_bpm", { path, bpm, mode });
export const adjustTrackBpm = <T = Json>(path: string, adjustment: "half" | "double" | "reset") =>
  invoke_command<T>("adjust_track_bpm", { path, adjustment });
export const saveAlbumGenre = <T = Json>(
  album: string,
  albumArtist: string,
  trackPaths: string[],
  genre: string | null,
  mode: Mode,
) => invoke_command<T>("save_album_genre", { album, albumArtist, trackPaths, genre: genre ?? null, mode });
export const saveAlbumSourceTags = <T = Json>(
  album: string,
  albumArtist: string,
  trackPaths: string[],
  sourceTags: string[],
  mode: Mode,
) => invoke_command<T>("save_album_source_tags", { album, albumArtist, trackPaths, sourceTags, mode });
export const refreshAlbumMetadataFromMusicbrainz = <T = Json>(album: string, albumArtist: string) =>
  invoke_command<T>("refresh_album_metadata_from_musicbrainz", { album, albumArtist });
export const createPlaylist = <T = Json>(name: string, trackPaths: string[], rule: Json | null = null) =>
  invoke_command<T>("create_playlist", { name, trackPaths, rule: rule ?? null });
export const renamePlaylist = <T = Json>(playlistId: string, name: string) =>
  invoke_command<T>("rename_playlist", { playlistId, name });
export const deletePlaylist = <T = Json>(playlistId: string) => invoke_command<T>("delete_playlist", { playlistId });
export const appendTracksToPlaylist = <T = Json>(playlistId: string, trackPaths: string[]) =>
  invoke_command<T>("append_tracks_to_playlist", { playlistId, trackPaths });
export const removePlaylistTrack = <T = Json>(playlistId: string, index: number) =>
  invoke_command<T>("remove_playlist_track", { playlistId, index });
export const movePlaylistTrack = <T = Json>(playlistId: string, fromIndex: number, toIndex: number) =>
  invoke_command<T>("move_playlist_track", { playlistId, fromIndex, toIndex });

// --- artwork and information ---------------------------------------------------
export const getCoverArt = <T = Json>(trackPath: string) => invoke_command<T | null>("get_cover_art", { trackPath });
export const getArtistImage = <T = Json>(name: string) => invoke_command<T | null>("get_artist_image", { name });
export const peekArtistImage = <T = Json>(name: string) => invoke_command<T | null>("peek_artist_image", { name });
export const refreshArtistImage = <T = Json>(name: string) => invoke_command<T>("refresh_artist_image", { name });
export const uploadCustomArtistImage = (name: string, imagePath: string) =>
  invoke_command<null>("upload_custom_artist_image", { name, imagePath });
export const restoreAutomaticArtistImage = (name: string) =>
  invoke_command<null>("restore_automatic_artist_image", { name });
export const getArtistInfo = <T = Json>(name: string) => invoke_command<T | null>("get_artist_info", { name });
export const refreshArtistInfo = <T = Json>(name: string) => invoke_command<T>("refresh_artist_info", { name });
export const getAlbumInfo = <T = Json>(album: string, artist: string | null) =>
  invoke_command<T | null>("get_album_info", { album, artist: artist ?? null });
export const refreshAlbumInfo = <T = Json>(album: string, artist: string | null) =>
  invoke_command<T>("refresh_album_info", { album, artist: artist ?? null });

// --- library server and offline copies --------------------------------------------
export const getTamberBackendStatus = <T = Json>(backendUrl: string | null = null) =>
  invoke_command<T>("get_tamber_backend_status", { backendUrl: backendUrl ?? null });
export const migrateDesktopStateToTamberBackend = <T = Json>(backendUrl: string | null = null) =>
  invoke_command<T>("migrate_desktop_state_to_tamber_backend", { backendUrl: backendUrl ?? null });
export const listOfflineDownloads = <T = Json>() => invoke_command<T[]>("list_offline_downloads");
export const downloadOfflineTracks = <T = Json>(trackPaths: string[]) =>
  invoke_command<T[]>("download_offline_tracks", { trackPaths });
export const removeOfflineTracks = <T = Json>(trackPaths: string[]) =>
  invoke_command<T[]>("remove_offline_tracks", { trackPaths });
