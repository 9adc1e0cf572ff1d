// The GTK window's transport: messages to the WebKit script message handler
// "tamber"; answers and events come back through window.__tamberNative.receive
// as JSON text (the shell passes them as data, never as script source).
import { AnswerReader, StringText } from "./answerText";
import type { EventPayloadHandler, Transport } from "./transport";

// Messages from this size on are read against the last large one (see answerText.ts).
const LARGE_MESSAGE = 1 << 20;

export interface ScriptMessageHandler {
  postMessage(message: string): void;
}

export interface NativeReceiver {
  receive(text: string): void;
  readonly transport: "webkit" | "http";
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ScriptMessageHandler | undefined> };
    __tamberNative?: NativeReceiver;
  }
}

type Answer =
  | { kind: "answer"; id: number; ok: true; value: unknown }
  | { kind: "answer"; id: number; ok: false; error: unknown };
type EventMessage = { kind: "event"; event: string; payload: unknown };

interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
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

export class WebKitTransport implements Transport {
  readonly kind = "webkit" as const;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private deliver: EventPayloadHandler = () => {};
  private readonly large = new AnswerReader<StringText>();

  constructor(
    private readonly handler: ScriptMessageHandler,
    win: Window,
  ) {
    win.__tamberNative = {
      receive: (text: string) => this.receive(text),
      transport: "webkit",
    };
  }

  invoke(command: string, args: Record<string, unknown> | Uint8Array): Promise<unknown> {
    if (args instanceof Uint8Array) {
      return this.send({ kind: "invoke", cmd: command, bytes: toBase64(args) });
    }
    return this.send({ kind: "invoke", cmd: command, args: JSON.stringify(args) });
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

  private send(message: Record<string, unknown>): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      try {
        this.handler.postMessage(JSON.stringify({ ...message, id }));
      } catch (error) {
        this.pending.delete(id);
        reject(error instanceof Error ? error.message : String(error));
      }
    });
  }

  private receive(text: string): void {
    let message: Answer | EventMessage;
    try {
      message = (text.length >= LARGE_MESSAGE ? this.large.read(new StringText(text)) : JSON.parse(text)) as Answer | EventMessage;
    } catch {
      return;
    }
    if (message.kind === "event") {
      this.deliver(message.event, message.payload);
      return;
    }
    if (message.kind !== "answer") return;
    const pending = this.pending.get(message.id);
    if (!pending) return;
    this.pending.delete(message.id);
    if (message.ok === true) {
      pending.resolve(message.value);
    } else {
      pending.reject((message as { error: unknown }).error);
    }
  }
}
