// Track paths whose command is running, one set per kind of control; a
// control of a pending path is disabled, so a second press sends nothing.
// `shown` holds what a pending favourite or rating shows in its row, so that
// the row redraws before the library's lists follow the change.
import type { Track } from "../library/types";
import { Store } from "../state/store";

export type ShownFields = Partial<Pick<Track, "is_favorite" | "rating">>;

export interface PendingPaths {
  favorite: ReadonlySet<string>;
  rating: ReadonlySet<string>;
  bpm: ReadonlySet<string>;
  offline: ReadonlySet<string>;
  shown: ReadonlyMap<string, ShownFields>;
}

export type PendingKind = Exclude<keyof PendingPaths, "shown">;

export class PendingStore extends Store<PendingPaths> {
  constructor() {
    super({ favorite: new Set(), rating: new Set(), bpm: new Set(), offline: new Set(), shown: new Map() });
  }

  // Shows `fields` on the path's row, beside what another edit of it shows.
  show(path: string, fields: ShownFields): void {
    this.set((p) => {
      const shown = new Map(p.shown);
      shown.set(path, { ...shown.get(path), ...fields });
      return { ...p, shown };
    });
  }

  // Stops showing the fields named in `fields` on the path's row; a favourite
  // and a rating of one track are pending apart, so the other's field stays.
  hide(path: string, fields: ShownFields): void {
    this.set((p) => {
      const left: ShownFields = { ...p.shown.get(path) };
      for (const key of Object.keys(fields) as (keyof ShownFields)[]) delete left[key];
      const shown = new Map(p.shown);
      if (Object.keys(left).length > 0) shown.set(path, left);
      else shown.delete(path);
      return { ...p, shown };
    });
  }

  mark(kind: PendingKind, paths: readonly string[], on: boolean): void {
    this.set((p) => {
      const set = new Set(p[kind]);
      for (const path of paths) if (on) set.add(path); else set.delete(path);
      return { ...p, [kind]: set };
    });
  }
}
