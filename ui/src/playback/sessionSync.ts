// Saving the playback session, and in backend mode sharing it with the
// library server and watching the server: remote pull, heartbeat and the
// connectivity recovery.
import * as cmd from "../native/commands";
import { CONNECTIVITY_ERROR_EVENT, raise_connectivity_error, type ConnectivityErrorDetail } from "../native/commands";
import type { PlaybackController } from "./controller";
import { is_newer_stamp, normalize_playback_session, session_text, type PlaybackSession } from "./session";

export const SAVE_WAIT_PLAYING_MS = 900;
export const SAVE_WAIT_IDLE_MS = 150;
// Position reports keep restarting the wait while a track plays; a save still
// happens at least this often.
export const SAVE_MAX_WAIT_MS = 5000;
// A save of a queue of the whole library holds the page for hundreds of
// milliseconds: it waits until the user's input has paused this long, for
// SAVE_INPUT_LIMIT_MS at most.
export const SAVE_INPUT_QUIET_MS = 1500;
export const SAVE_INPUT_LIMIT_MS = 30000;
export const PERIODIC_SAVE_MS = 5000;
export const REMOTE_PULL_MS = 15000;
export const HEARTBEAT_MS = 3000;
export const STALE_RUN_MS = 15000;
export const FOCUS_HEARTBEAT_GAP_MS = 1200;

export const OFFLINE_BROWSER_TEXT = "Tamber couldn't reach the configured homeserver.";

export interface SyncContext {
  backend: boolean;
  backendUrl: string | null;
  offlineMode: boolean;
  // Identity changes with the offline progress; `offlineBusy` while a download or removal runs.
  offlineProgress?: unknown;
  offlineBusy: boolean;
}

export interface StartupAnswer {
  bootstrap?: { library?: { tracks?: unknown[]; track_count?: number } } & Record<string, unknown>;
  startup_notice?: string | null;
  offline_mode?: boolean;
}

export interface SyncHost {
  setStatus(message: string): void;
  applyStartupPayload(answer: StartupAnswer): void;
  setOfflineDownloads(list: unknown[]): void;
  setBackendStatus(status: Record<string, unknown>): void;
  lastLibraryVersion(): number | null;
  setLastLibraryVersion(version: number): void;
  // The stored payload's playback_session becomes this.
  setStoredSession(session: PlaybackSession): void;
  now?: () => number;
}

