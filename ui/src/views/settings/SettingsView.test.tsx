import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ActionsProvider } from "../../actions/ActionsProvider";
import type { BootstrapPayload } from "../../library/types";
import { installMemoryTransport, type MemoryTransport } from "../../native/memoryTransport";
import { PlaybackController } from "../../playback/controller";
import { PlaybackProvider, type Playback } from "../../playback/usePlayback";
import { AppStateProvider, type AppStores } from "../../state/AppState";
import { makePayload, makeTrack, startedStores } from "../../state/fixtures";
import { SettingsView } from "./SettingsView";

afterEach(cleanup);

// The view over the real state's stores and actions, without the start-up
// calls and event listeners of the shell.
let stores: AppStores;
function mount(initial: BootstrapPayload) {
  stores = startedStores(initial);
  const player = new PlaybackController({ setStatus: () => {} });
  const playback = { player, state: player.getState(), view: player.view() } as unknown as Playback;
  render(
    <AppStateProvider stores={stores}>
      <ActionsProvider stores={stores}>
        <PlaybackProvider value={playback}><SettingsView /></PlaybackProvider>
      </ActionsProvider>
    </AppStateProvider>,
  );
}

function backendPayload(): BootstrapPayload {
  const p = makePayload();
  return { ...p, settings: { ...p.settings, library_source: "tamber_backend", tamber_backend_url: null,
    tamber_backend_username: null, tamber_backend_password: null } };
}

let shell: MemoryTransport;
function start() {
  shell = installMemoryTransport();
  shell.answer("save_settings", (args: unknown) => (args as { settings: unknown }).settings);
  mount(backendPayload());
}

describe("backend fields", () => {
  it("save once per commit, never per keystroke, trimmed", async () => {
    start();
    const url = screen.getByLabelText("Backend URL");
    for (const text of ["h", "ht", "http://127.0.0.1:2104 "]) fireEvent.change(url, { target: { value: text } });
    expect(shell.callsOf("save_settings")).toHaveLength(0);
    await act(async () => fireEvent.blur(url));
    expect(shell.argsOf("save_settings")).toEqual([
      { settings: expect.objectContaining({ tamber_backend_url: "http://127.0.0.1:2104" }) },
    ]);
    const user = screen.getByLabelText("Backend username");
    fireEvent.change(user, { target: { value: "me" } });
    await act(async () => fireEvent.keyDown(user, { key: "Enter" }));
    expect(shell.callsOf("save_settings")).toHaveLength(2);
    // Leaving an unchanged field saves nothing.
    await act(async () => fireEvent.blur(user));
    expect(shell.callsOf("save_settings")).toHaveLength(2);
  });

  it("keeps Check backend disabled until URL, user name and password are given, and saves before checking", async () => {
    start();
    const check = () => screen.getByText("Check backend") as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText("Backend URL"), { target: { value: "http://127.0.0.1:2104" } });
    expect(check().disabled).toBe(true);
    expect(screen.getByText(/^Enter the Tamber backend username and password/)).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Backend username"), { target: { value: "me" } });
    fireEvent.change(screen.getByLabelText("Backend password"), { target: { value: "pw" } });
    expect(check().disabled).toBe(false);
    shell.answer("get_tamber_backend_status", { enabled: false, url: "http://127.0.0.1:2104" });
    await act(async () => fireEvent.click(check()));
    expect(shell.commandNames().filter((n) => n !== "event.listen")).toEqual(["save_settings", "get_tamber_backend_status"]);
    expect(shell.argsOf("get_tamber_backend_status")).toEqual([{ backendUrl: "http://127.0.0.1:2104" }]);
    expect((screen.getByText("Migrate local state") as HTMLButtonElement).disabled).toBe(true);
    // The answer is kept by the interface state, so it is still there once the block is drawn again.
    fireEvent.click(screen.getByRole("tab", { name: /Appearance/ }));
    expect(screen.queryByText("Backend reachable")).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: /Library/ }));
    expect(screen.getByText("Backend reachable")).toBeTruthy();
    expect(screen.getByText("Backend responded, but local Tamber library mode is not enabled there yet.").className).toContain("is-warning");
  });
});

