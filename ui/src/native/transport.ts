// What both shells offer the page: commands, page operations (window, dialog,
// event subscription) and a stream of events. The rest of the interface uses
// the functions of ./index and never learns which shell it runs in.

export type EventPayloadHandler = (name: string, payload: unknown) => void;

// A command's arguments as their JSON text, made by the caller: the page
// keeps the text of the large ones (the session's path lists), and each shell
// carries it as it is instead of writing the value out again on every call.
export class ArgsText {
  constructor(readonly text: string) {}
}

export type CommandArgs = Record<string, unknown> | Uint8Array | ArgsText;

export interface InvokeOptions {
  // The caller never reads the answer's value (a save whose answer repeats
  // what was sent): a large one is taken in but not parsed, and the call
  // resolves with null. Failures still reject with their text.
  answerUnread?: boolean;
}

export interface Transport {
  readonly kind: "webkit" | "http" | "memory";
  // Resolves with the command's JSON value; rejects with the shell's rejection
  // value unchanged (for the app's commands, the error text as a string).
  invoke(command: string, args: CommandArgs, options?: InvokeOptions): Promise<unknown>;
  // A page operation such as "window.set_size" with its argument object.
  operation(name: string, args: Record<string, unknown>): Promise<unknown>;
  // Makes sure events named `name` reach `deliver`; resolves once they will.
  subscribe(name: string): Promise<void>;
  // Where every arriving event goes.
  onEvent(deliver: EventPayloadHandler): void;
}