function message(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

type Timer = ReturnType<typeof setTimeout>;

// Whether a path list holds the same paths as `list` (the same JSON text).
function same_list(before: unknown, list: readonly string[]): boolean {
  if (before === list) return true;
  if (!Array.isArray(before) || before.length !== list.length) return false;
  for (let i = 0; i < list.length; i++) if (before[i] !== list[i]) return false;
  return true;
}

export class SessionSync {
  private ctx: SyncContext = { backend: false, backendUrl: null, offlineMode: false, offlineBusy: false };
  private restored = false;
  private remotePulled = false;
  private stamp: string | null = null;
  private lastSavedText: string | null = null;
  private disposed = false;
  // Set by the page-hide save until the page shows again: a debounced or
  // periodic save after it would replace the paused session the page leaves
  // with a playing one.
  private hidden = false;

  private debounceTimer: Timer | null = null;
  private debounceSince: number | null = null;
  // When the user last pressed a key, a button or scrolled.
  private lastInput = -Infinity;
  private debounceKey: unknown[] | null = null;
  private periodicTimer: ReturnType<typeof setInterval> | null = null;
  private periodicKey: unknown[] | null = null;
  private pullTimer: ReturnType<typeof setInterval> | null = null;
  private pullKey: unknown[] | null = null;
  private heartbeatTimer: ReturnType<typeof setInterval> | null = null;
  private heartbeatKey: unknown[] | null = null;
  private heartbeatGeneration = 0;
  private pullGeneration = 0;
  private heartbeatStartedAt: number | null = null;
  private refreshRunning = false;
  private recoveryStartedAt: number | null = null;
  private lastFocusHeartbeat = 0;
  private resetKey: string | null = null;
  private readonly unsubscribe: () => void;
  private detachWindow: (() => void) | null = null;

  constructor(
    private readonly player: PlaybackController,
    private readonly host: SyncHost,
  ) {
    this.unsubscribe = player.subscribe(() => this.react());
  }

  private now(): number {
    return this.host.now?.() ?? Date.now();
  }

  setContext(ctx: SyncContext): void {
    this.ctx = ctx;
    this.react();
  }

  isRestored(): boolean {
    return this.restored;
  }

  // Once, as soon as the first payload exists.
  firstRestore(saved: unknown): void {
    if (this.restored) return;
    this.restored = true;
    try {
      this.player.restoreSession(normalize_playback_session(saved), true);
    } catch (e) {
      this.host.setStatus(message(e));
    }
    this.react();
  }

  dispose(): void {
    this.disposed = true;
    this.unsubscribe();
    this.detachWindow?.();
    for (const t of [this.debounceTimer]) if (t !== null) clearTimeout(t);
    for (const t of [this.periodicTimer, this.pullTimer, this.heartbeatTimer]) if (t !== null) clearInterval(t);
  }

  // --- saving -----------------------------------------------------------------

  async saveSession(session: PlaybackSession): Promise<void> {
    if (this.hidden) return;
    const backend = this.ctx.backend;
    const previousStamp = this.stamp;
    let myStamp: string | null = null;
    const text = session_text(session);
    if (backend) {
      myStamp = new Date(this.now()).toISOString();
      this.stamp = myStamp;
      this.lastSavedText = text;
    }
    try {
      await cmd.savePlaybackSession(text);
    } catch (e) {
      if (backend && this.stamp === myStamp) {
        this.stamp = previousStamp;
        this.lastSavedText = null;
      }
      this.host.setStatus(message(e));
    }
  }

  private snapshot(): PlaybackSession {
    return this.player.view().snapshot;
  }

  private react(): void {
    if (this.disposed) return;
    const ctx = this.ctx;
    const s = this.player.getState();

    const resetKey = JSON.stringify([ctx.backend, ctx.backendUrl]);
    if (this.resetKey !== null && resetKey !== this.resetKey) {
      this.remotePulled = false;
      this.stamp = null;
      this.lastSavedText = null;
    }
    this.resetKey = resetKey;

    // The session's fields stand for its text: a path list by its entries,
    // compared only when it is another list than the last key's, so a
    // position report compares no list and no list is written out as text
    // before a save.
    const snapshot = this.snapshot();
    const last = this.debounceKey;
    const debounceKey = [snapshot.queue_paths, snapshot.base_queue_paths,
      snapshot.current_index, snapshot.position_seconds, snapshot.paused, snapshot.repeat_mode,
      snapshot.shuffle_enabled, s.currentPath, s.playing, ctx.backend, this.remotePulled];
    this.debounceKey = debounceKey;
    if (!last || debounceKey.some((part, i) => (i < 2 ? !same_list(last[i], part as readonly string[]) : part !== last[i]))) {
      this.scheduleDebounced(snapshot, s.currentPath !== null, s.playing);
    }

    const periodicKey = [ctx.backend, this.restored, this.remotePulled, s.playing, s.queuePaths, s.basePaths,
      s.currentIndex, s.currentPath, s.repeatMode, s.shuffle];
    if (!this.periodicKey || periodicKey.some((part, i) => part !== this.periodicKey![i])) {
      this.periodicKey = periodicKey;
      this.restartPeriodic();
    }

    const pullKey = [ctx.backend, ctx.offlineMode, this.restored, this.remotePulled, s.currentPath, s.playing,
      this.player.context().lookup];
    if (!this.pullKey || pullKey.some((part, i) => part !== this.pullKey![i])) {
      this.pullKey = pullKey;
      this.restartPull();
    }

    const heartbeatKey = [ctx.backend, ctx.backendUrl, ctx.offlineMode, ctx.offlineProgress];
    if (!this.heartbeatKey || heartbeatKey.some((part, i) => part !== this.heartbeatKey![i])) {
      this.heartbeatKey = heartbeatKey;
      this.restartHeartbeat();
    }
  }

  private scheduleDebounced(snapshot: PlaybackSession, hasPath: boolean, playing: boolean): void {
    if (this.debounceTimer !== null) clearTimeout(this.debounceTimer);
    this.debounceTimer = null;
    const ctx = this.ctx;
    const held = !this.restored
      || (ctx.backend && (playing || !this.remotePulled || session_text(snapshot) === this.lastSavedText));
    if (held) {
      this.debounceSince = null;
      return;
    }
    const now = this.now();
    if (this.debounceSince === null) this.debounceSince = now;
    const since = this.debounceSince;
    const wait = hasPath ? SAVE_WAIT_PLAYING_MS : SAVE_WAIT_IDLE_MS;
    const fire = () => {
      const at = this.now();
      const quietAt = this.lastInput + SAVE_INPUT_QUIET_MS;
      if (at < quietAt && at < since + SAVE_INPUT_LIMIT_MS) {
        this.debounceTimer = setTimeout(fire, Math.min(quietAt, since + SAVE_INPUT_LIMIT_MS) - at);
        return;
      }
      this.debounceTimer = null;
      this.debounceSince = null;
      void this.saveSession(this.snapshot());
    };
    this.debounceTimer = setTimeout(fire, Math.max(0, Math.min(wait, since + SAVE_MAX_WAIT_MS - now)));
  }

  private restartPeriodic(): void {
    if (this.periodicTimer !== null) clearInterval(this.periodicTimer);
    this.periodicTimer = null;
    const s = this.player.getState();
    if (!this.ctx.backend || !s.playing || !this.restored || !this.remotePulled) return;
    const tick = () => {
      const latest = this.snapshot();
      const session = { ...latest, position_seconds: Math.floor(latest.position_seconds / 5) * 5, paused: false };
      if (session_text(session) !== this.lastSavedText) void this.saveSession(session);
    };
    this.periodicTimer = setInterval(tick, PERIODIC_SAVE_MS);
    tick();
  }

  // Saves at once, paused, when the page goes away; nothing waits for it.
  pageHide(): void {
    if (!this.restored || this.disposed) return;
    const session = { ...this.snapshot(), paused: true };
    this.hidden = true;
    if (this.debounceTimer !== null) clearTimeout(this.debounceTimer);
    this.debounceTimer = null;
    this.debounceSince = null;
    const text = session_text(session);
    if (this.ctx.backend) {
      this.stamp = new Date(this.now()).toISOString();
      this.lastSavedText = text;
    }
    cmd.savePlaybackSession(text).catch(() => {});
  }

  // --- remote pull --------------------------------------------------------------

  private restartPull(): void {
    if (this.pullTimer !== null) clearInterval(this.pullTimer);
    this.pullTimer = null;
    this.pullGeneration += 1;
    if (!this.pullActive()) return;
    this.pullTimer = setInterval(() => void this.pull(), REMOTE_PULL_MS);
    void this.pull();
  }

  private pullActive(): boolean {
    return this.ctx.backend && !this.ctx.offlineMode && this.restored && !this.disposed;
  }

  private playingWithPath(): boolean {
    const s = this.player.getState();
    return s.playing && s.currentPath !== null;
  }

  async pull(): Promise<void> {
    if (!this.pullActive()) return;
    if (this.remotePulled && this.playingWithPath()) return;
    const generation = this.pullGeneration;
    let answer: { session?: unknown; updated_at?: unknown } | null;
    try {
      answer = await cmd.refreshBackendPlaybackSession<{ session?: unknown; updated_at?: unknown }>();
    } catch {
      return;
    }
    if (this.disposed) return;
    const firstAnswer = !this.remotePulled;
    this.remotePulled = true;
    // An answer after the pull was restarted belongs to an older state.
    if (generation !== this.pullGeneration && !firstAnswer) return;
    if (firstAnswer) this.react();
    if (!answer || this.playingWithPath()) return;
    const session = normalize_playback_session(answer.session);
    const stamp = typeof answer.updated_at === "string" ? answer.updated_at
      : answer.updated_at === null || answer.updated_at === undefined ? null : String(answer.updated_at);
    if (session_text(session) === this.lastSavedText) {
      this.stamp = stamp;
      return;
    }
    if (!is_newer_stamp(answer.updated_at, this.stamp)) return;
    this.stamp = stamp;
    this.lastSavedText = session_text({ ...session, paused: true });
    this.host.setStoredSession(session);
    this.player.restoreSession(session, true);
  }

  // --- heartbeat and recovery ------------------------------------------------------

  private restartHeartbeat(): void {
    if (this.heartbeatTimer !== null) clearInterval(this.heartbeatTimer);
    this.heartbeatTimer = null;
    this.heartbeatGeneration += 1;
    if (!this.heartbeatActive()) return;
    this.heartbeatTimer = setInterval(() => void this.heartbeat(), HEARTBEAT_MS);
    void this.heartbeat();
  }

  private heartbeatActive(): boolean {
    return this.ctx.backend && !!this.ctx.backendUrl && !this.disposed;
  }

  private clearStaleFlags(): void {
    const now = this.now();
    if (this.heartbeatStartedAt !== null && now - this.heartbeatStartedAt >= STALE_RUN_MS) this.heartbeatStartedAt = null;
    if (this.recoveryStartedAt !== null && now - this.recoveryStartedAt >= STALE_RUN_MS) this.recoveryStartedAt = null;
  }

  async heartbeat(): Promise<void> {
    if (!this.heartbeatActive() || this.ctx.offlineBusy) return;
    this.clearStaleFlags();
    if (this.heartbeatStartedAt !== null || this.recoveryStartedAt !== null) return;
    const startedAt = this.now();
    this.heartbeatStartedAt = startedAt;
    const generation = this.heartbeatGeneration;
    const current = () => generation === this.heartbeatGeneration && !this.disposed;
    try {
      const status = await cmd.getTamberBackendStatus<Record<string, unknown>>(this.ctx.backendUrl);
      if (!current()) return;
      this.host.setBackendStatus(status);
      const change = status.library_change as { version?: unknown } | null | undefined;
      const version = typeof change?.version === "number" ? change.version : null;
      const last = this.host.lastLibraryVersion();
      const refresh = status.enabled === true && !this.ctx.offlineMode && version !== null
        && (last === null || version > last);
      const reconnect = this.ctx.offlineMode;
      if ((!refresh && !reconnect) || this.refreshRunning) return;
      this.refreshRunning = true;
      try {
        const [answer, offline] = await Promise.all([
          cmd.bootstrapAppState<StartupAnswer>(),
          cmd.listOfflineDownloads(),
        ]);
        if (!current()) return;
        this.host.applyStartupPayload(answer);
        if (version !== null) this.host.setLastLibraryVersion(version);
        this.host.setOfflineDownloads(offline);
        if (!answer.offline_mode) {
          const count = answer.bootstrap?.library?.track_count ?? answer.bootstrap?.library?.tracks?.length ?? 0;
          this.host.setStatus(reconnect
            ? `Tamber backend reconnected · ${count} tracks`
            : `Tamber library refreshed · ${count} tracks`);
        }
      } finally {
        this.refreshRunning = false;
      }
    } catch (e) {
      if (current()) raise_connectivity_error(message(e), "heartbeat");
    } finally {
      if (this.heartbeatStartedAt === startedAt) this.heartbeatStartedAt = null;
    }
  }

  async recover(detail: ConnectivityErrorDetail | null): Promise<void> {
    if (!this.ctx.backend || this.ctx.offlineMode || this.disposed) return;
    this.clearStaleFlags();
    if (this.recoveryStartedAt !== null) return;
    const startedAt = this.now();
    this.recoveryStartedAt = startedAt;
    try {
      const [answer, offline] = await Promise.all([
        cmd.bootstrapAppState<StartupAnswer>(),
        cmd.listOfflineDownloads(),
      ]);
      this.host.applyStartupPayload(answer);
      this.host.setOfflineDownloads(offline);
      this.host.setStatus(answer.startup_notice || detail?.message || "Tamber backend unreachable · offline mode active");
    } catch (e) {
      this.host.setStatus(detail?.message || message(e));
    } finally {
      if (this.recoveryStartedAt === startedAt) this.recoveryStartedAt = null;
    }
  }

  // Window listeners: page hide, focus/visibility for the pull and the
  // heartbeat, the browser's online/offline events, connectivity failures and
  // the user's input, which a save waits out.
  attachWindow(win: Window): () => void {
    const doc = win.document;
    const hide = () => this.pageHide();
    const shown = () => {
      this.hidden = false;
      focusRun();
    };
    const focusRun = () => {
      if (doc.visibilityState === "hidden") return;
      if (this.ctx.backend && !this.ctx.offlineMode) void this.pull();
      if (!this.heartbeatActive()) return;
      const now = this.now();
      if (now - this.lastFocusHeartbeat < FOCUS_HEARTBEAT_GAP_MS) return;
      this.lastFocusHeartbeat = now;
      void this.heartbeat();
    };
    const online = () => {
      if (this.heartbeatActive()) void this.heartbeat();
    };
    const offline = () => {
      if (this.heartbeatActive()) raise_connectivity_error(OFFLINE_BROWSER_TEXT, "heartbeat");
    };
    const connectivity = (event: Event) => {
      void this.recover((event as CustomEvent<ConnectivityErrorDetail>).detail ?? null);
    };
    const input = () => {
      this.lastInput = this.now();
    };
    // Scrolling counts as input however it comes (wheel, keys, a dragged
    // bar, kinetic motion after the fingers lift): a save landing mid-scroll
    // holds a frame for hundreds of milliseconds at 100,000 tracks. Scroll
    // events do not bubble, but a capturing listener on the window sees them.
    const INPUT_EVENTS = ["keydown", "pointerdown", "wheel", "scroll"] as const;
    for (const type of INPUT_EVENTS) win.addEventListener(type, input, { capture: true, passive: true });
    win.addEventListener("pagehide", hide);
    win.addEventListener("beforeunload", hide);
    win.addEventListener("focus", focusRun);
    win.addEventListener("pageshow", shown);
    doc.addEventListener("visibilitychange", focusRun);
    win.addEventListener("online", online);
    win.addEventListener("offline", offline);
    win.addEventListener(CONNECTIVITY_ERROR_EVENT, connectivity);
    const detach = () => {
      win.removeEventListener("pagehide", hide);
      win.removeEventListener("beforeunload", hide);
      win.removeEventListener("focus", focusRun);
      win.removeEventListener("pageshow", shown);
      doc.removeEventListener("visibilitychange", focusRun);
      win.removeEventListener("online", online);
      win.removeEventListener("offline", offline);
      win.removeEventListener(CONNECTIVITY_ERROR_EVENT, connectivity);
      for (const type of INPUT_EVENTS) win.removeEventListener(type, input, { capture: true });
    };
    this.detachWindow = detach;
    return detach;
  }
}
