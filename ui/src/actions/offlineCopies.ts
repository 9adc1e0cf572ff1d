// Offline copies of backend tracks: downloading and removing them.
import type { OfflineDownload } from "../library/types";
import * as cmd from "../native/commands";
import { error_text } from "../state/startup";
import type { ActionHost } from "./host";
import type { PendingStore } from "./pending";

export class OfflineCopies {
  constructor(
    private readonly host: Pick<ActionHost, "setStatus" | "setOfflineDownloads">,
    private readonly pending: PendingStore,
  ) {}

  async set_offline(paths: readonly string[], download: boolean, label: string): Promise<void> {
    const distinct = [...new Set(paths.filter((p) => p))];
    if (distinct.length === 0) return;
    this.pending.mark("offline", distinct, true);
    try {
      const list = download
        ? await cmd.downloadOfflineTracks<OfflineDownload>(distinct)
        : await cmd.removeOfflineTracks<OfflineDownload>(distinct);
      this.host.setOfflineDownloads(list);
      this.host.setStatus(
        download
          ? `Downloaded for offline playback · ${label}`
          : `${distinct.length === 1 ? "Removed offline copy" : "Removed offline copies"} · ${label}`,
      );
    } catch (reason) {
      this.host.setStatus(error_text(reason));
    } finally {
      this.pending.mark("offline", distinct, false);
    }
  }
}
