// The interface's model of the play queue and the player. Every queue change
// is mirrored into mpv through the queue commands; what mpv actually plays
// comes back through "mpv-property" events and the playback-state poll.
//
// It is a plain object with a subscribe/getState pair, so that React reads it
// through useSyncExternalStore and tests drive it without rendering.
import * as cmd from "../native/commands";
import { DEFAULT_DEVICE, parse_audio_devices, type AudioDevice } from "./devices";
import { along, clamp_index, distinct, fisher_yates, rebuild_local_queue, shuffle_after_current, without } from "./queue";
import { normalize_playback_session, type PlaybackSession, type RepeatMode } from "./session";

export interface PlaybackTrack {
  path: string;
  title?: string | null;
  artist?: string | null;
  album?: string | null;
  album_artist?: string | null;
  duration_seconds?: number | null;
  play_count?: number | null;
  last_played_at?: string | null;
}

export interface PlaybackSettings {
  volume_leveling_enabled?: boolean | null;
  last_loudness_analysis_at?: string | null;
}

// What the root component hands in; replaced whenever one of its parts changes.
export interface PlaybackContext {
  // Track lookup: every path the queue may hold, with its track.
  lookup: Pick<ReadonlyMap<string, PlaybackTrack>, "get" | "has"> & {
    // The paths whose track differs from the one `other` finds, when both
    // know the same paths (see playback/lookup.ts); null otherwise.
    changedSince?(other: unknown): string[] | null;
  };
  settings: PlaybackSettings | null;
  // Any value whose identity changes with the offline-copy list (restarts the poll).
  offline?: unknown;
  // The Tracks view's filtered list in library order: what Play starts with an empty queue.
  fallbackTracks?: () => readonly PlaybackTrack[];
  // Cover art data URL of a track, null while unknown.
  artworkUrl?: (path: string) => string | null;
  // Whether a payload exists (the poll runs only then).
  ready: boolean;
}

export interface PlaybackHost {
  setStatus(message: string): void;
  // The stored payload's track gets one more play, at this time.
  countPlay?(path: string, playedAt: string): void;
  // mpv's path as a library path (stream URLs and offline copies of remote tracks).
  mapPath?(path: string | null): string | null;
  random?: () => number;
  now?: () => Date;
}

export interface PlayerState {
  queuePaths: string[];
  basePaths: string[];
  currentIndex: number;
  repeatMode: RepeatMode;
  shuffle: boolean;
  playerLoaded: boolean;
  currentPath: string | null;
  position: number;
  duration: number;
  scrub: number | null;
  volume: number;
  muted: boolean;
  devices: AudioDevice[];
  selectedDevice: string;
  deviceMenuOpen: boolean;
  mpvPath: string | null;
  mpvPaused: boolean;
  mpvIdle: boolean;
  playing: boolean;
  // The file mpv last refused, until it reports a file again: the queue's
  // entry stays, but not as the track in play.
  failedPath: string | null;
}

export const INITIAL_PLAYER_STATE: PlayerState = {
  queuePaths: [],
  basePaths: [],
  currentIndex: 0,
  repeatMode: "off",
  shuffle: false,
  playerLoaded: false,
  currentPath: null,
  position: 0,
  duration: 0,
  scrub: null,
  volume: 80,
  muted: false,
  devices: [DEFAULT_DEVICE],
  selectedDevice: "auto",
  deviceMenuOpen: false,
  mpvPath: null,
  mpvPaused: true,
  mpvIdle: true,
  playing: false,
  failedPath: null,
};

export interface PlayerView {
  queueTracks: PlaybackTrack[];
  baseTracks: PlaybackTrack[];
  currentTrack: PlaybackTrack | null;
  currentPosition: number;
  upNext: PlaybackTrack[];
  upcomingCount: number;
  effectiveDuration: number;
  shownPosition: number;
  remaining: number | null;
  snapshot: PlaybackSession;
}

// The queue's tracks, kept while its lists and the lookup stay: a change of
// the track in play must not look up a queue of the whole library again.
interface QueueLists {
  queueTracks: PlaybackTrack[];
  baseTracks: PlaybackTrack[];
  queue: string[];
  basePaths: string[];
}

// The part of the view that follows the queue and the place in it, kept
// while only the clock, the volume or the flags change: a position report
// arrives several times a second.
interface QueueView {
  queueTracks: PlaybackTrack[];
  baseTracks: PlaybackTrack[];
  currentTrack: PlaybackTrack | null;
  currentPosition: number;
  upNext: PlaybackTrack[];
  queue: string[];
  basePaths: string[];
  snapshotIndex: number;
}

// Without a path from mpv, the queue's entry at the current index, unless mpv refused it.
function entry_in_play(queueTracks: readonly PlaybackTrack[], s: PlayerState): PlaybackTrack | undefined {
  const entry = queueTracks[s.currentIndex];
  return entry && entry.path !== s.failedPath ? entry : undefined;
}

// `kept` is the view of an earlier state under the same lookup: the tracks of
// the paths that stand as they did are taken from it.
function resolve_lists(s: PlayerState, lookup: PlaybackContext["lookup"], kept?: { s: PlayerState; lists: QueueLists }): QueueLists {
  const get = (path: string) => lookup.get(path);
  const resolve = (paths: readonly string[], before: readonly string[] | undefined, tracks: readonly PlaybackTrack[] | undefined) => {
    const find = before && tracks ? along(before, (at) => tracks[at], get) : get;
    const out: PlaybackTrack[] = [];
    for (const path of paths) {
      const track = find(path);
      if (track) out.push(track);
    }
    return out;
  };
  const queueTracks = resolve(s.queuePaths, kept?.lists.queue, kept?.lists.queueTracks);
  const baseTracks = resolve(s.basePaths, kept && found_base(kept.lists), kept?.lists.baseTracks);
  // With every path found the lists are the state's own, which outlive a
  // library edit: the session's kept texts of a queue of the whole library are
  // not written out again for a favourite.
  const queue = queueTracks.length === s.queuePaths.length ? s.queuePaths : queueTracks.map((t) => t.path);
  const base = baseTracks.length === s.basePaths.length ? s.basePaths : baseTracks.map((t) => t.path);
  return { queueTracks, baseTracks, queue, basePaths: baseTracks.length > 0 ? base : queue };
}

