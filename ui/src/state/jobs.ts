// The Settings view's jobs and what they report: the maintenance and loudness
// consoles, the loudness progress and failures, the backend check and
// migration, and the library roots missing on disk. Kept here so that they
// outlive the view.
import { useEffect } from "react";
import { getMissingLibraryRoots } from "../native/commands";
import { useCoreEvent } from "./events";
import { useCore } from "./payload";
import { append_console_line, timestamp_log_line } from "./status";
import { concern, Store } from "./store";

export interface LoudnessFailure {
  path: string;
  reason: string;
}

export type JobConsole = "maintenance" | "loudness";

export interface BackendFeedback {
  tone: "info" | "success" | "warning" | "error";
  message: string;
}

export interface SettingsJobs {
  maintenanceBusy: boolean;
  loudnessBusy: boolean;
  checkBusy: boolean;
  migrationBusy: boolean;
  backendStatus: Record<string, unknown> | null;
  migrationReport: Record<string, unknown> | null;
  backendFeedback: BackendFeedback | null;
}

export const INITIAL_SETTINGS_JOBS: SettingsJobs = {
  maintenanceBusy: false,
  loudnessBusy: false,
  checkBusy: false,
  migrationBusy: false,
  backendStatus: null,
  migrationReport: null,
  backendFeedback: null,
};

export interface Jobs {
  maintenanceConsole: string[];
  loudnessConsole: string[];
  loudnessProgress: Record<string, unknown> | null;
  loudnessFailures: LoudnessFailure[];
  settingsJobs: SettingsJobs;
  missingRoots: string[];
}

const CONSOLES = { maintenance: "maintenanceConsole", loudness: "loudnessConsole" } as const;

export class JobsStore extends Store<Jobs> {
  constructor() {
    super({
      maintenanceConsole: [],
      loudnessConsole: [],
      loudnessProgress: null,
      loudnessFailures: [],
      settingsJobs: INITIAL_SETTINGS_JOBS,
      missingRoots: [],
    });
  }

  // A job console restarted with one time-stamped line, or one line appended.
  readonly startJobConsole = (job: JobConsole, line: string): void =>
    this.set((j) => ({ ...j, [CONSOLES[job]]: [timestamp_log_line(line)] }));
  readonly appendJobLine = (job: JobConsole, line: string): void =>
    this.set((j) => ({ ...j, [CONSOLES[job]]: append_console_line(j[CONSOLES[job]], line) }));

  // A "loudness-analysis-progress" record; a failure it names joins the list once.
  readonly trackLoudness = (record: Record<string, unknown>): void =>
    this.set((j) => {
      const { failed_path: path, failed_reason: reason } = record;
      const failures = j.loudnessFailures;
      const known = typeof path !== "string" || typeof reason !== "string" || failures.some((f) => f.path === path);
      return { ...j, loudnessProgress: record, loudnessFailures: known ? failures : [...failures, { path, reason }] };
    });

  // Empties the loudness progress and failure list before a run.
  readonly clearLoudness = (): void => this.set((j) => ({ ...j, loudnessProgress: null, loudnessFailures: [] }));

  readonly loudnessFailures = (): readonly LoudnessFailure[] => this.get().loudnessFailures;

  readonly updateSettingsJobs = (patch: Partial<SettingsJobs>): void =>
    this.set((j) => ({ ...j, settingsJobs: { ...j.settingsJobs, ...patch } }));

  readonly setMissingRoots = (missingRoots: string[]): void => this.set((j) => ({ ...j, missingRoots }));
}

const jobs = concern<JobsStore>("jobs");
export const JobsProvider = jobs.Provider;
export const useJobsStore = jobs.useStore;
export const useJobs = jobs.use;

// The jobs' event lines, and what follows the settings: another backend URL
// clears the backend results, other library roots are checked on disk.
export function JobEvents(): null {
  const store = useJobsStore();
  useCoreEvent<unknown>("maintenance-log", (line) => {
    if (typeof line === "string") store.appendJobLine("maintenance", line);
  });
  useCoreEvent<unknown>("loudness-analysis-log", (line) => {
    if (typeof line === "string") store.appendJobLine("loudness", line);
  });
  useCoreEvent<unknown>("loudness-analysis-progress", (progress) => {
    if (progress && typeof progress === "object" && !Array.isArray(progress)) store.trackLoudness(progress as Record<string, unknown>);
  });

  const backendUrl = useCore((s) => s.payload?.settings.tamber_backend_url ?? null);
  useEffect(
    () => store.updateSettingsJobs({ backendStatus: null, migrationReport: null, backendFeedback: null }),
    [backendUrl, store],
  );
  const rootsKey = useCore((s) => (s.payload ? JSON.stringify(s.payload.settings.library_roots) : null));
  useEffect(() => {
    if (rootsKey == null) {
      store.setMissingRoots([]);
      return;
    }
    let cancelled = false;
    getMissingLibraryRoots().then(
      (roots) => !cancelled && store.setMissingRoots(Array.isArray(roots) ? roots : []),
      () => !cancelled && store.setMissingRoots([]),
    );
    return () => {
      cancelled = true;
    };
  }, [rootsKey, store]);
  return null;
}
