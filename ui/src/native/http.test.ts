import type { BootstrapPayload } from "../library/types";
import { makePayload, makeTrack } from "../state/fixtures";
import { HttpTransport } from "./http";
import { ArgsText, invoke, listen, setTransport } from "./index";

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
  setTransport(transport);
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

  it("posts arguments given as text as they are", async () => {
    const sent = httpShell(() => json(null));
    await invoke("save_playback_session", new ArgsText('{"session": {"paused":true}}'));
    expect(sent[0].headers["Content-Type"]).toBe("application/json");
    expect(sent[0].body).toBe('{"session": {"paused":true}}');
  });

  it.each([
    ["a command's error text", json("Command nope not found", 422), "Command nope not found"],
    ["a refusal without JSON", new Response("Forbidden: missing or wrong token", { status: 403 }), "Forbidden: missing or wrong token"],
    ["an empty failure", new Response("", { status: 500 }), "HTTP 500"],
  ])("rejects with %s as text", async (_what, response, text) => {
    httpShell(() => response);
    await expect(invoke("nope")).rejects.toBe(text);
  });

  // Each answer is read into the buffer the reader compared against two answers
  // ago, so a fault there would show as a wrong track in a later answer.
  it("reads large payloads again from the tracks that changed, whatever the body's stream", async () => {
    const tracks = Array.from({ length: 5000 }, (_, i) => makeTrack(`/music/${i}.flac`, { title: `Track ${i} with a longer title`, genre: "Jazz; Fusion" }));
    const first = makePayload({ library: { tracks, track_count: 5000, album_count: 0, artist_count: 0 } });
    const flip = (p: BootstrapPayload, i: number) => ({
      ...p,
      library: { ...p.library, tracks: p.library.tracks.map((t, k) => (k === i ? { ...t, is_favorite: !t.is_favorite } : t)) },
    });
    const second = flip(first, 2500);
    const third = flip(second, 10);
    const fourth = flip(flip(third, 2500), 2501);
    const garbage = "x".repeat((1 << 20) + 10);
    const answers: unknown[] = [first, second, garbage, third, fourth, third];
    let n = 0;
    httpShell(() => {
      const next = answers.shift();
      const bytes = new TextEncoder().encode(typeof next === "string" ? next : JSON.stringify(next));
      expect(bytes.length).toBeGreaterThan(1 << 20);
      const headers = { "Content-Length": String(bytes.length) };
      // Every other body is a plain stream of odd-sized chunks, which a BYOB reader cannot read.
      if (n++ % 2 === 0) return new Response(bytes, { headers });
      const chunks = [bytes.subarray(0, 70001), bytes.subarray(70001, 1000003), bytes.subarray(1000003)];
      const stream = new ReadableStream<Uint8Array>({
        pull(controller) {
          const chunk = chunks.shift();
          if (chunk) controller.enqueue(chunk);
          else controller.close();
        },
      });
      return new Response(stream, { headers });
    });
    const read: unknown[] = [];
    for (let i = 0; i < 6; i++) read.push(await invoke("set_track_favorite"));
    expect(read).toEqual([first, second, garbage, third, fourth, third]);
    const [a, b, , c, d] = read as BootstrapPayload[];
    const changed = (x: BootstrapPayload, y: BootstrapPayload) => y.library.tracks.filter((t, i) => t !== x.library.tracks[i]).map((t) => t.path);
    expect(changed(a, b)).toEqual(["/music/2500.flac"]);
    expect(changed(b, c)).toEqual(["/music/10.flac"]);
    expect(changed(c, d)).toEqual(["/music/2500.flac", "/music/2501.flac"]);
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