// The paths of the base's tracks, in their places (`basePaths` falls back to the queue).
const found_base = (lists: QueueLists) => (lists.baseTracks.length > 0 ? lists.basePaths : []);

function place_in_queue(lists: QueueLists, s: PlayerState, lookup: PlaybackContext["lookup"]): QueueView {
  const { queueTracks, queue } = lists;
  const currentTrack = (s.currentPath !== null ? lookup.get(s.currentPath) : entry_in_play(queueTracks, s)) ?? null;
  const at = s.currentPath !== null ? queue.indexOf(s.currentPath) : -1;
  const currentPosition = clamp_index(at >= 0 ? at : s.currentIndex, queue.length);
  return {
    ...lists,
    currentTrack,
    currentPosition,
    upNext: queueTracks.slice(currentPosition),
    snapshotIndex: s.currentPath !== null ? Math.max(at, 0) : clamp_index(s.currentIndex, queue.length),
  };
}

// Up to this many edited tracks are looked for along the queue, past it by
// the queue's positions.
const SCANNED_CHANGES = 8;

// Each queue's positions by path, for patching its tracks.
const queuePositions = new WeakMap<readonly string[], Map<string, number[]>>();
function positions_in(paths: readonly string[]): Map<string, number[]> {
  let positions = queuePositions.get(paths);
  if (!positions) {
    positions = new Map();
    paths.forEach((path, i) => {
      const at = positions!.get(path);
      if (at) at.push(i);
      else positions!.set(path, [i]);
    });
    queuePositions.set(paths, positions);
  }
  return positions;
}

// The queue's tracks after a payload that changed the tracks of `changed`
// and kept every path (a favourite, a rating): their new objects where they
// stand, instead of looking up a queue of the whole library again. Every
// path was found (the caller checks): the tracks stand where their paths do.
function patched_lists(kept: QueueLists, s: PlayerState, lookup: PlaybackContext["lookup"], changed: readonly string[]): QueueLists {
  const patch = (tracks: PlaybackTrack[], paths: readonly string[]) => {
    // A few paths are looked for along the queue: reading the positions of
    // a queue of the whole library costs a hundred times more.
    const positions = changed.length > SCANNED_CHANGES ? positions_in(paths) : null;
    let out: PlaybackTrack[] | null = null;
    for (const path of changed) {
      const track = lookup.get(path);
      if (!track) continue;
      if (positions) {
        for (const at of positions.get(path) ?? []) (out ??= tracks.slice())[at] = track;
      } else {
        for (let at = paths.indexOf(path); at >= 0; at = paths.indexOf(path, at + 1)) (out ??= tracks.slice())[at] = track;
      }
    }
    return out ?? tracks;
  };
  const queueTracks = patch(kept.queueTracks, s.queuePaths);
  const baseTracks = patch(kept.baseTracks, s.basePaths);
  return queueTracks === kept.queueTracks && baseTracks === kept.baseTracks ? kept : { ...kept, queueTracks, baseTracks };
}

const same_lists = (a: PlayerState, b: PlayerState) => a.queuePaths === b.queuePaths && a.basePaths === b.basePaths;
const same_place = (a: PlayerState, b: PlayerState) =>
  a.currentPath === b.currentPath && a.currentIndex === b.currentIndex && a.failedPath === b.failedPath;

function derive_queue_view(s: PlayerState, lookup: PlaybackContext["lookup"]): QueueView {
  return place_in_queue(resolve_lists(s, lookup), s, lookup);
}

export function derive_player_view(s: PlayerState, lookup: PlaybackContext["lookup"], kept: QueueView = derive_queue_view(s, lookup)): PlayerView {
  const { queueTracks, baseTracks, currentTrack, currentPosition, upNext, queue, basePaths, snapshotIndex } = kept;
  const effectiveDuration = s.duration > 0 ? s.duration : (currentTrack?.duration_seconds ?? 0) || 0;
  const raw = s.scrub ?? s.position;
  const shownPosition = effectiveDuration > 0 ? Math.min(raw, effectiveDuration) : raw;
  return {
    queueTracks,
    baseTracks,
    currentTrack,
    currentPosition,
    upNext,
    upcomingCount: Math.max(upNext.length - 1, 0),
    effectiveDuration,
    shownPosition,
    remaining: effectiveDuration > 0 ? Math.max(effectiveDuration - shownPosition, 0) : null,
    snapshot: {
      queue_paths: queue,
      base_queue_paths: basePaths,
      current_index: snapshotIndex,
      position_seconds: currentTrack ? s.position : 0,
      paused: !s.playing,
      repeat_mode: s.repeatMode,
      shuffle_enabled: s.shuffle,
    },
  };
}

export const titleOf = (track: PlaybackTrack | null | undefined) => track?.title || "Unknown title";

export const POLL_ACTIVE_MS = 5000;
export const POLL_IDLE_MS = 15000;

