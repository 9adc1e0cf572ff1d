// The playlist dialogs: the composer that saves the current view (or a
// filtered part of the library) and the add-to-playlist dialog.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { DOT } from "../../library/format";
import { genre_key, split_genres, track_genre_text } from "../../library/text";
import type { SavedPlaylist, Track } from "../../library/types";
import { useActions } from "../../actions/ActionsProvider";
import { useDialog, useDialogStore } from "../../state/dialogs";
import { useFeedback } from "../../state/feedback";
import { useMixes } from "../../state/mixes";
import { useNavigation } from "../../state/navigation";
import { useCore } from "../../state/payload";
import { enter_submits } from "../fieldKeys";
import { current_view_source, filter_view, library_options, resolve_list, sorted_tracks, type PlaylistSource } from "./model";
import { tracks_state } from "./store";

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
const today = () => new Date().toLocaleDateString();
// The proposed name is selected as the field opens, so typing replaces it.
// (One function for the component's life: React calls it on mount only.)
const focus_and_select = (input: HTMLInputElement | null) => {
  input?.focus();
  input?.select();
};

function Modal({ titleId, busy, onClose, children }: { titleId: string; busy: boolean; onClose(): void; children: ReactNode }) {
  useEffect(() => {
    const escape = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !busy) onClose();
    };
    window.addEventListener("keydown", escape);
    return () => window.removeEventListener("keydown", escape);
  }, [busy, onClose]);
  return (
    <div className="modal-scrim" onClick={() => !busy && onClose()}>
      <div className="modal playlist-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId} onClick={(e) => e.stopPropagation()}>
        {children}
      </div>
    </div>
  );
}

// Which dialog is open is the shell's; the two playlist dialogs render here.
export function PlaylistDialogs() {
  const request = useDialog();
  const loaded = useCore((s) => s.payload !== null);
  if (!request || !loaded) return null;
  if (request.kind === "add-to-playlist") return <PlaylistTarget request={request as AddRequest} />;
  if (request.kind === "playlist-composer") return <PlaylistComposer />;
  return null;
}

interface AddRequest {
  kind: "add-to-playlist";
  trackPaths: string[];
  label?: string;
  suggestedName?: string;
}

function PlaylistTarget({ request }: { request: AddRequest }) {
  const { playlists: actions } = useActions();
  const { closeDialog } = useDialogStore();
  const busyLabel = useFeedback((f) => f.busyLabel);
  const playlists = useCore((s) => s.payload?.playlists);
  const paths = useMemo(() => [...new Set(request.trackPaths)], [request.trackPaths]);
  const some = paths.length > 0;
  const suggestion = request.suggestedName || (some ? "New playlist" : `Playlist ${today()}`);
  const [name, setName] = useState(suggestion);
  useEffect(() => setName(suggestion), [suggestion]);
  const busy = busyLabel === "Saving playlist…" || busyLabel === "Updating playlist…";
  const editable = (playlists ?? []).filter((p) => !p.rule);
  const close = closeDialog;
  const description = some
    ? `${plural(paths.length, "item")} ready to add${request.label ? `${DOT}${request.label}` : ""}`
    : "Start with an empty playlist and fill it up whenever you like.";
  const add = async (playlist: SavedPlaylist) => {
    if (await actions.append_to_playlist(playlist, paths)) close();
  };
  const create = async () => {
    if (await actions.save_new_playlist(name.trim(), paths, null)) close();
  };
  return (
    <Modal titleId="playlist-target-title" busy={busy} onClose={close}>
      <div className="modal-head">
        <div>
          <div className="section-label">Playlists</div>
          <h2 className="modal-title" id="playlist-target-title">{some ? "Add to playlist" : "New playlist"}</h2>
          <p className="muted">{description}</p>
        </div>
        <button type="button" className="ghost-button" disabled={busy} onClick={close}>Close</button>
      </div>
      {some && (
        <section className="playlist-dialog-section">
          <h3 className="section-title">Add to an existing playlist</h3>
          {editable.length === 0 ? (
            <p className="muted">No editable saved playlists yet. Create one below.</p>
          ) : (
            editable.map((p) => (
              <div key={p.id} className="playlist-dialog-row">
                <span>{p.name}</span>
                <span className="muted">{plural(p.track_paths.length, "track")}</span>
                <button type="button" className="ghost-button" disabled={busy} onClick={() => void add(p)}>Add here</button>
              </div>
            ))
          )}
        </section>
      )}
      <section className="playlist-dialog-section">
        <h3 className="section-title">{some ? "Or create a new playlist" : "Create an empty playlist"}</h3>
        <label className="bpm-editor-field">
          <span>Playlist name</span>
          <input ref={focus_and_select} placeholder="Late night rotation" value={name} onChange={(e) => setName(e.target.value)}
            onKeyDown={enter_submits(!busy && name.trim() !== "", () => void create())} />
        </label>
      </section>
      <div className="modal-foot">
        <button type="button" className="ghost-button" disabled={busy} onClick={close}>Cancel</button>
        <button type="button" className="primary-button" disabled={busy || !name.trim()} onClick={() => void create()}>
          {busy ? "Saving…" : some ? "Create and add" : "Create playlist"}
        </button>
      </div>
    </Modal>
  );
}

