// Binds the playback controller, the session sync and the mini-player window
// to the root component's state, and hands them to the player bar, the Up
// Next drawer, the mini player and the views through one context.
import {
  createContext,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type MutableRefObject,
  type ReactNode,
} from "react";
import { useCoverArt } from "../artwork/hooks";
import type { BootstrapPayload, OfflineDownload, OfflineDownloadProgress, Track } from "../library/types";
import { PlaybackController, type PlayerState, type PlayerView, type PlaybackTrack } from "./controller";
import { track_lookup } from "./lookup";
import { apply_media_control, MEDIA_CONTROL_EVENT } from "./mediaControl";
import { useCoreEvent } from "../state/events";
import { MiniWindowController, type MiniState } from "./miniWindow";
import { SessionSync, type StartupAnswer } from "./sessionSync";
import type { PlaybackSession } from "./session";
import type { MpvPropertySink } from "../state/mpvProperty";

// The readings of "mpv-property", already mapped to library paths.
export type PlaybackSink = MpvPropertySink;

// What the playback needs of the root component's state.
export interface PlaybackBindings {
  payload: BootstrapPayload | null;
  offlineMode: boolean;
  offlineDownloads: OfflineDownload[];
  offlineProgress: OfflineDownloadProgress | null;
  lastLibraryVersion: number | null;
  setLastLibraryVersion(version: number | null): void;
  setStatus(message: string): void;
  // A change of the current payload (a counted play, the stored session).
  editPayload(edit: (current: BootstrapPayload) => BootstrapPayload): void;
  applyStartupPayload(answer: never): void;
  setOfflineDownloads(list: OfflineDownload[]): void;
  mpvSinkRef: MutableRefObject<PlaybackSink | null>;
  miniMode: boolean;
  setMiniMode(on: boolean): void;
  pinned: boolean;
  setPinned(pinned: boolean): void;
  // The stream URL / offline-copy mapping of a raw mpv path (poll answers).
  mapPath?(raw: string | null): string | null;
  // The Tracks view's filtered list in library order.
  fallbackTracks?: () => readonly PlaybackTrack[];
}

export interface Playback {
  player: PlaybackController;
  state: PlayerState;
  view: PlayerView;
  mini: MiniWindowController;
  miniState: MiniState;
  drawerOpen: boolean;
  setDrawerOpen(open: boolean): void;
  backendStatus: Record<string, unknown> | null;
}

type BindingsRef = MutableRefObject<PlaybackBindings>;

// The controller, the session sync and the mini-player window, made once and
// reading the bindings through a reference.
function usePlaybackParts(appRef: BindingsRef, setBackendStatus: (status: Record<string, unknown> | null) => void, setDrawerOpen: (open: boolean) => void) {
  return useMemo(() => {
    const status = (message: string) => appRef.current.setStatus(message);
    const player = new PlaybackController({
      setStatus: status,
      mapPath: (raw) => (appRef.current.mapPath ? appRef.current.mapPath(raw) : raw),
      countPlay: (path, playedAt) =>
        appRef.current.editPayload((payload) => {
          const tracks = payload.library.tracks.map((t) =>
            t.path === path ? { ...t, play_count: (t.play_count ?? 0) + 1, last_played_at: playedAt } : t);
          return { ...payload, library: { ...payload.library, tracks } };
        }),
    });
    const sync = new SessionSync(player, {
      setStatus: status,
      applyStartupPayload: (answer: StartupAnswer) => (appRef.current.applyStartupPayload as (a: unknown) => void)(answer),
      setOfflineDownloads: (list) => appRef.current.setOfflineDownloads(list as OfflineDownload[]),
      setBackendStatus,
      lastLibraryVersion: () => appRef.current.lastLibraryVersion,
      setLastLibraryVersion: (v) => appRef.current.setLastLibraryVersion(v),
      setStoredSession: (session: PlaybackSession) =>
        appRef.current.editPayload((payload) => ({ ...payload, playback_session: session }) as BootstrapPayload),
    });
    const mini = new MiniWindowController({
      setStatus: status,
      storage: null,
      closePopups: () => {
        setDrawerOpen(false);
        player.setDeviceMenuOpen(false);
      },
    });
    return { player, sync, mini };
  }, [appRef, setBackendStatus, setDrawerOpen]);
}

// Track lookup: the library by path; in backend mode every track seen stays.
function useTrackLookup(tracks: readonly Track[] | undefined, backend: boolean) {
  const seen = useRef(new Map<string, Track>());
  return useMemo(() => {
    const list = tracks ?? [];
    if (!backend) return track_lookup(list);
    for (const t of list) seen.current.set(t.path, t);
    return new Map(seen.current);
  }, [tracks, backend]);
}

// "mpv-property" readings, already mapped, go to the controller.
function useMpvSink(player: PlaybackController, sinkRef: MutableRefObject<PlaybackSink | null>) {
  useEffect(() => {
    sinkRef.current = {
      path: (p) => player.onCurrentPath(p, { mapped: true }),
      paused: (v) => player.onMpvProperty("pause", v),
      idle: (v) => player.onMpvProperty("idle-active", v),
      position: (v) => player.onMpvProperty("time-pos", v),
      duration: (v) => player.onMpvProperty("duration", v),
      volume: (v) => player.onMpvProperty("volume", v),
      muted: (v) => player.onMpvProperty("mute", v),
      audioDevice: (v) => player.onMpvProperty("audio-device", v),
      audioDevices: (devices) => player.setDevices(devices),
      fileError: (path, reason) => player.onFileError(path, reason),
    };
    return () => {
      sinkRef.current = null;
    };
  }, [player, sinkRef]);
}

