// The library actions behind the track controls, the edit dialogs and the
// Settings view. Each reports its outcome through one status message; the
// answers that carry the whole payload replace the stored one.
import { album_key } from "../../library/albums";
import { project_genre_edit, project_source_tag_edit } from "../../library/edits";
import { stars_label } from "../../library/format";
import { split_source_tags } from "../../library/text";
import type {
  AppSettings,
  BootstrapPayload,
  FilteredLibraryRule,
  OfflineDownload,
  SavedPlaylist,
  StartupPayload,
  Track,
  TrackBpmAdjustment,
} from "../../library/types";
import * as cmd from "../../native/commands";
import { open } from "../../native/index";
import type { JobConsole, LoudnessFailure, SettingsJobs } from "../../state/AppState";
import { doubled_bpm, halved_bpm } from "./bpm";
import { normalize_page_size } from "./model";

export interface LibraryHost {
  payload(): BootstrapPayload | null;
  replacePayload(payload: BootstrapPayload): void;
  setStatus(message: string): void;
  setBusyLabel(label: string | null): void;
  applyStartupPayload?(answer: StartupPayload): void;
  setOfflineDownloads?(list: OfflineDownload[]): void;
  // Shows a saved playlist in the Tracks view.
  showPlaylist?(id: string): void;
  // The album page follows an album by its key.
  followAlbum?(key: string | null): void;
  // The Settings view's job flags, backend status, report and feedback.
  updateJobs?(patch: Partial<SettingsJobs>): void;
  // Restarts a job console with one time-stamped line, or appends one.
  startConsole?(job: JobConsole, line: string): void;
  appendConsole?(job: JobConsole, line: string): void;
  // Empties the loudness progress and failure list before a run.
  clearLoudness?(): void;
  loudnessFailures?(): readonly LoudnessFailure[];
  writeClipboard?(text: string): Promise<void>;
  // Lets the page draw before a long job starts.
  nextFrame?(): Promise<void>;
  // Re-render after a pending set changed.
  changed?(): void;
}

export const failure_text = (reason: unknown) => (reason instanceof Error ? reason.message : String(reason));

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function normalize_accent_color(value: string | null | undefined): string | null {
  const match = /^#?([0-9a-fA-F]{6})$/.exec((value ?? "").trim());
  return match ? `#${match[1].toLowerCase()}` : null;
}

// The star that equals the rating clears it.
export function rating_for_star(track: Pick<Track, "rating">, star: number): number | null {
  return (track.rating ?? 0) === star ? null : star;
}

// Jobs that rewrite the library roots; a settings save waits for them, so it
// cannot write back the roots they replaced.
class RootJobs {
  private readonly running = new Set<Promise<unknown>>();

  run<T>(job: () => Promise<T>): Promise<T> {
    const promise = job();
    this.running.add(promise);
    const done = () => this.running.delete(promise);
    promise.then(done, done);
    return promise;
  }

  async idle(): Promise<void> {
    while (this.running.size > 0) await Promise.allSettled([...this.running]);
  }
}

export class LibraryActions {
  readonly pending = {
    favorite: new Set<string>(),
    rating: new Set<string>(),
    bpm: new Set<string>(),
    offline: new Set<string>(),
  };
  private readonly jobs = new RootJobs();

  constructor(private readonly host: LibraryHost) {}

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

  private mark(set: Set<string>, paths: readonly string[], on: boolean): void {
    for (const p of paths) if (on) set.add(p); else set.delete(p);
    this.host.changed?.();
  }

  private mode(): "tamber_only" | "write_to_files" {
    return this.host.payload()?.settings.metadata_edit_mode ?? "tamber_only";
  }

  async toggle_favorite(track: Track, value: boolean): Promise<void> {
    const before = track.is_favorite ?? false;
    this.mark(this.pending.favorite, [track.path], true);
    this.patchTrack(track, { is_favorite: value });
    try {
      this.host.replacePayload(await cmd.setTrackFavorite<BootstrapPayload>(track.path, value));
      this.host.setStatus(`${value ? "Added favourite" : "Removed favourite"} · ${track.title}`);
    } catch (reason) {
      this.patchTrack(track, { is_favorite: before });
      this.host.setStatus(failure_text(reason));
    } finally {
      this.mark(this.pending.favorite, [track.path], false);
    }
  }

