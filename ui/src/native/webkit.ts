// The GTK window's transport: messages to the WebKit script message handler
// "tamber"; answers and events come back through window.__tamberNative.receive
// as JSON text (the shell passes them as data, never as script source).
//
// A large answer's message carries "bytes" instead of its value: its name and
// either how it is made of the last large answer ("base"): "ops", runs of its
// bytes as [from, count] and text between them, "length" in all; or "posted" (the
// window's page extension hands the bytes to bytes(name, array), before or
// after the message), or nothing (they are fetched from /.answers/<name>).
// Later messages wait until it has been read, so everything still arrives in
// the order the shell sent it.
import { AnswerReader, ArrivingAnswer, ByteText, StringText } from "./answerText";
import { ArgsText, type CommandArgs, type EventPayloadHandler, type InvokeOptions, type Transport } from "./transport";

// Messages from this size on are read against the last large one (see answerText.ts).
const LARGE_MESSAGE = 1 << 20;
// Edits come in runs: the memory for the next answer is kept this long after
// the last one, then given back (at 100,000 tracks it is some 60 MB).
const SPARE_KEPT_MS = 20_000;
const ANSWER_UNREADABLE = "The answer could not be read";

export interface ScriptMessageHandler {
  postMessage(message: string): void;
}

export interface NativeReceiver {
  receive(text: string): void;
  bytes(name: string, bytes: Uint8Array): void;
  readonly transport: "webkit" | "http";
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ScriptMessageHandler | undefined> };
    __tamberNative?: NativeReceiver;
  }
}

interface LargeBytes {
  name: string;
  base?: string;
  length?: number;
  ops?: unknown[];
  posted?: boolean;
}
type Answer =
  | { kind: "answer"; id: number; ok: true; value: unknown; bytes?: LargeBytes }
  | { kind: "answer"; id: number; ok: false; error: unknown };
type EventMessage = { kind: "event"; event: string; payload: unknown };

interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
  answerUnread?: boolean;
}

export function webkitHandler(win: Window): ScriptMessageHandler | undefined {
  return win.webkit?.messageHandlers?.tamber;
}

function toBase64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

// Gives a buffer's memory back now. Only dropped, it would stay until the
// script heap is next collected, and a page at rest may not collect for long;
// moving no bytes out of it frees them at once where the engine can.
function free_buffer(buffer: ArrayBuffer | null): void {
  const transfer = (buffer as { transfer?: (length: number) => ArrayBuffer } | null)?.transfer;
  if (!buffer || typeof transfer !== "function" || buffer.byteLength === 0) return;
  try {
    transfer.call(buffer, 0);
  } catch {
    // an engine that cannot lets the collector have it
  }
}

export class WebKitTransport implements Transport {
  readonly kind = "webkit" as const;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private deliver: EventPayloadHandler = () => {};
  private readonly large = new AnswerReader<StringText>();
  private readonly answers = new AnswerReader<ByteText>();
  private readonly inbox: string[] = [];
  private reading = false;
  // Posted bytes by name, and the reader waiting for bytes not yet posted.
  private readonly posted = new Map<string, Uint8Array>();
  private readonly awaited = new Map<string, (bytes: Uint8Array) => void>();
  // The last large answer's bytes, which the next one is told against, and
  // the memory the one after is built in: fresh memory costs far more than
  // the copy.
  private last: { name: string; text: ByteText } | null = null;
  private spare: ArrayBuffer | null = null;
  private spareTimer: number | undefined;

  constructor(
    private readonly handler: ScriptMessageHandler,
    private readonly win: Window,
  ) {
    win.__tamberNative = {
      receive: (text: string) => this.receive(text),
      bytes: (name: string, bytes: Uint8Array) => this.take_bytes(name, bytes),
      transport: "webkit",
    };
  }

  invoke(command: string, args: CommandArgs, options: InvokeOptions = {}): Promise<unknown> {
    const unread = options.answerUnread === true;
    if (args instanceof Uint8Array) {
      return this.send({ kind: "invoke", cmd: command, bytes: toBase64(args) }, undefined, unread);
    }
    // The arguments' text follows the head's line as it is: escaped into the
    // head as a string it would be written out twice and read back twice.
    return this.send({ kind: "invoke", cmd: command }, args instanceof ArgsText ? args.text : JSON.stringify(args), unread);
  }

  operation(name: string, args: Record<string, unknown>): Promise<unknown> {
    return this.send({ kind: "operation", op: name, args });
  }

  async subscribe(name: string): Promise<void> {
    // The shell sends every event; asking still goes through its permission check.
    await this.operation("event.listen", { event: name });
  }

  onEvent(deliver: EventPayloadHandler): void {
    this.deliver = deliver;
  }