function message(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

// Equal as state: the same primitive, or arrays of them or of flat records
// (the device list) holding the same. A poll that finds nothing new must not
// make the views draw again.
function same(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => same(x, b[i]));
  if (a === null || b === null || typeof a !== "object" || typeof b !== "object") return false;
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = Object.keys(left);
  return keys.length === Object.keys(right).length && keys.every((k) => Object.is(left[k], right[k]));
}

const finiteOr = (value: unknown, fallback: number) =>
  typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : fallback;

// An mpv edit whose commands partly ran; carries how many went through.
class MirrorFailure {
  constructor(
    readonly reason: unknown,
    readonly done: number,
  ) {}
}

export type ListKind = "album" | "playlist";

export class PlaybackController {
  private s: PlayerState = INITIAL_PLAYER_STATE;
  private ctx: PlaybackContext = { lookup: new Map(), settings: null, ready: false };
  private viewCache: {
    s: PlayerState; lookup: PlaybackContext["lookup"]; lists: QueueLists; queue: QueueView; view: PlayerView;
  } | null = null;
  private readonly listeners = new Set<() => void>();
  private lastCountedPath: string | null = null;
  private suppressCountPath: string | null = null;
  // A newly reported track counts once mpv's position moves on in it: a file
  // that fails to load, or whose audio output cannot open, reports its path
  // like one that plays, but its position never advances.
  private pendingCount: { path: string; at: number | null } | null = null;
  private pollTimer: ReturnType<typeof setInterval> | null = null;
  private pollRunning = false;
  private pollKey: unknown[] | null = null;
  // Nothing was announced before the first track: no clear is sent for it.
  private metadataKey: string | null = "null";
  private playbackKey: string | null = null;
  private levelingKey: string | null = null;
  private stopped = false;

  constructor(private readonly host: PlaybackHost) {}

  // --- store ------------------------------------------------------------------

  getState = (): PlayerState => this.s;
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  view(): PlayerView {
    const c = this.viewCache;
    const s = this.s;
    const lookup = this.ctx.lookup;
    if (c && c.s === s && c.lookup === lookup) return c.view;
    let lists: QueueLists | null = null;
    if (c && same_lists(c.s, s)) {
      if (c.lookup === lookup) lists = c.lists;
      else if (c.lists.queueTracks.length === s.queuePaths.length && c.lists.baseTracks.length === s.basePaths.length) {
        const changed = lookup.changedSince?.(c.lookup) ?? null;
        if (changed) lists = patched_lists(c.lists, s, lookup, changed);
      }
    }
    lists ??= resolve_lists(s, lookup, c && c.lookup === lookup ? c : undefined);
    // The place is kept too while neither it nor the track in play changed.
    const keep = c !== null && c.lists === lists && same_place(c.s, s)
      && (c.lookup === lookup || s.currentPath === null || lookup.get(s.currentPath) === c.queue.currentTrack);
    const queue = keep ? c.queue : place_in_queue(lists, s, lookup);
    const view = derive_player_view(s, lookup, queue);
    this.viewCache = { s, lookup, lists, queue, view };
    return view;
  }
  context(): PlaybackContext {
    return this.ctx;
  }

  private set(patch: Partial<PlayerState>): void {
    const current = this.s as unknown as Record<string, unknown>;
    if (Object.entries(patch).every(([key, value]) => same(value, current[key]))) return;
    const next = { ...this.s, ...patch };
    next.playing = next.currentPath !== null && !next.mpvPaused && !next.mpvIdle;
    this.s = next;
    this.react();
    for (const listener of [...this.listeners]) listener();
  }

  setContext(ctx: PlaybackContext): void {
    const prev = this.ctx;
    this.ctx = ctx;
    // A lookup of the same paths knows what the last one knew.
    if (prev.lookup !== ctx.lookup && ctx.lookup.changedSince?.(prev.lookup) == null) this.prune();
    this.react();
    for (const listener of [...this.listeners]) listener();
  }

  private readonly known = (path: string) => this.ctx.lookup.has(path);
  private track(path: string | null | undefined): PlaybackTrack | null {
    return path ? (this.ctx.lookup.get(path) ?? null) : null;
  }
  private nowIso(): string {
    return (this.host.now?.() ?? new Date()).toISOString();
  }
  private fail(reason: unknown): void {
    this.host.setStatus(message(reason));
  }

  // --- effects that follow the state --------------------------------------------

  private react(): void {
    if (this.stopped) return;
    const s = this.s;
    const v = this.view();
    const pollKey = [this.ctx.ready, this.ctx.settings, this.ctx.offline, s.queuePaths, s.currentPath, s.playing];
    if (!this.pollKey || pollKey.some((part, i) => part !== this.pollKey![i])) {
      this.pollKey = pollKey;
      this.restartPoll();
    }

    const track = v.currentTrack;
    const artwork = track ? (this.ctx.artworkUrl?.(track.path) ?? null) : null;
    const metadataKey = JSON.stringify(track
      ? [track.path, track.title, track.artist, track.album, artwork, v.effectiveDuration, s.playing] : null);
    if (metadataKey !== this.metadataKey) {
      this.metadataKey = metadataKey;
      const call = track
        ? cmd.updateNowPlayingMetadata({
            title: track.title ?? null,
            artist: track.artist ?? null,
            album: track.album ?? null,
            durationSeconds: v.effectiveDuration > 0 ? v.effectiveDuration : null,
            elapsedSeconds: null,
            playing: s.playing,
            artworkDataUrl: artwork,
            preserveArtwork: artwork === null,
          })
        : cmd.clearNowPlayingMetadata();
      call.catch(() => {});
    }
    const playbackKey = track
      ? JSON.stringify([track.path, v.effectiveDuration, s.playing, Math.floor(v.shownPosition)]) : null;
    if (playbackKey !== this.playbackKey) {
      this.playbackKey = playbackKey;
      if (track) {
        cmd.updateNowPlayingPlayback({
          durationSeconds: v.effectiveDuration > 0 ? v.effectiveDuration : null,
          elapsedSeconds: v.shownPosition,
          playing: s.playing,
        }).catch(() => {});
      }
    }
    const settings = this.ctx.settings;
    const leveling = settings?.volume_leveling_enabled === true;
    const levelingKey = JSON.stringify([leveling, s.currentPath, settings?.last_loudness_analysis_at ?? null]);
    if (levelingKey !== this.levelingKey) {
      const first = this.levelingKey === null;
      this.levelingKey = levelingKey;
      if (leveling && !(first && s.currentPath === null)) {
        cmd.applyVolumeLevelingForTrack(s.currentPath).catch((e) => this.fail(e));
      }
    }
  }

