// The mini player: the main window itself shrunk to a small always-on-top
// layout, and put back. Window operations go through the native bridge.
import { getCurrentWindow, LogicalSize, PhysicalSize, type AppWindow } from "../native";

export const MINI_WIDTH = 380;
export const MINI_HEIGHT = 420;
export const UP_NEXT_START = 772;
export const UP_NEXT_MIN = 720;
export const UP_NEXT_MAX = 980;
export const FULL_WIDTH = 1440;
export const FULL_HEIGHT = 960;
export const PINNED_KEY = "tamber-mini-player-pinned";

export interface SavedGeometry {
  width: number;
  height: number;
  alwaysOnTop: boolean;
  resizable: boolean;
}

export interface MiniState {
  mini: boolean;
  pinned: boolean;
  upNextExpanded: boolean;
  upNextHeight: number;
}

export interface MiniHost {
  setStatus(message: string): void;
  // Closes the queue drawer and the output device menu.
  closePopups?(): void;
  storage?: Pick<Storage, "getItem" | "setItem"> | null;
  window?: AppWindow;
}

function message(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

export const clamp_up_next = (height: number) => Math.min(Math.max(height, UP_NEXT_MIN), UP_NEXT_MAX);

// A window of 380 × 420..980 logical pixels is a mini window left over from a
// run that ended in mini mode.
export function looks_like_mini_window(width: number, height: number): boolean {
  const h = Math.round(height);
  return Math.round(width) === MINI_WIDTH && h >= MINI_HEIGHT && h <= UP_NEXT_MAX;
}

export class MiniWindowController {
  private s: MiniState;
  private saved: SavedGeometry | null = null;
  private drag: { startY: number; startHeight: number } | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly win: AppWindow;

  constructor(private readonly host: MiniHost) {
    this.win = host.window ?? getCurrentWindow();
    let pinned: boolean;
    try {
      pinned = host.storage?.getItem(PINNED_KEY) === "true";
    } catch {
      pinned = false;
    }
    this.s = { mini: false, pinned, upNextExpanded: false, upNextHeight: UP_NEXT_START };
    this.storePinned();
  }

  getState = (): MiniState => this.s;
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  savedGeometry(): SavedGeometry | null {
    return this.saved;
  }

  private set(patch: Partial<MiniState>): void {
    const before = this.s;
    this.s = { ...before, ...patch };
    if (before.pinned !== this.s.pinned) this.storePinned();
    for (const listener of [...this.listeners]) listener();
    if (before.mini !== this.s.mini && !this.s.mini) void this.repair();
  }

  private storePinned(): void {
    try {
      this.host.storage?.setItem(PINNED_KEY, this.s.pinned ? "true" : "false");
    } catch {
      // Storage refused: the flag lives for this window only.
    }
  }

  // The stored flag as the root state read it; no window operation.
  setPinnedFlag(pinned: boolean): void {
    if (pinned !== this.s.pinned) this.set({ pinned });
  }

  async enter(): Promise<void> {
    try {
      if (!this.saved) {
        const [size, alwaysOnTop, resizable] = await Promise.all([
          this.win.innerSize(),
          this.win.isAlwaysOnTop(),
          this.win.isResizable(),
        ]);
        this.saved = { width: size.width, height: size.height, alwaysOnTop, resizable };
      }
      this.host.closePopups?.();
      this.set({ upNextExpanded: false, upNextHeight: UP_NEXT_START });
      await this.win.setResizable(false);
      await this.win.setSize(new LogicalSize(MINI_WIDTH, MINI_HEIGHT));
      await this.win.setAlwaysOnTop(this.s.pinned);
      this.set({ mini: true });
    } catch (e) {
      this.host.setStatus(message(e));
    }
  }

  async leave(): Promise<void> {
    const saved = this.saved;
    this.drag = null;
    this.s = { ...this.s, upNextExpanded: false, mini: false };
    for (const listener of [...this.listeners]) listener();
    try {
      await this.win.setAlwaysOnTop(saved?.alwaysOnTop ?? false);
      await this.win.setResizable(saved?.resizable ?? true);
      if (saved) await this.win.setSize(new PhysicalSize(saved.width, saved.height));
      this.saved = null;
    } catch (e) {
      this.host.setStatus(message(e));
    }
    void this.repair();
  }

  async togglePin(): Promise<void> {
    const pinned = !this.s.pinned;
    this.set({ pinned });
    if (!this.s.mini) return;
    try {
      await this.win.setAlwaysOnTop(pinned);
      this.host.setStatus(pinned ? "Mini player pinned" : "Mini player unpinned");
    } catch (e) {
      this.set({ pinned: !pinned });
      this.host.setStatus(message(e));
    }
  }

  async toggleUpNext(): Promise<void> {
    const expanded = !this.s.upNextExpanded;
    this.set({ upNextExpanded: expanded });
    if (!this.s.mini) return;
    try {
      await this.win.setSize(new LogicalSize(MINI_WIDTH, expanded ? this.s.upNextHeight : MINI_HEIGHT));
    } catch (e) {
      this.set({ upNextExpanded: !expanded });
      this.host.setStatus(message(e));
    }
  }

  async startWindowDrag(button: number): Promise<void> {
    if (button !== 0) return;
    try {
      await this.win.startDragging();
    } catch (e) {
      this.host.setStatus(message(e));
    }
  }

  beginResize(button: number, pointerY: number): boolean {
    if (button !== 0) return false;
    this.drag = { startY: pointerY, startHeight: this.s.upNextHeight };
    return true;
  }

  moveResize(pointerY: number): void {
    const drag = this.drag;
    if (!drag || !this.s.mini || !this.s.upNextExpanded) return;
    const height = clamp_up_next(drag.startHeight + (pointerY - drag.startY));
    this.set({ upNextHeight: height });
    this.win.setSize(new LogicalSize(MINI_WIDTH, height)).catch((e) => this.host.setStatus(message(e)));
  }

  endResize(): void {
    this.drag = null;
  }

  // Puts a window that was left small, fixed or on top back to a full window.
  // Runs at start and whenever mini mode ends; fails silently.
  async repair(): Promise<void> {
    if (this.s.mini) return;
    try {
      const [size, resizable, scale] = await Promise.all([
        this.win.innerSize(),
        this.win.isResizable(),
        this.win.scaleFactor(),
      ]);
      if (this.s.mini) return;
      const factor = scale > 0 ? scale : 1;
      const mini = looks_like_mini_window(size.width / factor, size.height / factor);
      if (resizable && !mini) return;
      await this.win.setAlwaysOnTop(false);
      await this.win.setResizable(true);
      if (mini) await this.win.setSize(new LogicalSize(FULL_WIDTH, FULL_HEIGHT));
      this.saved = null;
    } catch {
      // A window that cannot be read or changed stays as it is.
    }
  }
}
