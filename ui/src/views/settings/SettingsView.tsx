// Settings: every user setting in place, the equaliser, folders, the
// maintenance and loudness consoles, the backend connection and the BPM audit.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { format_bytes, format_date_time } from "../../library/format";
import type { AppSettings, EqualizerPreset, Track } from "../../library/types";
import { useActions } from "../../actions/ActionsProvider";
import type { LibraryActions } from "../../actions";
import { useTheme } from "../../state/appWindow";
import { useFeedback } from "../../state/feedback";
import { useJobs, type Jobs } from "../../state/jobs";
import { useOffline } from "../../state/offlineCopies";
import { track_lookup } from "../../playback/lookup";
import { useCore } from "../../state/payload";
import { BandSlider } from "./BandSlider";
import { BpmAuditPanel } from "./BpmAuditPanel";
import { log_line_pieces } from "./logLine";
import {
  backend_guidance, band_value_text, BAND_LABELS, choose_preset, clamp_band, commit_bands, current_download_label,
  fields_complete, offline_entry_texts, offline_listing, offline_progress_note, PRESET_OPTIONS, sanitize_bands,
  shown_curve, with_backend_fields, type BackendFields,
} from "./model";

type Tab = "library" | "playback" | "appearance";
type Json = Record<string, unknown>;

function Segmented<T extends string | boolean>({ label, value, options, onChange }: {
  label: string;
  value: T;
  options: ReadonlyArray<{ value: T; label: string; hint?: string }>;
  onChange(value: T): void;
}) {
  const current = options.find((o) => o.value === value);
  return (
    <div className="settings-segmented-wrap">
      <div className="settings-segmented" role="group" aria-label={label}>
        {options.map((o) => (
          <button key={String(o.value)} type="button" title={o.hint}
            className={`settings-segment${o.value === value ? " on" : ""}`} aria-pressed={o.value === value}
            onClick={() => onChange(o.value)}>{o.label}</button>
        ))}
      </div>
      {current?.hint ? <p className="settings-note">{current.hint}</p> : null}
    </div>
  );
}

function Row({ title, hint, children }: { title: string; hint?: ReactNode; children: ReactNode }) {
  return (
    <div className="settings-row">
      <div className="settings-row-head">
        <div className="settings-row-title">{title}</div>
        {hint ? <div className="settings-row-hint">{hint}</div> : null}
      </div>
      <div className="settings-row-body">{children}</div>
    </div>
  );
}

function Section({ title, lead, children }: { title: string; lead: string; children: ReactNode }) {
  return (
    <section className="panel settings-section">
      <h2 className="section-title">{title}</h2>
      <p className="settings-lead">{lead}</p>
      {children}
    </section>
  );
}

function Console({ lines, live, empty }: { lines: readonly string[]; live: boolean; empty: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.scrollTop = ref.current.scrollHeight;
  }, [lines]);
  return (
    <div ref={ref} className={`settings-console${live ? " is-live" : ""}`} aria-live="polite" aria-busy={live}>
      {lines.length === 0 ? <div className="settings-console-empty">{empty}</div>
        : lines.map((line, i) => (
          <div key={i} className="settings-console-line">
            {log_line_pieces(line).map((piece, k) => (piece.name ? <bdi key={k}>{piece.text}</bdi> : piece.text))}
          </div>
        ))}
    </div>
  );
}

const Spinner = ({ on }: { on: boolean }) => <span className={`settings-spin${on ? " is-spinning" : ""}`} aria-hidden="true">↻</span>;

const QUALITY = [
  { value: "streaming" as const, label: "Streaming Quality", hint: "Backend-managed 192 kbps AAC, optimized for mobile data and fast playback." },
  { value: "original" as const, label: "Original Quality", hint: "The source file at full fidelity, with its original bandwidth and storage cost." },
];

