// The HTTP shell's transport (tamber-http-shell, used by the end-to-end tests):
// POST /invoke/<command> and POST /<family>/<name> for page operations, with
// the run's token from the page's own address; events arrive as Server-Sent
// Events from GET /events, whose first message is "ready".
import { AnswerReader, ArrivingAnswer, ByteText } from "./answerText";
import { ArgsText, type CommandArgs, type EventPayloadHandler, type InvokeOptions, type Transport } from "./transport";

export interface HttpEnvironment {
  fetch: typeof fetch;
  EventSource: typeof EventSource;
  location: Pick<Location, "origin" | "search">;
}

export function httpToken(location: Pick<Location, "search">): string | null {
  return new URLSearchParams(location.search).get("token");
}

// Answers from this size on are read as bytes (see answerText.ts).
const LARGE_ANSWER = 1 << 20;

// Large answers are read into buffers kept from one answer to the next: the
// pages of a fresh buffer of tens of megabytes cost more to fault in than the
// bytes cost to copy, and a BYOB reader fills a buffer without a chunk of its
// own per read. Two buffers take turns, the one the reader keeps and the
// spare; each has room for answers somewhat larger than the one it was made for.
class AnswerBuffers {
  private spare: ArrayBuffer | null = null;

  take(length: number): ArrayBuffer {
    const spare = this.spare;
    if (spare && spare.byteLength >= length) {
      this.spare = null;
      return spare;
    }
    return new ArrayBuffer(length + (length >> 4) + 4096);
  }

  give(buffer: ArrayBuffer): void {
    if (!this.spare || buffer.byteLength > this.spare.byteLength) this.spare = buffer;
  }
}

// Reads the whole body into `buffer` (or a larger one when the body runs past
// it), showing each piece to `arrived` as it comes; the bytes are a view of
// the buffer that holds them.
async function read_bytes(
  response: Response,
  buffer: ArrayBuffer,
  arrived: (bytes: Uint8Array, from: number, to: number) => void,
): Promise<Uint8Array> {
  const body = response.body;
  if (!body) return new Uint8Array(await response.arrayBuffer());
  let byob: ReadableStreamBYOBReader | null = null;
  try {
    byob = body.getReader({ mode: "byob" });
  } catch {
    // Not a byte stream here: chunks are copied in below.
  }
  let filled = 0;
  const grow = (needed: number) => {
    const larger = new ArrayBuffer(Math.max(buffer.byteLength * 2, needed));
    new Uint8Array(larger).set(new Uint8Array(buffer, 0, filled));
    buffer = larger;
  };
  if (byob) {
    for (;;) {
      if (filled === buffer.byteLength) grow(filled + 1);
      const { done, value } = await byob.read(new Uint8Array(buffer, filled, buffer.byteLength - filled));
      if (value) buffer = value.buffer as ArrayBuffer;
      if (done) break;
      arrived(new Uint8Array(buffer), filled, filled + value.byteLength);
      filled += value.byteLength;
    }
  } else {
    const reader = body.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (filled + value.length > buffer.byteLength) grow(filled + value.length);
      new Uint8Array(buffer).set(value, filled);
      arrived(new Uint8Array(buffer), filled, filled + value.length);
      filled += value.length;
    }
  }
  return new Uint8Array(buffer, 0, filled);
}

async function readAnswer(response: Response, answers: AnswerReader<ByteText>, buffers: AnswerBuffers): Promise<unknown> {
  const length = Number(response.headers.get("Content-Length") ?? "");
  if (response.ok && length >= LARGE_ANSWER) {
    const kept = answers.kept_text();
    const arriving = kept ? new ArrivingAnswer(kept, length) : null;
    const bytes = await read_bytes(response, buffers.take(length), (b, from, to) => arriving?.add(b, from, to));
    const before = answers.kept_text();
    let value: unknown;
    try {
      value = answers.read(new ByteText(bytes), arriving);
    } catch {
      value = new TextDecoder().decode(bytes);
    }
    // Whichever of the two texts the reader no longer compares against is the next spare.
    if (before && answers.kept_text() !== before) buffers.give(before.bytes.buffer as ArrayBuffer);
    if (answers.kept_text()?.bytes !== bytes) buffers.give(bytes.buffer as ArrayBuffer);
    return value;
  }
  const text = await response.text();
  let value: unknown = text;
  try {
    value = text === "" ? null : JSON.parse(text);
  } catch {
    // A body that is no JSON (a refusal page) stays text.
  }
  if (response.ok) return value;
  // 422 carries the rejection as JSON; anything else becomes a text.
  if (response.status === 422) throw value;
  throw typeof value === "string" && value !== "" ? value : `HTTP ${response.status}`;
}

