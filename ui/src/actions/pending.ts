// Track paths whose command is running, one set per kind of control; a
// control of a pending path is disabled, so a second press sends nothing.
import { Store } from "../state/store";

export interface PendingPaths {
  favorite: ReadonlySet<string>;
  rating: ReadonlySet<string>;
  bpm: ReadonlySet<string>;
  offline: ReadonlySet<string>;
}

export type PendingKind = keyof PendingPaths;

export class PendingStore extends Store<PendingPaths> {
  constructor() {
    super({ favorite: new Set(), rating: new Set(), bpm: new Set(), offline: new Set() });
  }

  mark(kind: PendingKind, paths: readonly string[], on: boolean): void {
    this.set((p) => {
      const set = new Set(p[kind]);
      for (const path of paths) if (on) set.add(path); else set.delete(path);
      return { ...p, [kind]: set };
    });
  }
}