export function SettingsView() {
  const actions = useActions();
  const [tab, setTab] = useState<Tab>("library");
  const settings = useCore((s) => s.payload?.settings);
  const jobs = useJobs((j) => j);
  const busy = useFeedback((f) => f.busyLabel !== null);
  if (!settings) return null;
  const backend = settings.library_source === "tamber_backend";
  const save = (next: AppSettings) => actions.settings.save_settings_change(next);
  const tabs: ReadonlyArray<[Tab, string, string]> = [
    ["library", "Library", "Backend mode, offline cache, metadata, and maintenance"],
    ["playback", "Playback", backend ? "Streaming quality, downloads, equalizer, and listening controls"
      : "Equalizer, loudness analysis, and listening controls"],
    ["appearance", "Appearance", "Theme and accent color"],
  ];
  return (
    <section className="view settings-view">
      <header className="view-header">
        <div className="eyebrow">App</div>
        <h1 className="view-title">Settings</h1>
      </header>
      <div className="settings-tabs" role="tablist" aria-label="Settings categories">
        {tabs.map(([id, label, description]) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id}
            className={`settings-tab${tab === id ? " is-active" : ""}`} onClick={() => setTab(id)}>
            <span className="settings-tab-label">{label}</span>
            <span className="settings-tab-description">{description}</span>
          </button>
        ))}
      </div>
      {tab === "appearance" ? <AppearanceTab settings={settings} save={save} /> : null}
      {tab === "playback" ? <PlaybackTab jobs={jobs} busy={busy} settings={settings} save={save} actions={actions} /> : null}
      {tab === "library" ? <LibraryTab jobs={jobs} busy={busy} settings={settings} save={save} actions={actions} /> : null}
    </section>
  );
}

interface TabProps {
  settings: AppSettings;
  save(next: AppSettings): Promise<void>;
}

// The jobs' state and whether an action is in progress (buttons disabled).
interface JobProps {
  jobs: Jobs;
  busy: boolean;
  actions: LibraryActions;
}

function AppearanceTab({ settings, save }: TabProps) {
  const { settingsAccent } = useTheme();
  const stored = settings.accent_color && /^#[0-9a-f]{6}$/i.test(settings.accent_color) ? settings.accent_color : null;
  const shown = (stored ?? settingsAccent).toLowerCase();
  return (
    <Section title="Appearance" lead="Choose how Tamber should look while you browse and listen.">
      <Row title="Theme" hint="Match the system or lock the app to light or dark mode.">
        <Segmented label="Theme" value={settings.theme} onChange={(theme) => save({ ...settings, theme })}
          options={[{ value: "system", label: "System" }, { value: "light", label: "Light" }, { value: "dark", label: "Dark" }]} />
      </Row>
      <Row title="Accent color"
        hint="Pick a custom accent for playback controls, buttons, queue highlights, and selection states across Tamber.">
        <div className="settings-accent">
          <input type="color" aria-label="Accent color" value={shown}
            onChange={(e) => save({ ...settings, accent_color: e.currentTarget.value.toLowerCase() })} />
          <span className="settings-accent-value">{shown.toUpperCase()}</span>
          <span className="muted">{stored ? "Custom accent active" : "Using theme default"}</span>
          <button type="button" className="ghost-button" disabled={!stored}
            onClick={() => save({ ...settings, accent_color: null })}>Reset</button>
        </div>
      </Row>
    </Section>
  );
}

