// Saving the settings, and the switch between the local library and the
// backend that a changed library source makes.
import type { AppSettings, OfflineDownload, StartupPayload } from "../library/types";
import * as cmd from "../native/commands";
import { normalize_accent_hex } from "../state/accent";
import { error_text } from "../state/startup";
import { normalize_page_size } from "../views/tracks/model";
import type { ActionHost, EditHost } from "./host";
import type { RootJobs } from "./libraryRoots";

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export type ReloadHost = Pick<ActionHost, "applyStartupPayload" | "setOfflineDownloads">;

// A fresh start-up payload and offline list, as after a source switch.
export async function reload_library(host: ReloadHost): Promise<StartupPayload> {
  const [startup, offline] = await Promise.all([
    cmd.bootstrapAppState<StartupPayload>(),
    cmd.listOfflineDownloads<OfflineDownload>(),
  ]);
  host.applyStartupPayload(startup);
  host.setOfflineDownloads(offline);
  return startup;
}

export class SettingsActions {
  constructor(
    private readonly host: EditHost & ReloadHost & Pick<ActionHost, "updateJobs">,
    private readonly jobs: RootJobs,
  ) {}

  async save_settings_change(settings: AppSettings): Promise<void> {
    const payload = this.host.payload();
    if (!payload) return;
    const previous = payload.settings;
    const next: AppSettings = {
      ...settings,
      accent_color: normalize_accent_hex(settings.accent_color),
      tracks_page_size: normalize_page_size(settings.tracks_page_size),
    };
    const toBackend = next.library_source === "tamber_backend";
    const sourceChanged = next.library_source !== previous.library_source;
    this.host.replacePayload({ ...payload, settings: next });
    try {
      // A scan or root removal that runs now answers with the new roots: wait
      // for it and keep its roots, or this save would write the old ones back.
      await this.jobs.idle();
      const newest = this.host.payload() ?? payload;
      const merged: AppSettings = { ...next, library_roots: newest.settings.library_roots };
      this.host.replacePayload({ ...newest, settings: merged });
      await cmd.saveSettings(merged as unknown as Record<string, unknown>);
      if (!sourceChanged) return;
      if (toBackend && !(next.tamber_backend_url ?? "").trim()) {
        this.host.setStatus("Tamber backend selected · enter the backend URL to connect this app");
        return;
      }
      this.host.setBusyLabel(toBackend ? "Connecting to Tamber backend…" : "Loading local library…");
      const startup = await reload_library(this.host);
      const n = startup.bootstrap.library.track_count;
      if (!toBackend) this.host.setStatus(`Switched to local library · ${n} tracks`);
      else if (startup.offline_mode) this.host.setStatus(`Tamber backend offline · using ${plural(n, "offline track")}`);
      else this.host.setStatus(`Connected to Tamber backend · ${n} tracks`);
    } catch (reason) {
      const message = error_text(reason);
      if (sourceChanged && !toBackend) {
        const current = this.host.payload();
        if (current) this.host.replacePayload({ ...current, settings: previous });
      } else if (sourceChanged && toBackend) {
        this.host.updateJobs({ backendFeedback: { tone: "error", message } });
      }
      this.host.setStatus(message);
    } finally {
      if (sourceChanged) this.host.setBusyLabel(null);
    }
  }
}
