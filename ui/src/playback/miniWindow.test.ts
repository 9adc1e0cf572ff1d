import { describe, expect, it } from "vitest";
import { installMemoryTransport } from "../native/memoryTransport";
import { MiniWindowController, PINNED_KEY } from "./miniWindow";
import { last } from "./testing";
import type { Args } from "../native/memoryTransport";

// The window as the shells keep it: logical size, scale, flags.
function emulatedWindow(start: { width: number; height: number; scale?: number; resizable?: boolean; onTop?: boolean }) {
  const shell = installMemoryTransport();
  const w = { width: start.width, height: start.height, scale: start.scale ?? 1, resizable: start.resizable ?? true,
    onTop: start.onTop ?? false };
  shell.answerOperation("window.inner_size", () => ({ width: w.width * w.scale, height: w.height * w.scale }));
  shell.answerOperation("window.scale_factor", () => w.scale);
  shell.answerOperation("window.is_resizable", () => w.resizable);
  shell.answerOperation("window.is_always_on_top", () => w.onTop);
  shell.answerOperation("window.set_resizable", (a: Args) => ((w.resizable = (a as { resizable: boolean }).resizable), null));
  shell.answerOperation("window.set_always_on_top", (a: Args) => ((w.onTop = (a as { alwaysOnTop: boolean }).alwaysOnTop), null));
  shell.answerOperation("window.set_size", (a: Args) => {
    const { width, height, unit } = a as { width: number; height: number; unit: string };
    const f = unit === "physical" ? w.scale : 1;
    w.width = width / f;
    w.height = height / f;
    return null;
  });
  shell.answerOperation("window.start_dragging", null);
  return { shell, w };
}

function storage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
}

function controller(store = storage()) {
  const statuses: string[] = [];
  let closed = 0;
  const mini = new MiniWindowController({ setStatus: (m) => statuses.push(m), storage: store,
    closePopups: () => (closed += 1) });
  return { mini, statuses, closed: () => closed, store };
}

describe("mini player window", () => {
  it("enters at 380 × 420, fixed and pinned as stored, and leaves back to the saved window", async () => {
    const { w } = emulatedWindow({ width: 1200, height: 800, scale: 2 });
    const c = controller(storage({ [PINNED_KEY]: "true" }));
    await c.mini.enter();
    expect(w).toMatchObject({ width: 380, height: 420, resizable: false, onTop: true });
    expect(c.mini.getState()).toMatchObject({ mini: true, upNextExpanded: false, upNextHeight: 772 });
    expect(c.closed()).toBe(1);
    await c.mini.toggleUpNext();
    await c.mini.enter(); // a second enter keeps the first geometry
    expect(c.mini.savedGeometry()).toEqual({ width: 2400, height: 1600, alwaysOnTop: false, resizable: true });
    await c.mini.leave();
    expect(w).toMatchObject({ width: 1200, height: 800, resizable: true, onTop: false });
    expect(c.mini.getState().mini).toBe(false);
    expect(c.mini.savedGeometry()).toBeNull();
  });

  it("resizes Up Next by dragging, within 720 .. 980", async () => {
    const { w } = emulatedWindow({ width: 1200, height: 800 });
    const c = controller();
    await c.mini.enter();
    await c.mini.toggleUpNext();
    expect(w.height).toBe(772);
    expect(c.mini.beginResize(0, 100)).toBe(true);
    c.mini.moveResize(500);
    expect(c.mini.getState().upNextHeight).toBe(980);
    c.mini.moveResize(-900);
    expect(c.mini.getState().upNextHeight).toBe(720);
    c.mini.moveResize(130);
    c.mini.endResize();
    c.mini.moveResize(400);
    await Promise.resolve();
    expect(c.mini.getState().upNextHeight).toBe(802);
    expect(w.height).toBe(802);
    await c.mini.toggleUpNext();
    expect(w.height).toBe(420);
  });

  it.each([
    ["a left-over mini window", { width: 380, height: 600, scale: 1.5 }, { width: 1440, height: 960 }],
    ["a window left fixed and on top", { width: 1000, height: 700, resizable: false, onTop: true },
      { width: 1000, height: 700 }],
  ])("repairs %s at start", async (_n, start, size) => {
    const { w } = emulatedWindow(start);
    const c = controller();
    await c.mini.repair();
    expect(w).toMatchObject({ ...size, resizable: true, onTop: false });
  });

  it("pins outside mini mode silently and applies it on the next enter", async () => {
    const { w, shell } = emulatedWindow({ width: 1200, height: 800 });
    const c = controller();
    await c.mini.togglePin();
    expect(shell.operationCalls("window.set_always_on_top")).toEqual([]);
    expect(c.store.data.get(PINNED_KEY)).toBe("true");
    expect(c.statuses).toEqual([]);
    await c.mini.enter();
    expect(w.onTop).toBe(true);
  });

  it("a refused pin shows the refusal and flips back", async () => {
    const { shell } = emulatedWindow({ width: 1200, height: 800 });
    const c = controller();
    await c.mini.enter();
    await c.mini.togglePin();
    expect(c.statuses).toEqual(["Mini player pinned"]);
    shell.failOperation("window.set_always_on_top", "Window operation set_always_on_top is not permitted");
    await c.mini.togglePin();
    expect(c.mini.getState().pinned).toBe(true);
    expect(c.store.data.get(PINNED_KEY)).toBe("true");
    expect(last(c.statuses)).toBe("Window operation set_always_on_top is not permitted");
  });

  it("reads a pinned flag written in capitals as not pinned", () => {
    emulatedWindow({ width: 1200, height: 800 });
    expect(controller(storage({ [PINNED_KEY]: "TRUE" })).mini.getState().pinned).toBe(false);
  });
});