const same_order = (a: readonly Track[], b: readonly Track[]) => a.length === b.length && a.every((t, i) => t.path === b[i].path);

function PlaylistComposer() {
  const { playlists: actions } = useActions();
  const { closeDialog } = useDialogStore();
  const busyLabel = useFeedback((f) => f.busyLabel);
  const nav = useNavigation((n) => n);
  const smartMixes = useMixes((m) => m.smartMixes);
  const payload = useCore((s) => s.payload)!;
  const setup = useMemo(() => {
    const state = {
      ...tracks_state(),
      selectedList: nav.selectedPlaylist,
      artistFilter: nav.tracksArtist ? { name: nav.tracksArtist, mode: nav.tracksArtistMode } : null,
    };
    const tracks = payload.library.tracks;
    // The view's own order and options, kept for the window's life: at
    // 100,000 tracks a sort or a pass over every genre is felt as the dialog opens.
    const library = sorted_tracks(tracks, state.sort).sorted;
    const manual = state.selectedList?.kind === "manual";
    const list = resolve_list(state.selectedList, smartMixes, payload.playlists, manual ? new Map(tracks.map((t) => [t.path, t])) : new Map());
    const options = library_options(tracks);
    const shown = filter_view({ tracks, state, list, sorted: library }).filtered;
    const viewSource = current_view_source({ view: nav.view, state, list, shown, localDate: today() });
    const takesPart = viewSource !== null && !same_order(viewSource.tracks, library);
    const custom: PlaylistSource = {
      id: "custom",
      label: "Filtered library",
      description: "Build a playlist from artist and genre filters.",
      suggestedName: "Filtered mix",
      tracks: library,
      rule: null,
    };
    const initialArtist =
      state.artist !== "all"
        ? state.artist
        : state.artistFilter?.mode === "all"
          ? state.artistFilter.name
          : state.artistFilter?.mode === "album"
            ? ""
            : (viewSource?.tracks[0]?.artist ?? "");
    return {
      sources: takesPart ? [viewSource!, custom] : [custom],
      selected: takesPart ? viewSource!.id : "custom",
      library,
      artists: options.artists,
      genres: options.genres,
      initialArtist,
      initialGenre: state.genre !== "all" ? state.genre : "",
    };
    // The composer works on the view as it was when it opened.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const [sourceId, setSourceId] = useState(setup.selected);
  const [artist, setArtist] = useState(setup.initialArtist);
  const [genre, setGenre] = useState(setup.initialGenre);
  const [autoUpdate, setAutoUpdate] = useState(false);
  const source = setup.sources.find((s) => s.id === sourceId) ?? setup.sources[0];
  const isCustom = source.id === "custom";
  const suggestion = isCustom
    ? [artist, genre].filter(Boolean).join(DOT) ? `${[artist, genre].filter(Boolean).join(DOT)} mix` : "Filtered mix"
    : source.suggestedName || "Playlist";
  const [name, setName] = useState(suggestion);
  const [lastSuggestion, setLastSuggestion] = useState(suggestion);
  if (suggestion !== lastSuggestion) {
    setLastSuggestion(suggestion);
    if (!name.trim() || name === lastSuggestion) setName(suggestion);
  }
  const chosen = useMemo(() => {
    if (!isCustom) return source.tracks;
    const key = genre ? genre_key(genre) : null;
    return setup.library.filter(
      (t) => (!artist || t.artist === artist) && (!key || split_genres(track_genre_text(t)).some((g) => g.key === key)),
    );
  }, [isCustom, source, artist, genre, setup.library]);

  const busy = busyLabel === "Saving playlist…";
  const close = closeDialog;
  const rule = source.rule;
  const summary =
    `${plural(chosen.length, "track")} will be saved` +
    (isCustom ? `${DOT}${artist || "Any artist"}${DOT}${genre || "Any genre"}` : "") +
    (autoUpdate && rule ? `${DOT}auto-updating` : "") +
    ".";
  const submit = async () => {
    if (chosen.length === 0) return;
    if (await actions.save_new_playlist(name.trim(), chosen.map((t) => t.path), autoUpdate && rule ? rule : null)) close();
  };
  return (
    <Modal titleId="playlist-composer-title" busy={busy} onClose={close}>
      <div className="modal-head">
        <div>
          <div className="section-label">Playlists</div>
          <h2 className="modal-title" id="playlist-composer-title">Create playlist</h2>
          <p className="muted">Pick the tracks to save, then give the playlist a name.</p>
        </div>
        <button type="button" className="ghost-button" disabled={busy} onClick={close}>Close</button>
      </div>
      <label className="bpm-editor-field">
        <span>Name</span>
        <input ref={focus_and_select} placeholder="Late night rotation" value={name} onChange={(e) => setName(e.target.value)}
          onKeyDown={enter_submits(!busy && name.trim() !== "" && chosen.length > 0, () => void submit())} />
      </label>
      <fieldset className="playlist-dialog-section">
        <legend className="section-title">Tracks to include</legend>
        {setup.sources.map((s) => (
          <label key={s.id} className="playlist-dialog-source">
            <input type="radio" name="playlist-source" checked={s.id === source.id} onChange={() => setSourceId(s.id)} />
            <span>
              <span className="track-title">{s.label}</span>
              <span className="muted"> {s.description}</span>
            </span>
          </label>
        ))}
      </fieldset>
      {isCustom && (
        <section className="playlist-dialog-section">
          <h3 className="section-title">Filter the library</h3>
          <div className="tracks-filters">
            <label className="tracks-select">
              <span>Artist</span>
              <select value={artist} onChange={(e) => setArtist(e.target.value)}>
                <option value="">Any artist</option>
                {setup.artists.map((a) => <option key={a} value={a}>{a}</option>)}
              </select>
            </label>
            <label className="tracks-select">
              <span>Genre</span>
              <select value={genre} onChange={(e) => setGenre(e.target.value)}>
                <option value="">Any genre</option>
                {setup.genres.map((g) => <option key={g} value={g}>{g}</option>)}
              </select>
            </label>
          </div>
        </section>
      )}
      {rule && (
        <label className="playlist-dialog-source">
          <input type="checkbox" checked={autoUpdate} onChange={(e) => setAutoUpdate(e.target.checked)} />
          <span>
            <span className="track-title">Auto-update this playlist</span>
            <span className="muted"> Tamber will reuse this view’s current search and filter choices whenever your library changes.</span>
          </span>
        </label>
      )}
      <p className="muted">{summary}</p>
      <div className="modal-foot">
        <button type="button" className="ghost-button" disabled={busy} onClick={close}>Cancel</button>
        <button type="button" className="primary-button" disabled={busy || !name.trim() || chosen.length === 0} onClick={() => void submit()}>
          {busy ? "Creating…" : "Create playlist"}
        </button>
      </div>
    </Modal>
  );
}
