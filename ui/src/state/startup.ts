// How the answers of the start-up commands replace the core state.
import type { BootstrapPayload, OfflineDownload, RuntimeInfo, StartupPayload } from "../library/types";

export interface CoreState {
  // The current BootstrapPayload; null until start-up gave one, never removed after.
  payload: BootstrapPayload | null;
  runtimeInfo: RuntimeInfo | null;
  offlineMode: boolean;
  // Kept only while offline mode is on; shown in the offline banner.
  startupNotice: string | null;
  startupError: string | null;
  // Start-up still running.
  loading: boolean;
  // The last seen library_change.version (the backend heartbeat compares against it).
  lastLibraryVersion: number | null;
}

export const INITIAL_CORE_STATE: CoreState = {
  payload: null,
  runtimeInfo: null,
  offlineMode: false,
  startupNotice: null,
  startupError: null,
  loading: true,
  lastLibraryVersion: null,
};

export function apply_startup_payload(state: CoreState, answer: StartupPayload): CoreState {
  const bootstrap = answer.bootstrap;
  const version = bootstrap.library_change?.version;
  let lastLibraryVersion = state.lastLibraryVersion;
  if (typeof version === "number") lastLibraryVersion = version;
  else if (bootstrap.settings.library_source !== "tamber_backend") lastLibraryVersion = null;
  const offlineMode = answer.offline_mode === true;
  return {
    ...state,
    payload: bootstrap,
    lastLibraryVersion,
    offlineMode,
    startupNotice: offlineMode ? (answer.startup_notice ?? null) : null,
    startupError: null,
  };
}

export function error_text(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export interface StartupResults {
  startup: PromiseSettledResult<StartupPayload>;
  runtime: PromiseSettledResult<RuntimeInfo>;
  offline: PromiseSettledResult<OfflineDownload[]>;
}

// Loading ends with whatever the three start-up calls gave: the payload or the
// start-up error; runtime information and offline copies only when they came.
export function finish_startup(state: CoreState, results: StartupResults): CoreState {
  let next = state;
  if (results.startup.status === "fulfilled") next = apply_startup_payload(next, results.startup.value);
  else next = { ...next, startupError: error_text(results.startup.reason) };
  if (results.runtime.status === "fulfilled") next = { ...next, runtimeInfo: results.runtime.value };
  return { ...next, loading: false };
}
