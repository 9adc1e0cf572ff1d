// The album genre and source-tag editors, opened from the album page. Both
// close at once on submit; the edit shows before the command answers and is
// rolled back when it fails (the library actions do that).
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import type { MetadataEditMode, Track } from "../../library/types";
import { useActions } from "../../actions/ActionsProvider";
import { useDialog, useDialogStore } from "../../state/dialogs";
import { useNavigationStore } from "../../state/navigation";
import { useCore } from "../../state/payload";
import { split_genres, track_genre_text } from "../../library";
import { add_tokens, GENRES, offer, remove_token, SOURCE_PRESETS, SOURCE_TAGS, sorted_suggestions, typed_tokens, type TokenKind } from "./editors";

interface EditorRequest {
  kind: string;
  album: string;
  albumArtist: string;
  trackPaths: string[];
  current: unknown;
  suggestions?: unknown;
}

const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];

interface Wording {
  titleId: string;
  title: string;
  lead(files: boolean): string;
  chipsHeading: string;
  field: string;
  placeholder(any: boolean): string;
  listLabel: string;
  noun: string;
  empty: string;
  nothing: string;
  clear(files: boolean): string;
  save(files: boolean): string;
}

const GENRE_WORDING: Wording = {
  titleId: "album-genre-editor-title",
  title: "Album genres",
  lead: (files) =>
    `Edit the full genre string for this album. ${
      files
        ? "This will update the embedded genre tags on every track on this album."
        : "This will stay inside Tamber and leave the audio files untouched."
    } Change the save mode in Settings.`,
  chipsHeading: "Suggestions from this album",
  field: "Genres for every track on this album",
  placeholder: (any) => (any ? "Add another genre…" : "Search or add genres…"),
  listLabel: "Available genres",
  noun: "genres",
  empty: "No matching genres yet. Type a new one and press Enter.",
  nothing: "No genres selected",
  clear: (files) => (files ? "Clear file genres" : "Clear Tamber genres"),
  save: (files) => (files ? "Write genres" : "Save in Tamber"),
};

const SOURCE_WORDING: Wording = {
  titleId: "album-source-tags-editor-title",
  title: "Album source tags",
  lead: (files) =>
    `Edit the Vorbis TAGS field for this album. ${
      files
        ? "This will update the embedded Vorbis TAGS field on every track on this album."
        : "This will stay inside Tamber and leave the audio files untouched."
    } Change the save mode in Settings.`,
  chipsHeading: "Source presets",
  field: "Source tags for every track on this album",
  placeholder: (any) => (any ? "Add another source…" : "Search or add source tags…"),
  listLabel: "Available source tags",
  noun: "source tags",
  empty: "No matching source tags yet. Type a new one and press Enter.",
  nothing: "No source tags selected",
  clear: (files) => (files ? "Clear file source tags" : "Clear Tamber source tags"),
  save: (files) => (files ? "Write source tags" : "Save in Tamber"),
};

interface TokenEditorProps {
  kind: TokenKind;
  words: Wording;
  files: boolean;
  initial: string[];
  chips: string[];
  suggestions: string[];
  available: string[];
  clearDisabled(selected: readonly string[]): boolean;
  saveDisabled(selected: readonly string[]): boolean;
  onClose(): void;
  onSubmit(selected: string[] | null): void;
}