  async set_rating(track: Track, rating: number | null): Promise<void> {
    const before = track.rating ?? null;
    this.mark(this.pending.rating, [track.path], true);
    this.patchTrack(track, { rating });
    try {
      this.host.replacePayload(await cmd.setTrackRating<BootstrapPayload>(track.path, rating));
      this.host.setStatus(
        rating === null ? `Cleared rating · ${track.title}` : `Updated rating · ${track.title} · ${stars_label(rating)}`,
      );
    } catch (reason) {
      this.patchTrack(track, { rating: before });
      this.host.setStatus(failure_text(reason));
    } finally {
      this.mark(this.pending.rating, [track.path], false);
    }
  }

  async adjust_bpm(track: Track, adjustment: TrackBpmAdjustment): Promise<void> {
    const mode = this.mode();
    this.mark(this.pending.bpm, [track.path], true);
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
      this.host.setStatus(failure_text(reason));
    } finally {
      this.mark(this.pending.bpm, [track.path], false);
    }
  }

  // The BPM editor's save; resolves whether it succeeded (the dialog stays open otherwise).
  async save_bpm(track: Track, bpm: number): Promise<boolean> {
    const mode = this.mode();
    this.mark(this.pending.bpm, [track.path], true);
    this.host.setBusyLabel("Saving BPM…");
    try {
      this.host.replacePayload(await cmd.saveTrackBpm<BootstrapPayload>(track.path, bpm, mode));
      this.host.setStatus(`${mode === "write_to_files" ? "Updated file BPM" : "Saved BPM correction"} · ${track.title}`);
      return true;
    } catch (reason) {
      this.host.setStatus(failure_text(reason));
      return false;
    } finally {
      this.host.setBusyLabel(null);
      this.mark(this.pending.bpm, [track.path], false);
    }
  }

  async set_offline(paths: readonly string[], download: boolean, label: string): Promise<void> {
    const distinct = [...new Set(paths.filter((p) => p))];
    if (distinct.length === 0) return;
    this.mark(this.pending.offline, distinct, true);
    try {
      const list = download
        ? await cmd.downloadOfflineTracks<OfflineDownload>(distinct)
        : await cmd.removeOfflineTracks<OfflineDownload>(distinct);
      this.host.setOfflineDownloads?.(list);
      this.host.setStatus(
        download
          ? `Downloaded for offline playback · ${label}`
          : `${distinct.length === 1 ? "Removed offline copy" : "Removed offline copies"} · ${label}`,
      );
    } catch (reason) {
      this.host.setStatus(failure_text(reason));
    } finally {
      this.mark(this.pending.offline, distinct, false);
    }
  }

  async import_folder(): Promise<void> {
    const chosen = await open({ directory: true, multiple: false }).catch((reason) => {
      this.host.setStatus(failure_text(reason));
      return null;
    });
    if (typeof chosen !== "string" || chosen === "") return;
    this.host.setBusyLabel("Scanning…");
    this.host.setStatus(`Scanning ${chosen}`);
    try {
      const answer = await this.jobs.run(() => cmd.scanLibrary<BootstrapPayload>(chosen));
      this.host.replacePayload(answer);
      this.host.setStatus(`Imported ${answer.library.track_count} tracks`);
    } catch (reason) {
      this.host.setStatus(failure_text(reason));
    } finally {
      this.host.setBusyLabel(null);
    }
  }

  async remove_library_folder(folder: string): Promise<void> {
    this.host.setBusyLabel("Removing folder…");
    try {
      this.host.replacePayload(await this.jobs.run(() => cmd.removeLibraryRoot<BootstrapPayload>(folder)));
      this.host.setStatus(`Removed ${folder}`);
    } catch (reason) {
      this.host.setStatus(failure_text(reason));
    } finally {
      this.host.setBusyLabel(null);
    }
  }

  async run_maintenance_now(): Promise<void> {
    this.host.updateJobs?.({ maintenanceBusy: true });
    this.host.startConsole?.("maintenance", "Queued maintenance run…");
    this.host.setBusyLabel("Running maintenance…");
    await this.host.nextFrame?.();
    try {
      const answer = await this.jobs.run(() => cmd.runMaintenance<BootstrapPayload>());
      this.host.replacePayload(answer);
      this.host.setStatus(`Library synced · ${answer.library.track_count} tracks`);
    } catch (reason) {
      const message = failure_text(reason);
      this.host.appendConsole?.("maintenance", `Maintenance failed · ${message}`);
      this.host.setStatus(message);
    } finally {
      this.host.updateJobs?.({ maintenanceBusy: false });
      this.host.setBusyLabel(null);
    }
  }

  async run_loudness_analysis_now(): Promise<void> {
    if (this.host.payload()?.settings.library_source === "tamber_backend") {
      this.host.setStatus("Tamber backend manages loudness analysis for this library");
      return;
    }
    this.host.updateJobs?.({ loudnessBusy: true });
    this.host.startConsole?.("loudness", "Queued loudness analysis…");
    this.host.clearLoudness?.();
    this.host.setBusyLabel("Analyzing loudness…");
    await this.host.nextFrame?.();
    try {
      this.host.replacePayload(await cmd.runLoudnessAnalysis<BootstrapPayload>());
      this.host.setStatus("Volume leveling analysis finished");
    } catch (reason) {
      const message = failure_text(reason);
      this.host.appendConsole?.("loudness", `Loudness analysis failed · ${message}`);
      this.host.setStatus(message);
    } finally {
      this.host.updateJobs?.({ loudnessBusy: false });
      this.host.setBusyLabel(null);
    }
  }

  async copy_loudness_failures(): Promise<void> {
    const failures = this.host.loudnessFailures?.() ?? [];
    if (failures.length === 0 || !this.host.writeClipboard) return;
    const text = failures.map((f) => (f.reason ? `${f.path} — ${f.reason}` : f.path)).join("\n");
    try {
      await this.host.writeClipboard(text);
      this.host.setStatus(failures.length === 1 ? "Copied 1 failed file path" : `Copied ${failures.length} failed file paths`);
    } catch (reason) {
      this.host.setStatus(failure_text(reason));
    }
  }

  async check_backend(): Promise<void> {
    const payload = this.host.payload();
    if (!payload) return;
    const backendMode = payload.settings.library_source === "tamber_backend";
    this.host.updateJobs?.({ checkBusy: true, backendFeedback: { tone: "info", message: "Checking Tamber backend…" } });
    try {
      const status = await cmd.getTamberBackendStatus<Record<string, unknown>>(payload.settings.tamber_backend_url);
      const enabled = status.enabled === true;
      this.host.updateJobs?.({
        backendStatus: status,
        backendFeedback: enabled
          ? { tone: "success", message: `Connected to Tamber backend at ${String(status.url ?? "")}` }
          : { tone: "warning", message: "Backend responded, but local Tamber library mode is not enabled there yet." },
      });
      if (!enabled) {
        this.host.setStatus("Tamber backend reachable, but local library mode is not enabled there yet");
        return;
      }
      if (backendMode) {
        this.host.setBusyLabel("Loading Tamber backend library…");
        await this.reload();
      }
      const count = typeof status.track_count === "number" ? status.track_count : 0;
      this.host.setStatus(`${backendMode ? "Loaded Tamber backend library" : "Tamber backend reachable"} · ${count} tracks`);
    } catch (reason) {
      const message = failure_text(reason);
      this.host.updateJobs?.({ backendStatus: null, backendFeedback: { tone: "error", message } });
      this.host.setStatus(message);
    } finally {
      this.host.updateJobs?.({ checkBusy: false });
      this.host.setBusyLabel(null);
    }
  }

  async migrate_to_backend(): Promise<void> {
    const payload = this.host.payload();
    if (!payload) return;
    this.host.updateJobs?.({
      migrationBusy: true,
      backendFeedback: { tone: "info", message: "Migrating local Tamber state to the backend…" },
    });
    this.host.setBusyLabel("Migrating to Tamber backend…");
    try {
      const report = await cmd.migrateDesktopStateToTamberBackend<Record<string, unknown>>(payload.settings.tamber_backend_url);
      const status = report.backend_status;
      this.host.updateJobs?.({
        backendStatus: status && typeof status === "object" ? (status as Record<string, unknown>) : null,
        migrationReport: report,
        backendFeedback: { tone: "success", message: "Local Tamber state migrated to the backend." },
      });
      const s = (report.import_summary ?? {}) as Record<string, unknown>;
      this.host.setStatus(
        `Migrated desktop state · ${s.playlists_imported} playlists, ${s.track_app_state_imported} track-state rows, ${s.track_loudness_imported} loudness rows`,
      );
    } catch (reason) {
      const message = failure_text(reason);
      this.host.updateJobs?.({ backendFeedback: { tone: "error", message } });
      this.host.setStatus(message);
    } finally {
      this.host.updateJobs?.({ migrationBusy: false });
      this.host.setBusyLabel(null);
    }
  }

  // A fresh start-up payload and offline list, as after a source switch.
  private async reload(): Promise<StartupPayload> {
    const [startup, offline] = await Promise.all([
      cmd.bootstrapAppState<StartupPayload>(),
      cmd.listOfflineDownloads<OfflineDownload>(),
    ]);
    if (this.host.applyStartupPayload) this.host.applyStartupPayload(startup);
    else this.host.replacePayload(startup.bootstrap);
    this.host.setOfflineDownloads?.(offline);
    return startup;
  }

  async save_settings_change(settings: AppSettings): Promise<void> {
    const payload = this.host.payload();
    if (!payload) return;
    const previous = payload.settings;
    const next: AppSettings = {
      ...settings,
      accent_color: normalize_accent_color(settings.accent_color),
      tracks_page_size: normalize_page_size(settings.tracks_page_size),
    };
    const toBackend = next.library_source === "tamber_backend";
    const sourceChanged = next.library_source !== previous.library_source;
    this.host.replacePayload({ ...payload, settings: next });
    try {
      // A scan or root removal that runs now answers with the new roots: wait
      // for it and keep its roots, or this save would write the old ones back.
      await this.jobs.idle();
      const newest = this.host.payload() ?? payload;
      const merged: AppSettings = { ...next, library_roots: newest.settings.library_roots };
      this.host.replacePayload({ ...newest, settings: merged });
      await cmd.saveSettings(merged as unknown as Record<string, unknown>);
      if (!sourceChanged) return;
      if (toBackend && !(next.tamber_backend_url ?? "").trim()) {
        this.host.setStatus("Tamber backend selected · enter the backend URL to connect this app");
        return;
      }
      this.host.setBusyLabel(toBackend ? "Connecting to Tamber backend…" : "Loading local library…");
      const startup = await this.reload();
      const n = startup.bootstrap.library.track_count;
      if (!toBackend) this.host.setStatus(`Switched to local library · ${n} tracks`);
      else if (startup.offline_mode) this.host.setStatus(`Tamber backend offline · using ${plural(n, "offline track")}`);
      else this.host.setStatus(`Connected to Tamber backend · ${n} tracks`);
    } catch (reason) {
      const message = failure_text(reason);
      if (sourceChanged && !toBackend) {
        const current = this.host.payload();
        if (current) this.host.replacePayload({ ...current, settings: previous });
      } else if (sourceChanged && toBackend) {
        this.host.updateJobs?.({ backendFeedback: { tone: "error", message } });
      }
      this.host.setStatus(message);
    } finally {
      if (sourceChanged) this.host.setBusyLabel(null);
    }
  }

  // --- playlists ----------------------------------------------------------------

  async save_new_playlist(name: string, paths: readonly string[], rule: FilteredLibraryRule | null): Promise<boolean> {
    this.host.setBusyLabel("Saving playlist…");
    try {
      const answer = await cmd.createPlaylist<BootstrapPayload>(name, [...paths], rule as Record<string, unknown> | null);
      this.host.replacePayload(answer);
      const created = newest_playlist_named(answer.playlists, name);
      if (created) this.host.showPlaylist?.(created.id);
      this.host.setStatus(`${rule ? "Saved auto playlist" : "Saved playlist"} · ${name}`);
      return true;
    } catch (reason) {
      this.host.setStatus(failure_text(reason));
      return false;
    } finally {
      this.host.setBusyLabel(null);
    }
  }

  async append_to_playlist(playlist: SavedPlaylist, paths: readonly string[]): Promise<boolean> {
    if (paths.length === 0) return false;
    this.host.setBusyLabel("Updating playlist…");
    try {
      this.host.replacePayload(await cmd.appendTracksToPlaylist<BootstrapPayload>(playlist.id, [...paths]));
      this.host.showPlaylist?.(playlist.id);
      this.host.setStatus(`Added to playlist · ${playlist.name}`);
      return true;
    } catch (reason) {
      this.host.setStatus(failure_text(reason));
      return false;
    } finally {
      this.host.setBusyLabel(null);
    }
  }

  // Asks through the page's own prompt; a blank or unchanged answer does nothing.
  async rename_playlist(playlist: SavedPlaylist, ask: (message: string, value: string) => string | null): Promise<void> {
    const answer = ask("Playlist name", playlist.name)?.trim();
    if (!answer || answer === playlist.name) return;
    try {
      this.host.replacePayload(await cmd.renamePlaylist<BootstrapPayload>(playlist.id, answer));
      this.host.setStatus(`Renamed playlist · ${answer}`);
    } catch (reason) {
      this.host.setStatus(failure_text(reason));
    }
  }

  async delete_playlist(playlist: SavedPlaylist, confirm: (message: string) => boolean, cleared: () => void): Promise<void> {
    if (!confirm(`Delete "${playlist.name}"?`)) return;
    try {
      this.host.replacePayload(await cmd.deletePlaylist<BootstrapPayload>(playlist.id));
      cleared();
      this.host.setStatus(`Deleted playlist · ${playlist.name}`);
    } catch (reason) {
      this.host.setStatus(failure_text(reason));
    }
  }

  async move_playlist_entry(playlist: SavedPlaylist, from: number, to: number): Promise<void> {
    try {
      this.host.replacePayload(await cmd.movePlaylistTrack<BootstrapPayload>(playlist.id, from, to));
      this.host.setStatus("Playlist reordered");
    } catch (reason) {
      this.host.setStatus(failure_text(reason));
    }
  }

  async remove_playlist_entry(playlist: SavedPlaylist, index: number): Promise<void> {
    try {
      this.host.replacePayload(await cmd.removePlaylistTrack<BootstrapPayload>(playlist.id, index));
      this.host.setStatus("Removed from playlist");
    } catch (reason) {
      this.host.setStatus(failure_text(reason));
    }
  }

  // --- album edits, shown before the command answers ------------------------------

  async save_album_genre(album: string, albumArtist: string, paths: readonly string[], genre: string | null): Promise<void> {
    const payload = this.host.payload();
    if (!payload) return;
    const mode = this.mode();
    const value = genre?.trim() || null;
    const files = mode === "write_to_files";
    this.host.replacePayload(with_tracks(payload, project_genre_edit(payload.library.tracks, paths, value)));
    this.host.setStatus(
      `${value === null ? (files ? "Cleared genres" : "Cleared Tamber genres") : files ? "Applied genres" : "Saved Tamber genres"} · ${album}`,
    );
    try {
      this.host.replacePayload(await cmd.saveAlbumGenre<BootstrapPayload>(album, albumArtist, [...paths], value, mode));
    } catch (reason) {
      this.host.replacePayload(payload);
      this.host.setStatus(failure_text(reason));
    }
  }

  async save_album_source_tags(
    album: string,
    albumArtist: string,
    paths: readonly string[],
    tags: readonly string[],
    selectedAlbum: string | null,
  ): Promise<void> {
    const payload = this.host.payload();
    if (!payload) return;
    const mode = this.mode();
    const files = mode === "write_to_files";
    const keys = split_source_tags(tags);
    const projected = project_source_tag_edit(payload.library.tracks, paths, keys);
    this.host.replacePayload(with_tracks(payload, projected));
    const follow = (tracks: readonly Track[]) => {
      const first = tracks.find((t) => t.path === paths[0]);
      if (first) this.host.followAlbum?.(album_key(first));
    };
    follow(projected);
    this.host.setStatus(
      `${keys.length === 0 ? (files ? "Cleared source tags" : "Cleared Tamber source tags") : files ? "Applied source tags" : "Saved Tamber source tags"} · ${album}`,
    );
    try {
      const answer = await cmd.saveAlbumSourceTags<BootstrapPayload>(album, albumArtist, [...paths], keys, mode);
      this.host.replacePayload(answer);
      follow(answer.library.tracks);
    } catch (reason) {
      this.host.replacePayload(payload);
      this.host.followAlbum?.(selectedAlbum);
      this.host.setStatus(failure_text(reason));
    }
  }
}

function with_tracks(payload: BootstrapPayload, tracks: Track[]): BootstrapPayload {
  return { ...payload, library: { ...payload.library, tracks } };
}

// The playlist just made: that name with the latest change, ties to the greater id.
export function newest_playlist_named(playlists: readonly SavedPlaylist[], name: string): SavedPlaylist | null {
  let best: SavedPlaylist | null = null;
  for (const p of playlists) {
    if (p.name !== name) continue;
    if (!best || p.updated_at > best.updated_at || (p.updated_at === best.updated_at && compare_ids(p.id, best.id) > 0)) best = p;
  }
  return best;
}

function compare_ids(a: string, b: string): number {
  const x = Number(a);
  const y = Number(b);
  if (Number.isFinite(x) && Number.isFinite(y)) return x - y;
  return a < b ? -1 : a > b ? 1 : 0;
}