  // --- the playback-state poll ------------------------------------------------------

  private restartPoll(): void {
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    this.pollTimer = null;
    if (!this.ctx.ready) return;
    const every = this.s.currentPath !== null || this.s.playing ? POLL_ACTIVE_MS : POLL_IDLE_MS;
    this.pollTimer = setInterval(() => void this.poll(), every);
    void this.poll();
  }

  async poll(): Promise<void> {
    if (this.pollRunning || this.stopped) return;
    this.pollRunning = true;
    try {
      const answer = await cmd.getPlaybackState<Record<string, unknown>>();
      if (this.stopped) return;
      this.takeOutputState(answer);
      this.onCurrentPath(typeof answer.path === "string" ? answer.path : null, {
        paused: answer.paused === true,
        idle: answer.idle === true,
        position: answer.position_seconds,
        duration: answer.duration_seconds,
        playlistPosition: typeof answer.playlist_position === "number" ? answer.playlist_position : null,
        clearStatus: false,
      });
    } catch {
      // The next poll tries again.
    } finally {
      this.pollRunning = false;
    }
  }

  private takeOutputState(answer: Record<string, unknown>): void {
    const devices = parse_audio_devices(answer.audio_devices);
    this.set({
      volume: Math.min(Math.max(finiteOr(answer.volume, 0), 0), 100),
      muted: answer.muted === true,
      selectedDevice: typeof answer.audio_device === "string" && answer.audio_device !== "" ? answer.audio_device : "auto",
      devices: devices.length > 0 ? devices : [DEFAULT_DEVICE],
    });
  }

  // The start-up read: volume, mute and devices only.
  async readOutputState(): Promise<void> {
    try {
      this.takeOutputState(await cmd.getPlaybackState<Record<string, unknown>>());
    } catch (e) {
      this.fail(e);
    }
  }

  // Polls again when the window comes back; returns the function that stops listening.
  attachWindow(win: Window): () => void {
    const again = () => {
      if (win.document.visibilityState !== "hidden") void this.poll();
    };
    win.addEventListener("focus", again);
    win.addEventListener("pageshow", again);
    win.document.addEventListener("visibilitychange", again);
    return () => {
      win.removeEventListener("focus", again);
      win.removeEventListener("pageshow", again);
      win.document.removeEventListener("visibilitychange", again);
    };
  }

  dispose(): void {
    this.stopped = true;
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    this.pollTimer = null;
  }

  // --- what mpv reports -----------------------------------------------------------------

  onMpvProperty(name: string, data: unknown): void {
    switch (name) {
      case "path":
        this.onCurrentPath(typeof data === "string" ? data : null);
        break;
      case "pause":
        this.set({ mpvPaused: data === true });
        break;
      case "idle-active":
        this.set({ mpvIdle: data === true });
        break;
      case "time-pos":
        // A refused file that plays on a later try is no longer the refused one.
        if (typeof data === "number" && data > 0 && this.s.currentPath !== null && this.s.currentPath === this.lastFailedPath) {
          this.lastFailedPath = null;
        }
        this.progress(this.s.currentPath, data);
        if (this.s.scrub === null) this.set({ position: typeof data === "number" ? data : 0 });
        break;
      case "duration":
        this.set({ duration: typeof data === "number" ? data : 0 });
        break;
      case "volume":
        this.set({
          volume: typeof data === "number" ? (Number.isFinite(data) ? Math.min(Math.max(data, 0), 100) : 0) : 80,
        });
        break;
      case "mute":
        this.set({ muted: data === true });
        break;
      case "audio-device":
        if (typeof data === "string" && data !== "") this.set({ selectedDevice: data });
        break;
      case "audio-device-list": {
        const devices = parse_audio_devices(data);
        if (devices.length > 0) this.set({ devices });
        break;
      }
    }
  }