// Mini mode and the pinned flag live in the root state (theme, local storage).
function useMiniFlags(app: PlaybackBindings, mini: MiniWindowController, miniState: MiniState) {
  useEffect(() => {
    if (app.miniMode !== miniState.mini) app.setMiniMode(miniState.mini);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [miniState.mini]);
  useEffect(() => {
    mini.setPinnedFlag(app.pinned);
  }, [mini, app.pinned]);
  useEffect(() => {
    if (app.pinned !== miniState.pinned) app.setPinned(miniState.pinned);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [miniState.pinned]);
}

export function usePlaybackStore(app: PlaybackBindings): Playback {
  const appRef = useRef(app);
  appRef.current = app;
  const [backendStatus, setBackendStatus] = useState<Record<string, unknown> | null>(null);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const coverRef = useRef<(path: string) => string | null>(() => null);
  const { player, sync, mini } = usePlaybackParts(appRef, setBackendStatus, setDrawerOpen);

  const settings = app.payload?.settings ?? null;
  const backend = settings?.library_source === "tamber_backend";
  const tracks = app.payload?.library.tracks;
  const lookup = useTrackLookup(tracks, backend);

  const state = useSyncExternalStore(player.subscribe, player.getState);
  const miniState = useSyncExternalStore(mini.subscribe, mini.getState);
  const view = player.view();

  // The current track's cover for the now-playing metadata, null while unknown.
  const currentCover = useCoverArt(view.currentTrack?.path);
  const currentCoverPath = view.currentTrack?.path;
  coverRef.current = (path) => (path === currentCoverPath ? currentCover : null);

  const ready = app.payload !== null;
  // Play with an empty queue starts the Tracks view's list, else the library's first track.
  const fallbackTracks = useMemo(
    () => app.fallbackTracks ?? (() => tracks ?? []),
    [app.fallbackTracks, tracks],
  );
  useEffect(() => {
    player.setContext({
      lookup,
      settings,
      offline: app.offlineDownloads,
      ready,
      fallbackTracks,
      artworkUrl: (path) => coverRef.current(path),
    });
  }, [player, lookup, settings, app.offlineDownloads, ready, fallbackTracks, currentCover]);

  useEffect(() => {
    sync.setContext({
      backend,
      backendUrl: settings?.tamber_backend_url ?? null,
      offlineMode: app.offlineMode,
      offlineProgress: app.offlineProgress,
      offlineBusy: app.offlineProgress?.status === "running",
    });
  }, [sync, backend, settings?.tamber_backend_url, app.offlineMode, app.offlineProgress]);

  // First restore, once the first payload exists (after the lookup knows it).
  useEffect(() => {
    if (app.payload && !sync.isRestored()) sync.firstRestore(app.payload.playback_session);
  }, [sync, app.payload, lookup]);

  // The start-up read of volume, mute and devices.
  const readOnce = useRef(false);
  useEffect(() => {
    if (!ready || readOnce.current) return;
    readOnce.current = true;
    void player.readOutputState();
  }, [player, ready]);

  useMpvSink(player, app.mpvSinkRef);
  useCoreEvent<unknown>(MEDIA_CONTROL_EVENT, (payload) => void apply_media_control(player, payload));

  useEffect(() => {
    const detachPlayer = player.attachWindow(window);
    const detachSync = sync.attachWindow(window);
    void mini.repair();
    return () => {
      detachPlayer();
      detachSync();
    };
  }, [player, sync, mini]);

  useEffect(() => () => {
    player.dispose();
    sync.dispose();
  }, [player, sync]);

  useMiniFlags(app, mini, miniState);

  // One object while nothing in it changed, so the views re-render only for the playback.
  return useMemo(
    () => ({ player, state, view, mini, miniState, drawerOpen, setDrawerOpen, backendStatus }),
    [player, state, view, mini, miniState, drawerOpen, backendStatus],
  );
}

const PlaybackContext = createContext<Playback | null>(null);

// The controller and the mini window: the same objects for the life of the
// shell, so a component that only acts on the playback (a track row) is not
// rendered again for it.
interface PlaybackControls {
  player: PlaybackController;
  mini: MiniWindowController;
}
const ControlsContext = createContext<PlaybackControls | null>(null);

export function PlaybackProvider({ value, children }: { value: Playback; children: ReactNode }) {
  const { player, mini } = value;
  const controls = useMemo(() => ({ player, mini }), [player, mini]);
  return (
    <ControlsContext.Provider value={controls}>
      <PlaybackContext.Provider value={value}>{children}</PlaybackContext.Provider>
    </ControlsContext.Provider>
  );
}

// The whole playback, drawn again for every change of it, the position
// included: for the player bar, the Up Next drawer and the mini player.
export function usePlayback(): Playback {
  const value = useContext(PlaybackContext);
  if (!value) throw new Error("usePlayback() needs the PlaybackProvider");
  return value;
}

// The controller alone, for starting queues and adding to them.
export function usePlayer(): PlaybackController {
  const value = useContext(ControlsContext);
  if (!value) throw new Error("usePlayer() needs the PlaybackProvider");
  return value.player;
}

// What a view shows of the playback, drawn again only when that changed (not
// for every position report). `select` must answer a part of the state or the
// view (both keep their parts while the queue is unchanged), not a new object.
export function usePlayerState<T>(select: (state: PlayerState, view: PlayerView) => T): T {
  const player = usePlayer();
  return useSyncExternalStore(player.subscribe, () => select(player.getState(), player.view()));
}
