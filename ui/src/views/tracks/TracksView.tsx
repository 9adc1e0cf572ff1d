// The paged track list over the library, a saved playlist, a smart mix or one
// artist's tracks, with search, sort, filters and the row controls.
import { memo, useEffect, useMemo, useState } from "react";
import { album_key } from "../../library/albums";
import { format_duration, play_line } from "../../library/format";
import type { BootstrapPayload, MetadataEditMode, SavedPlaylist, Track } from "../../library/types";
import { CoverTile } from "../../artwork/tiles";
import { useActions, usePending } from "../../actions/ActionsProvider";
import type { LibraryActions } from "../../actions";
import { usePlayer, usePlayerState } from "../../playback/usePlayback";
import { useDialogStore } from "../../state/dialogs";
import { useFeedback } from "../../state/feedback";
import { rows_in_view, useFirstFramePainted } from "../../state/firstFrame";
import { in_slices } from "../../state/idle";
import { useMixes } from "../../state/mixes";
import { useNavigation, useNavigationStore } from "../../state/navigation";
import { useOffline } from "../../state/offlineCopies";
import { useCore } from "../../state/payload";
import { BpmEditor } from "./BpmEditor";
import { queued_paths } from "./queued";
import {
  ALL,
  choose_year_from,
  choose_year_to,
  clear_filters,
  filter_view,
  is_editable_playlist,
  page_of,
  PAGE_SIZES,
  resolve_list,
  has_sorted,
  sorted_tracks,
  sorted_tracks_steps,
  SORT_OPTIONS,
  tracks_header,
  facets_again,
  with_changes,
  type KeptFacets,
  type Page,
  type Row,
  type TracksViewState,
} from "./model";
import { set_tracks_state, useTracksState } from "./store";
import { BpmChip, download_of, FavoriteButton, OfflineToggle, RatingStars, TrackNumber } from "./TrackControls";

const EMPTY: Track[] = [];
const NO_PLAYLISTS: SavedPlaylist[] = [];
const NO_PATHS = new Map<string, Track>();

// No row is shorter than this: the first frame draws the rows a window of
// its height can show.
const ROW_MIN_HEIGHT = 48;

// A select's options, in the first frame only the chosen one: the closed
// select shows its value at once, and the list follows once that frame is
// painted.
function shown_options<T>(all: readonly T[], painted: boolean, chosen: (option: T) => boolean): readonly T[] {
  if (painted) return all;
  const at = all.findIndex(chosen);
  return at < 0 ? [] : [all[at]];
}

// Kept across openings of the view: the facets of an unchanged library are
// not worked out again.
let keptFacets: KeptFacets | null = null;

function fallback_letter(track: Track): string {
  const text = (track.album || track.title || "").trim();
  return text ? [...text][0].toUpperCase() : "♪";
}

