import { ArgsText, getCurrentWindow, invoke, listen, LogicalSize, open, PhysicalSize, setTransport } from "./index";
import type { BootstrapPayload } from "../library/types";
import { makePayload, makeTrack } from "../state/fixtures";
import { WebKitTransport } from "./webkit";

// Stands in for WebKit's message handler and the shell behind it.
function fakeShell() {
  const posted: Record<string, unknown>[] = [];
  // A command's arguments text follows its head's line, as the shell reads it.
  const read = (text: string) => {
    const end = text.indexOf("\n");
    return end < 0 ? JSON.parse(text) : { ...JSON.parse(text.slice(0, end)), args: text.slice(end + 1) };
  };
  const handler = { postMessage: (text: string) => posted.push(read(text)) };
  const transport = new WebKitTransport(handler, window);
  setTransport(transport);
  const send = (message: unknown) => window.__tamberNative!.receive(JSON.stringify(message));
  return {
    posted,
    answer: (id: unknown, value: unknown) => send({ kind: "answer", id, ok: true, value }),
    fail: (id: unknown, error: unknown) => send({ kind: "answer", id, ok: false, error }),
    event: (event: string, payload: unknown) => send({ kind: "event", event, payload }),
  };
}

describe("WebKit transport", () => {
  it("numbers calls, sends arguments as JSON text and matches answers by id", async () => {
    const shell = fakeShell();
    const first = invoke("play_queue", { paths: ["/a.flac", "/b.flac"] });
    const second = invoke("get_runtime_info");
    expect(shell.posted).toEqual([
      { kind: "invoke", id: 1, cmd: "play_queue", args: '{"paths":["/a.flac","/b.flac"]}' },
      { kind: "invoke", id: 2, cmd: "get_runtime_info", args: "{}" },
    ]);
    // Answers may come in any order.
    shell.answer(2, { app_version: "0.1.2" });
    shell.answer(1, null);
    await expect(second).resolves.toEqual({ app_version: "0.1.2" });
    await expect(first).resolves.toBeNull();
  });

  it("puts a command's arguments text after the head's line as it is", () => {
    const texts: string[] = [];
    setTransport(new WebKitTransport({ postMessage: (text: string) => texts.push(text) }, window));
    const args = '{"session":{"queue_paths":["/a \\"b\\".flac"]}}';
    void invoke("save_playback_session", new ArgsText(args));
    void invoke("play_queue", { paths: ["/a.flac"] });
    expect(texts).toEqual([
      `{"kind":"invoke","cmd":"save_playback_session","id":1}\n${args}`,
      '{"kind":"invoke","cmd":"play_queue","id":2}\n{"paths":["/a.flac"]}',
    ]);
  });

  it("rejects with the shell's rejection value unchanged", async () => {
    const shell = fakeShell();
    const call = invoke("play_queue", { paths: [] });
    shell.fail(1, "None of the requested tracks are available");
    await expect(call).rejects.toBe("None of the requested tracks are available");
  });

  it("sends raw bytes as base64", () => {
    const shell = fakeShell();
    void invoke("upload", new Uint8Array([0, 255, 10]));
    expect(shell.posted[0]).toEqual({ kind: "invoke", id: 1, cmd: "upload", bytes: "AP8K" });
  });

  it("ignores what it cannot read and answers nobody twice", async () => {
    const shell = fakeShell();
    const call = invoke("stop_playback");
    window.__tamberNative!.receive("not json");
    shell.answer(99, "stray");
    shell.answer(1, null);
    shell.answer(1, "again");
    await expect(call).resolves.toBeNull();
  });

  it("delivers events to their listeners until they unlisten", async () => {
    const shell = fakeShell();
    const seen: unknown[] = [];
    const subscribed = listen("mpv-property", (e) => seen.push(e));
    expect(shell.posted[0]).toEqual({
      kind: "operation",
      id: 1,
      op: "event.listen",
      args: { event: "mpv-property" },
    });
    shell.answer(1, null);
    const unlisten = await subscribed;
    shell.event("mpv-property", { name: "pause", data: true });
    shell.event("maintenance-log", "scanned");
    unlisten();
    shell.event("mpv-property", { name: "pause", data: false });
    expect(seen).toEqual([{ event: "mpv-property", payload: { name: "pause", data: true } }]);
  });

  it("passes a refused listen on as its text", async () => {
    const shell = fakeShell();
    const subscribed = listen("secret", () => {});
    shell.fail(1, "event.listen not allowed on window main");
    await expect(subscribed).rejects.toBe("event.listen not allowed on window main");
  });

  it("sends window operations and dialogs in the shell's argument forms", async () => {
    const shell = fakeShell();
    const win = getCurrentWindow();
    void win.setSize(new LogicalSize(360, 560));
    void win.setSize(new PhysicalSize(720, 1120));
    void win.setTheme(null);
    void win.setAlwaysOnTop(true);
    void win.setResizable(false);
    void open({ directory: true });
    expect(shell.posted.map((m) => [m.op, m.args])).toEqual([
      ["window.set_size", { width: 360, height: 560, unit: "logical" }],
      ["window.set_size", { width: 720, height: 1120, unit: "physical" }],
      ["window.set_theme", { theme: null }],
      ["window.set_always_on_top", { alwaysOnTop: true }],
      ["window.set_resizable", { resizable: false }],
      ["dialog.open", { directory: true, multiple: false, filters: [], title: null, defaultPath: null }],
    ]);

    const size = win.innerSize();
    shell.answer(7, { width: 2880, height: 1920 });
    const physical = await size;
    expect(physical).toBeInstanceOf(PhysicalSize);
    expect(physical.toLogical(2)).toEqual(new LogicalSize(1440, 960));

    const refused = win.startDragging();
    shell.fail(8, "Dragging the window needs a pressed mouse button");
    await expect(refused).rejects.toBe("Dragging the window needs a pressed mouse button");
  });

  it("reads a large payload again from the tracks that changed", async () => {
    const shell = fakeShell();
    const tracks = Array.from({ length: 5000 }, (_, i) => makeTrack(`/music/${i}.flac`, { title: `Track ${i} with a longer title`, genre: "Jazz; Fusion" }));
    const first = makePayload({ library: { tracks, track_count: 5000, album_count: 0, artist_count: 0 } });
    const second = { ...first, library: { ...first.library, tracks: tracks.map((t, i) => (i === 2500 ? { ...t, is_favorite: true } : t)) } };
    const a = invoke<BootstrapPayload>("set_track_favorite");
    shell.answer(1, first);
    const b = invoke<BootstrapPayload>("set_track_favorite");
    shell.answer(2, second);
    const [x, y] = await Promise.all([a, b]);
    expect([x, y]).toEqual([first, second]);
    expect(y.library.tracks.filter((t, i) => t !== x.library.tracks[i]).map((t) => t.path)).toEqual(["/music/2500.flac"]);
  });

  describe("large answers", () => {
    const text = (tracks: string[]) =>
      JSON.stringify({ library: { tracks: tracks.map((title, i) => ({ id: i, path: `/m/${i}.flac`, title })), track_count: tracks.length } });
    const bytes = (t: string) => new TextEncoder().encode(t);
    const large = (id: number, b: Record<string, unknown>) =>
      window.__tamberNative!.receive(JSON.stringify({ kind: "answer", id, ok: true, value: null, bytes: b }));
    const fetched = new Map<string, string>();
    beforeEach(() => {
      fetched.clear();
      window.fetch = vi.fn(async (path: string) => {
        const body = fetched.get(String(path));
        return { ok: body !== undefined, status: body === undefined ? 404 : 200, arrayBuffer: async () => bytes(body ?? "").buffer };
      }) as unknown as typeof fetch;
    });

    it("builds them from posted, told-against and fetched bytes, keeping the order of what follows", async () => {
      const shell = fakeShell();
      const seen: unknown[] = [];
      const subscribed = listen("library-changed", (e) => seen.push(e.payload));
      shell.answer(1, null);
      await subscribed;
      const t1 = text(["Ünïcödé", "Two", "Three"]);
      const t2 = text(["Ünïcödé", "Two é", "Three"]);
      const t3 = text(["One"]);
      const calls = [2, 3, 4].map((n) => invoke("set_track_favorite", { n }).then((v) => (seen.push(`answer ${n}`), v)));
      // Posted bytes may come after their message; the event behind it waits.
      large(2, { name: "n1", posted: true });
      shell.event("library-changed", "after the first");
      // Told as the shell tells it: runs that begin and end at whole tracks.
      const t1Bytes = bytes(t1);
      const track = (t: string, k: number) => bytes(t.slice(0, t.indexOf(`{"id":${k},`))).length;
      const changed = t2.slice(t2.indexOf('{"id":1,'), t2.indexOf('{"id":2,'));
      large(3, { name: "n2", base: "n1", length: bytes(t2).length, ops: [[0, track(t1, 1)], changed, [track(t1, 2), t1Bytes.length - track(t1, 2)]] });
      fetched.set("/.answers/n3", t3);
      large(4, { name: "n3" });
      expect(seen).toEqual([]);
      window.__tamberNative!.bytes("n1", t1Bytes);
      await expect(Promise.all(calls)).resolves.toEqual([JSON.parse(t1), JSON.parse(t2), JSON.parse(t3)]);
      expect(seen).toEqual(["answer 2", "after the first", "answer 3", "answer 4"]);
    });

    it("keeps no answer's bytes once read, and reads every answer right", async () => {
      // The engine's transfer(0), as Node lacks it: the buffer is detached.
      const freed: ArrayBufferLike[] = [];
      const proto = ArrayBuffer.prototype as { transfer?: (length: number) => ArrayBuffer };
      proto.transfer = function (this: ArrayBuffer) {
        freed.push(this);
        structuredClone(this, { transfer: [this] });
        return new ArrayBuffer(0);
      };
      try {
        fakeShell();
        const texts = [1, 40, 1600].map((n) => text(Array.from({ length: n }, (_, i) => `Title ${i}`)));
        const sizes = texts.map((t) => bytes(t).length);
        const answers = texts.map((_, i) => invoke("set_track_favorite", { i }));
        const first = new Uint8Array(bytes(texts[0]));  // of this realm, whose transfer is stood in for
        large(1, { name: "n0", posted: true });
        window.__tamberNative!.bytes("n0", first);
        // Each grows the one before by tracks after its last: the run ends at the list's end.
        for (const k of [1, 2]) {
          const listEnd = bytes(texts[k - 1].slice(0, texts[k - 1].lastIndexOf("]"))).length;
          large(k + 1, { name: `n${k}`, base: `n${k - 1}`, length: sizes[k],
            ops: [[0, listEnd], new TextDecoder().decode(bytes(texts[k]).subarray(listEnd))] });
        }
        const read = await Promise.all(answers);
        expect(read).toEqual(texts.map((t) => JSON.parse(t)));
        expect(freed).toContain(first.buffer);
        // A told answer keeps the tracks it did not change.
        const second = (read[1] as { library: { tracks: unknown[] } }).library.tracks;
        expect((read[2] as { library: { tracks: unknown[] } }).library.tracks.slice(0, 40)).toEqual(second);
        expect((read[2] as { library: { tracks: unknown[] } }).library.tracks[39]).toBe(second[39]);
        const next = invoke("set_track_favorite");
        large(4, { name: "n3", base: "n2", length: sizes[2], ops: [[0, sizes[2]]] });
        await expect(next).resolves.toEqual(JSON.parse(texts[2]));
      } finally {
        delete proto.transfer;
      }
    });

    it("reads an edit's changed track and change stamp, keeping what lies between as it was read", async () => {
      fakeShell();
      const payload = (favourite: boolean, version: number) =>
        JSON.stringify({
          library: { tracks: ["A", "B", "C"].map((title, i) => ({ id: i, path: `/m/${i}.flac`, title, is_favorite: favourite && i === 1 })), track_count: 3 },
          playlists: [{ id: 1, paths: ["/m/0.flac"] }],
          library_change: { version },
        });
      const [t1, t2] = [payload(false, 1), payload(true, 2)];
      const at = (t: string, part: string) => bytes(t.slice(0, t.indexOf(part))).length;
      const first = invoke("set_track_favorite");
      large(1, { name: "p1", posted: true });
      window.__tamberNative!.bytes("p1", bytes(t1));
      const second = invoke("set_track_favorite");
      const stamp = ',"library_change":';
      const ops = [
        [0, at(t1, '{"id":1,')],
        t2.slice(t2.indexOf('{"id":1,'), t2.indexOf('{"id":2,')),
        [at(t1, '{"id":2,'), at(t1, stamp) + stamp.length - at(t1, '{"id":2,')],
        '{"version":2}}',
      ];
      large(2, { name: "p2", base: "p1", length: bytes(t2).length, ops });
      const [x, y] = (await Promise.all([first, second])) as BootstrapPayload[];
      expect(y).toEqual(JSON.parse(t2));
      expect(y.playlists).toBe(x.playlists);
      expect(y.library.tracks[2]).toBe(x.library.tracks[2]);
    });

    it("asks the shell not to send an answer nobody reads, and reads other answers told against their bytes", async () => {
      const shell = fakeShell();
      const saved = invoke("save_playback_session", new ArgsText('{"session":{}}'), { answerUnread: true });
      expect(shell.posted.at(-1)).toMatchObject({ cmd: "save_playback_session", unread: true });
      shell.answer(1, null);
      await expect(saved).resolves.toBeNull();
      const first = invoke("get_playback_session");
      expect(shell.posted.at(-1)?.unread).toBeUndefined();
      const session = JSON.stringify({ queue_paths: ["/a.flac", "/b.flac"], current_index: 1 });
      large(2, { name: "s1", posted: true });
      window.__tamberNative!.bytes("s1", bytes(session));
      await expect(first).resolves.toEqual(JSON.parse(session));
      const cut = session.indexOf("1}");
      const read = invoke("get_playback_session");
      large(3, { name: "s2", base: "s1", length: bytes(session).length, ops: [[0, cut], "0}"] });
      await expect(read).resolves.toEqual({ queue_paths: ["/a.flac", "/b.flac"], current_index: 0 });
    });

    it("fetches one told against bytes it does not have, and rejects when that fails", async () => {
      const shell = fakeShell();
      const t = text(["One"]);
      fetched.set("/.answers/n2", t);
      const told = invoke("set_track_favorite");
      large(1, { name: "n2", base: "n1", length: 3, ops: [[0, 3]] });
      await expect(told).resolves.toEqual(JSON.parse(t));
      // Told against the answer it has, but with a run that ends inside a track.
      const t2 = text(["One", "Two"]);
      fetched.set("/.answers/n4", t2);
      const cut = invoke("set_track_favorite");
      const inside = bytes(t.slice(0, t.indexOf("One"))).length;
      large(2, { name: "n4", base: "n2", length: bytes(t2).length, ops: [[0, inside], new TextDecoder().decode(bytes(t2).subarray(inside))] });
      await expect(cut).resolves.toEqual(JSON.parse(t2));
      const gone = invoke("set_track_favorite");
      large(3, { name: "n3" });
      await expect(gone).rejects.toBe("The answer could not be read");
      const after = invoke("get_runtime_info");
      shell.answer(4, { app_version: "0.1.2" });
      await expect(after).resolves.toEqual({ app_version: "0.1.2" });
    });
  });
});
