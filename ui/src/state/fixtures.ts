// Small payloads for component tests.
import type { AppSettings, BootstrapPayload, RuntimeInfo, SavedPlaylist, StartupPayload, Track } from "../library/types";
import { create_app_stores, type AppStores } from "./AppState";

export function makeSettings(overrides: Partial<AppSettings> = {}): AppSettings {
  return {
    theme: "system",
    accent_color: null,
    equalizer_preset: "flat",
    equalizer_bands: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
    volume_leveling_enabled: false,
    playback_quality: "streaming",
    download_quality: "original",
    metadata_edit_mode: "tamber_only",
    library_source: "local_folders",
    tamber_backend_url: null,
    tamber_backend_username: null,
    tamber_backend_password: null,
    tracks_page_size: 50,
    last_maintenance_at: null,
    last_loudness_analysis_at: null,
    library_roots: [],
    ...overrides,
  };
}

export function makeTrack(path: string, overrides: Partial<Track> = {}): Track {
  return {
    id: path,
    path,
    title: path.split("/").pop() ?? path,
    artist: null,
    album: null,
    album_artist: null,
    source_tags: [],
    bpm_overridden: false,
    is_vinyl_rip: false,
    play_count: 0,
    is_favorite: false,
    rating: null,
    ...overrides,
  };
}

export function makePlaylist(id: string, name: string, trackPaths: string[] = []): SavedPlaylist {
  return { id, name, track_paths: trackPaths, rule: null, created_at: "", updated_at: "" };
}

export function makePayload(overrides: Partial<BootstrapPayload> = {}, settings: Partial<AppSettings> = {}): BootstrapPayload {
  const tracks = overrides.library?.tracks ?? [];
  return {
    settings: makeSettings(settings),
    library: { tracks, track_count: tracks.length, album_count: 0, artist_count: 0 },
    playlists: [],
    playback_session: {
      queue_paths: [],
      base_queue_paths: [],
      current_index: 0,
      position_seconds: 0,
      paused: true,
      repeat_mode: "off",
      shuffle_enabled: false,
    },
    library_change: null,
    ...overrides,
  };
}

export function makeStartup(payload: BootstrapPayload = makePayload(), extra: Partial<StartupPayload> = {}): StartupPayload {
  return { bootstrap: payload, startup_notice: null, offline_mode: false, ...extra };
}

// The state's stores as after a start-up that answered `payload` (and `runtime`
// when given), for tests that mount a view without the start-up calls.
export function startedStores(payload: BootstrapPayload = makePayload(), runtime: RuntimeInfo | null = null): AppStores {
  const stores = create_app_stores();
  stores.core.finishStartup({
    startup: { status: "fulfilled", value: makeStartup(payload) },
    runtime: runtime ? { status: "fulfilled", value: runtime } : { status: "rejected", reason: "no runtime information" },
    offline: { status: "fulfilled", value: [] },
  });
  return stores;
}
