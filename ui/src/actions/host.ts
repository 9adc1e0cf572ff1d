// What the library actions need of the interface state. Each group of actions
// takes the part it uses; the provider binds them all to the app's stores.
import type { BootstrapPayload, OfflineDownload, StartupPayload } from "../library/types";
import type { AppStores } from "../state/AppState";
import type { JobConsole, LoudnessFailure, SettingsJobs } from "../state/jobs";
import { queued_task } from "../state/idle";
import { error_text } from "../state/startup";

export interface ActionHost {
  payload(): BootstrapPayload | null;
  // The answers that carry the whole payload replace the stored one.
  replacePayload(payload: BootstrapPayload): void;
  setStatus(message: string): void;
  setBusyLabel(label: string | null): void;
  applyStartupPayload(answer: StartupPayload): void;
  setOfflineDownloads(list: OfflineDownload[]): void;
  // Shows a saved playlist in the Tracks view.
  showPlaylist(id: string): void;
  // The album page follows an album by its key.
  followAlbum(key: string | null): void;
  // The Settings view's job flags, backend status, report and feedback.
  updateJobs(patch: Partial<SettingsJobs>): void;
  // Restarts a job console with one time-stamped line, or appends one.
  startConsole(job: JobConsole, line: string): void;
  appendConsole(job: JobConsole, line: string): void;
  // Empties the loudness progress and failure list before a run.
  clearLoudness(): void;
  loudnessFailures(): readonly LoudnessFailure[];
  writeClipboard(text: string): Promise<void>;
  // Lets the page draw before a long job starts.
  nextFrame(): Promise<void>;
  // Resolves once the page has drawn what it shows now.
  painted(): Promise<void>;
}

// Every action reports through the status and may replace the payload.
export type EditHost = Pick<ActionHost, "payload" | "replacePayload" | "setStatus" | "setBusyLabel">;

export function host_of({ core, feedback, nav, offline, jobs }: AppStores): ActionHost {
  return {
    payload: core.payload,
    replacePayload: core.replacePayload,
    setStatus: feedback.setStatus,
    setBusyLabel: feedback.setBusyLabel,
    applyStartupPayload: core.applyStartupPayload,
    setOfflineDownloads: offline.setDownloads,
    showPlaylist: (id) => nav.selectPlaylist({ kind: "manual", id }),
    followAlbum: (key) => (key ? nav.followAlbum(key) : undefined),
    updateJobs: jobs.updateSettingsJobs,
    startConsole: jobs.startJobConsole,
    appendConsole: jobs.appendJobLine,
    clearLoudness: jobs.clearLoudness,
    loudnessFailures: jobs.loudnessFailures,
    writeClipboard: (text) =>
      navigator.clipboard ? navigator.clipboard.writeText(text) : Promise.reject(new Error("The clipboard is not available here")),
    nextFrame: () => new Promise((resolve) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => resolve()) : resolve())),
    // The next frame's callback runs once this frame is drawn, so work started
    // after it (an edit's payload, which every view derives from again)
    // cannot hold this frame; in a task queued from there, it also waits for
    // the tasks already queued behind this frame. A hidden page draws no
    // frames: nothing to wait for.
    painted: () =>
      new Promise((resolve) => {
        if (typeof requestAnimationFrame !== "function" || document.visibilityState === "hidden") return resolve();
        // A page hidden while it waits draws no more frames: the edit goes then.
        let waiting = true;
        const done = () => {
          if (!waiting) return;
          waiting = false;
          document.removeEventListener("visibilitychange", hidden);
          resolve();
        };
        const hidden = () => document.visibilityState === "hidden" && done();
        document.addEventListener("visibilitychange", hidden);
        requestAnimationFrame(() => requestAnimationFrame(() => queued_task(done)));
      }),
  };
}

// Runs `work` under a busy label, cleared at the end; a failure becomes the
// status. Resolves whether the work succeeded.
export async function under_busy_label(host: EditHost, label: string, work: () => Promise<void>): Promise<boolean> {
  host.setBusyLabel(label);
  try {
    await work();
    return true;
  } catch (reason) {
    host.setStatus(error_text(reason));
    return false;
  } finally {
    host.setBusyLabel(null);
  }
}
