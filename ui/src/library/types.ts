// The records the core hands to the interface, in their JSON form (snake_case
// keys; optional values arrive as null).

export type ThemeMode = "system" | "light" | "dark";
export type RepeatMode = "off" | "one" | "all";
export type AudioQuality = "streaming" | "original";
export type MetadataEditMode = "tamber_only" | "write_to_files";
export type LibrarySource = "local_folders" | "tamber_backend";
export type EqualizerPreset =
  | "flat"
  | "bass_boost"
  | "bass_treble_boost"
  | "vocal"
  | "treble_boost"
  | "lounge"
  | "manual";
export type TrackBpmAdjustment = "half" | "double" | "reset";

export interface AppSettings {
  theme: ThemeMode;
  accent_color: string | null;
  equalizer_preset: EqualizerPreset;
  equalizer_bands: number[];
  volume_leveling_enabled: boolean;
  playback_quality: AudioQuality;
  download_quality: AudioQuality;
  metadata_edit_mode: MetadataEditMode;
  library_source: LibrarySource;
  tamber_backend_url: string | null;
  tamber_backend_username: string | null;
  tamber_backend_password: string | null;
  tracks_page_size: number;
  last_maintenance_at: string | null;
  last_loudness_analysis_at: string | null;
  library_roots: string[];
}

export interface Track {
  id: string;
  path: string;
  album_id?: string | null;
  relative_path?: string | null;
  title: string;
  artist?: string | null;
  album?: string | null;
  album_artist?: string | null;
  duration_seconds?: number | null;
  format?: string | null;
  sample_rate?: number | null;
  bit_depth?: number | null;
  disc_number?: number | null;
  track_number?: number | null;
  bpm?: number | null;
  bpm_overridden?: boolean;
  genre?: string | null;
  primary_genre?: string | null;
  source_tags?: string[] | null;
  is_vinyl_rip?: boolean;
  year?: number | null;
  added_at?: string | null;
  play_count?: number | null;
  last_played_at?: string | null;
  is_favorite?: boolean;
  rating?: number | null;
}

export interface LibraryData {
  tracks: Track[];
  track_count: number;
  album_count: number;
  artist_count: number;
}

export interface FilteredLibraryRule {
  kind: "filtered_library";
  search?: string | null;
  artist?: string | null;
  genre?: string | null;
  vibe?: string | null;
  year_from?: number | null;
  year_to?: number | null;
}
// Rules of another kind may arrive from a newer server; they are shown, not edited.
export type SavedPlaylistRule = FilteredLibraryRule | { kind: string; [field: string]: unknown };

export interface SavedPlaylist {
  id: string;
  name: string;
  track_paths: string[];
  rule: SavedPlaylistRule | null;
  created_at: string;
  updated_at: string;
}

export interface PlaybackSession {
  queue_paths: string[];
  base_queue_paths: string[];
  current_index: number;
  position_seconds: number;
  paused: boolean;
  repeat_mode: RepeatMode;
  shuffle_enabled: boolean;
}

export interface LibraryChangeState {
  version: number;
  changedAt: string;
  changeSource: string | null;
  changeSummary: string | null;
}

export interface BootstrapPayload {
  settings: AppSettings;
  library: LibraryData;
  playlists: SavedPlaylist[];
  playback_session: PlaybackSession;
  library_change: LibraryChangeState | null;
}

export interface StartupPayload {
  bootstrap: BootstrapPayload;
  startup_notice: string | null;
  offline_mode: boolean;
}

export interface RuntimeInfo {
  app_version: string;
  loudness_analysis_version: number;
}

export interface AudioDevice {
  name: string;
  description: string;
}

export interface PlaybackState {
  path: string | null;
  paused: boolean;
  idle: boolean;
  position_seconds: number | null;
  duration_seconds: number | null;
  playlist_position: number | null;
  volume: number | null;
  muted: boolean;
  audio_device: string;
  audio_devices: AudioDevice[];
}

export interface OfflineDownload {
  track_path: string;
  local_path: string;
  content_type: string | null;
  quality: AudioQuality;
  file_size: number | null;
  downloaded_at: string;
}

export interface OfflineDownloadProgress {
  operation: "download" | "remove";
  status: "running" | "completed" | "error";
  total_tracks: number;
  completed_tracks: number;
  current_track_path: string | null;
  current_track_downloaded_bytes: number | null;
  current_track_total_bytes: number | null;
  error_message: string | null;
}

export interface AlbumMetadataRefreshResult {
  status: "matched" | "ambiguous" | "no_match" | "error";
  release_title: string | null;
  release_artist: string | null;
  updated_track_count: number;
  message: string;
  bootstrap: BootstrapPayload;
}

export interface CoverArt {
  data_url: string;
  source: "sidecar" | "embedded";
}
