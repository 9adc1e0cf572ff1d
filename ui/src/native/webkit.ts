// The GTK window's transport: messages to the WebKit script message handler
// "tamber"; answers and events come back through window.__tamberNative.receive
// as JSON text (the shell passes them as data, never as script source).
//
// A large answer's message carries "bytes" instead of its value: its name and
// either how it is made of the last large answer ("base"): "ops", runs of its
// bytes as [from, count] and text between them, "length" in all (see
// WindowAnswers); or "posted" (the window's page extension hands the bytes to
// bytes(name, array), before or after the message), or nothing (they are
// fetched from /.answers/<name>). Later messages wait until it has been read,
// so everything still arrives in the order the shell sent it. A call whose
// answer nobody reads says so ("unread"): the shell then answers null.
import { AnswerReader, StringText, type ToldAnswer, WindowAnswers } from "./answerText";
import { ArgsText, type CommandArgs, type EventPayloadHandler, type InvokeOptions, type Transport } from "./transport";

// Messages from this size on are read against the last large one (see answerText.ts).
const LARGE_MESSAGE = 1 << 20;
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

interface LargeBytes extends ToldAnswer {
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
  private readonly answers = new WindowAnswers();
  private readonly inbox: string[] = [];
  private reading = false;
  // Posted bytes by name, and the reader waiting for bytes not yet posted.
  private readonly posted = new Map<string, Uint8Array>();
  private readonly awaited = new Map<string, (bytes: Uint8Array) => void>();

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
    const head = unread ? { unread: true } : {};
    if (args instanceof Uint8Array) {
      return this.send({ kind: "invoke", cmd: command, bytes: toBase64(args), ...head }, undefined, unread);
    }
    // The arguments' text follows the head's line as it is: escaped into the
    // head as a string it would be written out twice and read back twice.
    return this.send({ kind: "invoke", cmd: command, ...head }, args instanceof ArgsText ? args.text : JSON.stringify(args), unread);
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
    const told = this.answers.told(large);
    if (told && "value" in told) return unread ? null : told.value;
    let bytes = told && "bytes" in told ? told.bytes : null;
    if (!bytes && large.posted === true) {
      bytes = this.posted.get(large.name) ?? null;
      if (bytes) this.posted.delete(large.name);
      else bytes = await new Promise<Uint8Array>((resolve) => this.awaited.set(large.name, resolve));
    }
    if (!bytes) bytes = await this.fetched_bytes(large.name);
    let value: unknown;
    try {
      value = this.answers.read_whole(large.name, bytes);
    } catch {
      throw ANSWER_UNREADABLE;
    } finally {
      if (!this.answers.kept_bytes(bytes)) free_buffer(bytes.buffer as ArrayBuffer);
    }
    return unread ? null : value;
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