describe("equaliser", () => {
  const band = () => screen.getByRole("slider", { name: "64 hertz" });
  const saved = () => shell.argsOf("save_settings").map((a) => (a as { settings: { equalizer_bands: number[] } }).settings.equalizer_bands[1]);

  it("Manual from Bass Boost unlocks the sliders at the bass-boost curve; a drag follows the pointer up and down only", async () => {
    shell = installMemoryTransport();
    shell.answer("save_settings", (args: unknown) => (args as { settings: unknown }).settings);
    const p = makePayload();
    mount({ ...p, settings: { ...p.settings, equalizer_preset: "bass_boost" } });
    fireEvent.click(screen.getByText("Playback"));
    expect(band().getAttribute("aria-disabled")).toBe("true");
    expect(band().tabIndex).toBe(-1);
    await act(async () => fireEvent.click(screen.getByText("Manual")));
    expect(shell.argsOf("save_settings")[0]).toEqual({ settings: expect.objectContaining({
      equalizer_preset: "manual", equalizer_bands: [2.3, 2.6, 2.2, 1.4, 0.5, 0, 0, -0.2, -0.3, 0] }) });
    expect(band().getAttribute("aria-disabled")).toBeNull();
    expect(band().getAttribute("aria-valuenow")).toBe("2.6");
    expect(band().getAttribute("aria-valuetext")).toBe("+2.6 dB");

    // A track 120 px high: +6 dB at its top edge, −6 dB at its bottom edge.
    band().getBoundingClientRect = () => ({ top: 100, bottom: 220, left: 0, right: 30, width: 30, height: 120, x: 0, y: 100 }) as DOMRect;
    // Pressed and let go where the value already is: nothing to save.
    fireEvent.pointerDown(band(), { button: 0, pointerId: 1, clientX: 15, clientY: 134 });
    await act(async () => fireEvent.pointerUp(band(), { pointerId: 1 }));
    expect(shell.callsOf("save_settings")).toHaveLength(1);
    // Sideways motion changes nothing; the value under the pointer is taken.
    fireEvent.pointerDown(band(), { button: 0, pointerId: 1, clientX: 15, clientY: 134 });
    fireEvent.pointerMove(band(), { pointerId: 1, clientX: 200, clientY: 134 });
    expect(band().getAttribute("aria-valuenow")).toBe("2.6");
    fireEvent.pointerMove(band(), { pointerId: 1, clientX: 200, clientY: 120 });
    expect(band().getAttribute("aria-valuenow")).toBe("4");
    expect(screen.getByText("+4.0")).toBeTruthy();
    expect(shell.callsOf("save_settings")).toHaveLength(1);
    await act(async () => fireEvent.pointerUp(band(), { pointerId: 1 }));
    expect(shell.argsOf("save_settings")[1]).toEqual({ settings: expect.objectContaining({
      equalizer_bands: [2.3, 4, 2.2, 1.4, 0.5, 0, 0, -0.2, -0.3, 0] }) });
    // Beyond the track's ends the value stays at the bounds.
    fireEvent.pointerDown(band(), { button: 0, pointerId: 1, clientX: 15, clientY: 500 });
    await act(async () => fireEvent.pointerUp(band(), { pointerId: 1 }));
    expect(saved().at(-1)).toBe(-6);
  });

  it("answers the arrow keys, Page Up/Down, Home and End, saving when a key is let go", async () => {
    shell = installMemoryTransport();
    shell.answer("save_settings", (args: unknown) => (args as { settings: unknown }).settings);
    const p = makePayload();
    mount({ ...p, settings: { ...p.settings, equalizer_preset: "manual", equalizer_bands: [0, 1, 0, 0, 0, 0, 0, 0, 0, 0] } });
    fireEvent.click(screen.getByText("Playback"));
    const press = async (key: string) => {
      fireEvent.keyDown(band(), { key });
      await act(async () => fireEvent.keyUp(band(), { key }));
    };
    for (const [key, value] of [["ArrowUp", 1.1], ["ArrowRight", 1.2], ["ArrowDown", 1.1], ["ArrowLeft", 1], ["PageUp", 2],
      ["PageDown", 1], ["End", 6], ["ArrowUp", 6], ["Home", -6], ["PageDown", -6]] as const) {
      await press(key);
      expect([key, band().getAttribute("aria-valuenow")]).toEqual([key, String(value)]);
    }
    // A key at a bound changes nothing, so it saves nothing.
    expect(saved()).toEqual([1.1, 1.2, 1.1, 1, 2, 1, 6, -6]);
  });
});

describe("accent colour", () => {
  it("shows the accent the controls are drawn with: the theme's own, else the stored one", async () => {
    shell = installMemoryTransport();
    shell.answer("save_settings", (args: unknown) => (args as { settings: unknown }).settings);
    const p = makePayload();
    mount({ ...p, settings: { ...p.settings, theme: "dark", accent_color: null } });
    fireEvent.click(screen.getByRole("tab", { name: /Appearance/ }));
    const picker = screen.getByLabelText("Accent color") as HTMLInputElement;
    expect([picker.value, screen.getByText("#D35AFF").textContent]).toEqual(["#d35aff", "#D35AFF"]);
    expect(screen.getByText("Using theme default")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Light" })));
    expect(picker.value).toBe("#8f55ff");
    await act(async () => fireEvent.change(picker, { target: { value: "#FF8800" } }));
    expect(picker.value).toBe("#ff8800");
    expect(screen.getByText("Custom accent active")).toBeTruthy();
  });
});

describe("BPM sanity check", () => {
  it("a BPM saved from the audit's editor hides the item at its new value", async () => {
    shell = installMemoryTransport();
    const p = makePayload();
    const tracks = [100, 100, 100, 200].map((bpm, i) =>
      makeTrack(`/m/${i}.flac`, { title: `Beat ${i}`, album: "Tempo", artist: "M", bpm }));
    shell.answer("save_track_bpm", (args: unknown) => {
      const { path, bpm } = args as { path: string; bpm: number };
      return { ...p, library: { ...p.library, tracks: tracks.map((t) => (t.path === path ? { ...t, bpm } : t)) } };
    });
    mount({ ...p, library: { ...p.library, tracks } });
    const edit = await screen.findByText("Edit BPM…");
    await act(async () => fireEvent.click(edit));
    fireEvent.change(screen.getByPlaceholderText("128"), { target: { value: "104" } });
    await act(async () => fireEvent.click(screen.getByText("Save BPM")));
    expect(shell.argsOf("save_track_bpm")).toEqual([{ path: "/m/3.flac", bpm: 104, mode: "tamber_only" }]);
    expect(stores.bpmAudit.get().reviewed).toEqual(["/m/3.flac\u0000104"]);
    expect(screen.queryByText("Save BPM")).toBeNull();
  });
});