  onCurrentPath(
    mpvPath: string | null,
    opts: {
      paused?: boolean;
      idle?: boolean;
      position?: unknown;
      duration?: unknown;
      playlistPosition?: number | null;
      clearStatus?: boolean;
      // The path is already a library path (events mapped by the root component).
      mapped?: boolean;
    } = {},
  ): void {
    const path = this.host.mapPath && !opts.mapped ? this.host.mapPath(mpvPath) : mpvPath;
    // mpv's property changes can reach us after the refused file's error: its
    // path, reported before any other since, is still not the track in play
    // (mpv's next try of it reports the path going away first).
    const reportedSinceError = this.pathReportedSinceError;
    this.pathReportedSinceError = true;
    if (path !== null && path === this.s.failedPath && !reportedSinceError) {
      this.set({ mpvPath: path, mpvIdle: true, currentPath: null });
      return;
    }
    const base: Partial<PlayerState> = {
      mpvPath: path,
      mpvIdle: opts.idle === true || path === null,
      currentPath: path,
    };
    if (path !== null) base.failedPath = null;
    if (opts.paused !== undefined) base.mpvPaused = opts.paused;
    if (path === null) {
      // The refused file's path going away with nothing of it played: mpv's
      // trailing reports (gone, its path, gone again) leave it refused, so its
      // queue entry is not shown in play.
      if (this.lastFailedPath !== null && this.s.mpvPath === this.lastFailedPath) base.failedPath = this.lastFailedPath;
      this.pendingCount = null;
      // A restored entry keeps its position while mpv holds nothing: clearing
      // it here would also save it as 0 and lose it for the next start.
      const keep = !this.s.playerLoaded && this.s.currentPath === null;
      this.set({ ...base, scrub: null, ...(keep ? {} : { position: 0, duration: 0 }) });
      if (opts.clearStatus !== false) this.host.setStatus("");
      return;
    }
    const q = this.s.queuePaths;
    const pos = opts.playlistPosition;
    let index = this.s.currentIndex;
    if (typeof pos === "number" && q[pos] === path) index = pos;
    else {
      const at = q.indexOf(path);
      if (at >= 0) index = at;
    }
    this.set({
      ...base,
      playerLoaded: true,
      currentIndex: index,
      scrub: null,
      position: finiteOr(opts.position, 0),
      duration: finiteOr(opts.duration, this.s.duration),
    });
    if (path === this.suppressCountPath) {
      this.suppressCountPath = null;
      this.lastCountedPath = path;
      this.pendingCount = null;
      return;
    }
    if (path === this.lastCountedPath) return;
    if (this.pendingCount?.path !== path) this.pendingCount = { path, at: null };
    this.progress(path, opts.position);
  }

  // A position mpv reported for `path`: the pending play counts when it is past
  // the first one seen.
  private progress(path: string | null, position: unknown): void {
    const pending = this.pendingCount;
    if (!pending || pending.path !== path || typeof position !== "number" || !Number.isFinite(position)) return;
    if (pending.at === null || position <= pending.at) {
      pending.at = position;
      return;
    }
    this.pendingCount = null;
    this.lastCountedPath = pending.path;
    this.host.countPlay?.(pending.path, this.nowIso());
    cmd.recordPlay(pending.path).catch(() => {});
  }

  // mpv could not load a file or it ended with an error ("mpv-file-error"):
  // no play counts for it, and the toast says why. Without a path from mpv
  // the failed file is the current one.
  onFileError(path: string | null, reason: string | null): void {
    const failed = path ?? this.s.currentPath;
    this.lastFailedPath = failed;
    this.pathReportedSinceError = false;
    if (this.pendingCount !== null && this.pendingCount.path === failed) this.pendingCount = null;
    const title = titleOf(this.track(failed));
    // mpv reports a failed file's path as it does one that plays: the row and
    // the now-playing marks must not stay on a track that is not playing.
    this.dropFailedCurrent();
    this.host.setStatus(reason ? `Couldn't play ${title} · ${reason}` : `Couldn't play ${title}`);
  }

  private lastFailedPath: string | null = null;
  private pathReportedSinceError = true;

  private dropFailedCurrent(): void {
    const failed = this.lastFailedPath;
    if (failed === null) return;
    if (failed === this.s.currentPath) this.set({ currentPath: null, mpvIdle: true, position: 0, duration: 0, failedPath: failed });
    else this.set({ failedPath: failed });
  }

  // --- starting and loading queues ----------------------------------------------------------

  private adopt(session: PlaybackSession, loaded: boolean): void {
    const path = session.queue_paths[session.current_index] ?? null;
    this.set({
      playerLoaded: loaded,
      queuePaths: session.queue_paths,
      basePaths: session.base_queue_paths,
      currentIndex: session.current_index,
      currentPath: path,
      position: session.position_seconds,
      duration: 0,
      mpvPaused: session.paused,
      mpvIdle: path === null,
      repeatMode: session.repeat_mode,
      shuffle: session.shuffle_enabled,
    });
  }

  async startQueue(
    tracks: readonly PlaybackTrack[],
    opts: { label?: string; baseTracks?: readonly PlaybackTrack[]; startPath?: string; shuffle?: boolean } = {},
  ): Promise<void> {
    if (tracks.length === 0) return;
    const paths = tracks.map((t) => t.path);
    const startPath = opts.startPath ?? paths[0];
    const session = normalize_playback_session({
      queue_paths: paths,
      base_queue_paths: (opts.baseTracks ?? tracks).map((t) => t.path),
      current_index: Math.max(paths.indexOf(startPath), 0),
      position_seconds: 0,
      paused: false,
      repeat_mode: this.s.repeatMode,
      shuffle_enabled: opts.shuffle ?? false,
    });
    // mpv may refuse the start track before the commands have answered.
    this.lastFailedPath = null;
    this.set({ failedPath: null });
    try {
      if (paths.length === 1) {
        await cmd.playTrack(paths[0]);
      } else {
        await cmd.playQueue(paths);
        if (session.current_index > 0) await cmd.playQueueIndex(session.current_index);
      }
      await cmd.setRepeatMode(this.s.repeatMode);
    } catch (e) {
      this.fail(e);
      return;
    }
    this.adopt(session, true);
    if (this.lastFailedPath === startPath) {
      // Its toast stays: the start did not play.
      this.dropFailedCurrent();
      return;
    }
    const start = tracks[session.current_index];
    this.host.setStatus(opts.label ?? `Playing ${titleOf(start)}`);
  }

  async loadQueueState(
    value: unknown,
    opts: { label?: string; suppressCountPath?: string | null } = {},
  ): Promise<boolean> {
    const session = normalize_playback_session(value);
    if (opts.suppressCountPath) this.suppressCountPath = opts.suppressCountPath;
    try {
      await cmd.syncPlaybackSession(session as unknown as Record<string, unknown>);
    } catch (e) {
      this.fail(e);
      return false;
    }
    this.adopt(session, session.queue_paths.length > 0);
    if (opts.label) this.host.setStatus(opts.label);
    return true;
  }

