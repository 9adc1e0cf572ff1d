// A transport that lives in memory, for Vitest: each command answers what the
// test scripted, events are emitted by hand and every call is logged. It plugs
// into the bridge like the shells' transports do (setTransport), so the code
// under test runs its real command client.
//
//   const shell = installMemoryTransport();
//   shell.answer("bootstrap_app_state", payload);
//   shell.fail("scan_library", "Folder not found");
//   const save = shell.hold("save_settings");   // answered later by the test
//   shell.emit("library-scan-progress", { scanned: 3 });
//   expect(shell.argsOf("play_track")).toEqual([{ path: "/a.flac" }]);
import { setTransport } from "./index";
import { ArgsText, type CommandArgs, type EventPayloadHandler, type Transport } from "./transport";

// What a command receives: its arguments as the shell reads them.
export type Args = Record<string, unknown> | Uint8Array;

// A fixed value, or a function of the call's arguments; a function may return a
// promise, and whatever it throws (or its promise rejects with) is the failure.
export type Answer = unknown | ((args: Args, call: LoggedCall) => unknown);

export interface LoggedCall {
  kind: "invoke" | "operation";
  name: string;
  args: Args;
}

export interface Held {
  // Resolves once the held call has arrived, with its arguments.
  readonly arrived: Promise<Args>;
  resolve(value?: unknown): void;
  reject(reason: unknown): void;
}

type Script = { answer: Answer } | { failure: unknown };

interface Scripts {
  always: Map<string, Script>;
  once: Map<string, Script[]>;
}

// Values cross the bridge as JSON; copying keeps the test's fixtures and the
// code under test from sharing (and mutating) one object, and drops undefined
// fields as the wire does.
function wireCopy<T>(value: T): T {
  if (value === undefined) return null as T;
  if (value instanceof Uint8Array) return new Uint8Array(value) as T;
  return JSON.parse(JSON.stringify(value)) as T;
}

function scripts(): Scripts {
  return { always: new Map(), once: new Map() };
}

export class MemoryTransport implements Transport {
  readonly kind = "memory" as const;
  readonly calls: LoggedCall[] = [];
  readonly subscriptions = new Set<string>();
  private readonly commands = scripts();
  private readonly operations = scripts();
  private deliver: EventPayloadHandler = () => {};

  constructor() {
    this.answerOperation("event.listen", null);
  }

  // --- scripting commands ---------------------------------------------------

  // Every later call of `command` answers this (until scripted again).
  answer(command: string, answer: Answer): this {
    this.commands.always.set(command, { answer });
    return this;
  }
  // Every later call of `command` fails with this reason (the shell's error text).
  fail(command: string, reason: unknown): this {
    this.commands.always.set(command, { failure: reason });
    return this;
  }
  // The next call only; one-shot scripts queue up and go before the lasting one.
  answerOnce(command: string, answer: Answer): this {
    return this.queue(this.commands, command, { answer });
  }
  failOnce(command: string, reason: unknown): this {
    return this.queue(this.commands, command, { failure: reason });
  }
  // The next call of `command` stays pending until the test settles it.
  hold(command: string): Held {
    return this.holdIn(this.commands, command);
  }
  // Forgets the scripts of `command`, or of all commands without an argument.
  forget(command?: string): this {
    if (command === undefined) {
      this.commands.always.clear();
      this.commands.once.clear();
    } else {
      this.commands.always.delete(command);
      this.commands.once.delete(command);
    }
    return this;
  }

  // --- scripting page operations ("window.theme", "dialog.open", ...) ---------

  answerOperation(name: string, answer: Answer): this {
    this.operations.always.set(name, { answer });
    return this;
  }
  failOperation(name: string, reason: unknown): this {
    this.operations.always.set(name, { failure: reason });
    return this;
  }
  answerOperationOnce(name: string, answer: Answer): this {
    return this.queue(this.operations, name, { answer });
  }
  holdOperation(name: string): Held {
    return this.holdIn(this.operations, name);
  }

  // --- events -----------------------------------------------------------------

  // Delivers an event as the shell would; listeners of other names ignore it.
  emit(name: string, payload: unknown = null): void {
    this.deliver(name, wireCopy(payload));
  }

  // --- the call log -------------------------------------------------------------

  callsOf(name: string): LoggedCall[] {
    return this.calls.filter((call) => call.kind === "invoke" && call.name === name);
  }
  argsOf(name: string): Args[] {
    return this.callsOf(name).map((call) => call.args);
  }
  // The command names in call order.
  commandNames(): string[] {
    return this.calls.filter((call) => call.kind === "invoke").map((call) => call.name);
  }
  operationCalls(name?: string): LoggedCall[] {
    return this.calls.filter((call) => call.kind === "operation" && (name === undefined || call.name === name));
  }
  clearCalls(): void {
    this.calls.length = 0;
  }

  // --- Transport ------------------------------------------------------------------

  invoke(command: string, args: CommandArgs): Promise<unknown> {
    const received = args instanceof ArgsText ? (JSON.parse(args.text) as Record<string, unknown>) : wireCopy(args);
    return this.run(this.commands, { kind: "invoke", name: command, args: received }, () =>
      `Command ${command} not found`,
    );
  }

  operation(name: string, args: Record<string, unknown>): Promise<unknown> {
    if (name === "event.listen" && typeof args.event === "string") this.subscriptions.add(args.event);
    return this.run(this.operations, { kind: "operation", name, args: wireCopy(args) }, () =>
      `Operation ${name} is not scripted`,
    );
  }

  async subscribe(name: string): Promise<void> {
    await this.operation("event.listen", { event: name });
  }

  onEvent(deliver: EventPayloadHandler): void {
    this.deliver = deliver;
  }

  // --- internals --------------------------------------------------------------------

  private queue(table: Scripts, name: string, script: Script): this {
    const list = table.once.get(name) ?? [];
    list.push(script);
    table.once.set(name, list);
    return this;
  }

  private holdIn(table: Scripts, name: string): Held {
    let settle!: { resolve(value: unknown): void; reject(reason: unknown): void };
    const answer = new Promise<unknown>((resolve, reject) => {
      settle = { resolve, reject };
    });
    let arrive!: (args: Args) => void;
    const arrived = new Promise<Args>((resolve) => {
      arrive = resolve;
    });
    this.queue(table, name, {
      answer: (args: Args) => {
        arrive(args);
        return answer;
      },
    });
    return {
      arrived,
      resolve: (value: unknown = null) => settle.resolve(value),
      reject: (reason: unknown) => settle.reject(reason),
    };
  }

  private run(table: Scripts, call: LoggedCall, missing: () => string): Promise<unknown> {
    this.calls.push(call);
    const queued = table.once.get(call.name);
    const script = queued?.shift() ?? table.always.get(call.name);
    if (queued && queued.length === 0) table.once.delete(call.name);
    if (!script) return Promise.reject(missing());
    if ("failure" in script) return Promise.reject(script.failure);
    const { answer } = script;
    if (typeof answer !== "function") return Promise.resolve(wireCopy(answer));
    try {
      return Promise.resolve(answer(call.args, call)).then(wireCopy);
    } catch (reason) {
      return Promise.reject(reason);
    }
  }
}

// Makes a fresh memory transport the bridge's transport and returns it.
export function installMemoryTransport(): MemoryTransport {
  const transport = new MemoryTransport();
  setTransport(transport);
  return transport;
}
