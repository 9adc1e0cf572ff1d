// The root component: owns the state (useAppStateStore), shows the loading
// screen or failure card until a payload exists, then the main layout.
import type { ReactNode } from "react";
import { AppStateProvider, useAppStateStore, type AppState } from "../state/AppState";
import { Sidebar, type SidebarMix } from "./Sidebar";
import { LoadingScreen, OfflineBanner, StartupFailureCard } from "./StartupScreens";
import { ToastLayer } from "./ToastLayer";
import { ViewSwitch } from "./ViewSwitch";

export interface AppShellSlots {
  // Floating over the layout (player bar, Up Next drawer, dialogs).
  overlay?: ReactNode;
  // Replaces the whole layout while mini mode is on.
  mini?: ReactNode;
}

export function AppLayout({ app, smartMixes, slots }: { app: AppState; smartMixes: readonly SidebarMix[]; slots?: AppShellSlots }) {
  if (app.loading) return <LoadingScreen />;
  if (!app.payload) return <StartupFailureCard error={app.startupError} />;
  if (app.miniMode && slots?.mini) return <>{slots.mini}</>;
  return (
    <div className="app">
      <Sidebar app={app} smartMixes={smartMixes} />
      <main className="content" aria-label={app.nav.view}>
        <OfflineBanner notice={app.startupNotice} />
        <ViewSwitch view={app.nav.view} />
      </main>
      {slots?.overlay}
    </div>
  );
}

export function AppShell() {
  const app = useAppStateStore();
  const smartMixes: SidebarMix[] = [];
  return (
    <AppStateProvider value={app}>
      <AppLayout app={app} smartMixes={smartMixes} />
      <ToastLayer toast={app.toast} onDismiss={app.dismissToast} />
    </AppStateProvider>
  );
}
