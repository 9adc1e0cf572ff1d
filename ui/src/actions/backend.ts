// The backend check and the migration of the desktop state into the backend,
// with their results kept for the Settings view.
import * as cmd from "../native/commands";
import { error_text } from "../state/startup";
import type { ActionHost, EditHost } from "./host";
import { reload_library, type ReloadHost } from "./settings";

export class BackendActions {
  constructor(private readonly host: EditHost & ReloadHost & Pick<ActionHost, "updateJobs">) {}

  async check_backend(): Promise<void> {
    const payload = this.host.payload();
    if (!payload) return;
    const backendMode = payload.settings.library_source === "tamber_backend";
    this.host.updateJobs({ checkBusy: true, backendFeedback: { tone: "info", message: "Checking Tamber backend…" } });
    try {
      const status = await cmd.getTamberBackendStatus<Record<string, unknown>>(payload.settings.tamber_backend_url);
      const enabled = status.enabled === true;
      this.host.updateJobs({
        backendStatus: status,
        backendFeedback: enabled
          ? { tone: "success", message: `Connected to Tamber backend at ${String(status.url ?? "")}` }
          : { tone: "warning", message: "Backend responded, but local Tamber library mode is not enabled there yet." },
      });
      if (!enabled) {
        this.host.setStatus("Tamber backend reachable, but local library mode is not enabled there yet");
        return;
      }
      if (backendMode) {
        this.host.setBusyLabel("Loading Tamber backend library…");
        await reload_library(this.host);
      }
      const count = typeof status.track_count === "number" ? status.track_count : 0;
      this.host.setStatus(`${backendMode ? "Loaded Tamber backend library" : "Tamber backend reachable"} · ${count} tracks`);
    } catch (reason) {
      const message = error_text(reason);
      this.host.updateJobs({ backendStatus: null, backendFeedback: { tone: "error", message } });
      this.host.setStatus(message);
    } finally {
      this.host.updateJobs({ checkBusy: false });
      this.host.setBusyLabel(null);
    }
  }

  async migrate_to_backend(): Promise<void> {
    const payload = this.host.payload();
    if (!payload) return;
    this.host.updateJobs({
      migrationBusy: true,
      backendFeedback: { tone: "info", message: "Migrating local Tamber state to the backend…" },
    });
    this.host.setBusyLabel("Migrating to Tamber backend…");
    try {
      const report = await cmd.migrateDesktopStateToTamberBackend<Record<string, unknown>>(payload.settings.tamber_backend_url);
      const status = report.backend_status;
      this.host.updateJobs({
        backendStatus: status && typeof status === "object" ? (status as Record<string, unknown>) : null,
        migrationReport: report,
        backendFeedback: { tone: "success", message: "Local Tamber state migrated to the backend." },
      });
      const s = (report.import_summary ?? {}) as Record<string, unknown>;
      this.host.setStatus(
        `Migrated desktop state · ${s.playlists_imported} playlists, ${s.track_app_state_imported} track-state rows, ${s.track_loudness_imported} loudness rows`,
      );
    } catch (reason) {
      const message = error_text(reason);
      this.host.updateJobs({ backendFeedback: { tone: "error", message } });
      this.host.setStatus(message);
    } finally {
      this.host.updateJobs({ migrationBusy: false });
      this.host.setBusyLabel(null);
    }
  }
}
