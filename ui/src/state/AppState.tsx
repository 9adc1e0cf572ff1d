// The interface's state, owned by AppShell and read by every view through
// useApp(). Views get data and callbacks from here; only AppShell creates it.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type MutableRefObject,
  type ReactNode,
} from "react";
import { build_smart_mixes, type SmartMix } from "../library";
import { listen } from "../native";
import {
  bootstrapCachedAppState,
  getMissingLibraryRoots,
  getRuntimeInfo,
  listOfflineDownloads,
} from "../native/commands";
import { INITIAL_NAVIGATION, navigate, type ArtistMode, type Navigation, type SelectedPlaylist, type View } from "./navigation";
import { append_console_line, timestamp_log_line, classify_status_tone, is_offline_status, is_playback_start_status, TOAST_LIFETIME_MS, type Toast } from "./status";
import {
  BPM_AUDIT_DISMISSED_KEY,
  BPM_AUDIT_DISMISSED_PATHS_KEY,
  BPM_AUDIT_REVIEWED_KEY,
  read_pinned,
  read_string_list,
  write_pinned,
  write_string_list,
} from "./storage";
import { error_text, finish_startup, INITIAL_CORE_STATE, apply_startup_payload, type CoreState } from "./startup";
import {
  finished_progress_key,
  INITIAL_OFFLINE_TRACKING,
  is_progress_record,
  offline_available_paths,
  track_offline_progress,
} from "./offline";
import { deliver_mpv_reading, offline_map, read_file_error, read_mpv_property, stream_url_to_track_ref, type MpvPropertySink } from "./mpvProperty";
import { when_idle } from "./idle";
import { useLocalDay } from "./localDay";
import { reuse_payload } from "./reuse";
import { useTheme } from "./theme";
import type { ResolvedTheme } from "./accent";
import type {
  BootstrapPayload,
  OfflineDownload,
  OfflineDownloadProgress,
  RuntimeInfo,
  StartupPayload,
} from "../library/types";

export interface LoudnessFailure {
  path: string;
  reason: string;
}

export type JobConsole = "maintenance" | "loudness";

export interface BackendFeedback {
  tone: "info" | "success" | "warning" | "error";
  message: string;
}

// The Settings view's jobs and backend checks; kept here so that they outlive the view.
export interface SettingsJobs {
  maintenanceBusy: boolean;
  loudnessBusy: boolean;
  checkBusy: boolean;
  migrationBusy: boolean;
  backendStatus: Record<string, unknown> | null;
  migrationReport: Record<string, unknown> | null;
  backendFeedback: BackendFeedback | null;
}

export const INITIAL_SETTINGS_JOBS: SettingsJobs = {
  maintenanceBusy: false,
  loudnessBusy: false,
  checkBusy: false,
  migrationBusy: false,
  backendStatus: null,
  migrationReport: null,
  backendFeedback: null,
};

// "add-to-playlist" with no paths is the sidebar's "+ New playlist".
export type DialogRequest =
  | { kind: "add-to-playlist"; trackPaths: string[] }
  | { kind: string; [field: string]: unknown };

// The core state (see CoreState) and what the interface adds to it.
export interface AppState extends CoreState {
  setLastLibraryVersion(version: number | null): void;
  // The answer of most library commands: replaces the stored payload, nothing else.
  replacePayload(payload: BootstrapPayload): void;
  // The answer of bootstrap_app_state / bootstrap_cached_app_state.
  applyStartupPayload(answer: StartupPayload): void;

  // --- navigation -----------------------------------------------------------
  nav: Navigation;
  // "tracks" also clears album, tracks-view artist and playlist.
  showView(view: View): void;
  selectPlaylist(playlist: SelectedPlaylist): void;
  openAlbum(albumKey: string): void;
  closeAlbum(): void;
  openArtist(name: string, mode?: ArtistMode): void;
  closeArtist(): void;
  showArtistTracks(name: string, mode?: ArtistMode): void;
  reshuffleFeatured(): void;

  // The smart mixes of the current library, built once per track list and
  // local day (shortly after either changes).
  smartMixes: SmartMix[];
  // A date within the current local day, renewed after each local midnight.
  today: Date;

