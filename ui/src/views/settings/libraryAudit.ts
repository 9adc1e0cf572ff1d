// The BPM audit of the library, kept for the window's life: Settings opens
// without a pass over the whole library, since the audit is worked out ahead
// while the page is idle, and a payload that changes no field the audit reads
// (a favourite, a rating) keeps it.
import { audit_track_bpms, audit_track_bpms_steps, type BpmAuditItem } from "../../library/bpmAudit";
import { run_steps, type Steps } from "../../library/steps";
import type { Track } from "../../library/types";
import { changed_positions } from "../tracks/model";

// Every field the audit reads, its ranking and the panel's rows included.
const AUDIT_FIELDS = ["path", "title", "artist", "album", "album_artist", "genre", "primary_genre", "bpm"] as const satisfies readonly (keyof Track)[];

interface KeptAudit {
  tracks: readonly Track[];
  items: BpmAuditItem[];
}

let kept: KeptAudit | null = null;

// The kept audit carried over to `tracks`, or null when it has to be worked
// out again. Its items then hold the new list's track objects.
function carried_over(previous: KeptAudit | null, tracks: readonly Track[]): KeptAudit | null {
  if (!previous) return null;
  if (previous.tracks === tracks) return previous;
  const changed = changed_positions(previous.tracks, tracks);
  if (!changed || !changed.every((i) => AUDIT_FIELDS.every((f) => previous.tracks[i][f] === tracks[i][f]))) return null;
  const replaced = new Map(changed.map((i) => [tracks[i].path, tracks[i]]));
  const items = previous.items.some((item) => replaced.has(item.track.path))
    ? previous.items.map((item) => {
        const track = replaced.get(item.track.path);
        return track ? { ...item, track } : item;
      })
    : previous.items;
  return { tracks, items };
}

// An audit under way in idle slices, which Settings, opened meanwhile,
// finishes instead of beginning again.
let running: { tracks: readonly Track[]; steps: Steps<BpmAuditItem[]> } | null = null;

export function library_audit(tracks: readonly Track[]): BpmAuditItem[] {
  const ready = carried_over(kept, tracks);
  if (ready) {
    kept = ready;
    return ready.items;
  }
  const items = running?.tracks === tracks ? run_steps(running.steps) : audit_track_bpms(tracks);
  kept = { tracks, items };
  running = null;
  return items;
}

// Whether library_audit has this list's audit at hand without a pass.
export function has_library_audit(tracks: readonly Track[]): boolean {
  const ready = carried_over(kept, tracks);
  if (ready) kept = ready;
  return ready !== null;
}

// library_audit in steps, for the audit worked out ahead while the page is idle.
export function* library_audit_steps(tracks: readonly Track[]): Steps<void> {
  if (has_library_audit(tracks)) return;
  const steps = audit_track_bpms_steps(tracks);
  running = { tracks, steps };
  for (;;) {
    const next = steps.next();
    if (next.done) {
      running = null;
      kept = { tracks, items: next.value };
      return;
    }
    yield;
    // Finished by library_audit meanwhile, or a newer list's begun.
    if (running?.steps !== steps) return;
  }
}