function Equalizer({ settings, save }: TabProps) {
  const manual = settings.equalizer_preset === "manual";
  const storedKey = JSON.stringify([settings.equalizer_preset, settings.equalizer_bands]);
  const [working, setWorking] = useState(() => sanitize_bands(settings.equalizer_bands));
  useEffect(() => setWorking(sanitize_bands(settings.equalizer_bands)), [storedKey]); // eslint-disable-line react-hooks/exhaustive-deps
  const curve = manual ? working : shown_curve(settings);
  const workingRef = useRef(working);
  workingRef.current = working;
  const commit = () => {
    if (!manual) return;
    const next = commit_bands(settings, workingRef.current);
    if (next) save(next);
  };
  return (
    <Section title="Equalizer" lead="Shape playback with quick presets that apply immediately through mpv.">
      <Row title="Preset" hint="Choose a curve for the current session and future playback.">
        <Segmented<EqualizerPreset> label="Preset" value={settings.equalizer_preset}
          onChange={(preset) => save(choose_preset(settings, preset))}
          options={PRESET_OPTIONS.map(([value, label]) => ({ value, label }))} />
      </Row>
      <Row title="10-Band Curve" hint={manual ? "Manual mode is live. Drag the bands to sculpt the current EQ curve."
        : "This graph reflects the selected preset. Switch to Manual to unlock the sliders and tweak from this shape."}>
        {/* A group, not an image: an image's content is hidden from assistive
            technology, and the bands are its sliders. */}
        <div className="eq-graph" role="group" aria-label="10 band equalizer curve">
          {BAND_LABELS.map((label, i) => {
            const gain = clamp_band(curve[i] ?? 0);
            return (
              <div key={label} className="eq-band">
                <span className="eq-value" aria-hidden="true">{band_value_text(gain)}</span>
                <div className="eq-track">
                  <span className={`eq-bar ${gain >= 0 ? "positive" : "negative"}`}
                    style={{ ["--band-height" as string]: `${(Math.abs(gain) / 6) * 50}%` }} />
                  <BandSlider label={label} value={gain} disabled={!manual} onCommit={commit}
                    onChange={(v) => setWorking((w) => w.map((b, j) => (j === i ? v : b)))} />
                </div>
                <span className="eq-label" aria-hidden="true">{label}</span>
              </div>
            );
          })}
        </div>
      </Row>
    </Section>
  );
}

function PlaybackTab({ jobs, busy: actionBusy, settings, save, actions }: TabProps & JobProps) {
  const backend = settings.library_source === "tamber_backend";
  const busy = jobs.settingsJobs.loudnessBusy;
  const progress = jobs.loudnessProgress as Json | null;
  const total = Number(progress?.total_tracks ?? 0);
  const processed = Number(progress?.processed_tracks ?? 0);
  const ratio = total > 0 ? Math.min(processed / total, 1) : 0;
  const percent = Math.round(ratio * 100);
  const number = (v: unknown) => Number(v ?? 0).toLocaleString();
  const lastRun = format_date_time(settings.last_loudness_analysis_at);
  return (
    <>
      {backend ? (
        <Section title="Audio quality" lead="Choose separate quality levels for live backend playback and music saved to this computer.">
          <Row title="Streaming" hint="Used the next time Tamber starts a backend track or queue.">
            <Segmented label="Streaming" value={settings.playback_quality} options={QUALITY}
              onChange={(v) => save({ ...settings, playback_quality: v })} />
          </Row>
          <Row title="Downloads" hint="Used for tracks and albums you save for offline listening. Existing copies keep their current quality until downloaded again.">
            <Segmented label="Downloads" value={settings.download_quality} options={QUALITY}
              onChange={(v) => save({ ...settings, download_quality: v })} />
          </Row>
        </Section>
      ) : null}
      <Equalizer settings={settings} save={save} />
      <Section title="Playback" lead="Tamber plays through mpv and applies listening preferences during playback.">
        <Row title="Volume leveling" hint={backend
          ? "Use loudness values supplied by Tamber backend to nudge mixed queues toward a steadier loudness without changing your main listening volume."
          : "Analyze your library once, then let Tamber nudge mixed queues toward a steadier loudness without changing your main listening volume."}>
          <Segmented label="Volume leveling" value={settings.volume_leveling_enabled}
            options={[{ value: false, label: "Off" }, { value: true, label: "On" }]}
            onChange={(v) => save({ ...settings, volume_leveling_enabled: v })} />
        </Row>
        {!backend ? (
          <Row title="Loudness analysis" hint={<>
            <p>Runs a local FFmpeg pass across your library, stores LUFS and peak data in Tamber’s database, and only re-checks files that changed.</p>
            <p>It keeps running while you browse or play music. The first pass can take a while on larger libraries, but later runs only revisit changed files.</p>
            <p>If Tamber upgrades its loudness-analysis method, one run may intentionally refresh older cached results across the library.</p>
          </>}>
            <div className="settings-job">
              <button type="button" className="primary-button" disabled={busy || actionBusy} onClick={() => void actions.jobs.run_loudness_analysis_now()}>
                <Spinner on={busy} /> {busy ? "Analyzing loudness…" : "Analyze library"}
              </button>
              <span className="muted">{lastRun ? `Last run ${lastRun}` : "No loudness analysis recorded yet."}</span>
            </div>
            {progress ? (
              <div className="settings-progress">
                <div className="settings-progress-head">
                  <span>{processed} / {total} tracks checked</span>
                  <span>{total > 0 ? `${percent}% complete` : "Ready"}</span>
                </div>
                <div className="settings-progress-bar"><span style={{ width: `${percent}%` }} /></div>
                <dl className="settings-figures">
                  <div><dt>Analyzed</dt><dd>{number(progress.analyzed_tracks)}</dd></div>
                  <div><dt>Fresh</dt><dd>{number(progress.unchanged_tracks)}</dd></div>
                  <div><dt>Missing</dt><dd>{number(progress.missing_tracks)}</dd></div>
                  <div><dt>Failed</dt><dd>{number(progress.failed_tracks)}</dd></div>
                </dl>
              </div>
            ) : null}
            <Console lines={jobs.loudnessConsole} live={busy} empty="No loudness analysis yet. The next run will stream its progress here." />
            {jobs.loudnessFailures.length > 0 ? (
              <div className="settings-failures">
                <div className="settings-row-title">Failed files</div>
                <p className="settings-note">Tamber skipped these files during analysis. They can still stay in your library.</p>
                <button type="button" className="ghost-button" onClick={() => void actions.jobs.copy_loudness_failures()}>Copy failed paths</button>
                <ul>
                  {jobs.loudnessFailures.map((f) => (
                    <li key={f.path}><code><bdi>{f.path}</bdi></code> <span className="muted"><bdi>{f.reason}</bdi></span></li>
                  ))}
                </ul>
              </div>
            ) : null}
          </Row>
        ) : null}
        <Row title="mpv">
          <p className="settings-note">Tamber uses its bundled mpv on Windows. On other desktop platforms, install mpv and make sure it is available on PATH.</p>
        </Row>
      </Section>
    </>
  );
}

