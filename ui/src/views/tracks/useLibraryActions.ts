// One set of library actions for the window, so every control of a track
// shares its pending state; bound to the newest interface state each render.
import { useSyncExternalStore } from "react";
import type { BootstrapPayload } from "../../library/types";
import type { AppState } from "../../state/AppState";
import { LibraryActions, type LibraryHost } from "./actions";

let app: AppState | null = null;
let seen: BootstrapPayload | null = null;
// The payload as the actions last left it: React applies replacements later,
// and two quick edits must each build on the other.
let latest: BootstrapPayload | null = null;
let version = 0;
const listeners = new Set<() => void>();

const host: LibraryHost = {
  payload: () => latest,
  replacePayload: (payload) => {
    latest = payload;
    app?.replacePayload(payload);
  },
  setStatus: (message) => app?.setStatus(message),
  setBusyLabel: (label) => app?.setBusyLabel(label),
  applyStartupPayload: (answer) => {
    latest = answer.bootstrap;
    app?.applyStartupPayload(answer);
  },
  setOfflineDownloads: (list) => app?.setOfflineDownloads(list),
  showPlaylist: (id) => app?.selectPlaylist({ kind: "manual", id }),
  followAlbum: (key) => (key ? app?.openAlbum(key) : undefined),
  updateJobs: (patch) => app?.updateSettingsJobs(patch),
  startConsole: (job, line) => app?.startJobConsole(job, line),
  appendConsole: (job, line) => app?.appendJobLine(job, line),
  clearLoudness: () => {
    app?.clearLoudnessProgress();
    app?.clearLoudnessFailures();
  },
  loudnessFailures: () => app?.loudnessFailures ?? [],
  writeClipboard: (text) =>
    navigator.clipboard ? navigator.clipboard.writeText(text) : Promise.reject(new Error("The clipboard is not available here")),
  nextFrame: () => new Promise((resolve) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => resolve()) : resolve())),
  changed: () => {
    version += 1;
    for (const listener of [...listeners]) listener();
  },
};

const actions = new LibraryActions(host);

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function bindLibraryActions(state: AppState): LibraryActions {
  app = state;
  if (state.payload !== seen) {
    seen = state.payload;
    latest = state.payload;
  }
  return actions;
}

// Re-renders the caller whenever a pending set changes.
export function useLibraryActions(state: AppState): LibraryActions {
  useSyncExternalStore(subscribe, () => version);
  return bindLibraryActions(state);
}
