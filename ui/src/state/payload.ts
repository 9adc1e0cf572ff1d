// The core state (see CoreState): the one copy of the payload, and what the
// start-up answers say besides it. The library actions and the playback read
// and replace it here, so two quick edits each build on the other.
import { useEffect } from "react";
import { bootstrapCachedAppState, getRuntimeInfo, listOfflineDownloads } from "../native/commands";
import type { BootstrapPayload, OfflineDownload, RuntimeInfo, StartupPayload } from "../library/types";
import { useFeedbackStore } from "./feedback";
import { useOfflineStore } from "./offlineCopies";
import { reuse_payload } from "./reuse";
import {
  apply_startup_payload,
  error_text,
  finish_startup,
  INITIAL_CORE_STATE,
  type CoreState,
  type StartupResults,
} from "./startup";
import { concern, Store } from "./store";

export class CoreStore extends Store<CoreState> {
  constructor() {
    super(INITIAL_CORE_STATE);
  }

  readonly payload = (): BootstrapPayload | null => this.get().payload;

  // The answer of most library commands: replaces the stored payload, nothing else.
  readonly replacePayload = (payload: BootstrapPayload): void =>
    this.set((s) => {
      const kept = reuse_payload(s.payload, payload);
      return kept === s.payload ? s : { ...s, payload: kept };
    });

  // A change of the current payload; nothing before start-up gave one.
  readonly editPayload = (edit: (current: BootstrapPayload) => BootstrapPayload): void => {
    const current = this.get().payload;
    if (current) this.replacePayload(edit(current));
  };

  // The answer of bootstrap_app_state / bootstrap_cached_app_state.
  readonly applyStartupPayload = (answer: StartupPayload): void =>
    this.set((s) => apply_startup_payload(s, { ...answer, bootstrap: reuse_payload(s.payload, answer.bootstrap) }));

  readonly setLastLibraryVersion = (version: number | null): void =>
    this.set((s) => (s.lastLibraryVersion === version ? s : { ...s, lastLibraryVersion: version }));

  readonly finishStartup = (results: StartupResults): void => this.set((s) => finish_startup(s, results));
}

const core = concern<CoreStore>("core");
export const CoreProvider = core.Provider;
export const useCoreStore = core.useStore;
export const useCore = core.use;
export const usePayload = (): BootstrapPayload | null => useCore((s) => s.payload);

// Start-up: the cached state, the runtime information and the offline list at
// once; loading ends when all three have settled.
export function StartupCalls(): null {
  const store = useCoreStore();
  const feedback = useFeedbackStore();
  const offline = useOfflineStore();
  useEffect(() => {
    let cancelled = false;
    Promise.allSettled([bootstrapCachedAppState<StartupPayload>(), getRuntimeInfo<RuntimeInfo>(), listOfflineDownloads<OfflineDownload>()]).then(
      ([startup, runtime, offlineList]) => {
        if (cancelled) return;
        store.finishStartup({ startup, runtime, offline: offlineList });
        if (offlineList.status === "fulfilled" && Array.isArray(offlineList.value)) offline.setDownloads(offlineList.value);
        if (startup.status === "rejected") feedback.setStatus(error_text(startup.reason));
      },
    );
    return () => {
      cancelled = true;
    };
  }, [store, feedback, offline]);
  return null;
}
