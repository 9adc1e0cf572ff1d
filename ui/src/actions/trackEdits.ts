// A track's favourite, rating and BPM, as its row controls and the BPM editor
// change them. Favourite and rating show before the command answers and roll
// back only their own field: first in their row, then, once that is drawn, in
// the payload, whose change every view derived from the library follows, as
// the command goes out.
import { stars_label } from "../library/format";
import type { BootstrapPayload, Track, TrackBpmAdjustment } from "../library/types";
import * as cmd from "../native/commands";
import { error_text } from "../state/startup";
import { doubled_bpm, halved_bpm } from "../views/tracks/bpm";
import { under_busy_label, type ActionHost, type EditHost } from "./host";
import type { PendingKind, PendingStore, ShownFields } from "./pending";

// The star that equals the rating clears it.
export function rating_for_star(track: Pick<Track, "rating">, star: number): number | null {
  return (track.rating ?? 0) === star ? null : star;
}

export function edit_mode(host: Pick<EditHost, "payload">): "tamber_only" | "write_to_files" {
  return host.payload()?.settings.metadata_edit_mode ?? "tamber_only";
}

export class TrackEdits {
  constructor(
    private readonly host: EditHost & Pick<ActionHost, "painted">,
    private readonly pending: PendingStore,
  ) {}

  // The track is found by identity where it is still the payload's own object
  // (a pointer search instead of comparing 100,000 paths), else by its path.
  private patchTrack(track: Track, fields: Partial<Track>): void {
    const payload = this.host.payload();
    if (!payload) return;
    const list = payload.library.tracks;
    const at = list.indexOf(track);
    let tracks: Track[];
    if (at >= 0) {
      tracks = list.slice();
      tracks[at] = { ...track, ...fields };
    } else {
      tracks = list.map((t) => (t.path === track.path ? { ...t, ...fields } : t));
    }
    this.host.replacePayload({ ...payload, library: { ...payload.library, tracks } });
  }

  // Runs `job` with the track's path pending.
  private async whilePending<T>(kind: PendingKind, track: Track, job: () => Promise<T>): Promise<T> {
    this.pending.mark(kind, [track.path], true);
    try {
      return await job();
    } finally {
      this.pending.mark(kind, [track.path], false);
    }
  }

  // Shows `fields` in the track's row; once that is drawn, sends the command
  // and patches the payload. The transport reads an answer as it arrives, a
  // whole library's at 100,000 tracks: sent with the click, the answer could
  // come back before the row's frame and hold it. A failure puts `before`
  // back.
  private rowFirst(
    kind: PendingKind,
    track: Track,
    fields: ShownFields,
    before: ShownFields,
    send: () => Promise<BootstrapPayload>,
    done: () => string,
  ): Promise<void> {
    return this.whilePending(kind, track, async () => {
      this.pending.show(track.path, fields);
      try {
        await this.host.painted();
        const answer = send();
        answer.catch(() => {}); // awaited below, after the patch
        this.patchTrack(track, fields);
        this.host.replacePayload(await answer);
        this.host.setStatus(done());
      } catch (reason) {
        this.patchTrack(track, before);
        this.host.setStatus(error_text(reason));
      } finally {
        this.pending.hide(track.path, fields);
      }
    });
  }

  toggle_favorite(track: Track, value: boolean): Promise<void> {
    return this.rowFirst(
      "favorite",
      track,
      { is_favorite: value },
      { is_favorite: track.is_favorite ?? false },
      () => cmd.setTrackFavorite<BootstrapPayload>(track.path, value),
      () => `${value ? "Added favourite" : "Removed favourite"} · ${track.title}`,
    );
  }

  set_rating(track: Track, rating: number | null): Promise<void> {
    return this.rowFirst(
      "rating",
      track,
      { rating },
      { rating: track.rating ?? null },
      () => cmd.setTrackRating<BootstrapPayload>(track.path, rating),
      () => (rating === null ? `Cleared rating · ${track.title}` : `Updated rating · ${track.title} · ${stars_label(rating)}`),
    );
  }

  adjust_bpm(track: Track, adjustment: TrackBpmAdjustment): Promise<void> {
    const mode = edit_mode(this.host);
    return this.whilePending("bpm", track, async () => {
      try {
        let answer: BootstrapPayload;
        if (mode === "tamber_only") {
          answer = await cmd.adjustTrackBpm<BootstrapPayload>(track.path, adjustment);
        } else {
          if (adjustment === "reset") throw "Reset is only available while Tamber-only BPM edits are active";
          const bpm = track.bpm ?? 0;
          if (!(bpm > 0)) throw "No BPM available for this track";
          answer = await cmd.saveTrackBpm<BootstrapPayload>(track.path, adjustment === "double" ? doubled_bpm(bpm) : halved_bpm(bpm), mode);
        }
        this.host.replacePayload(answer);
        const what =
          mode === "write_to_files"
            ? "Updated file BPM"
            : adjustment === "reset"
              ? "Reset BPM correction"
              : `${adjustment === "double" ? "Doubled" : "Halved"} BPM`;
        this.host.setStatus(`${what} · ${track.title}`);
      } catch (reason) {
        this.host.setStatus(error_text(reason));
      }
    });
  }

  // The BPM editor's save; resolves whether it succeeded (the dialog stays open otherwise).
  save_bpm(track: Track, bpm: number): Promise<boolean> {
    const mode = edit_mode(this.host);
    return this.whilePending("bpm", track, () =>
      under_busy_label(this.host, "Saving BPM…", async () => {
        this.host.replacePayload(await cmd.saveTrackBpm<BootstrapPayload>(track.path, bpm, mode));
        this.host.setStatus(`${mode === "write_to_files" ? "Updated file BPM" : "Saved BPM correction"} · ${track.title}`);
      }),
    );
  }
}
