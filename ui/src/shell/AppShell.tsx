// The root component: owns the state (useAppStateStore) and the playback
// (usePlaybackStore), shows the loading screen or failure card until a payload
// exists, then the main layout, or the mini player while mini mode is on.
import type { ReactNode } from "react";
import { MiniPlayer } from "../playback/MiniPlayer";
import { PlaybackOverlay } from "../playback/PlaybackLayer";
import { PlaybackProvider, usePlaybackStore } from "../playback/usePlayback";
import { AppStateProvider, useAppStateStore, type AppState } from "../state/AppState";
import { Sidebar } from "./Sidebar";
import { LoadingScreen, OfflineBanner, StartupFailureCard } from "./StartupScreens";
import { ToastLayer } from "./ToastLayer";
import { ViewSwitch } from "./ViewSwitch";
import { PlaylistDialogs } from "../views/tracks/PlaylistDialogs";

export interface AppLayoutProps {
  app: AppState;
  // Floating over the layout (player bar, Up Next drawer, dialogs).
  overlay?: ReactNode;
  // Replaces the whole layout while mini mode is on.
  mini?: ReactNode;
}

export function AppLayout({ app, overlay, mini }: AppLayoutProps) {
  if (app.loading) return <LoadingScreen />;
  if (!app.payload) return <StartupFailureCard error={app.startupError} />;
  if (app.miniMode && mini) return <>{mini}</>;
  return (
    <div className="app">
      <Sidebar app={app} />
      <main className="content" aria-label={app.nav.view}>
        <OfflineBanner notice={app.startupNotice} />
        <ViewSwitch view={app.nav.view} />
      </main>
      {overlay}
    </div>
  );
}

export function AppShell() {
  const app = useAppStateStore();
  const playback = usePlaybackStore(app);
  return (
    <AppStateProvider value={app}>
      <PlaybackProvider value={playback}>
        <AppLayout
          app={app}
          overlay={<PlaybackOverlay app={app} playback={playback} />}
          mini={<MiniPlayer playback={playback} />}
        />
        <ToastLayer toast={app.toast} onDismiss={app.dismissToast} />
        <PlaylistDialogs />
      </PlaybackProvider>
    </AppStateProvider>
  );
}
