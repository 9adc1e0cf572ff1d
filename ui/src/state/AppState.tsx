// The interface's state, one store per concern, created once by AppShell and
// handed to the views through one small provider each. A view reads what it
// shows with the concern's value hook (useCore, useNavigation, useFeedback, …)
// and changes it through the store hook (useCoreStore, …), so a toast
// re-renders the toast layer and not the views.
import type { ReactNode } from "react";
import { AppWindowProvider, AppWindowStore, WindowEffects } from "./appWindow";
import { BpmAuditProvider, BpmAuditStorage, BpmAuditStore } from "./bpmAuditLists";
import { DialogProvider, DialogStore } from "./dialogs";
import { FeedbackProvider, FeedbackStore, ToastTimer } from "./feedback";
import { JobEvents, JobsProvider, JobsStore } from "./jobs";
import { MixesProvider, MixesStore, SmartMixBuilder } from "./mixes";
import { create_mpv_events, MpvEventsProvider, MpvListeners, type MpvEvents } from "./mpvEvents";
import { NavigationProvider, NavigationStore, VanishedPlaylist } from "./navigation";
import { OfflineEvents, OfflineProvider, OfflineStore } from "./offlineCopies";
import { CoreProvider, CoreStore, StartupCalls } from "./payload";

export interface AppStores {
  core: CoreStore;
  feedback: FeedbackStore;
  nav: NavigationStore;
  mixes: MixesStore;
  offline: OfflineStore;
  jobs: JobsStore;
  bpmAudit: BpmAuditStore;
  dialog: DialogStore;
  window: AppWindowStore;
  mpv: MpvEvents;
}

export function create_app_stores(): AppStores {
  const core = new CoreStore();
  const offline = new OfflineStore();
  return {
    core,
    feedback: new FeedbackStore(),
    nav: new NavigationStore(),
    mixes: new MixesStore(),
    offline,
    jobs: new JobsStore(),
    bpmAudit: new BpmAuditStore(),
    dialog: new DialogStore(),
    window: new AppWindowStore(),
    mpv: create_mpv_events(core, offline),
  };
}

export function AppStateProvider({ stores, children }: { stores: AppStores; children: ReactNode }) {
  return (
    <CoreProvider value={stores.core}>
      <FeedbackProvider value={stores.feedback}>
        <NavigationProvider value={stores.nav}>
          <MixesProvider value={stores.mixes}>
            <OfflineProvider value={stores.offline}>
              <JobsProvider value={stores.jobs}>
                <BpmAuditProvider value={stores.bpmAudit}>
                  <DialogProvider value={stores.dialog}>
                    <AppWindowProvider value={stores.window}>
                      <MpvEventsProvider value={stores.mpv}>{children}</MpvEventsProvider>
                    </AppWindowProvider>
                  </DialogProvider>
                </BpmAuditProvider>
              </JobsProvider>
            </OfflineProvider>
          </MixesProvider>
        </NavigationProvider>
      </FeedbackProvider>
    </CoreProvider>
  );
}

// Start-up, the core's event listeners, timers and the effects that follow the
// state. Each concern's effects are a component of their own, so a change
// re-renders only the effects that read it; all of them draw nothing.
export function StateEffects() {
  return (
    <>
      <WindowEffects />
      <StartupCalls />
      <ToastTimer />
      <BpmAuditStorage />
      <MpvListeners />
      <JobEvents />
      <OfflineEvents />
      <SmartMixBuilder />
      <VanishedPlaylist />
    </>
  );
}