export function TracksView() {
  const queuePaths = usePlayerState((_, v) => v.snapshot.queue_paths);
  const currentPath = usePlayerState((_, v) => v.currentTrack?.path ?? null);
  const currentPlaying = usePlayerState((s) => s.playing);
  const queuedPaths = queued_paths(queuePaths);
  const actions = useActions();
  const pending = usePending();
  const navigate = useNavigationStore();
  const { openDialog } = useDialogStore();
  const stored = useTracksState();
  const [bpmTrack, setBpmTrack] = useState<Track | null>(null);
  const payload = useCore((s) => s.payload) as BootstrapPayload;
  const offlineMode = useCore((s) => s.offlineMode);
  const offlineAvailable = useOffline((o) => o.available);
  const offlineProgress = useOffline((o) => o.progress);
  const busyLabel = useFeedback((f) => f.busyLabel);
  const smartMixes = useMixes((m) => m.smartMixes);
  const nav = useNavigation((n) => n);
  const painted = useFirstFramePainted();
  const tracks = payload?.library.tracks ?? EMPTY;
  const playlists = payload?.playlists ?? NO_PLAYLISTS;
  const mode: MetadataEditMode = payload?.settings.metadata_edit_mode ?? "tamber_only";

  // Only a saved playlist looks its tracks up by path.
  const manual = nav.selectedPlaylist?.kind === "manual";
  const byPath = useMemo(() => (manual ? new Map(tracks.map((t) => [t.path, t])) : NO_PATHS), [tracks, manual]);
  const sorted = useMemo(() => sorted_tracks(tracks, stored.sort).sorted, [tracks, stored.sort]);
  useOrdersInIdleTime(tracks);
  const list = useMemo(
    () => resolve_list(nav.selectedPlaylist, smartMixes, playlists, byPath),
    [nav.selectedPlaylist, smartMixes, playlists, byPath],
  );
  const state: TracksViewState = useMemo(
    () => ({
      ...stored,
      selectedList: nav.selectedPlaylist,
      albumFilter: null,
      artistFilter: nav.tracksArtist ? { name: nav.tracksArtist, mode: nav.tracksArtistMode } : null,
    }),
    [stored, nav.selectedPlaylist, nav.tracksArtist, nav.tracksArtistMode],
  );
  // The page is the one part that does not filter again.
  const { page: _page, ...filterKey } = state;
  const facets = useMemo(
    () => (keptFacets = facets_again(keptFacets, tracks, state, list)).facets,
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [tracks, list, JSON.stringify([state.albumFilter, state.artistFilter])],
  );
  const view = useMemo(
    () => filter_view({ tracks, state, list, sorted, facets }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [tracks, sorted, list, facets, JSON.stringify(filterKey)],
  );
  const page = useMemo(
    () => page_of(view.filtered, stored.page, payload?.settings.tracks_page_size, list),
    [view.filtered, stored.page, payload?.settings.tracks_page_size, list],
  );

  // A list that vanished is cleared; a new list or artist starts on page 1.
  const listGone = nav.selectedPlaylist !== null && list === null;
  useEffect(() => {
    if (listGone) navigate.showView("tracks");
  }, [listGone, navigate]);
  const selectionKey = `${nav.selectedPlaylist?.kind}:${nav.selectedPlaylist?.id}:${nav.tracksArtist}:${nav.tracksArtistMode}`;
  const [lastSelection, setLastSelection] = useState(selectionKey);
  if (selectionKey !== lastSelection) {
    setLastSelection(selectionKey);
    set_tracks_state((s) => with_changes(s, { focusGenres: [] }));
  }
  // Focus keys whose pill went away are dropped.
  const pillKeys = view.focusPills.map((p) => p.key).join("\n");
  useEffect(() => {
    set_tracks_state((s) => {
      const kept = s.focusGenres.filter((k) => pillKeys.split("\n").includes(k));
      return kept.length === s.focusGenres.length ? s : with_changes(s, { focusGenres: kept });
    });
  }, [pillKeys]);

  if (!payload) return null;
  const header = tracks_header(state, list, EMPTY, payload.library.track_count, view.filtersActive);
  const change = (changes: Partial<TracksViewState>) => set_tracks_state((s) => with_changes(s, changes));
  const playlist = list?.kind === "manual" ? list.playlist : null;
  const editable = is_editable_playlist(playlist);
  const smart = list?.kind === "smart";
  // Offline copies exist only for a reachable backend's tracks.
  const offlineActions = payload.settings.library_source === "tamber_backend" && !offlineMode;

  return (
    <section className="view tracks-view">
      <header className="tracks-header">
        <div>
          <div className="section-label">{header.eyebrow}</div>
          <h1 className="view-title">{header.title}</h1>
        </div>
        <div className="tracks-header-actions">
          {header.showAllTracks && (
            <button type="button" className="ghost-button" onClick={() => {
              navigate.showView("tracks");
              set_tracks_state((s) => clear_filters(s));
            }}>
              ← All tracks
            </button>
          )}
          {playlist && (
            <>
              <button type="button" className="ghost-button" onClick={() => void actions.playlists.rename_playlist(playlist, (m, v) => window.prompt(m, v))}>
                Rename
              </button>
              <button type="button" className="ghost-button" onClick={() => void actions.playlists.delete_playlist(playlist, (m) => window.confirm(m), () => navigate.showView("tracks"))}>
                Delete
              </button>
            </>
          )}
        </div>
      </header>

      {list && <ListActions name={list.name} rows={view.filtered} />}

      {smart && view.focusPills.length > 0 && (
        <div className="tracks-focus" role="group" aria-label="Focus this mix">
          <span className="section-label">Focus this mix</span>
          {view.focusPills.map((pill) => {
            const on = state.focusGenres.includes(pill.key);
            return (
              <button key={pill.key} type="button" className={`tracks-pill${on ? " is-active" : ""}`} aria-pressed={on}
                onClick={() => change({ focusGenres: on ? state.focusGenres.filter((k) => k !== pill.key) : [...state.focusGenres, pill.key] })}>
                {pill.label} <span className="tracks-pill-count">{pill.count}</span>
              </button>
            );
          })}
        </div>
      )}

      {!smart && (
        <div className="tracks-toolbar">
          <div className="tracks-toolbar-row">
            <input
              className="tracks-search"
              type="search"
              placeholder="Search title, artist, album…"
              aria-label="Search title, artist, album…"
              value={state.search}
              onChange={(e) => change({ search: e.target.value })}
            />
            {!list && (
              <label className="tracks-select">
                <span>Sort</span>
                <select aria-label="Sort" value={state.sort} onChange={(e) => change({ sort: e.target.value })}>
                  {SORT_OPTIONS.map((o) => <option key={o.key} value={o.key}>{o.label}</option>)}
                </select>
              </label>
            )}
          </div>
          {list?.kind !== "manual" && (
            <>
              <div className="tracks-filters">
                <label className="tracks-select">
                  <span>Artist</span>
                  <select aria-label="Artist" value={state.artist} onChange={(e) => change({ artist: e.target.value })}>
                    <option value={ALL}>All artists</option>
                    {shown_options(view.options.artists, painted, (a) => a === state.artist).map((a) => <option key={a} value={a}>{a}</option>)}
                  </select>
                </label>
                <label className="tracks-select">
                  <span>Genre</span>
                  <select aria-label="Genre" value={state.genre} onChange={(e) => change({ genre: e.target.value })}>
                    <option value={ALL}>All genres</option>
                    {shown_options(view.options.genres, painted, (g) => g === state.genre).map((g) => <option key={g} value={g}>{g}</option>)}
                  </select>
                </label>
                <label className="tracks-select">
                  <span>Vibe</span>
                  <select aria-label="Vibe" value={state.vibe} onChange={(e) => change({ vibe: e.target.value })}>
                    <option value={ALL}>All vibes</option>
                    {shown_options(view.options.vibes, painted, (v) => v.key === state.vibe).map((v) => <option key={v.key} value={v.key}>{v.label}</option>)}
                  </select>
                </label>
                <div className="tracks-years" role="group" aria-label="Year">
                  <span className="tracks-years-label">Year</span>
                  <label className="tracks-select">
                    <span>From</span>
                    <select aria-label="From" value={state.yearFrom} onChange={(e) => set_tracks_state((s) => choose_year_from(s, e.target.value))}>
                      <option value={ALL}>All</option>
                      {shown_options(view.options.years, painted, (y) => y === state.yearFrom).map((y) => <option key={y} value={y}>{y}</option>)}
                    </select>
                  </label>
                  <span aria-hidden="true">→</span>
                  <label className="tracks-select">
                    <span>To</span>
                    <select aria-label="To" value={state.yearTo} onChange={(e) => set_tracks_state((s) => choose_year_to(s, e.target.value))}>
                      <option value={ALL}>All</option>
                      {shown_options(view.options.years, painted, (y) => y === state.yearTo).map((y) => <option key={y} value={y}>{y}</option>)}
                    </select>
                  </label>
                </div>
              </div>
              <div className="tracks-filter-foot">
                <span>{view.filtersActive ? "Filters are shaping this view" : "Save this filtered view as a playlist snapshot"}</span>
                {view.filtersActive && (
                  <button type="button" className="ghost-button" onClick={() => set_tracks_state((s) => clear_filters(s))}>Clear filters</button>
                )}
                <button type="button" className="ghost-button" disabled={view.filtered.length === 0}
                  onClick={() => openDialog({ kind: "playlist-composer" })}>
                  + Save view as playlist
                </button>
              </div>
            </>
          )}
        </div>
      )}

      {view.empty ? (
        <div className="tracks-empty">
          <div className="tracks-empty-icon" aria-hidden="true">♪</div>
          <h2>{view.empty.title}</h2>
          <p>{view.empty.message}</p>
        </div>
      ) : (
        <>
          <Pagination page={page} total={view.filtered.length} actions={actions} payload={payload} />
          <div className="track-list" role="list">
            {(painted ? page.rows : page.rows.slice(0, rows_in_view(ROW_MIN_HEIGHT))).map((row) => (
              <TrackRow
                key={`${row.track.path}#${row.number}`}
                row={row}
                actions={actions}
                mode={mode}
                current={row.track.path === currentPath}
                playing={row.track.path === currentPath && currentPlaying}
                queued={queuedPaths.has(row.track.path)}
                playlist={editable ? playlist : null}
                playlistLength={playlist?.track_paths.length ?? 0}
                pending={pending.favorite.has(row.track.path) || pending.rating.has(row.track.path)}
                bpmPending={pending.bpm.has(row.track.path)}
                offline={offlineActions ? offlineAvailable.has(row.track.path) : null}
                offlinePending={pending.offline.has(row.track.path)}
                {...download_of(offlineProgress, row.track.path)}
                onEditBpm={setBpmTrack}
              />
            ))}
          </div>
          <Pagination page={page} total={view.filtered.length} actions={actions} payload={payload} />
        </>
      )}
      {bpmTrack && (
        <BpmEditor
          track={tracks.find((t) => t.path === bpmTrack.path) ?? bpmTrack}
          mode={mode}
          playing={currentPath === bpmTrack.path}
          busy={busyLabel === "Saving BPM…"}
          onClose={() => setBpmTrack(null)}
          onSave={async (bpm) => {
            if (await actions.tracks.save_bpm(bpmTrack, bpm)) setBpmTrack(null);
          }}
        />
      )}
    </section>
  );
}

// The other orders are sorted while the page is idle, one at a time, so a
// sort change finds its order ready.
function useOrdersInIdleTime(tracks: readonly Track[]) {
  useEffect(() => {
    if (tracks.length === 0) return;
    let cancel = () => {};
    const tried = new Set<string>();
    const next = () => {
      const key = SORT_OPTIONS.map((o) => o.key).find((k) => !tried.has(k) && !has_sorted(tracks, k));
      if (key === undefined) return;
      tried.add(key);
      // In slices: a sort of the whole library takes hundreds of milliseconds.
      cancel = in_slices(() => sorted_tracks_steps(tracks, key), next);
    };
    next();
    return () => cancel();
  }, [tracks]);
}

function ListActions({ name, rows }: { name: string; rows: readonly Track[] }) {
  const player = usePlayer();
  const baseTracks = usePlayerState((_, v) => v.baseTracks);
  const current = usePlayerState((s) => s.currentPath);
  const playing = usePlayerState((s) => s.playing);
  const list = useMemo(() => {
    const seen = new Set<string>();
    return rows.filter((t) => (seen.has(t.path) ? false : (seen.add(t.path), true)));
  }, [rows]);
  // The queue is this list when its unshuffled order is the list's.
  const base = baseTracks.map((t) => t.path);
  const isThis = base.length === list.length && base.every((p, i) => p === list[i]?.path) && current !== null && base.includes(current);
  return (
    <div className="tracks-list-actions">
      <button type="button" className="primary-button" disabled={list.length === 0}
        onClick={() => void (isThis ? player.togglePlay() : player.playList(list, `Playing playlist · ${name}`))}>
        {isThis ? (playing ? "⏸ Pause" : "▶ Resume") : "▶ Play"}
      </button>
      <button type="button" className="ghost-button" disabled={list.length === 0} onClick={() => void player.addList(list, { kind: "playlist", name, next: true })}>≫ Play next</button>
      <button type="button" className="ghost-button" disabled={list.length === 0} onClick={() => void player.addList(list, { kind: "playlist", name, next: false })}>+ Add to queue</button>
      <button type="button" className="ghost-button" disabled={list.length === 0} onClick={() => void player.playList(list, `Shuffle playlist · ${name}`, { shuffle: true })}>⤮ Shuffle</button>
    </div>
  );
}

function Pagination({ page, total, actions, payload }: { page: Page; total: number; actions: LibraryActions; payload: BootstrapPayload }) {
  const go = (n: number) => set_tracks_state((s) => ({ ...s, page: n }));
  return (
    <div className="tracks-pagination">
      <span>{`Showing ${page.first}-${page.last} of ${total} tracks`}</span>
      <label className="tracks-select">
        <span>Page size</span>
        <select
          aria-label="Page size"
          value={page.pageSize}
          onChange={(e) => {
            set_tracks_state((s) => with_changes(s, {}));
            void actions.settings.save_settings_change({ ...payload.settings, tracks_page_size: Number(e.target.value) });
          }}
        >
          {PAGE_SIZES.map((n) => <option key={n} value={n}>{`${n} tracks`}</option>)}
        </select>
      </label>
      {page.pageCount > 1 && (
        <div className="tracks-pages">
          <button type="button" className="ghost-button" disabled={page.page <= 1} onClick={() => go(1)}>« First</button>
          <button type="button" className="ghost-button" disabled={page.page <= 1} onClick={() => go(page.page - 1)}>‹ Prev</button>
          <span>{`Page ${page.page} of ${page.pageCount}`}</span>
          <button type="button" className="ghost-button" disabled={page.page >= page.pageCount} onClick={() => go(page.page + 1)}>Next ›</button>
          <button type="button" className="ghost-button" disabled={page.page >= page.pageCount} onClick={() => go(page.pageCount)}>Last »</button>
        </div>
      )}
    </div>
  );
}

interface TrackRowProps {
  row: Row;
  actions: LibraryActions;
  mode: MetadataEditMode;
  current: boolean;
  playing: boolean;
  queued: boolean;
  playlist: SavedPlaylist | null;
  playlistLength: number;
  pending: boolean;
  bpmPending: boolean;
  // Whether the track has an offline copy; null where offline copies are not offered.
  offline: boolean | null;
  offlinePending: boolean;
  downloading: boolean;
  ratio: number | null;
  onEditBpm(track: Track): void;
}

// Each page is read out as new row records: a row draws again only when its
// track, place or state changed, so a favourite redraws one row, not the page.
const same_row_props = (a: TrackRowProps, b: TrackRowProps) =>
  (Object.keys(a) as (keyof TrackRowProps)[]).every((k) =>
    k === "row" ? a.row.track === b.row.track && a.row.number === b.row.number && a.row.sourceIndex === b.row.sourceIndex : a[k] === b[k],
  ) && Object.keys(a).length === Object.keys(b).length;

const TrackRow = memo(function TrackRow(props: TrackRowProps) {
  const { row, actions, mode, current, playing, queued, playlist, playlistLength, pending, bpmPending, offline, offlinePending, downloading, ratio, onEditBpm } = props;
  const navigate = useNavigationStore();
  const { openDialog } = useDialogStore();
  const player = usePlayer();
  const { track, number, sourceIndex } = row;
  const title = track.title;
  const key = album_key(track);
  return (
    <div className={`track-row${current ? " playing" : ""}`} role="listitem">
      <CoverTile trackPath={track.path} fallback={fallback_letter(track)} imageMode="deferred" lazy />
      <button type="button" className="track-main" aria-label={`Play ${title}`} onClick={() => void player.playTrack(track)}>
        <TrackNumber value={number} current={current} playing={playing} downloading={downloading} ratio={ratio} />
        <span className="track-text">
          <span className="track-title">{title}</span>
          <span className="track-play-line">{play_line(track)}</span>
        </span>
        <span className="track-duration">{format_duration(track.duration_seconds)}</span>
      </button>
      <div className="track-links">
        {track.artist ? (
          <button type="button" className="link-button" onClick={() => navigate.openArtist(track.artist!, "all")}>{track.artist}</button>
        ) : (
          <span className="muted">Unknown artist</span>
        )}
        {key ? (
          <button type="button" className="link-button" onClick={() => navigate.openAlbum(key)}>{track.album}</button>
        ) : (
          <span className="muted">Standalone track</span>
        )}
      </div>
      <div className="track-controls">
        <BpmChip track={track} mode={mode} disabled={bpmPending} onAdjust={(a) => void actions.tracks.adjust_bpm(track, a)} onEdit={() => onEditBpm(track)} />
        <FavoriteButton track={track} disabled={pending} onToggle={(v) => void actions.tracks.toggle_favorite(track, v)} />
        {offline !== null && (
          <OfflineToggle track={track} downloaded={offline} disabled={offlinePending} onToggle={(download) => void actions.offline.set_offline([track.path], download, title)} />
        )}
        <RatingStars track={track} disabled={pending} onRate={(r) => void actions.tracks.set_rating(track, r)} />
        {playlist ? (
          <>
            <button type="button" className="track-control" title="Move up" aria-label="Move up" disabled={sourceIndex <= 0}
              onClick={() => void actions.playlists.move_playlist_entry(playlist, sourceIndex, sourceIndex - 1)}>↑</button>
            <button type="button" className="track-control" title="Move down" aria-label="Move down" disabled={!(sourceIndex >= 0 && sourceIndex < playlistLength - 1)}
              onClick={() => void actions.playlists.move_playlist_entry(playlist, sourceIndex, sourceIndex + 1)}>↓</button>
            <button type="button" className="track-control" title="Remove" aria-label="Remove" disabled={sourceIndex < 0}
              onClick={() => void actions.playlists.remove_playlist_entry(playlist, sourceIndex)}>×</button>
          </>
        ) : (
          <>
            <button type="button" className="track-control" title={`Play ${title} next`} aria-label={`Play ${title} next`}
              onClick={() => void player.playNext(track)}>≫</button>
            <button type="button" className={`track-control${queued ? " is-queued" : ""}`} title={`Add ${title} to queue`} aria-label={`Add ${title} to queue`}
              onClick={() => void player.addToQueue(track)}>+</button>
            <button type="button" className="track-control" title={`Add ${title} to a playlist`} aria-label={`Add ${title} to a playlist`}
              onClick={() => openDialog({ kind: "add-to-playlist", trackPaths: [track.path], label: title, suggestedName: `${title} picks` })}>♫</button>
          </>
        )}
      </div>
    </div>
  );
}, same_row_props);