function LibraryTab({ jobs, busy, settings, save, actions }: TabProps & JobProps) {
  const backend = settings.library_source === "tamber_backend";
  const maintenanceBusy = jobs.settingsJobs.maintenanceBusy;
  const missing = new Set(jobs.missingRoots);
  const roots = settings.library_roots ?? [];
  const lastMaintenance = format_date_time(settings.last_maintenance_at);
  const downloads = useOffline((o) => o.downloads);
  const progress = useOffline((o) => o.progress);
  const showOffline = backend || downloads.length > 0 || progress !== null;
  return (
    <>
      <Section title="Metadata edits" lead="Choose whether genre and BPM changes should stay inside Tamber or update the files themselves.">
        <Row title="Save mode" hint="Tamber will only show the currently selected behavior inside genre and BPM editors.">
          <Segmented label="Save mode" value={settings.metadata_edit_mode}
            onChange={(v) => save({ ...settings, metadata_edit_mode: v })}
            options={[
              { value: "tamber_only", label: "Tamber only", hint: "Save genre and BPM edits in Tamber without modifying your music files." },
              { value: "write_to_files", label: "Write to files", hint: "Update the embedded genre and BPM tags so other apps see the same edits too." },
            ]} />
        </Row>
      </Section>
      <Section title="Library" lead="Keep your library database in sync without touching the underlying audio files.">
        <Row title="Library source" hint="Choose whether this desktop app should stay local-first or prepare for a shared Tamber backend library.">
          <Segmented label="Library source" value={settings.library_source}
            onChange={(v) => save({ ...settings, library_source: v })}
            options={[
              { value: "local_folders", label: "Local folders", hint: "Use Tamber’s local SQLite library and direct folder scanning on this machine." },
              { value: "tamber_backend", label: "Tamber backend", hint: "Prepare the desktop app to read shared library state from your Tamber backend." },
            ]} />
        </Row>
        {backend ? <BackendBlock jobs={jobs} settings={settings} save={save} actions={actions} /> : null}
        {showOffline ? <OfflineBlock backend={backend} actions={actions} /> : null}
        <Row title="Folders" hint="Manage the local folders Tamber scans into your library.">
          {jobs.missingRoots.length > 0 ? (
            <p className="settings-warning">
              {jobs.missingRoots.length === 1
                ? "1 watched folder is missing on disk. Tamber will remove it on the next maintenance run."
                : `${jobs.missingRoots.length} watched folders are missing on disk. Tamber will remove them on the next maintenance run.`}
            </p>
          ) : null}
          {roots.length === 0 ? <p className="muted">No folders added yet.</p> : (
            <ul className="settings-roots">
              {roots.map((root) => (
                <li key={root} className={`settings-root${missing.has(root) ? " is-missing" : ""}`} title={root}>
                  <code>{root}</code>
                  {missing.has(root) ? <span className="settings-tag">Missing on disk</span> : null}
                  <button type="button" className="ghost-button" onClick={() => void actions.roots.remove_library_folder(root)}>Remove</button>
                </li>
              ))}
            </ul>
          )}
          <button type="button" className="ghost-button" disabled={busy}
            onClick={() => void actions.roots.import_folder()}>+ Add folder</button>
        </Row>
        <Row title="Maintenance" hint="Rescans watched folders for changes and removes dotfile entries from the library only.">
          <div className="settings-job">
            <button type="button" className="primary-button" disabled={maintenanceBusy || busy}
              onClick={() => void actions.jobs.run_maintenance_now()}>
              <Spinner on={maintenanceBusy} /> {maintenanceBusy ? "Running maintenance…" : "Run maintenance"}
            </button>
            <span className="muted">{lastMaintenance ? `Last run ${lastMaintenance}` : "No maintenance run recorded yet."}</span>
          </div>
          <Console lines={jobs.maintenanceConsole} live={maintenanceBusy}
            empty="No maintenance run yet. The next run will stream its progress here." />
        </Row>
      </Section>
      <BpmAuditPanel actions={actions} />
    </>
  );
}

