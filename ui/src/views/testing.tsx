// Mounting one view for its component tests: the real state and playback
// fed by a memory transport, and only the view the navigation shows, with
// the toasts and dialogs it may open. The sidebar, the player bar and the
// dashboard the shell starts on stay out, so a test renders (and its queries
// walk) only what it checks; AppShell.test.tsx covers the whole shell's wiring.
//
//   const shell = viewShell(makePayload({ library: { tracks, ... } }));
//   shell.answer("get_album_info", null);
//   const app = await mountView((app) => app.nav.showView("albums"));
import { render, waitFor } from "@testing-library/react";
import { Profiler, useLayoutEffect, useRef, useState } from "react";
import type { BootstrapPayload, StartupPayload } from "../library/types";
import { installMemoryTransport, type MemoryTransport } from "../native/memoryTransport";
import { PLAYBACK_COMMANDS } from "../playback/testing";
import { AppRoot } from "../shell/AppShell";
import { ViewSwitch } from "../shell/ViewSwitch";
import { create_app_stores, type AppStores } from "../state/AppState";
import { useNavigation } from "../state/navigation";
import { useCore } from "../state/payload";
import { makePayload, makeStartup } from "../state/fixtures";
import { TOAST_LIFETIME_MS } from "../state/status";

export const STOPPED_PLAYBACK = {
  path: null, paused: true, idle: true, position_seconds: 0, duration_seconds: 0, playlist_position: null,
  volume: 80, muted: false, audio_device: "auto", audio_devices: [],
};

// A memory transport answering what start-up and the player ask for; a test
// scripts the view's own commands on it (a later answer replaces one of these).
export function viewShell(payload: BootstrapPayload = makePayload(), startup: Partial<StartupPayload> = {}): MemoryTransport {
  // Toasts stay until dismissed here: a loaded machine can take longer than a
  // toast's lifetime to look for it. AppShell.test.tsx checks the lifetimes.
  for (const tone of Object.keys(TOAST_LIFETIME_MS) as (keyof typeof TOAST_LIFETIME_MS)[]) TOAST_LIFETIME_MS[tone] = null;
  const shell = installMemoryTransport();
  for (const name of PLAYBACK_COMMANDS) shell.answer(name, null);
  shell.answer("get_playback_state", STOPPED_PLAYBACK);
  shell.answer("bootstrap_cached_app_state", makeStartup(payload, startup));
  shell.answer("get_runtime_info", { app_version: "1", loudness_analysis_version: 1 });
  shell.answer("list_offline_downloads", []).answer("get_missing_library_roots", []);
  shell.answerOperation("window.theme", "light").answerOperation("window.set_theme", null);
  // The backend heartbeat, which runs on a timer in backend mode: a failed one
  // would replace the toast a test looks for whenever it happens to come first.
  // Online it finds nothing new; offline the server stays out of reach.
  if (startup.offline_mode) shell.fail("get_tamber_backend_status", "Backend unreachable");
  else shell.answer("get_tamber_backend_status", { enabled: true, library_change: null });
  shell.answer("refresh_backend_playback_session", null);
  return shell;
}

export type Opening = (app: AppStores) => void;

interface Handle {
  app: AppStores;
  // Called for every commit that re-renders anything inside the view.
  onCommit?: () => void;
}

// Shows the view once start-up is over, navigating before the first paint
// with a payload, so the start view never renders.
function ViewHarness({ open, handle }: { open: Opening; handle: Handle }) {
  const ready = useCore((s) => s.payload !== null && !s.loading);
  const view = useNavigation((n) => n.view);
  const [opened, setOpened] = useState(false);
  const once = useRef(false);
  useLayoutEffect(() => {
    if (!ready || once.current) return;
    once.current = true;
    open(handle.app);
    setOpened(true);
  }, [ready, open, handle]);
  return opened ? (
    <main className="content" aria-label={view}>
      <Profiler id="view" onRender={() => handle.onCommit?.()}>
        <ViewSwitch view={view} />
      </Profiler>
    </main>
  ) : null;
}

// Renders the view that `open` navigates to once the start-up payload is in,
// and resolves when it is shown. The returned getter gives the state's stores.
export async function mountView(open: Opening, onCommit?: () => void): Promise<() => AppStores> {
  const handle: Handle = { app: create_app_stores(), onCommit };
  render(
    <AppRoot stores={handle.app}>
      <ViewHarness open={open} handle={handle} />
    </AppRoot>,
  );
  await waitFor(() => {
    if (!document.querySelector("main.content")) throw new Error("the view is not shown yet");
  }, { timeout: 60_000 });
  return () => handle.app;
}