  // A saved session into the model, without touching mpv.
  restoreSession(value: unknown, forcePaused: boolean): void {
    const session = normalize_playback_session(value);
    const queue = session.queue_paths.filter(this.known);
    const base = session.base_queue_paths.filter(this.known);
    const paused = forcePaused || session.paused;
    this.set({
      queuePaths: queue,
      basePaths: base.length > 0 ? base : [...queue],
      currentIndex: clamp_index(session.current_index, queue.length),
      repeatMode: session.repeat_mode,
      shuffle: session.shuffle_enabled,
      playerLoaded: false,
      currentPath: null,
      mpvPath: null,
      position: session.position_seconds,
      duration: 0,
      mpvPaused: paused,
      mpvIdle: true,
    });
  }

  private rebuild(queue: string[], base: string[], keep: string | null = this.s.currentPath): void {
    // The paths the view found need not be asked about again.
    const found = this.found();
    const knownAlong = (paths: readonly string[]) => along(paths, () => true, this.known);
    const lists = rebuild_local_queue(queue, base, keep, this.s.currentIndex,
      knownAlong(found.queue), knownAlong(found_base(found)));
    this.set({ queuePaths: lists.queue, basePaths: lists.base, currentIndex: lists.index });
  }

  // The queue's tracks that the lookup found, for the current state.
  private found(): QueueLists {
    this.view();
    return this.viewCache!.lists;
  }

  private prune(): void {
    const s = this.s;
    // The view looked every path up already: its lists are the known paths.
    const found = this.found();
    if (found.queueTracks.length === s.queuePaths.length && found.baseTracks.length === s.basePaths.length) return;
    const queue = found.queue;
    const keptBase = found_base(found);
    const base = keptBase.length > 0 ? keptBase : [...queue];
    const index = clamp_index(s.currentIndex, queue.length);
    if (queue.length === 0) {
      this.set({ queuePaths: [], basePaths: base, currentIndex: 0, currentPath: null, mpvPaused: true, mpvIdle: true });
    } else if (s.currentPath !== null && !queue.includes(s.currentPath)) {
      this.set({ queuePaths: queue, basePaths: base, currentIndex: index, currentPath: queue[index] });
    } else {
      this.set({ queuePaths: queue, basePaths: base, currentIndex: index });
    }
  }

  // Runs the mpv side of an edit when the player holds the queue. A failure
  // after some commands went through leaves mpv unlike the model: the model
  // (unchanged) is loaded back into mpv, then the failure is shown.
  private async mirror(steps: Array<() => Promise<unknown>>): Promise<boolean> {
    if (!this.s.playerLoaded) return true;
    let done = 0;
    try {
      for (const step of steps) {
        await step();
        done += 1;
      }
      return true;
    } catch (e) {
      const failure = new MirrorFailure(e, done);
      if (failure.done > 0) {
        const v = this.view();
        await cmd.syncPlaybackSession({
          ...v.snapshot,
          current_index: v.currentPosition,
          position_seconds: this.s.position,
          paused: !this.s.playing,
        } as unknown as Record<string, unknown>).catch(() => {});
      }
      this.fail(failure.reason);
      return false;
    }
  }

  private queueOrder(): string[] {
    return this.view().queueTracks.map((t) => t.path);
  }

  // --- queue edits ------------------------------------------------------------------

  async addToQueue(track: PlaybackTrack): Promise<void> {
    const current = this.view().currentTrack;
    if (!current) return this.startQueue([track], { label: `Queued ${titleOf(track)}` });
    if (current.path === track.path) return this.host.setStatus("That track is already playing");
    const queue = this.queueOrder();
    const old = queue.indexOf(track.path);
    const steps: Array<() => Promise<unknown>> = [];
    if (old >= 0) steps.push(() => cmd.removeQueueIndex(old));
    steps.push(() => cmd.appendQueue([track.path]));
    if (!(await this.mirror(steps))) return;
    this.rebuild([...without(queue, track.path), track.path], [...without(this.s.basePaths, track.path), track.path],
      current.path);
    this.host.setStatus(`Added to queue · ${titleOf(track)}`);
  }

  async playNext(track: PlaybackTrack): Promise<void> {
    const current = this.view().currentTrack;
    if (!current) return this.startQueue([track]);
    if (current.path === track.path) return this.host.setStatus("That track is already playing");
    await this.insertOthers([track], current, true);
    this.host.setStatus(`Plays next · ${titleOf(track)}`);
  }

  // Albums and lists, queued next or last. Returns false when nothing changed.
  async addList(
    tracks: readonly PlaybackTrack[],
    opts: { kind: ListKind; name: string; next: boolean },
  ): Promise<void> {
    const list = distinct(tracks);
    if (list.length === 0) return;
    const current = this.view().currentTrack;
    const startLabel = opts.kind === "album" ? `Playing album · ${opts.name}` : `Playing playlist · ${opts.name}`;
    if (!current) return this.startQueue(list, { label: startLabel });
    const others = list.filter((t) => t.path !== current.path);
    if (others.length === 0) {
      return this.host.setStatus(opts.kind === "album" ? "That album is already playing" : "That playlist is already playing");
    }
    if (!(await this.insertOthers(others, current, opts.next))) return;
    const label = opts.kind === "album"
      ? (opts.next ? `Album plays next · ${opts.name}` : `Added album to queue · ${opts.name}`)
      : (opts.next ? `Playlist plays next · ${opts.name}` : `Added playlist to queue · ${opts.name}`);
    this.host.setStatus(label);
  }

