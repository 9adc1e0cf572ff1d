// Bookkeeping of offline copies while "offline-download-progress" events arrive.
import type { OfflineDownload, OfflineDownloadProgress } from "../library/types";

export interface OfflineTracking {
  progress: OfflineDownloadProgress | null;
  lastCompleted: number;
  fresh: ReadonlySet<string>;
}

export const INITIAL_OFFLINE_TRACKING: OfflineTracking = { progress: null, lastCompleted: 0, fresh: new Set() };

export function is_progress_record(value: unknown): value is OfflineDownloadProgress {
  return !!value && typeof value === "object" && !Array.isArray(value);
}

export function track_offline_progress(state: OfflineTracking, progress: OfflineDownloadProgress): OfflineTracking {
  let { lastCompleted } = state;
  let fresh = state.fresh;
  const add = (path: string) => {
    if (fresh.has(path)) return;
    fresh = new Set(fresh);
    (fresh as Set<string>).add(path);
  };
  const done = progress.status === "completed" || progress.status === "error";
  if (progress.operation === "download") {
    const current = progress.current_track_path;
    if (progress.status === "running" && typeof current === "string" && current) {
      if (progress.completed_tracks > lastCompleted) {
        lastCompleted = progress.completed_tracks;
        add(current);
      }
      const got = progress.current_track_downloaded_bytes;
      const total = progress.current_track_total_bytes;
      if (typeof got === "number" && typeof total === "number" && total > 0 && got >= total) add(current);
    }
    if (done) lastCompleted = 0;
  } else if (progress.operation === "remove" && done) {
    lastCompleted = 0;
  }
  return { progress, lastCompleted, fresh };
}

// The key of a finished download or removal, or null while it still runs.
export function finished_progress_key(progress: OfflineDownloadProgress | null): string | null {
  if (!progress) return null;
  if (progress.operation !== "download" && progress.operation !== "remove") return null;
  if (progress.status !== "completed" && progress.status !== "error") return null;
  return [progress.operation, progress.status, progress.completed_tracks, progress.current_track_path ?? ""].join(
    ":",
  );
}

export function offline_available_paths(
  downloads: readonly OfflineDownload[],
  fresh: ReadonlySet<string>,
): Set<string> {
  const paths = new Set(fresh);
  for (const d of downloads) paths.add(d.track_path);
  return paths;
}

// The track a running download fetches now, with its fetched share when the
// sizes are known.
export function active_download(progress: OfflineDownloadProgress | null): { path: string; ratio: number | null } | null {
  if (!progress || progress.operation !== "download" || progress.status !== "running") return null;
  const path = progress.current_track_path;
  if (typeof path !== "string" || !path) return null;
  const got = progress.current_track_downloaded_bytes;
  const total = progress.current_track_total_bytes;
  const ratio = typeof got === "number" && typeof total === "number" && total > 0 ? Math.min(1, Math.max(0, got / total)) : null;
  return { path, ratio };
}
