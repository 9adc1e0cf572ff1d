// The Settings view's jobs: the maintenance run and the loudness analysis,
// each with its console, and copying the files the analysis skipped.
import type { BootstrapPayload } from "../library/types";
import * as cmd from "../native/commands";
import type { JobConsole, SettingsJobs } from "../state/jobs";
import { error_text } from "../state/startup";
import type { ActionHost, EditHost } from "./host";
import type { RootJobs } from "./libraryRoots";

type JobHost = EditHost &
  Pick<ActionHost, "updateJobs" | "startConsole" | "appendConsole" | "clearLoudness" | "loudnessFailures" | "writeClipboard" | "nextFrame">;

interface Job {
  console: JobConsole;
  busy: keyof Pick<SettingsJobs, "maintenanceBusy" | "loudnessBusy">;
  queued: string;
  label: string;
  failed: string;
}

const MAINTENANCE: Job = {
  console: "maintenance", busy: "maintenanceBusy", queued: "Queued maintenance run…", label: "Running maintenance…",
  failed: "Maintenance failed",
};
const LOUDNESS: Job = {
  console: "loudness", busy: "loudnessBusy", queued: "Queued loudness analysis…", label: "Analyzing loudness…",
  failed: "Loudness analysis failed",
};

export class JobActions {
  constructor(
    private readonly host: JobHost,
    private readonly roots: RootJobs,
  ) {}

  run_maintenance_now(): Promise<void> {
    return this.runJob(MAINTENANCE, async () => {
      const answer = await this.roots.run(() => cmd.runMaintenance<BootstrapPayload>());
      this.host.replacePayload(answer);
      this.host.setStatus(`Library synced · ${answer.library.track_count} tracks`);
    });
  }

  async run_loudness_analysis_now(): Promise<void> {
    if (this.host.payload()?.settings.library_source === "tamber_backend") {
      this.host.setStatus("Tamber backend manages loudness analysis for this library");
      return;
    }
    this.host.clearLoudness();
    return this.runJob(LOUDNESS, async () => {
      this.host.replacePayload(await cmd.runLoudnessAnalysis<BootstrapPayload>());
      this.host.setStatus("Volume leveling analysis finished");
    });
  }

  async copy_loudness_failures(): Promise<void> {
    const failures = this.host.loudnessFailures();
    if (failures.length === 0) return;
    const text = failures.map((f) => (f.reason ? `${f.path} — ${f.reason}` : f.path)).join("\n");
    try {
      await this.host.writeClipboard(text);
      this.host.setStatus(failures.length === 1 ? "Copied 1 failed file path" : `Copied ${failures.length} failed file paths`);
    } catch (reason) {
      this.host.setStatus(error_text(reason));
    }
  }

  // The job's busy flag and label, its console restarted with the queued line
  // (drawn before the job starts), and its failure written into the console.
  private async runJob(job: Job, work: () => Promise<void>): Promise<void> {
    this.host.updateJobs({ [job.busy]: true });
    this.host.startConsole(job.console, job.queued);
    this.host.setBusyLabel(job.label);
    await this.host.nextFrame();
    try {
      await work();
    } catch (reason) {
      const message = error_text(reason);
      this.host.appendConsole(job.console, `${job.failed} · ${message}`);
      this.host.setStatus(message);
    } finally {
      this.host.updateJobs({ [job.busy]: false });
      this.host.setBusyLabel(null);
    }
  }
}