// The backend fields keep what is typed and save it on commit (leaving the
// field or Enter) and before a check or migration, never per keystroke.
function BackendBlock({ jobs, settings, save, actions }: TabProps & Omit<JobProps, "busy">) {
  const stored: BackendFields = {
    url: settings.tamber_backend_url ?? "",
    user: settings.tamber_backend_username ?? "",
    password: settings.tamber_backend_password ?? "",
  };
  const [fields, setFields] = useState(stored);
  const storedKey = JSON.stringify(stored);
  useEffect(() => setFields(stored), [storedKey]); // eslint-disable-line react-hooks/exhaustive-deps
  const { backendStatus: status, migrationReport: report, backendFeedback: feedback, checkBusy: checking,
    migrationBusy: migrating } = jobs.settingsJobs;
  const enabled = status?.enabled === true;
  const complete = fields_complete(fields);

  // Saves what was typed when it differs from the stored fields; resolves once saved.
  const commit = async (): Promise<void> => {
    const next = with_backend_fields(settings, fields);
    const changed = next.tamber_backend_url !== settings.tamber_backend_url
      || next.tamber_backend_username !== settings.tamber_backend_username
      || next.tamber_backend_password !== settings.tamber_backend_password;
    if (changed) await save(next);
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") void commit();
  };
  const check = async () => {
    await commit();
    await actions.backend.check_backend();
  };
  const migrate = async () => {
    await commit();
    await actions.backend.migrate_to_backend();
  };
  const input = (key: keyof BackendFields, props: Record<string, string>) => (
    <input className="settings-input" value={fields[key]} spellCheck={false} autoCapitalize="off" autoCorrect="off"
      onChange={(e) => {
        const value = e.currentTarget.value;
        setFields((f) => ({ ...f, [key]: value }));
      }}
      onBlur={() => void commit()} onKeyDown={onKey} {...props} />
  );
  const summary = (report?.import_summary ?? {}) as Json;
  return (
    <Row title="Tamber backend"
      hint="Add the backend URL here, check that the backend is reachable, and migrate your existing desktop library state into it.">
      <div className="settings-fields">
        {input("url", { type: "url", placeholder: "Enter backend URL", "aria-label": "Backend URL" })}
        {input("user", { type: "text", placeholder: "Tamber backend username", autoComplete: "username", "aria-label": "Backend username" })}
        {input("password", { type: "password", placeholder: "Tamber backend password", autoComplete: "current-password", "aria-label": "Backend password" })}
      </div>
      <div className="settings-job">
        <button type="button" className="primary-button" disabled={!complete || checking} onClick={() => void check()}>
          {checking ? "Checking…" : "Check backend"}
        </button>
        <button type="button" className="ghost-button" disabled={!complete || !enabled || migrating || checking}
          onClick={() => void migrate()}>{migrating ? "Migrating…" : "Migrate local state"}</button>
      </div>
      <p className="settings-note">{backend_guidance(fields, enabled)}</p>
      <p className="settings-note">This pass migrates playlists, track favourites and history, metadata caches, loudness-analysis data, and the shared playback session into the backend.</p>
      {feedback ? <p className={`settings-feedback is-${feedback.tone}`} role="status">{feedback.message}</p> : null}
      {!enabled && fields.url.trim() ? (
        <p className="settings-note">Migrate local state stays disabled until the backend responds successfully from Check backend.</p>
      ) : null}
      {status ? (
        <div className="settings-card">
          <div className="settings-row-title">{enabled ? "Backend ready" : "Backend reachable"} <span className="muted">{String(status.url ?? "")}</span></div>
          <dl className="settings-figures">
            <div><dt>Mode</dt><dd>{String(status.mode ?? "Unknown")}</dd></div>
            <div><dt>Roots</dt><dd>{String(status.roots_configured ?? "—")}</dd></div>
            <div><dt>Tracks</dt><dd>{String(status.track_count ?? "—")}</dd></div>
            <div><dt>Albums</dt><dd>{String(status.album_count ?? "—")}</dd></div>
            <div><dt>Artists</dt><dd>{String(status.artist_count ?? "—")}</dd></div>
          </dl>
          {Array.isArray(status.configured_roots) ? status.configured_roots.map((r) => <code key={String(r)} className="settings-code-line">{String(r)}</code>) : null}
          {status.last_scan_status ? <p className="settings-note">Last backend scan: {String(status.last_scan_status)}</p> : null}
        </div>
      ) : null}
      {report ? (
        <div className="settings-card">
          <div className="settings-row-title">Latest migration <span className="muted">{String(summary.source_database_path ?? "Desktop library.sqlite")}</span></div>
          <dl className="settings-figures">
            {([["Playlists", "playlists_imported"], ["Playlist misses", "playlist_tracks_missing"], ["Track state", "track_app_state_imported"],
              ["Track-state misses", "track_app_state_missing"], ["Overrides", "track_metadata_overrides_imported"],
              ["Loudness rows", "track_loudness_imported"], ["Artist images", "artist_images_imported"],
              ["Artist info", "artist_infos_imported"], ["Album info", "album_infos_imported"]] as const).map(([label, key]) => (
              <div key={key}><dt>{label}</dt><dd>{String(summary[key] ?? "—")}</dd></div>
            ))}
            <div><dt>Playback session</dt><dd>{summary.playback_session_imported ? "Imported" : "Skipped"}</dd></div>
          </dl>
          {Array.isArray(report.root_mappings) ? report.root_mappings.map((m: Json, i: number) => (
            <p key={i} className="settings-mapping">
              <span className="muted">Desktop root</span> <code>{String(m.sourcePrefix ?? "")}</code>
              <span aria-hidden="true"> → </span>
              <span className="muted">Backend root</span> <code>{String(m.targetPrefix ?? "")}</code>
            </p>
          )) : null}
          {Array.isArray(report.unmapped_roots) && report.unmapped_roots.length > 0 ? (
            <p className="settings-note">Unmapped local roots will need manual attention: {report.unmapped_roots.map(String).join(", ")}</p>
          ) : null}
        </div>
      ) : null}
    </Row>
  );
}

