import type { BootstrapPayload } from "../library/types";
import { makePayload, makeTrack } from "../state/fixtures";
import { HttpTransport } from "./http";
import { invoke, listen, useTransport } from "./index";

// A stand-in for EventSource: the test pushes messages into it.
class FakeEventSource {
  static last: FakeEventSource | null = null;
  static opened = 0;
  private readonly handlers = new Map<string, ((e: { data: string }) => void)[]>();
  constructor(readonly url: string) {
    FakeEventSource.last = this;
    FakeEventSource.opened++;
  }
  addEventListener(name: string, handler: (e: { data: string }) => void) {
    this.handlers.set(name, [...(this.handlers.get(name) ?? []), handler]);
  }
  push(name: string, data: string) {
    for (const h of this.handlers.get(name) ?? []) h({ data });
  }
}

interface Sent {
  url: string;
  headers: Record<string, string>;
  body: unknown;
}

function httpShell(reply: (url: string) => Response | Promise<Response>) {
  const sent: Sent[] = [];
  const fetch = async (url: string, init: RequestInit) => {
    sent.push({ url, headers: init.headers as Record<string, string>, body: init.body });
    return reply(url);
  };
  FakeEventSource.opened = 0;
  const transport = new HttpTransport(
    {
      fetch: fetch as unknown as typeof globalThis.fetch,
      EventSource: FakeEventSource as unknown as typeof EventSource,
      location: { origin: "http://127.0.0.1:4321", search: "?token=t0k" },
    },
    "t0k",
  );
  useTransport(transport);
  return sent;
}

const json = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status });

describe("HTTP transport", () => {
  it("posts commands with the token and a call number, in page order", async () => {
    const sent = httpShell(() => json({ ok: 1 }));
    await expect(invoke("play queue/x", { paths: ["/a"] })).resolves.toEqual({ ok: 1 });
    await invoke("get_runtime_info");
    expect(sent[0].url).toBe("http://127.0.0.1:4321/invoke/play%20queue%2Fx");
    expect(sent[0].headers["X-Tamber-Token"]).toBe("t0k");
    expect(sent[0].headers["Content-Type"]).toBe("application/json");
    expect(sent[0].body).toBe('{"paths":["/a"]}');
    expect(sent.map((s) => s.headers["X-Tamber-Seq"])).toEqual(["1", "2"]);
  });

  it.each([
    ["a command's error text", json("Command nope not found", 422), "Command nope not found"],
    ["a refusal without JSON", new Response("Forbidden: missing or wrong token", { status: 403 }), "Forbidden: missing or wrong token"],
    ["an empty failure", new Response("", { status: 500 }), "HTTP 500"],
  ])("rejects with %s as text", async (_what, response, text) => {
    httpShell(() => response);
    await expect(invoke("nope")).rejects.toBe(text);
  });

  it("reads a large payload again from the tracks that changed", async () => {
    const tracks = Array.from({ length: 5000 }, (_, i) => makeTrack(`/music/${i}.flac`, { title: `Track ${i} with a longer title`, genre: "Jazz; Fusion" }));
    const first = makePayload({ library: { tracks, track_count: 5000, album_count: 0, artist_count: 0 } });
    const second = { ...first, library: { ...first.library, tracks: tracks.map((t, i) => (i === 2500 ? { ...t, is_favorite: true } : t)) } };
    const answers = [first, second];
    httpShell(() => {
      const body = JSON.stringify(answers.shift());
      expect(body.length).toBeGreaterThan(1 << 20);
      return new Response(body, { headers: { "Content-Length": String(new TextEncoder().encode(body).length) } });
    });
    const a = await invoke<BootstrapPayload>("set_track_favorite");
    const b = await invoke<BootstrapPayload>("set_track_favorite");
    expect([a, b]).toEqual([first, second]);
    expect(b.library.tracks.filter((t, i) => t !== a.library.tracks[i]).map((t) => t.path)).toEqual(["/music/2500.flac"]);
  });

  it("turns an unreachable shell into a text", async () => {
    httpShell(() => {
      throw new TypeError("Failed to fetch");
    });
    await expect(invoke("get_playback_state")).rejects.toBe(
      "Unable to reach the Tamber shell: Failed to fetch",
    );
  });

  it("routes page operations by family and sends raw bytes as such", async () => {
    const sent = httpShell(() => json(null));
    const { getCurrentWindow, open } = await import("./index");
    await getCurrentWindow().setAlwaysOnTop(true);
    await open({ directory: true });
    await invoke("upload", new Uint8Array([1, 2]));
    expect(sent.map((s) => s.url.replace("http://127.0.0.1:4321", ""))).toEqual([
      "/window/set_always_on_top",
      "/dialog/open",
      "/invoke/upload",
    ]);
    expect(sent[0].body).toBe('{"alwaysOnTop":true}');
    expect(sent[2].headers["Content-Type"]).toBe("application/octet-stream");
  });

  it("listens once the stream said ready, over one stream for all events", async () => {
    httpShell(() => json(null));
    const seen: unknown[] = [];
    let resolved = false;
    const first = listen("mpv-property", (e) => seen.push(e)).then((u) => {
      resolved = true;
      return u;
    });
    await new Promise((r) => setTimeout(r, 0));
    expect(resolved).toBe(false);
    const source = FakeEventSource.last!;
    expect(source.url).toBe("http://127.0.0.1:4321/events?token=t0k");
    source.push("ready", "null");
    await first;
    await listen("maintenance-log", (e) => seen.push(e));
    expect(FakeEventSource.opened).toBe(1);
    source.push("mpv-property", '{"name":"time-pos","data":1.5}');
    source.push("maintenance-log", '"Scanning /music"');
    expect(seen).toEqual([
      { event: "mpv-property", payload: { name: "time-pos", data: 1.5 } },
      { event: "maintenance-log", payload: "Scanning /music" },
    ]);
  });
});
