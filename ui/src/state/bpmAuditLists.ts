// The BPM audit's three lists (Settings' "BPM sanity check"), kept in local
// storage: the dismissed keys and paths and the reviewed keys.
import { useEffect } from "react";
import {
  BPM_AUDIT_DISMISSED_KEY,
  BPM_AUDIT_DISMISSED_PATHS_KEY,
  BPM_AUDIT_REVIEWED_KEY,
  read_string_list,
  write_string_list,
} from "./storage";
import { concern, Store } from "./store";

export interface BpmAuditLists {
  dismissed: string[];
  dismissedPaths: string[];
  reviewed: string[];
}

export class BpmAuditStore extends Store<BpmAuditLists> {
  constructor() {
    super({
      dismissed: read_string_list(BPM_AUDIT_DISMISSED_KEY),
      dismissedPaths: read_string_list(BPM_AUDIT_DISMISSED_PATHS_KEY),
      reviewed: read_string_list(BPM_AUDIT_REVIEWED_KEY),
    });
  }

  readonly setDismissed = (dismissed: string[]): void => this.set((l) => ({ ...l, dismissed }));
  readonly setDismissedPaths = (dismissedPaths: string[]): void => this.set((l) => ({ ...l, dismissedPaths }));
  readonly setReviewed = (reviewed: string[]): void => this.set((l) => ({ ...l, reviewed }));
}

const lists = concern<BpmAuditStore>("BPM audit");
export const BpmAuditProvider = lists.Provider;
export const useBpmAuditStore = lists.useStore;
export const useBpmAudit = lists.use;

// Each list is written whenever it changes, and once at start.
export function BpmAuditStorage(): null {
  const { dismissed, dismissedPaths, reviewed } = useBpmAudit((l) => l);
  useEffect(() => write_string_list(BPM_AUDIT_DISMISSED_KEY, dismissed), [dismissed]);
  useEffect(() => write_string_list(BPM_AUDIT_DISMISSED_PATHS_KEY, dismissedPaths), [dismissedPaths]);
  useEffect(() => write_string_list(BPM_AUDIT_REVIEWED_KEY, reviewed), [reviewed]);
  return null;
}