const NO_TRACKS: readonly Track[] = [];

function OfflineBlock({ backend, actions }: { backend: boolean; actions: LibraryActions }) {
  const downloads = useOffline((o) => o.downloads);
  const { shown, note } = offline_listing(downloads);
  const progress = useOffline((o) => o.progress);
  const tracks = useCore((s) => s.payload?.library.tracks);
  // Looked up only for the copies listed: no map of the whole library on opening.
  const byPath = track_lookup(tracks ?? NO_TRACKS);
  const running = progress?.status === "running";
  const total = Number(progress?.total_tracks ?? 0);
  const done = Number(progress?.completed_tracks ?? 0);
  const percent = total > 0 ? Math.round(Math.min(done / total, 1) * 100) : 0;
  const bytes = downloads.reduce((sum, d) => sum + (Number(d.file_size) || 0), 0);
  const label = current_download_label(progress, progress?.current_track_path ? byPath.get(progress.current_track_path) : undefined);
  return (
    <Row title="Offline cache" hint="Keep selected backend tracks on this computer for offline playback. Tamber will prefer these local copies whenever they exist.">
      <div className="settings-card">
        <div className="settings-row-title">{downloads.length > 0 ? "Downloads ready" : "No offline downloads yet"}
          <span className="muted"> {backend ? "Backend-mode media cache" : "Cached from Tamber backend"}</span></div>
        <dl className="settings-figures">
          <div><dt>Cached tracks</dt><dd>{downloads.length}</dd></div>
          <div><dt>Storage used</dt><dd>{format_bytes(bytes)}</dd></div>
          <div><dt>Latest offline copy</dt><dd>{format_date_time(downloads[0]?.downloaded_at) ?? "—"}</dd></div>
        </dl>
      </div>
      {progress ? (
        <div className="settings-progress">
          <div className="settings-progress-head">
            <span>{progress.operation === "remove" ? "Offline cleanup" : "Offline download"} {running ? "in progress" : progress.status === "completed" ? "complete" : "interrupted"}</span>
            <span>{done} / {total}</span>
          </div>
          <div className="settings-progress-bar"><span style={{ width: `${percent}%` }} /></div>
          <p className="settings-note">{offline_progress_note(progress, label)}</p>
        </div>
      ) : null}
      <button type="button" className="ghost-button" disabled={downloads.length === 0 || running}
        onClick={() => void actions.offline.set_offline(downloads.map((d) => d.track_path), false, "offline cache")}>Remove all offline copies</button>
      {downloads.length === 0 ? (
        <p className="muted">Download a track or album while using Tamber backend mode and it will appear here for quick cleanup.</p>
      ) : (
        <ul className="settings-offline">
          {shown.map((d) => {
            const track = byPath.get(d.track_path);
            const { title, subtitle } = offline_entry_texts(d, track);
            return (
              <li key={d.track_path} className="settings-offline-item">
                <div className="settings-offline-text">
                  <span className="settings-offline-title">{title}</span>
                  <span className="muted">{subtitle}</span>
                </div>
                <span className="muted">{d.quality === "original" ? "Original quality" : "Streaming quality"} · {format_bytes(d.file_size)} · {format_date_time(d.downloaded_at) ?? "Saved locally"}</span>
                <button type="button" className="ghost-button" disabled={running}
                  onClick={() => void actions.offline.set_offline([d.track_path], false, track?.title || "Selected track")}>Remove</button>
              </li>
            );
          })}
        </ul>
      )}
      {note ? <p className="settings-note">{note}</p> : null}
    </Row>
  );
}
