// Pure rules of the Settings view: equaliser curves and edits, the backend
// block's guidance, the offline-copy list.
import type { AppSettings, EqualizerPreset, OfflineDownload, OfflineDownloadProgress, Track } from "../../library/types";

export const BAND_LABELS = ["32", "64", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"] as const;
export const BAND_MIN = -6;
export const BAND_MAX = 6;

export const PRESET_CURVES: Record<Exclude<EqualizerPreset, "manual">, readonly number[]> = {
  flat: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
  bass_boost: [2.3, 2.6, 2.2, 1.4, 0.5, 0, 0, -0.2, -0.3, 0],
  bass_treble_boost: [2.4, 2.7, 2.3, 1.3, 0.2, -0.2, 0.5, 1.4, 2.1, 1.7],
  vocal: [-0.8, -0.6, -0.3, 0.2, 1, 1.8, 2.2, 1, 0.4, -0.2],
  treble_boost: [-0.3, -0.2, 0, 0, 0.3, 0.9, 1.6, 2.2, 2.5, 1.4],
  lounge: [1.2, 1.4, 1, 0.5, 0.2, -0.3, -0.8, -0.2, 0.2, 0.4],
};

export const PRESET_OPTIONS: ReadonlyArray<[EqualizerPreset, string]> = [
  ["flat", "Flat"], ["bass_boost", "Bass Boost"], ["bass_treble_boost", "Bass/Treble Boost"], ["vocal", "Vocal"],
  ["treble_boost", "Treble Boost"], ["lounge", "Lounge"], ["manual", "Manual"],
];

export const clamp_band = (gain: number) => Math.min(Math.max(gain, BAND_MIN), BAND_MAX);

export function sanitize_bands(value: unknown): number[] {
  const list = Array.isArray(value) ? value : [];
  return Array.from({ length: 10 }, (_, i) => {
    const v = list[i];
    return typeof v === "number" && Number.isFinite(v) ? clamp_band(v) : 0;
  });
}

export function shown_curve(settings: Pick<AppSettings, "equalizer_preset" | "equalizer_bands">): number[] {
  const preset = settings.equalizer_preset;
  if (preset === "manual") return sanitize_bands(settings.equalizer_bands);
  const curve = (PRESET_CURVES as Record<string, readonly number[] | undefined>)[preset];
  return curve ? [...curve] : sanitize_bands(null);
}

// Manual starts from the curve shown at that moment, so the sound does not jump.
export function choose_preset(settings: AppSettings, preset: EqualizerPreset): AppSettings {
  if (preset !== "manual") return { ...settings, equalizer_preset: preset };
  return { ...settings, equalizer_preset: "manual", equalizer_bands: shown_curve(settings) };
}

// The settings to save for a released slider, or null when no band changed.
export function commit_bands(settings: AppSettings, working: readonly number[]): AppSettings | null {
  const stored = sanitize_bands(settings.equalizer_bands);
  const bands = sanitize_bands(working);
  if (settings.equalizer_preset === "manual" && bands.every((b, i) => b === stored[i])) return null;
  return { ...settings, equalizer_preset: "manual", equalizer_bands: bands };
}

export function band_value_text(gain: number): string {
  const g = clamp_band(gain);
  return `${g > 0 ? "+" : ""}${g.toFixed(1)}`;
}

export const BACKEND_EXAMPLE_URL = "http://127.0.0.1:2104";

export interface BackendFields {
  url: string;
  user: string;
  password: string;
}

export const fields_complete = (f: BackendFields) =>
  f.url.trim() !== "" && f.user.trim() !== "" && f.password.trim() !== "";

export function backend_guidance(fields: BackendFields, enabled: boolean): string {
  if (fields.url.trim() === "") {
    return `Enter the backend URL to enable the connection check. Example: ${BACKEND_EXAMPLE_URL}`;
  }
  if (fields.user.trim() === "" || fields.password.trim() === "") {
    return "Enter the Tamber backend username and password created in the web player before checking the connection.";
  }
  if (enabled) return "Backend verified. You can migrate your local Tamber state now.";
  return "Check the backend first. Migration unlocks after Tamber confirms the backend is ready.";
}

// The backend fields as saved: URL and user name trimmed, the password as typed; empty is none.
export function with_backend_fields(settings: AppSettings, fields: BackendFields): AppSettings {
  const url = fields.url.trim();
  const user = fields.user.trim();
  return {
    ...settings,
    tamber_backend_url: url || null,
    tamber_backend_username: user || null,
    tamber_backend_password: fields.password === "" ? null : fields.password,
  };
}

export const OFFLINE_SHOWN = 12;

export function offline_listing(downloads: readonly OfflineDownload[]): { shown: OfflineDownload[]; note: string | null } {
  const shown = downloads.slice(0, OFFLINE_SHOWN);
  const note = downloads.length > OFFLINE_SHOWN
    ? `Showing the latest ${OFFLINE_SHOWN} offline copies. Tamber is currently caching ${downloads.length} tracks on this computer.`
    : null;
  return { shown, note };
}

const last_piece = (path: string) => path.split("/").pop() || path;

// An offline copy by its track: title and "artist — album", or the path when the track is unknown.
export function offline_entry_texts(download: OfflineDownload, track: Track | undefined): { title: string; subtitle: string } {
  const title = track?.title?.trim() || last_piece(download.track_path);
  const artist = track?.artist?.trim();
  if (!artist) return { title, subtitle: download.track_path };
  const album = track?.album?.trim();
  return { title, subtitle: album ? `${artist} — ${album}` : artist };
}

export function current_download_label(progress: OfflineDownloadProgress | null, track: Track | undefined): string | null {
  const path = progress?.current_track_path;
  if (!path) return null;
  return track?.title?.trim() || last_piece(path);
}

export function offline_progress_note(progress: OfflineDownloadProgress, label: string | null): string {
  if (progress.status === "error" && progress.error_message) return progress.error_message;
  if (label) return `${progress.operation === "remove" ? "Current removal" : "Current track"}: ${label}`;
  if (progress.status === "completed") return "The latest offline batch finished successfully.";
  return "Tamber is processing your offline media selection in the background.";
}
