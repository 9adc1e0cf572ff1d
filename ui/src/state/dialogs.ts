// The one open dialog, or null; the dialog components read their own kind.
import { concern, Store } from "./store";

// "add-to-playlist" with no paths is the sidebar's "+ New playlist".
export type DialogRequest =
  | { kind: "add-to-playlist"; trackPaths: string[] }
  | { kind: string; [field: string]: unknown };

export class DialogStore extends Store<DialogRequest | null> {
  constructor() {
    super(null);
  }

  readonly openDialog = (request: DialogRequest): void => this.set(request);
  readonly closeDialog = (): void => this.set(null);
}

const dialog = concern<DialogStore>("dialog");
export const DialogProvider = dialog.Provider;
export const useDialogStore = dialog.useStore;
export const useDialog = (): DialogRequest | null => dialog.use((d) => d);
