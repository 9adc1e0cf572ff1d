// What an "mpv-property" event means for the interface. The shell listens once
// and hands each reading to the playback controller's sink.
import type { AppSettings, AudioDevice, OfflineDownload } from "../library/types";

export const DEFAULT_AUDIO_DEVICE: AudioDevice = { name: "auto", description: "System default" };

export function parse_audio_device_list(value: unknown): AudioDevice[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const devices: AudioDevice[] = [];
  for (const entry of value) {
    if (!entry || typeof entry !== "object" || Array.isArray(entry)) continue;
    const { name, description } = entry as { name?: unknown; description?: unknown };
    if (typeof name !== "string" || seen.has(name)) continue;
    seen.add(name);
    const text =
      typeof description === "string" && description.trim()
        ? description
        : name === "auto"
          ? "System default"
          : name;
    devices.push({ name, description: text });
  }
  return devices;
}

const TRACK_REF_PREFIX = "tamber-track:";

const trimSlashes = (text: string) => text.replace(/\/+$/, "");

// The library path of what mpv plays: a local path as it is, an offline copy's
// file as its track reference, a stream URL of the backend as a track reference.
export function stream_url_to_track_ref(
  path: string | null | undefined,
  settings: Pick<AppSettings, "library_source" | "tamber_backend_url"> | null | undefined,
  offlineByLocalPath: ReadonlyMap<string, string>,
): string | null {
  if (!path) return null;
  if (path.startsWith(TRACK_REF_PREFIX) || settings?.library_source !== "tamber_backend") return path;
  const offline = offlineByLocalPath.get(path);
  if (offline !== undefined) return offline;
  const base = trimSlashes(settings.tamber_backend_url?.trim() ?? "");
  if (!base) return path;
  try {
    const baseUrl = new URL(base);
    const url = new URL(path);
    if (url.origin !== baseUrl.origin) return path;
    const prefix = `${trimSlashes(baseUrl.pathname)}/api/stream/`.replace(/\/{2,}/g, "/");
    const pathname = url.pathname.replace(/\/{2,}/g, "/");
    if (!pathname.startsWith(prefix)) return path;
    const rest = decodeURIComponent(pathname.slice(prefix.length));
    return rest ? `${TRACK_REF_PREFIX}${rest}` : path;
  } catch {
    return path;
  }
}

export function offline_map(downloads: readonly OfflineDownload[]): Map<string, string> {
  return new Map(downloads.map((d) => [d.local_path, d.track_path]));
}

// Where the readings of "mpv-property" go; the playback controller provides it.
export interface MpvPropertySink {
  // The library path (or track reference) now current, or null.
  path(trackPath: string | null): void;
  paused(value: boolean): void;
  idle(value: boolean): void;
  // Ignored by the sink while the user scrubs.
  position(seconds: number): void;
  duration(seconds: number): void;
  volume(percent: number): void;
  muted(value: boolean): void;
  audioDevice(name: string): void;
  audioDevices(devices: AudioDevice[]): void;
  // mpv could not play a file ("mpv-file-error"): its library path when mpv
  // named it, and mpv's reason.
  fileError(trackPath: string | null, reason: string | null): void;
}

// The path (raw, as mpv has it) and mpv's reason of an "mpv-file-error" event;
// null for a payload that is not an object.
export function read_file_error(payload: unknown): { path: string | null; reason: string | null } | null {
  if (!payload || typeof payload !== "object" || Array.isArray(payload)) return null;
  const { path, file_error: reason } = payload as { path?: unknown; file_error?: unknown };
  return {
    path: typeof path === "string" && path !== "" ? path : null,
    reason: typeof reason === "string" && reason.trim() !== "" ? reason.trim() : null,
  };
}

export type MpvReading =
  | { kind: "path"; value: string | null }
  | { kind: "paused" | "idle" | "muted"; value: boolean }
  | { kind: "position" | "duration" | "volume"; value: number }
  | { kind: "audioDevice"; value: string }
  | { kind: "audioDevices"; value: AudioDevice[] }
  | null;

// Turns one event into a reading; null when it changes nothing. The raw path
// is returned here and mapped by the caller, which knows the current settings.
export function read_mpv_property(name: unknown, data: unknown): MpvReading {
  switch (name) {
    case "path":
      return { kind: "path", value: typeof data === "string" ? data : null };
    case "pause":
      return { kind: "paused", value: data === true };
    case "idle-active":
      return { kind: "idle", value: data === true };
    case "time-pos":
      return { kind: "position", value: typeof data === "number" ? data : 0 };
    case "duration":
      return { kind: "duration", value: typeof data === "number" ? data : 0 };
    case "volume": {
      if (typeof data !== "number") return { kind: "volume", value: 80 };
      return { kind: "volume", value: Number.isFinite(data) ? Math.min(100, Math.max(0, data)) : 0 };
    }
    case "mute":
      return { kind: "muted", value: data === true };
    case "audio-device":
      return typeof data === "string" && data !== "" ? { kind: "audioDevice", value: data } : null;
    case "audio-device-list": {
      const devices = parse_audio_device_list(data);
      return devices.length > 0 ? { kind: "audioDevices", value: devices } : null;
    }
    default:
      return null;
  }
}

export function deliver_mpv_reading(
  reading: MpvReading,
  sink: MpvPropertySink,
  mapPath: (raw: string | null) => string | null,
): void {
  if (!reading) return;
  switch (reading.kind) {
    case "path":
      return sink.path(mapPath(reading.value));
    case "paused":
      return sink.paused(reading.value);
    case "idle":
      return sink.idle(reading.value);
    case "muted":
      return sink.muted(reading.value);
    case "position":
      return sink.position(reading.value);
    case "duration":
      return sink.duration(reading.value);
    case "volume":
      return sink.volume(reading.value);
    case "audioDevice":
      return sink.audioDevice(reading.value);
    case "audioDevices":
      return sink.audioDevices(reading.value);
  }
}
