// The page's side of the native bridge: commands, events, window operations and
// the open dialog. It picks the transport once, at first use: the WebKit
// message handler inside the GTK window, else the HTTP shell named by the
// page's address (?token=...).
import { HttpTransport, httpToken } from "./http";
import type { CommandArgs, InvokeOptions, Transport } from "./transport";
import { WebKitTransport, webkitHandler } from "./webkit";

export type { CommandArgs, InvokeOptions, Transport } from "./transport";
export { ArgsText } from "./transport";

let transport: Transport | null = null;
const listeners = new Map<string, Set<(event: NativeEvent<unknown>) => void>>();

export interface NativeEvent<T> {
  event: string;
  payload: T;
}
export type UnlistenFn = () => void;

const NO_BRIDGE = "The Tamber window is not available: this page runs outside the app";

export function pickTransport(win: Window): Transport | null {
  const handler = webkitHandler(win);
  if (handler) return new WebKitTransport(handler, win);
  const token = httpToken(win.location);
  if (token && /^https?:$/.test(win.location.protocol)) {
    return new HttpTransport(
      {
        fetch: win.fetch.bind(win),
        EventSource: (win as Window & typeof globalThis).EventSource,
        location: win.location,
      },
      token,
    );
  }
  return null;
}

function dispatch(name: string, payload: unknown): void {
  const handlers = listeners.get(name);
  if (!handlers) return;
  for (const handler of [...handlers]) {
    try {
      handler({ event: name, payload });
    } catch (error) {
      console.error(`A listener of ${name} failed`, error);
    }
  }
}

// Connects the bridge; called once at start-up so events can arrive before
// the first command. Later calls return the same transport.
export function installNativeBridge(win: Window | undefined = globalThis.window): Transport | null {
  if (transport) return transport;
  if (!win) return null;
  transport = pickTransport(win);
  transport?.onEvent(dispatch);
  return transport;
}

// For tests: use this transport from now on.
export function setTransport(next: Transport | null): void {
  transport = next;
  listeners.clear();
  next?.onEvent(dispatch);
}

function active(): Transport {
  const t = installNativeBridge();
  if (!t) throw NO_BRIDGE;
  return t;
}

let inFlight = 0;
let lastSettled = -Infinity;

// How many commands wait for their answer, and when the last one settled:
// long derived work waits for them, so that it does not hold up the answer
// of an edit or the frame that shows it.
export function commands_in_flight(): number {
  return inFlight;
}
export function last_command_settled_at(): number {
  return lastSettled;
}

// Calls a command of the core. Rejects with the core's error text unchanged.
export async function invoke<T = unknown>(
  command: string,
  args: CommandArgs = {},
  options?: InvokeOptions,
): Promise<T> {
  const t = active();
  inFlight += 1;
  try {
    return (await (options ? t.invoke(command, args, options) : t.invoke(command, args))) as T;
  } finally {
    inFlight -= 1;
    lastSettled = Date.now();
  }
}

// Subscribes to an event of the core or the window; the handler receives
// { event, payload }. Resolves with the function that removes the listener.
export async function listen<T = unknown>(
  event: string,
  handler: (event: NativeEvent<T>) => void,
): Promise<UnlistenFn> {
  const t = active();
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const h = handler as (event: NativeEvent<unknown>) => void;
  await t.subscribe(event);
  set.add(h);
  return () => {
    set?.delete(h);
  };
}

// --- window --------------------------------------------------------------

export type Theme = "light" | "dark";

export class LogicalSize {
  readonly type = "Logical" as const;
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}
  toPhysical(scaleFactor: number): PhysicalSize {
    return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
  }
}

export class PhysicalSize {
  readonly type = "Physical" as const;
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}
  toLogical(scaleFactor: number): LogicalSize {
    return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
  }
}

export const THEME_CHANGED_EVENT = "window-theme-changed";

// Any page operation by name; the shell refuses what the app's capability
// does not grant, with its own text.
export function pageOperation<T = unknown>(
  name: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  // Sent at once, so operations keep their order with the commands around them.
  try {
    return active().operation(name, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

export class AppWindow {
  readonly label = "main";

  async innerSize(): Promise<PhysicalSize> {
    const s = await pageOperation<{ width: number; height: number }>("window.inner_size");
    return new PhysicalSize(s.width, s.height);
  }
  scaleFactor(): Promise<number> {
    return pageOperation<number>("window.scale_factor");
  }
  isAlwaysOnTop(): Promise<boolean> {
    return pageOperation<boolean>("window.is_always_on_top");
  }
  isResizable(): Promise<boolean> {
    return pageOperation<boolean>("window.is_resizable");
  }
  theme(): Promise<Theme | null> {
    return pageOperation<Theme | null>("window.theme");
  }
  async setTheme(theme: Theme | null): Promise<void> {
    await pageOperation("window.set_theme", { theme });
  }
  async setSize(size: LogicalSize | PhysicalSize): Promise<void> {
    await pageOperation("window.set_size", {
      width: size.width,
      height: size.height,
      unit: size.type === "Physical" ? "physical" : "logical",
    });
  }
  async setResizable(resizable: boolean): Promise<void> {
    await pageOperation("window.set_resizable", { resizable });
  }
  async setAlwaysOnTop(alwaysOnTop: boolean): Promise<void> {
    await pageOperation("window.set_always_on_top", { alwaysOnTop });
  }
  async startDragging(): Promise<void> {
    await pageOperation("window.start_dragging");
  }
  onThemeChanged(handler: (event: NativeEvent<Theme>) => void): Promise<UnlistenFn> {
    return listen<Theme>(THEME_CHANGED_EVENT, handler);
  }
}

const mainWindow = new AppWindow();
export function getCurrentWindow(): AppWindow {
  return mainWindow;
}

// --- dialogs ---------------------------------------------------------------

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
  title?: string;
  defaultPath?: string;
}

// The native open dialog: the chosen path, a list of paths with `multiple`,
// or null when cancelled.
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return pageOperation<string | string[] | null>("dialog.open", {
    directory: options.directory ?? false,
    multiple: options.multiple ?? false,
    filters: options.filters ?? [],
    title: options.title ?? null,
    defaultPath: options.defaultPath ?? null,
  });
}