  private async insertOthers(others: readonly PlaybackTrack[], current: PlaybackTrack, next: boolean): Promise<boolean> {
    const queue = this.queueOrder();
    const moving = new Set(others.map((t) => t.path));
    const paths = others.map((t) => t.path);
    const olds = queue.flatMap((p, i) => (moving.has(p) ? [i] : [])).sort((a, b) => b - a);
    const rest = without(queue, moving);
    const restBase = without(this.s.basePaths, moving);
    const after = rest.indexOf(current.path) + 1;
    const afterBase = restBase.indexOf(current.path) + 1;
    const steps: Array<() => Promise<unknown>> = olds.map((i) => () => cmd.removeQueueIndex(i));
    steps.push(next ? () => cmd.insertQueueAt(paths, after) : () => cmd.appendQueue(paths));
    if (!(await this.mirror(steps))) return false;
    const insert = (list: string[], at: number) =>
      next ? [...list.slice(0, at), ...paths, ...list.slice(at)] : [...list, ...paths];
    this.rebuild(insert(rest, after), insert(restBase, afterBase > 0 ? afterBase : restBase.length), current.path);
    return true;
  }

  // `index` counts from the current entry, as the Up Next list does.
  async moveUpNext(index: number, delta: -1 | 1): Promise<void> {
    const queue = this.queueOrder();
    const from = this.view().currentPosition + index;
    const to = from + delta;
    if (from < 0 || to < 0 || from >= queue.length || to >= queue.length) return;
    if (!(await this.mirror([() => cmd.moveQueueIndex(from, to)]))) return;
    const order = [...queue];
    [order[from], order[to]] = [order[to], order[from]];
    this.rebuild(order, order, this.view().currentTrack?.path ?? null);
    this.host.setStatus("Queue reordered");
  }

  async removeUpNext(index: number): Promise<void> {
    const queue = this.queueOrder();
    const at = this.view().currentPosition + index;
    if (at < 0 || at >= queue.length) return;
    const path = queue[at];
    if (!(await this.mirror([() => cmd.removeQueueIndex(at)]))) return;
    const wasCurrent = path === this.s.currentPath;
    if (wasCurrent) this.set({ currentPath: null, mpvPath: null });
    this.rebuild(without(queue, path), without(this.s.basePaths, path), wasCurrent ? null : this.s.currentPath);
    this.host.setStatus("Removed from queue");
  }

  async clearUpNext(): Promise<void> {
    const current = this.view().currentTrack;
    if (!current) return;
    const queue = this.queueOrder();
    const others = queue.flatMap((p, i) => (p === current.path ? [] : [i])).sort((a, b) => b - a);
    if (!(await this.mirror(others.map((i) => () => cmd.removeQueueIndex(i))))) return;
    this.rebuild([current.path], [current.path], current.path);
    this.host.setStatus("Cleared Up Next");
  }

  async clearQueue(): Promise<void> {
    await this.loadQueueState(
      { queue_paths: [], current_index: 0, position_seconds: 0, paused: true, repeat_mode: this.s.repeatMode,
        shuffle_enabled: this.s.shuffle },
      { label: "Queue cleared" },
    );
  }

  // `position` is a place in the whole queue.
  async jumpTo(position: number): Promise<void> {
    const track = this.view().queueTracks[position];
    if (!track) return;
    if (!this.s.playerLoaded) {
      this.set({ currentIndex: position, position: 0 });
      this.host.setStatus(`Selected ${titleOf(track)}`);
      return;
    }
    this.set({ failedPath: null });
    try {
      await cmd.playQueueIndex(position);
    } catch (e) {
      return this.fail(e);
    }
    this.set({ playerLoaded: true });
    this.host.setStatus(`Playing ${titleOf(track)}`);
  }

  // --- transport ------------------------------------------------------------------------

  async togglePlay(): Promise<void> {
    const v = this.view();
    if (this.s.currentPath === null) {
      const track = v.currentTrack ?? v.queueTracks[0] ?? this.ctx.fallbackTracks?.()[0] ?? null;
      if (!track) return;
      const at = v.queueTracks.findIndex((t) => t.path === track.path);
      if (v.queueTracks.length > 0 && at >= 0) {
        await this.loadQueueState(
          { ...v.snapshot, current_index: at, position_seconds: 0, paused: false },
          { label: `Playing ${titleOf(track)}` },
        );
      } else {
        await this.startQueue([track]);
      }
      return;
    }
    if (!this.s.playerLoaded) {
      await this.loadQueueState({ ...v.snapshot, current_index: clamp_index(this.s.currentIndex, v.queueTracks.length),
        position_seconds: 0, paused: false });
      return;
    }
    try {
      await (this.s.playing ? cmd.pausePlayback() : cmd.resumePlayback());
    } catch (e) {
      this.fail(e);
    }
  }

  previous(): Promise<void> {
    return this.step(-1);
  }
  next(): Promise<void> {
    return this.step(1);
  }

  private async step(step: -1 | 1): Promise<void> {
    const v = this.view();
    const length = v.queueTracks.length;
    if (length === 0) return;
    const at = this.s.currentPath !== null ? v.queueTracks.findIndex((t) => t.path === this.s.currentPath) : -1;
    const from = this.s.currentPath !== null ? Math.max(at, this.s.currentIndex) : this.s.currentIndex;
    if (step < 0 && v.shownPosition > 3 && v.currentTrack) return this.commitScrub(0);
    let target = from + step;
    if (this.s.repeatMode === "all") target = (target + length) % length;
    if (target < 0 || target >= length) {
      if (this.s.repeatMode === "one" && v.currentTrack) {
        await this.jumpTo(from);
        try {
          await cmd.seekPlayback(0);
          this.set({ position: 0 });
        } catch (e) {
          this.fail(e);
        }
      }
      return;
    }
    await this.jumpTo(target);
  }