  // `message` as one line of JSON; a command's arguments text after it.
  private send(message: Record<string, unknown>, argsText?: string, answerUnread = false): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, answerUnread });
      try {
        const head = JSON.stringify({ ...message, id });
        this.handler.postMessage(argsText === undefined ? head : `${head}\n${argsText}`);
      } catch (error) {
        this.pending.delete(id);
        reject(error instanceof Error ? error.message : String(error));
      }
    });
  }

  private receive(text: string): void {
    this.inbox.push(text);
    if (!this.reading) this.drain();
  }

  private drain(): void {
    while (this.inbox.length > 0) {
      const reading = this.handle(this.inbox.shift()!);
      if (reading) {
        this.reading = true;
        // The rest in a task of its own, as each message came: the answer's
        // callers see it before what the shell sent after it.
        void reading.then(() =>
          this.win.setTimeout(() => {
            this.reading = false;
            this.drain();
          }, 0),
        );
        return;
      }
    }
  }

  // Settles what a message answers; a promise while a large answer is read.
  private handle(text: string): Promise<void> | undefined {
    let message: Answer | EventMessage;
    try {
      message = (text.length >= LARGE_MESSAGE ? this.large.read(new StringText(text)) : JSON.parse(text)) as Answer | EventMessage;
    } catch {
      return undefined;
    }
    if (message.kind === "event") {
      this.deliver(message.event, message.payload);
      return undefined;
    }
    if (message.kind !== "answer") return undefined;
    const pending = this.pending.get(message.id);
    this.pending.delete(message.id);
    if (message.ok === true && message.bytes && typeof message.bytes.name === "string") {
      // Read even when nobody waits: the next answer is told against it.
      return this.large_answer(message.bytes, pending?.answerUnread === true).then(
        (value) => pending?.resolve(value),
        (error) => pending?.reject(error),
      );
    }
    if (!pending) return undefined;
    if (message.ok === true) {
      pending.resolve(message.value);
    } else {
      pending.reject((message as { error: unknown }).error);
    }
    return undefined;
  }

  private take_bytes(name: string, bytes: Uint8Array): void {
    const waiting = this.awaited.get(name);
    if (waiting) {
      this.awaited.delete(name);
      waiting(bytes);
    } else {
      this.posted.set(name, bytes);
    }
  }

  private async large_answer(large: LargeBytes, unread: boolean): Promise<unknown> {
    const told = this.applied(large);
    let bytes = told?.bytes ?? null;
    if (!bytes && large.posted === true) {
      bytes = this.posted.get(large.name) ?? null;
      if (bytes) this.posted.delete(large.name);
      else bytes = await new Promise<Uint8Array>((resolve) => this.awaited.set(large.name, resolve));
    }
    if (!bytes) bytes = await this.fetched_bytes(large.name);
    const last = this.last;
    if (last && last.text.bytes.buffer !== bytes.buffer) this.keep_spare(last.text.bytes.buffer as ArrayBuffer, bytes);
    const text = new ByteText(bytes);
    this.last = { name: large.name, text };
    this.prepare_spare(bytes.length);
    if (unread) return null;
    try {
      return this.answers.read(text, told && last ? ArrivingAnswer.told(last.text, bytes.length, told.prefix, told.suffix) : null);
    } catch {
      throw ANSWER_UNREADABLE;
    }
  }

  // Memory for the next answer, written once in small steps while the page
  // is idle: the first write to each page of it costs far more than a copy.
  private prepare_spare(length: number): void {
    this.release_spare_later();
    const size = length + (length >> 4);
    if (this.spare && this.spare.byteLength >= length + (length >> 5)) return;
    const spare = new ArrayBuffer(size);
    this.keep_spare(spare, null);
    const step = 4 << 20;
    const touch = (from: number) => {
      if (this.spare !== spare || from >= size) return;
      new Uint8Array(spare, from, Math.min(step, size - from)).fill(0);
      this.win.setTimeout(() => touch(from + step), 0);
    };
    this.win.setTimeout(() => touch(0), 0);
  }

  private release_spare_later(): void {
    this.win.clearTimeout(this.spareTimer);
    this.spareTimer = this.win.setTimeout(() => this.keep_spare(null, null), SPARE_KEPT_MS);
  }
  // `spare` as the memory for the next answer. The one it replaces is freed
  // unless an answer still lives in it: `bytes` (being read), the last one,
  // or the one the reader compares the next with.
  private keep_spare(spare: ArrayBuffer | null, bytes: Uint8Array | null): void {
    const old = this.spare;
    this.spare = spare;
    if (!old || old === spare) return;
    const held = [bytes, this.last?.text.bytes, this.answers.kept_text()?.bytes];
    if (!held.some((view) => view?.buffer === old)) free_buffer(old);
  }

  // The answer built from the last one's bytes and what differs, with the
  // runs it shares with them at its start and end; null when it was not told
  // against them.
  private applied(large: LargeBytes): { bytes: Uint8Array; prefix: number; suffix: number } | null {
    const last = this.last?.text.bytes;
    const { length, ops } = large;
    if (!last || large.base !== this.last?.name || !Array.isArray(ops) || typeof length !== "number") return null;
    let buffer = this.spare;
    this.spare = null;
    if (!buffer || buffer.byteLength < length) buffer = new ArrayBuffer(length + (length >> 4));
    const bytes = new Uint8Array(buffer, 0, length);
    const encoder = new TextEncoder();
    let at = 0;
    let prefix = 0;
    let suffix = 0;
    for (const op of ops) {
      if (typeof op === "string") {
        const { read, written } = encoder.encodeInto(op, bytes.subarray(at));
        if (read !== op.length) return null;
        at += written;
        suffix = 0;
      } else if (Array.isArray(op) && typeof op[0] === "number" && typeof op[1] === "number") {
        const [from, count] = op as [number, number];
        if (from < 0 || count < 0 || from + count > last.length || at + count > length) return null;
        bytes.set(last.subarray(from, from + count), at);
        if (at === 0 && from === 0) prefix = count;
        suffix = from + count === last.length ? count : 0;
        at += count;
      } else {
        return null;
      }
    }
    return at === length ? { bytes, prefix, suffix } : null;
  }

  private async fetched_bytes(name: string): Promise<Uint8Array> {
    try {
      const response = await this.win.fetch(`/.answers/${encodeURIComponent(name)}`);
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      return new Uint8Array(await response.arrayBuffer());
    } catch {
      throw ANSWER_UNREADABLE;
    }
  }
}