  // --- feedback ---------------------------------------------------------------
  // Reports an action's outcome; the shell turns it into a toast (or none).
  setStatus(message: string): void;
  toast: Toast | null;
  dismissToast(): void;
  // Text of the action in progress ("Saving BPM…"), or null.
  busyLabel: string | null;
  setBusyLabel(label: string | null): void;
  // Runs a job under a busy label; a failure becomes the status and gives undefined.
  runBusy<T>(label: string, job: () => Promise<T>): Promise<T | undefined>;

  // --- offline copies -------------------------------------------------------------
  offlineDownloads: OfflineDownload[];
  setOfflineDownloads(list: OfflineDownload[]): void;
  offlineProgress: OfflineDownloadProgress | null;
  // Paths held offline: the offline list plus the freshly downloaded paths.
  offlineAvailable: ReadonlySet<string>;

  // --- job consoles ----------------------------------------------------------------
  maintenanceConsole: string[];
  loudnessConsole: string[];
  loudnessProgress: Record<string, unknown> | null;
  loudnessFailures: LoudnessFailure[];
  clearLoudnessFailures(): void;
  clearLoudnessProgress(): void;
  // A job console restarted with one time-stamped line, or one line appended.
  startJobConsole(job: JobConsole, line: string): void;
  appendJobLine(job: JobConsole, line: string): void;
  settingsJobs: SettingsJobs;
  updateSettingsJobs(patch: Partial<SettingsJobs>): void;

  // --- library roots -------------------------------------------------------------------
  missingRoots: string[];

  // --- theme and mini player ---------------------------------------------------------
  resolvedTheme: ResolvedTheme;
  // The palette's accent, or the resolved theme's default (the Settings colour control).
  settingsAccent: string;
  // Mini mode replaces the whole layout and forces the dark theme.
  miniMode: boolean;
  setMiniMode(on: boolean): void;
  pinned: boolean;
  setPinned(pinned: boolean): void;

  // --- BPM audit lists (local storage) -------------------------------------------------
  bpmAuditDismissed: string[];
  setBpmAuditDismissed(keys: string[]): void;
  bpmAuditDismissedPaths: string[];
  setBpmAuditDismissedPaths(paths: string[]): void;
  bpmAuditReviewed: string[];
  setBpmAuditReviewed(keys: string[]): void;

  // --- dialogs ------------------------------------------------------------------------
  // The one open dialog, or null; the dialog components read their own kind.
  dialog: DialogRequest | null;
  openDialog(request: DialogRequest): void;
  closeDialog(): void;

  // --- playback hook ------------------------------------------------------------------
  // The playback controller sets this; "mpv-property" readings go to it. Paths
  // arrive already mapped to library paths / track references.
  mpvSinkRef: MutableRefObject<MpvPropertySink | null>;
  // A raw mpv path as a library path or track reference (current settings and
  // offline copies), for readings that do not come through the sink.
  mapPath(raw: string | null): string | null;
}

const AppStateContext = createContext<AppState | null>(null);

export function useApp(): AppState {
  const value = useContext(AppStateContext);
  if (!value) throw new Error("useApp() needs the AppStateProvider");
  return value;
}

export function AppStateProvider({ value, children }: { value: AppState; children: ReactNode }) {
  return <AppStateContext.Provider value={value}>{children}</AppStateContext.Provider>;
}

// Subscribes to a core event for the component's life; a registration that
// completes after the component went is undone at once.
export function useCoreEvent<T>(event: string, handler: (payload: T) => void): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => {
    let cancelled = false;
    let unlisten: (() => void) | null = null;
    listen<T>(event, (e) => ref.current(e.payload)).then(
      (stop) => {
        if (cancelled) stop();
        else unlisten = stop;
      },
      () => {
        // Outside a shell there are no events.
      },
    );
    return () => {
      cancelled = true;
      unlisten?.();
    };
  }, [event]);
}