  async stop(): Promise<void> {
    try {
      await cmd.stopPlayback();
    } catch (e) {
      return this.fail(e);
    }
    this.set({ currentPath: null, mpvPath: null, mpvPaused: true, mpvIdle: true, playerLoaded: false, position: 0 });
  }

  async cycleRepeat(): Promise<void> {
    const old = this.s.repeatMode;
    const mode: RepeatMode = old === "off" ? "all" : old === "all" ? "one" : "off";
    this.set({ repeatMode: mode });
    try {
      await cmd.setRepeatMode(mode);
      this.host.setStatus(mode === "off" ? "Repeat off" : mode === "all" ? "Repeat all" : "Repeat one");
    } catch (e) {
      this.set({ repeatMode: old });
      this.fail(e);
    }
  }

  async toggleShuffle(): Promise<void> {
    const on = !this.s.shuffle;
    const v = this.view();
    if (v.queueTracks.length === 0) return this.set({ shuffle: on });
    const keep = this.s.currentPath ?? v.queueTracks[this.s.currentIndex]?.path ?? null;
    const base = this.s.basePaths;
    const inBase = keep === null ? -1 : base.indexOf(keep);
    const queue = on
      ? shuffle_after_current(base, inBase >= 0 ? inBase : this.s.currentIndex, this.host.random)
      : [...base];
    const at = keep === null ? -1 : queue.indexOf(keep);
    await this.loadQueueState(
      {
        queue_paths: queue,
        base_queue_paths: base,
        current_index: keep !== null ? Math.max(at, 0) : this.s.currentIndex,
        position_seconds: v.currentTrack ? v.shownPosition : 0,
        paused: !this.s.playing,
        repeat_mode: this.s.repeatMode,
        shuffle_enabled: on,
      },
      { label: on ? "Shuffle on" : "Shuffle off", suppressCountPath: keep },
    );
  }

  // --- seeking and output ------------------------------------------------------------------

  setScrub(seconds: number): void {
    this.set({ scrub: seconds });
  }

  async commitScrub(seconds: number | null): Promise<void> {
    if (seconds === null) return;
    const v = this.view();
    const max = v.effectiveDuration > 0 ? v.effectiveDuration : 1;
    const value = Math.min(Math.max(seconds, 0), max);
    this.set({ scrub: null });
    if (!v.currentTrack || v.effectiveDuration <= 0) return;
    try {
      await cmd.seekPlayback(value);
      this.set({ position: value });
    } catch (e) {
      this.fail(e);
    }
  }

  async changeVolume(value: number): Promise<void> {
    const old = this.s.volume;
    const volume = Math.min(Math.max(Number.isFinite(value) ? value : 0, 0), 100);
    this.set({ volume });
    try {
      await cmd.setPlaybackVolume(volume);
    } catch (e) {
      this.set({ volume: old });
      this.fail(e);
    }
  }

  async toggleMute(): Promise<void> {
    const muted = !this.s.muted;
    this.set({ muted });
    try {
      await cmd.setPlaybackMuted(muted);
    } catch (e) {
      this.set({ muted: !muted });
      this.fail(e);
    }
  }

  async chooseDevice(name: string): Promise<void> {
    const old = this.s.selectedDevice;
    this.set({ selectedDevice: name, deviceMenuOpen: false });
    try {
      await cmd.setAudioDevice(name);
    } catch (e) {
      this.set({ selectedDevice: old });
      this.fail(e);
    }
  }

  setDevices(devices: AudioDevice[]): void {
    if (devices.length > 0) this.set({ devices });
  }

  setDeviceMenuOpen(open: boolean): void {
    if (open !== this.s.deviceMenuOpen) this.set({ deviceMenuOpen: open });
  }

  // --- starting actions of the views ------------------------------------------------------------

  playTrack(track: PlaybackTrack): Promise<void> {
    return this.startQueue([track]);
  }
  playAlbum(albumTracks: readonly PlaybackTrack[], album: string, shuffle = this.s.shuffle): Promise<void> {
    const queue = shuffle ? fisher_yates(albumTracks, this.host.random) : albumTracks;
    return this.startQueue(queue, { baseTracks: albumTracks, shuffle, label: `Playing album · ${album}` });
  }
  shuffleAlbum(albumTracks: readonly PlaybackTrack[], album: string): Promise<void> {
    return this.startQueue(fisher_yates(albumTracks, this.host.random), {
      baseTracks: albumTracks, shuffle: true, label: `Shuffling · ${album}`,
    });
  }
  // A list of tracks under its own label; shuffled when asked or when shuffle is on.
  playList(
    tracks: readonly PlaybackTrack[],
    label: string,
    opts: { shuffle?: boolean; baseTracks?: readonly PlaybackTrack[] } = {},
  ): Promise<void> {
    const list = distinct(tracks);
    const shuffle = opts.shuffle ?? this.s.shuffle;
    const queue = shuffle ? fisher_yates(list, this.host.random) : list;
    return this.startQueue(queue, { baseTracks: opts.baseTracks ?? list, shuffle, label });
  }
  // The dashboard's shuffle play, named after the track it starts with.
  shufflePlay(tracks: readonly PlaybackTrack[]): Promise<void> {
    const list = distinct(tracks);
    const queue = fisher_yates(list, this.host.random);
    return this.startQueue(queue, {
      baseTracks: list, shuffle: true, label: `Shuffle play · ${queue[0]?.title || "library"}`,
    });
  }
}
