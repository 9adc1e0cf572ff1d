// The offline copies: the offline download list, the progress events of a
// running download or removal, and the paths that count as held offline.
import { useEffect, useRef } from "react";
import { listOfflineDownloads } from "../native/commands";
import type { OfflineDownload, OfflineDownloadProgress } from "../library/types";
import { useCoreEvent } from "./events";
import {
  finished_progress_key,
  INITIAL_OFFLINE_TRACKING,
  is_progress_record,
  offline_available_paths,
  track_offline_progress,
  type OfflineTracking,
} from "./offline";
import { concern, Store } from "./store";

export interface OfflineCopies extends OfflineTracking {
  downloads: OfflineDownload[];
  // Paths held offline: the offline list plus the freshly downloaded paths.
  available: ReadonlySet<string>;
}

const INITIAL: OfflineCopies = { ...INITIAL_OFFLINE_TRACKING, downloads: [], available: new Set() };

export class OfflineStore extends Store<OfflineCopies> {
  constructor() {
    super(INITIAL);
  }

  readonly setDownloads = (downloads: OfflineDownload[]): void => this.change({ downloads });

  readonly trackProgress = (progress: OfflineDownloadProgress): void =>
    this.change(track_offline_progress(this.get(), progress));

  readonly clearFresh = (): void => this.change({ fresh: new Set() });

  // The available set is built again only when the list or the fresh paths
  // changed: the album index is cached by its identity.
  private change(fields: Partial<OfflineCopies>): void {
    this.set((s) => {
      const next = { ...s, ...fields };
      const same = next.downloads === s.downloads && next.fresh === s.fresh;
      return { ...next, available: same ? s.available : offline_available_paths(next.downloads, next.fresh) };
    });
  }
}

const offline = concern<OfflineStore>("offline");
export const OfflineProvider = offline.Provider;
export const useOfflineStore = offline.useStore;
export const useOffline = offline.use;

// "offline-download-progress" events; a finished download or removal
// refreshes the offline list once.
export function OfflineEvents(): null {
  const store = useOfflineStore();
  const progress = useOffline((o) => o.progress);
  useCoreEvent<unknown>("offline-download-progress", (event) => {
    if (is_progress_record(event)) store.trackProgress(event);
  });
  const lastHandledKey = useRef<string | null>(null);
  useEffect(() => {
    if (!progress) {
      lastHandledKey.current = null;
      return;
    }
    const key = finished_progress_key(progress);
    if (!key || key === lastHandledKey.current) return;
    lastHandledKey.current = key;
    const download = progress.operation === "download";
    listOfflineDownloads<OfflineDownload>().then(
      (list) => {
        if (Array.isArray(list)) store.setDownloads(list);
        if (download) store.clearFresh();
      },
      () => {
        if (download) store.clearFresh();
      },
    );
  }, [progress, store]);
  return null;
}
