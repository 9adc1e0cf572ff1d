import { playTrack, scanLibrary, saveSettings } from "./commands";
import { invoke, listen, open } from "./index";
import { installMemoryTransport } from "./memoryTransport";

describe("the in-memory transport", () => {
  it("answers scripted commands through the real client and logs the wire arguments", async () => {
    const shell = installMemoryTransport();
    const fixture = { tracks: [{ path: "/a.flac" }] };
    shell.answer("bootstrap_app_state", fixture).answer("play_track", (args: { path?: string }) => `playing ${args.path}`);

    const first = await invoke<typeof fixture>("bootstrap_app_state");
    first.tracks.push({ path: "/b.flac" });
    expect(await invoke("bootstrap_app_state")).toEqual({ tracks: [{ path: "/a.flac" }] });
    expect(await playTrack("/a.flac")).toBe("playing /a.flac");

    await expect(invoke("no_such_command", { x: undefined })).rejects.toBe("Command no_such_command not found");
    expect(shell.commandNames()).toEqual(["bootstrap_app_state", "bootstrap_app_state", "play_track", "no_such_command"]);
    expect(shell.argsOf("no_such_command")).toEqual([{}]);
  });

  it("plays one-shot scripts in order before the lasting one, and fails with the given value", async () => {
    const shell = installMemoryTransport();
    shell.answer("scan_library", { added: 0 }).failOnce("scan_library", "Folder not found").answerOnce("scan_library", { added: 2 });
    await expect(scanLibrary("/x")).rejects.toBe("Folder not found");
    expect(await scanLibrary("/x")).toEqual({ added: 2 });
    expect(await scanLibrary("/x")).toEqual({ added: 0 });

    shell.answer("open_external_url", () => {
      throw "Refused";
    });
    await expect(invoke("open_external_url", { url: "x" })).rejects.toBe("Refused");
  });

  it("holds a call until the test settles it", async () => {
    const shell = installMemoryTransport();
    const held = shell.hold("save_settings");
    let settled = false;
    const saving = saveSettings({ theme: "dark" }).then((value) => {
      settled = true;
      return value;
    });
    expect(await held.arrived).toEqual({ settings: { theme: "dark" } });
    await Promise.resolve();
    expect(settled).toBe(false);
    held.resolve({ saved: true });
    expect(await saving).toEqual({ saved: true });
  });

  it("delivers emitted events to listeners of that name and scripts page operations", async () => {
    const shell = installMemoryTransport();
    const seen: unknown[] = [];
    const stop = await listen("library-scan-progress", (event) => seen.push(event.payload));
    expect(shell.subscriptions.has("library-scan-progress")).toBe(true);
    shell.emit("library-scan-progress", { scanned: 1 });
    shell.emit("other-event", { scanned: 2 });
    stop();
    shell.emit("library-scan-progress", { scanned: 3 });
    expect(seen).toEqual([{ scanned: 1 }]);

    shell.answerOperation("dialog.open", "/music");
    expect(await open({ directory: true })).toBe("/music");
    expect(shell.operationCalls("dialog.open")[0].args).toMatchObject({ directory: true, multiple: false });
  });
});
