// The BPM editor with tap tempo.
import { useEffect, useRef, useState } from "react";
import type { MetadataEditMode, Track } from "../../library/types";
import { is_valid_bpm } from "../../library/vibes";
import { add_tap, estimate_tap_bpm, parse_bpm_field } from "./bpm";
import { enter_submits } from "../fieldKeys";

export interface BpmEditorProps {
  track: Track;
  mode: MetadataEditMode;
  playing: boolean;
  busy: boolean;
  onClose(): void;
  onSave(bpm: number): void;
}

const TYPING = new Set(["INPUT", "TEXTAREA", "SELECT", "BUTTON"]);

export function BpmEditor({ track, mode, playing, busy, onClose, onSave }: BpmEditorProps) {
  const [text, setText] = useState(is_valid_bpm(track.bpm) ? String(Math.round(track.bpm)) : "");
  const [taps, setTaps] = useState<number[]>([]);
  const field = useRef<HTMLInputElement>(null);
  const estimate = estimate_tap_bpm(taps);
  const value = parse_bpm_field(text);
  const files = mode === "write_to_files";

  useEffect(() => {
    setText(is_valid_bpm(track.bpm) ? String(Math.round(track.bpm)) : "");
    setTaps([]);
    field.current?.focus();
  }, [track.path]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const keys = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !busy) onClose();
      const target = e.target as HTMLElement | null;
      if (e.code === "Space" && !e.repeat && !busy && !(target && TYPING.has(target.tagName))) {
        e.preventDefault();
        setTaps((t) => add_tap(t, performance.now()));
      }
    };
    window.addEventListener("keydown", keys);
    return () => window.removeEventListener("keydown", keys);
  }, [busy, onClose]);

  const tapsText = taps.length === 0 ? "No taps captured yet" : taps.length === 1 ? "1 tap captured" : `${taps.length} taps captured`;
  return (
    <div className="modal-scrim" onClick={() => !busy && onClose()}>
      <div className="modal bpm-editor" role="dialog" aria-modal="true" aria-labelledby="track-bpm-editor-title" onClick={(e) => e.stopPropagation()}>
        <div className="modal-head">
          <div>
            <div className="section-label">Metadata</div>
            <h2 className="modal-title" id="track-bpm-editor-title">{is_valid_bpm(track.bpm) ? "Edit BPM" : "Set BPM"}</h2>
          </div>
          <button type="button" className="ghost-button" disabled={busy} onClick={onClose}>Close</button>
        </div>
        <p className="muted">
          {files
            ? "This will update the embedded BPM tag in the music file. Change the save mode in Settings."
            : "This will stay inside Tamber as a local BPM correction. Change the save mode in Settings."}
        </p>
        <label className="bpm-editor-field">
          <span>{track.title}</span>
          <input ref={field} inputMode="numeric" placeholder="128" value={text} onChange={(e) => setText(e.target.value)}
            onKeyDown={enter_submits(!busy && value !== null, () => value !== null && onSave(value))} />
        </label>
        <div className="bpm-tap-panel">
          <div className="section-label">Tap tempo</div>
          <p className="muted">
            {playing
              ? "Tap Space or the button in time with the music. Tamber estimates BPM from your most recent taps."
              : "Tap Space or the button in time with the music. This works best while the track is currently playing."}
          </p>
          <div className="bpm-tap-readout">{estimate !== null ? `${estimate} BPM` : "—"}</div>
          <div className="muted">{tapsText}</div>
          <div className="bpm-tap-buttons">
            <button type="button" className="ghost-button" onClick={() => setTaps((t) => add_tap(t, performance.now()))}>Tap now</button>
            <button type="button" className="ghost-button" disabled={estimate === null} onClick={() => setText(String(estimate))}>Use tapped BPM</button>
            <button type="button" className="ghost-button" disabled={taps.length === 0} onClick={() => setTaps([])}>Reset taps</button>
          </div>
        </div>
        <div className="modal-foot">
          <button type="button" className="ghost-button" disabled={busy} onClick={onClose}>Cancel</button>
          <button type="button" className="primary-button" disabled={busy || value === null} onClick={() => value !== null && onSave(value)}>
            {busy ? "Saving…" : files ? "Write BPM" : "Save BPM"}
          </button>
        </div>
      </div>
    </div>
  );
}