function TokenEditor({ kind, words, files, initial, chips, suggestions, available, clearDisabled, saveDisabled, onClose, onSubmit }: TokenEditorProps) {
  const [selected, setSelected] = useState(initial);
  const [typed, setTyped] = useState("");
  const input = useRef<HTMLInputElement>(null);
  const initialKey = initial.join("\n") + "\u0000" + suggestions.join("\n");
  useEffect(() => {
    setSelected(initial);
    setTyped("");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [initialKey]);
  useEffect(() => input.current?.focus(), []);
  useEffect(() => {
    const escape = (e: globalThis.KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", escape);
    return () => window.removeEventListener("keydown", escape);
  }, [onClose]);

  const shown = offer(kind, typed, selected, suggestions, available, words.noun);
  const chosenKeys = new Set(selected.map((l) => kind.key(l)));
  const add = (labels: readonly string[]) => {
    setSelected((s) => add_tokens(kind, s, labels));
    setTyped("");
    input.current?.focus();
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" && typed.trim()) {
      e.preventDefault();
      add(typed_tokens(kind, typed));
    } else if (e.key === "Backspace" && typed === "" && selected.length > 0) {
      e.preventDefault();
      setSelected((s) => s.slice(0, -1));
    }
  };
  const text = selected.join("; ");

  return (
    <div className="modal-scrim" onClick={onClose}>
      <div className="modal album-editor" role="dialog" aria-modal="true" aria-labelledby={words.titleId} onClick={(e) => e.stopPropagation()}>
        <div className="modal-head">
          <div>
            <p className="eyebrow">Metadata</p>
            <h2 id={words.titleId} className="modal-title">
              {words.title}
            </h2>
          </div>
          <button type="button" className="ghost-button" onClick={onClose}>
            Close
          </button>
        </div>
        <p className="muted">{words.lead(files)}</p>
        {chips.length > 0 && (
          <div className="editor-block">
            <p className="field-label">{words.chipsHeading}</p>
            <div className="editor-chips">
              {chips.map((chip) => {
                const on = chosenKeys.has(kind.key(chip));
                return (
                  <button
                    key={chip}
                    type="button"
                    className={`editor-chip${on ? " is-active" : ""}`}
                    aria-pressed={on}
                    onClick={() => (on ? setSelected((s) => remove_token(kind, s, chip)) : add([chip]))}
                  >
                    {chip}
                  </button>
                );
              })}
            </div>
          </div>
        )}
        <div className="editor-block">
          <label className="field-label" htmlFor={`${words.titleId}-input`}>
            {words.field}
          </label>
          <div className="editor-tokens" onClick={() => input.current?.focus()}>
            {selected.map((label) => (
              <button
                key={label}
                type="button"
                className="editor-token"
                aria-label={`Remove ${label}`}
                title={`Remove ${label}`}
                onClick={(e) => {
                  e.stopPropagation();
                  setSelected((s) => remove_token(kind, s, label));
                }}
              >
                {label} <span aria-hidden="true">×</span>
              </button>
            ))}
            <input
              id={`${words.titleId}-input`}
              ref={input}
              value={typed}
              placeholder={words.placeholder(selected.length > 0)}
              onChange={(e) => setTyped(e.target.value)}
              onKeyDown={onKey}
            />
          </div>
          <div className="editor-options" role="listbox" aria-label={words.listLabel}>
            {shown.create && (
              <button type="button" role="option" aria-selected={false} className="editor-option is-create" onClick={() => add(shown.candidates)}>
                {shown.create}
              </button>
            )}
            {shown.options.map((label) => (
              <button key={label} type="button" role="option" aria-selected={false} className="editor-option" onClick={() => add([label])}>
                {label}
              </button>
            ))}
            {!shown.create && shown.options.length === 0 && <p className="muted">{words.empty}</p>}
          </div>
          <p className="caption">Tamber will save this as: {text || words.nothing}</p>
        </div>
        <div className="modal-foot">
          <button type="button" className="ghost-button" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="ghost-button" disabled={clearDisabled(selected)} onClick={() => onSubmit(null)}>
            {words.clear(files)}
          </button>
          <button type="button" className="primary-button" disabled={saveDisabled(selected)} onClick={() => onSubmit(selected)}>
            {words.save(files)}
          </button>
        </div>
      </div>
    </div>
  );
}

const EMPTY: readonly Track[] = [];

// The library's genres and source tags, kept per track list: an editor
// opens without going through every track again while the library is
// unchanged. Labels are gathered in library order, so where two spellings
// share a key the first one met is offered, as before.
const genreLists = new WeakMap<readonly Track[], string[]>();
const tagLists = new WeakMap<readonly Track[], string[]>();

function kept(lists: WeakMap<readonly Track[], string[]>, tracks: readonly Track[], build: () => string[]): string[] {
  let list = lists.get(tracks);
  if (!list) {
    list = build();
    lists.set(tracks, list);
  }
  return list;
}

const library_genres = (tracks: readonly Track[]) =>
  kept(genreLists, tracks, () => {
    // Libraries repeat a few hundred genre texts: each is split once.
    const texts = new Set(tracks.map((t) => track_genre_text(t)));
    const labels = new Set<string>();
    for (const text of texts) for (const e of split_genres(text)) labels.add(e.label);
    return sorted_suggestions(GENRES, labels);
  });

const library_tags = (tracks: readonly Track[]) =>
  kept(tagLists, tracks, () => {
    const seen = new Set<string>(SOURCE_PRESETS);
    for (const t of tracks) for (const tag of t.source_tags ?? []) seen.add(tag);
    return sorted_suggestions(SOURCE_TAGS, seen);
  });

export function AlbumEditors() {
  const { albums: actions } = useActions();
  const { closeDialog } = useDialogStore();
  const navigation = useNavigationStore();
  const request = useDialog() as EditorRequest | null;
  const kind = request?.kind;
  const tracks = useCore((s) => s.payload?.library.tracks) ?? EMPTY;
  const mode: MetadataEditMode = useCore((s) => s.payload?.settings.metadata_edit_mode ?? "tamber_only");
  const files = mode === "write_to_files";
  const libraryGenres = useMemo(() => (kind === "album-genres" ? library_genres(tracks) : []), [kind, tracks]);
  const libraryTags = useMemo(() => (kind === "album-source-tags" ? library_tags(tracks) : []), [kind, tracks]);
  if (!request || (kind !== "album-genres" && kind !== "album-source-tags")) return null;
  const close = closeDialog;
  const { album, albumArtist, trackPaths } = request;

  if (kind === "album-genres") {
    const current = typeof request.current === "string" && request.current.trim() ? request.current : null;
    const suggestions = texts(request.suggestions);
    const chips = sorted_suggestions(GENRES, [...GENRES.split(current), ...suggestions.flatMap((s) => GENRES.split(s))]);
    return (
      <TokenEditor
        kind={GENRES}
        words={GENRE_WORDING}
        files={files}
        initial={GENRES.split(current ?? suggestions[0] ?? "")}
        chips={chips}
        suggestions={chips}
        available={libraryGenres}
        clearDisabled={() => current === null}
        saveDisabled={(selected) => selected.length === 0}
        onClose={close}
        onSubmit={(selected) => {
          close();
          void actions.save_album_genre(album, albumArtist, trackPaths, selected ? selected.join("; ") : null);
        }}
      />
    );
  }

  const current = texts(request.current);
  const suggestions = texts(request.suggestions);
  const initial = SOURCE_TAGS.split((current.length > 0 ? current : suggestions).join(";"));
  return (
    <TokenEditor
      kind={SOURCE_TAGS}
      words={SOURCE_WORDING}
      files={files}
      initial={initial}
      chips={[...SOURCE_PRESETS]}
      suggestions={sorted_suggestions(SOURCE_TAGS, [...SOURCE_PRESETS, ...current, ...suggestions])}
      available={libraryTags}
      clearDisabled={(selected) => selected.length === 0}
      saveDisabled={() => false}
      onClose={close}
      onSubmit={(selected) => {
        close();
        void actions.save_album_source_tags(album, albumArtist, trackPaths, selected ?? [], navigation.get().selectedAlbum);
      }}
    />
  );
}