// Creates the whole state; called once by AppShell.
export function useAppStateStore(): AppState {
  const [core, setCore] = useState<CoreState>(INITIAL_CORE_STATE);
  const [nav, dispatchNav] = useReducer(navigate, INITIAL_NAVIGATION);
  const [toast, setToast] = useState<Toast | null>(null);
  const toastIds = useRef(0);
  const [busyLabel, setBusyLabel] = useState<string | null>(null);
  const [offlineDownloads, setOfflineDownloads] = useState<OfflineDownload[]>([]);
  const [offline, setOffline] = useState(INITIAL_OFFLINE_TRACKING);
  const [maintenanceConsole, setMaintenanceConsole] = useState<string[]>([]);
  const [loudnessConsole, setLoudnessConsole] = useState<string[]>([]);
  const [loudnessProgress, setLoudnessProgress] = useState<Record<string, unknown> | null>(null);
  const [loudnessFailures, setLoudnessFailures] = useState<LoudnessFailure[]>([]);
  const [missingRoots, setMissingRoots] = useState<string[]>([]);
  const [settingsJobs, setSettingsJobs] = useState<SettingsJobs>(INITIAL_SETTINGS_JOBS);
  const [miniMode, setMiniMode] = useState(false);
  const [pinned, setPinned] = useState(() => read_pinned());
  const [bpmAuditDismissed, setBpmAuditDismissed] = useState(() => read_string_list(BPM_AUDIT_DISMISSED_KEY));
  const [bpmAuditDismissedPaths, setBpmAuditDismissedPaths] = useState(() =>
    read_string_list(BPM_AUDIT_DISMISSED_PATHS_KEY),
  );
  const [bpmAuditReviewed, setBpmAuditReviewed] = useState(() => read_string_list(BPM_AUDIT_REVIEWED_KEY));
  const mpvSinkRef = useRef<MpvPropertySink | null>(null);
  const [dialog, setDialog] = useState<DialogRequest | null>(null);

  const settings = core.payload?.settings ?? null;
  const { resolvedTheme, settingsAccent } = useTheme(settings?.theme ?? null, settings?.accent_color ?? null, miniMode);

  // --- status to toast --------------------------------------------------------------------
  // The toast is set with the status itself, so it is drawn in the same render
  // as the answer that caused it.
  const setStatus = useCallback((status: string) => {
    const message = status.trim();
    if (!message || is_playback_start_status(message)) return;
    if (is_offline_status(message)) {
      setToast(null);
      return;
    }
    toastIds.current += 1;
    setToast({ id: toastIds.current, message: status, tone: classify_status_tone(message) });
  }, []);

  // --- start-up -------------------------------------------------------------------------
  useEffect(() => {
    let cancelled = false;
    Promise.allSettled([bootstrapCachedAppState<StartupPayload>(), getRuntimeInfo<RuntimeInfo>(), listOfflineDownloads<OfflineDownload>()]).then(
      ([startup, runtime, offlineList]) => {
        if (cancelled) return;
        setCore((state) => finish_startup(state, { startup, runtime, offline: offlineList }));
        if (offlineList.status === "fulfilled" && Array.isArray(offlineList.value)) setOfflineDownloads(offlineList.value);
        if (startup.status === "rejected") setStatus(error_text(startup.reason));
      },
    );
    return () => {
      cancelled = true;
    };
  }, [setStatus]);

  const replacePayload = useCallback((payload: BootstrapPayload) => setCore((s) => {
    const kept = reuse_payload(s.payload, payload);
    return kept === s.payload ? s : { ...s, payload: kept };
  }), []);
  const applyStartupPayload = useCallback(
    (answer: StartupPayload) => setCore((s) => apply_startup_payload(s, { ...answer, bootstrap: reuse_payload(s.payload, answer.bootstrap) })),
    [],
  );
  const setLastLibraryVersion = useCallback(
    (version: number | null) => setCore((s) => ({ ...s, lastLibraryVersion: version })),
    [],
  );

  useEffect(() => {
    if (!toast) return;
    const lifetime = TOAST_LIFETIME_MS[toast.tone];
    if (lifetime == null) return;
    const id = toast.id;
    const timer = setTimeout(() => setToast((current) => (current?.id === id ? null : current)), lifetime);
    return () => clearTimeout(timer);
  }, [toast]);
  const dismissToast = useCallback(() => setToast(null), []);

  const runBusy = useCallback(async <T,>(label: string, job: () => Promise<T>): Promise<T | undefined> => {
    setBusyLabel(label);
    try {
      return await job();
    } catch (reason) {
      setStatus(error_text(reason));
      return undefined;
    } finally {
      setBusyLabel((current) => (current === label ? null : current));
    }
  }, [setStatus]);

  // --- local storage ------------------------------------------------------------------------
  useEffect(() => write_pinned(pinned), [pinned]);
  useEffect(() => write_string_list(BPM_AUDIT_DISMISSED_KEY, bpmAuditDismissed), [bpmAuditDismissed]);
  useEffect(() => write_string_list(BPM_AUDIT_DISMISSED_PATHS_KEY, bpmAuditDismissedPaths), [bpmAuditDismissedPaths]);
  useEffect(() => write_string_list(BPM_AUDIT_REVIEWED_KEY, bpmAuditReviewed), [bpmAuditReviewed]);

  // --- core events ------------------------------------------------------------------------------
  // Registered once; the path mapping reads the current settings and offline
  // copies through a reference, so no event is lost to a re-registration.
  const mappingRef = useRef({ settings, offlineByLocal: new Map<string, string>() });
  const offlineByLocal = useMemo(() => offline_map(offlineDownloads), [offlineDownloads]);
  mappingRef.current = { settings, offlineByLocal };
  const mapPath = useCallback(
    (raw: string | null) => stream_url_to_track_ref(raw, mappingRef.current.settings, mappingRef.current.offlineByLocal),
    [],
  );
  useCoreEvent<{ name?: unknown; data?: unknown }>("mpv-property", (event) => {
    const sink = mpvSinkRef.current;
    if (!sink || !event || typeof event !== "object") return;
    deliver_mpv_reading(read_mpv_property(event.name, event.data), sink, mapPath);
  });
  useCoreEvent<unknown>("mpv-file-error", (payload) => {
    const failed = read_file_error(payload);
    if (failed) mpvSinkRef.current?.fileError(mapPath(failed.path), failed.reason);
  });
  useCoreEvent<unknown>("maintenance-log", (line) => {
    if (typeof line === "string") setMaintenanceConsole((lines) => append_console_line(lines, line));
  });
  useCoreEvent<unknown>("loudness-analysis-log", (line) => {
    if (typeof line === "string") setLoudnessConsole((lines) => append_console_line(lines, line));
  });
  useCoreEvent<unknown>("loudness-analysis-progress", (progress) => {
    if (!progress || typeof progress !== "object" || Array.isArray(progress)) return;
    const record = progress as Record<string, unknown>;
    setLoudnessProgress(record);
    const { failed_path: path, failed_reason: reason } = record;
    if (typeof path === "string" && typeof reason === "string") {
      setLoudnessFailures((list) => (list.some((f) => f.path === path) ? list : [...list, { path, reason }]));
    }
  });
  useCoreEvent<unknown>("offline-download-progress", (progress) => {
    if (is_progress_record(progress)) setOffline((state) => track_offline_progress(state, progress));
  });

  // A finished download or removal refreshes the offline list once.
  const lastHandledKey = useRef<string | null>(null);
  useEffect(() => {
    if (!offline.progress) {
      lastHandledKey.current = null;
      return;
    }
    const key = finished_progress_key(offline.progress);
    if (!key || key === lastHandledKey.current) return;
    lastHandledKey.current = key;
    const download = offline.progress.operation === "download";
    listOfflineDownloads<OfflineDownload>().then(
      (list) => {
        if (Array.isArray(list)) setOfflineDownloads(list);
        if (download) setOffline((state) => ({ ...state, fresh: new Set() }));
      },
      () => {
        if (download) setOffline((state) => ({ ...state, fresh: new Set() }));
      },
    );
  }, [offline.progress]);
  const offlineAvailable = useMemo(
    () => offline_available_paths(offlineDownloads, offline.fresh),
    [offlineDownloads, offline.fresh],
  );

  // --- other effects ---------------------------------------------------------------------------
  const backendUrl = settings?.tamber_backend_url ?? null;
  useEffect(
    () => setSettingsJobs((jobs) => ({ ...jobs, backendStatus: null, migrationReport: null, backendFeedback: null })),
    [backendUrl],
  );
  const jobActions = useMemo(() => {
    const consoles = { maintenance: setMaintenanceConsole, loudness: setLoudnessConsole };
    return {
      clearLoudnessProgress: () => setLoudnessProgress(null),
      startJobConsole: (job: JobConsole, line: string) => consoles[job]([timestamp_log_line(line)]),
      appendJobLine: (job: JobConsole, line: string) => consoles[job]((lines) => append_console_line(lines, line)),
      updateSettingsJobs: (patch: Partial<SettingsJobs>) => setSettingsJobs((jobs) => ({ ...jobs, ...patch })),
    };
  }, []);
  const rootsKey = settings ? JSON.stringify(settings.library_roots) : null;
  useEffect(() => {
    if (rootsKey == null) {
      setMissingRoots([]);
      return;
    }
    let cancelled = false;
    getMissingLibraryRoots().then(
      (roots) => !cancelled && setMissingRoots(Array.isArray(roots) ? roots : []),
      () => !cancelled && setMissingRoots([]),
    );
    return () => {
      cancelled = true;
    };
  }, [rootsKey]);

  const tracks = core.payload?.library.tracks;
  const [smartMixes, setSmartMixes] = useState<SmartMix[]>([]);
  const today = useLocalDay();
  useEffect(() => {
    if (!tracks) return;
    // Built once per track list and day, when the page is idle: the mixes
    // walk the whole library, and the sidebar, the views and an edit's answer
    // should not wait for them.
    return when_idle(() => setSmartMixes(build_smart_mixes(tracks, new Date())));
  }, [tracks, today]);

  // A selected playlist that disappears (or a smart mix no longer built) is cleared.
  const playlists = core.payload?.playlists;
  useEffect(() => {
    const selected = nav.selectedPlaylist;
    if (!selected || !core.payload) return;
    const exists =
      selected.kind === "manual"
        ? (playlists ?? []).some((p) => p.id === selected.id)
        : smartMixes.some((m) => m.id === selected.id);
    if (!exists) dispatchNav({ type: "clearPlaylist" });
  }, [playlists, smartMixes, nav.selectedPlaylist, core.payload]);

  const navigation = useMemo(
    () => ({
      showView: (view: View) => dispatchNav({ type: "show", view }),
      selectPlaylist: (playlist: SelectedPlaylist) => dispatchNav({ type: "selectPlaylist", playlist }),
      openAlbum: (key: string) => dispatchNav({ type: "openAlbum", key }),
      closeAlbum: () => dispatchNav({ type: "closeAlbum" }),
      openArtist: (name: string, mode: ArtistMode = "all") => dispatchNav({ type: "openArtist", name, mode }),
      closeArtist: () => dispatchNav({ type: "closeArtist" }),
      showArtistTracks: (name: string, mode: ArtistMode = "all") => dispatchNav({ type: "artistTracks", name, mode }),
      reshuffleFeatured: () => dispatchNav({ type: "reshuffleFeatured" }),
    }),
    [],
  );

  return useMemo<AppState>(
    () => ({
      ...core,
      setLastLibraryVersion,
      replacePayload,
      applyStartupPayload,
      nav,
      ...navigation,
      smartMixes,
      today,
      setStatus,
      toast,
      dismissToast,
      busyLabel,
      setBusyLabel,
      runBusy,
      offlineDownloads,
      setOfflineDownloads,
      offlineProgress: offline.progress,
      offlineAvailable,
      maintenanceConsole,
      loudnessConsole,
      loudnessProgress,
      loudnessFailures,
      clearLoudnessFailures: () => setLoudnessFailures([]),
      ...jobActions,
      settingsJobs,
      missingRoots,
      resolvedTheme,
      settingsAccent,
      miniMode,
      setMiniMode,
      pinned,
      setPinned,
      bpmAuditDismissed,
      setBpmAuditDismissed,
      bpmAuditDismissedPaths,
      setBpmAuditDismissedPaths,
      bpmAuditReviewed,
      setBpmAuditReviewed,
      dialog,
      openDialog: setDialog,
      closeDialog: () => setDialog(null),
      mpvSinkRef,
      mapPath,
    }),
    [
      core,
      setLastLibraryVersion,
      replacePayload,
      applyStartupPayload,
      nav,
      navigation,
      smartMixes,
      today,
      setStatus,
      toast,
      dismissToast,
      busyLabel,
      runBusy,
      offlineDownloads,
      offline.progress,
      offlineAvailable,
      maintenanceConsole,
      loudnessConsole,
      loudnessProgress,
      loudnessFailures,
      jobActions,
      settingsJobs,
      missingRoots,
      resolvedTheme,
      settingsAccent,
      miniMode,
      pinned,
      bpmAuditDismissed,
      bpmAuditDismissedPaths,
      bpmAuditReviewed,
      dialog,
      mapPath,
    ],
  );
}