const KEEPALIVE_LIMIT = 48 * 1024;

export class HttpTransport implements Transport {
  readonly kind = "http" as const;
  private seq = 1;
  private source: EventSource | null = null;
  private ready: Promise<void> | null = null;
  private readonly names = new Set<string>();
  private deliver: EventPayloadHandler = () => {};
  private readonly answers = new AnswerReader<ByteText>();
  private readonly buffers = new AnswerBuffers();

  constructor(
    private readonly env: HttpEnvironment,
    private readonly token: string,
  ) {}

  invoke(command: string, args: CommandArgs, options: InvokeOptions = {}): Promise<unknown> {
    const bytes = args instanceof Uint8Array;
    return this.post(`/invoke/${encodeURIComponent(command)}`, {
      contentType: bytes ? "application/octet-stream" : "application/json",
      body: bytes ? args : args instanceof ArgsText ? args.text : JSON.stringify(args),
      answerUnread: options.answerUnread === true,
    });
  }

  operation(name: string, args: Record<string, unknown>): Promise<unknown> {
    const dot = name.indexOf(".");
    const route = dot > 0 ? `/${name.slice(0, dot)}/${name.slice(dot + 1)}` : `/operation/${name}`;
    return this.post(route, { contentType: "application/json", body: JSON.stringify(args) });
  }

  async subscribe(name: string): Promise<void> {
    await this.operation("event.listen", { event: name });
    const source = this.connect();
    if (!this.names.has(name)) {
      this.names.add(name);
      source.addEventListener(name, (event) => {
        const data = (event as MessageEvent<string>).data;
        let payload: unknown = data;
        try {
          payload = JSON.parse(data);
        } catch {
          // keep the raw text
        }
        this.deliver(name, payload);
      });
    }
    await this.ready;
  }

  onEvent(deliver: EventPayloadHandler): void {
    this.deliver = deliver;
  }

  private connect(): EventSource {
    if (this.source) return this.source;
    const url = `${this.env.location.origin}/events?token=${encodeURIComponent(this.token)}`;
    const source = new this.env.EventSource(url);
    this.source = source;
    this.ready = new Promise<void>((resolve) => {
      source.addEventListener("ready", () => resolve(), { once: true });
      // A stream that cannot open must not hold listen() forever; EventSource
      // keeps retrying and delivers once the shell answers.
      source.addEventListener("error", () => resolve(), { once: true });
    });
    return source;
  }

  private async post(
    path: string,
    { contentType, body, answerUnread = false }: { contentType: string; body: string | Uint8Array; answerUnread?: boolean },
  ): Promise<unknown> {
    let response: Response;
    try {
      response = await this.env.fetch(`${this.env.location.origin}${path}`, {
        method: "POST",
        headers: {
          "Content-Type": contentType,
          "X-Tamber-Token": this.token,
          // One counter for every call, so the shell runs them in page order.
          "X-Tamber-Seq": String(this.seq++),
        },
        body: body as BodyInit,
        // Lets a call made while the page goes away (the session save on
        // pagehide) still reach the shell; browsers cap keepalive bodies at 64 KiB.
        keepalive: body.length < KEEPALIVE_LIMIT,
      });
    } catch (error) {
      throw `Unable to reach the Tamber shell: ${error instanceof Error ? error.message : String(error)}`;
    }
    if (answerUnread && response.ok) {
      await response.arrayBuffer();
      return null;
    }
    return readAnswer(response, this.answers, this.buffers);
  }
}
