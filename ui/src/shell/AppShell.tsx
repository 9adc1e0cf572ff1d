// The root component: creates the state's stores and the library actions once,
// binds the playback to them, shows the loading screen or failure card until a
// payload exists, then the main layout, or the mini player while mini mode is on.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { ActionsProvider } from "../actions/ActionsProvider";
import { PlaybackMini, PlaybackOverlay, PlaybackRoot } from "../playback/PlaybackLayer";
import { AppStateProvider, create_app_stores, StateEffects, type AppStores } from "../state/AppState";
import { useAppWindow } from "../state/appWindow";
import { queued_task } from "../state/idle";
import { useNavigation } from "../state/navigation";
import { useCore } from "../state/payload";
import { PlaylistDialogs } from "../views/tracks/PlaylistDialogs";
import { Sidebar } from "./Sidebar";
import { LoadingScreen, OfflineBanner, StartupFailureCard } from "./StartupScreens";
import { ToastLayer } from "./ToastLayer";
import { Tooltips } from "./Tooltips";
import { ViewSwitch } from "./ViewSwitch";

export interface AppLayoutProps {
  // Floating over the layout (player bar, Up Next drawer, dialogs).
  overlay?: ReactNode;
  // Replaces the whole layout while mini mode is on.
  mini?: ReactNode;
}

// The first frame that shows the library is marked in the page's timeline,
// where the benchmarks read how long a start took to show it: the mark is
// set in the first task after that frame's callbacks, once it is painted.
export const LIBRARY_PAINTED_MARK = "tamber-library-painted";

function useLibraryPaintedMark(shown: boolean) {
  useEffect(() => {
    if (!shown || typeof requestAnimationFrame !== "function") return;
    if (performance.getEntriesByName(LIBRARY_PAINTED_MARK).length > 0) return;
    const frame = requestAnimationFrame(() =>
      queued_task(() => {
        if (performance.getEntriesByName(LIBRARY_PAINTED_MARK).length === 0) performance.mark(LIBRARY_PAINTED_MARK);
      }),
    );
    return () => cancelAnimationFrame(frame);
  }, [shown]);
}

export function AppLayout({ overlay, mini }: AppLayoutProps) {
  const loading = useCore((s) => s.loading);
  const loaded = useCore((s) => s.payload !== null);
  const startupError = useCore((s) => s.startupError);
  const startupNotice = useCore((s) => s.startupNotice);
  const miniMode = useAppWindow((w) => w.miniMode);
  const view = useNavigation((n) => n.view);
  const visit = useNavigation((n) => n.visit);
  const content = useRef<HTMLElement>(null);
  // The pane scrolls for every view, so a view opened would otherwise show
  // at the scroll position the previous one was left at.
  useLayoutEffect(() => {
    if (content.current) content.current.scrollTop = 0;
  }, [visit]);
  useLibraryPaintedMark(!loading && loaded && !miniMode);
  if (loading) return <LoadingScreen />;
  if (!loaded) return <StartupFailureCard error={startupError} />;
  if (miniMode && mini) return <>{mini}</>;
  return (
    <div className="app">
      <Sidebar />
      <main ref={content} className="content" aria-label={view}>
        <OfflineBanner notice={startupNotice} />
        <ViewSwitch view={view} />
      </main>
      {overlay}
    </div>
  );
}

// The state, the actions and the playback around `children`, with the toasts
// and the playlist dialogs over them.
export function AppRoot({ stores, children }: { stores: AppStores; children: ReactNode }) {
  return (
    <AppStateProvider stores={stores}>
      <ActionsProvider stores={stores}>
        <StateEffects />
        <PlaybackRoot>
          {children}
          <ToastLayer />
          <PlaylistDialogs />
          <Tooltips />
        </PlaybackRoot>
      </ActionsProvider>
    </AppStateProvider>
  );
}

export function AppShell() {
  const [stores] = useState(create_app_stores);
  return (
    <AppRoot stores={stores}>
      <AppLayout overlay={<PlaybackOverlay />} mini={<PlaybackMini />} />
    </AppRoot>
  );
}
