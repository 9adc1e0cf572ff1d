// The "BPM sanity check" section: the ranked audit items, review playback,
// fixes one by one or in bulk, and marking a BPM as intentional.
import { useEffect, useMemo, useState } from "react";
import {
  bpm_audit_key, review_step_index, shown_audit_items, type BpmAuditItem,
} from "../../library/bpmAudit";
import { detail_line } from "../../library/format";
import { usePlayer, usePlayerState } from "../../playback/usePlayback";
import type { LibraryActions } from "../../actions";
import { usePending } from "../../actions/ActionsProvider";
import { useBpmAudit, useBpmAuditStore } from "../../state/bpmAuditLists";
import { useFeedbackStore } from "../../state/feedback";
import { useFirstFramePainted } from "../../state/firstFrame";
import { useCore } from "../../state/payload";
import type { Track } from "../../library/types";
import { BpmEditor } from "../tracks/BpmEditor";
import { has_library_audit, library_audit } from "./libraryAudit";

const NO_TRACKS: readonly Track[] = [];
const NO_ITEMS: BpmAuditItem[] = [];

export function BpmAuditPanel({ actions }: { actions: LibraryActions }) {
  const player = usePlayer();
  const currentPath = usePlayerState((_, v) => v.currentTrack?.path ?? null);
  const stateCurrentPath = usePlayerState((s) => s.currentPath);
  const playing = usePlayerState((s) => s.playing);
  const { setStatus } = useFeedbackStore();
  const lists = useBpmAuditStore();
  const { dismissed, dismissedPaths, reviewed } = useBpmAudit((l) => l);
  const tracks = useCore((s) => s.payload?.library.tracks);
  const editMode = useCore((s) => s.payload?.settings.metadata_edit_mode ?? "tamber_only");
  // The panel lies below the fold of Settings: its items follow the first
  // frame, and so does an audit not yet worked out ahead.
  const painted = useFirstFramePainted();
  const library = tracks ?? NO_TRACKS;
  const audit = painted || has_library_audit(library) ? library_audit(library) : null;
  const { items, hiddenCount } = useMemo(
    () => (audit ? shown_audit_items(audit, dismissed, dismissedPaths, reviewed) : { items: NO_ITEMS, hiddenCount: 0 }),
    [audit, dismissed, dismissedPaths, reviewed],
  );
  const [selection, setSelection] = useState<string[]>([]);
  const [bulk, setBulk] = useState<"apply" | "auto" | null>(null);
  const [editing, setEditing] = useState<BpmAuditItem | null>(null);
  const suggested = items.filter((i) => i.suggestedAdjustment);
  useEffect(() => {
    const keep = new Set(suggested.map((i) => i.track.path));
    setSelection((s) => (s.every((p) => keep.has(p)) ? s : s.filter((p) => keep.has(p))));
  }, [items]); // eslint-disable-line react-hooks/exhaustive-deps

  const reviewIndex = items.findIndex((i) => i.track.path === currentPath && stateCurrentPath !== null);
  const reviewItem = reviewIndex >= 0 ? items[reviewIndex] : null;
  const reviewPlaying = reviewItem !== null && playing;
  const pending = usePending().bpm;
  // Read at the moment of use: a bulk run goes on while other presses start commands.
  const pendingNow = (path: string) => actions.pending.get().bpm.has(path);

  const startReview = (item: BpmAuditItem) =>
    void player.startQueue(items.map((i) => i.track), {
      startPath: item.track.path, label: `BPM review · ${item.track.title}`,
    });
  const toggleReview = (item?: BpmAuditItem) => {
    if (reviewItem && (!item || item.track.path === reviewItem.track.path)) return void player.togglePlay();
    const start = item ?? items[0];
    if (start) startReview(start);
  };
  // With no review item, +1 starts at the first item and -1 at the last.
  const stepTarget = (delta: -1 | 1) => review_step_index(items.length, reviewItem ? reviewIndex : null, delta);
  const step = (delta: -1 | 1) => {
    const next = stepTarget(delta);
    if (next !== null) startReview(items[next]);
  };
  const moveOnFrom = (item: BpmAuditItem) => {
    if (reviewItem?.track.path !== item.track.path) return;
    const at = items.indexOf(item);
    const next = items[at + 1] ?? items[at - 1];
    if (next) startReview(next);
  };
  const apply = async (item: BpmAuditItem) => {
    if (!item.suggestedAdjustment || pendingNow(item.track.path)) return;
    await actions.tracks.adjust_bpm(item.track, item.suggestedAdjustment);
    moveOnFrom(item);
  };
  const dismiss = (item: BpmAuditItem) => {
    const key = bpm_audit_key(item.track);
    if (!dismissed.includes(key)) lists.setDismissed([...dismissed, key]);
    if (!dismissedPaths.includes(item.track.path)) lists.setDismissedPaths([...dismissedPaths, item.track.path]);
    setStatus(`Marked BPM as intentional · ${item.track.title}`);
    moveOnFrom(item);
  };
  // A BPM saved from the audit's editor joins the reviewed keys at its new value.
  const saveEdited = async (item: BpmAuditItem, bpm: number) => {
    if (!(await actions.tracks.save_bpm(item.track, bpm))) return;
    const key = bpm_audit_key({ path: item.track.path, bpm });
    const { reviewed } = lists.get();
    if (!reviewed.includes(key)) lists.setReviewed([...reviewed, key]);
    setEditing(null);
    moveOnFrom(item);
  };
  const restore = () => {
    lists.setDismissed([]);
    lists.setDismissedPaths([]);
    setStatus("Restored dismissed BPM audit candidates");
  };
  const runBulk = async (kind: "apply" | "auto") => {
    setBulk(kind);
    const chosen = kind === "apply"
      ? items.filter((i) => selection.includes(i.track.path) && i.suggestedAdjustment)
      : items.filter((i) => i.autoFixEligible && i.suggestedAdjustment);
    try {
      for (const item of chosen) {
        if (!pendingNow(item.track.path)) await actions.tracks.adjust_bpm(item.track, item.suggestedAdjustment!);
      }
    } finally {
      const done = new Set(chosen.map((i) => i.track.path));
      setSelection((s) => (kind === "apply" ? [] : s.filter((p) => !done.has(p))));
      setBulk(null);
    }
  };

  const selectedApplicable = items.filter((i) => selection.includes(i.track.path) && i.suggestedAdjustment).length;
  const autoCount = items.filter((i) => i.autoFixEligible).length;
  const allSelected = suggested.length > 0 && suggested.every((i) => selection.includes(i.track.path));
  const someSelected = selection.length > 0 && !allSelected;
  const locked = bulk !== null;

  return (
    <section className="panel settings-section bpm-audit">
      <h2 className="section-title">BPM sanity check</h2>
      <p className="settings-lead">
        Review tracks whose BPM looks suspicious for their range, genre families, album context, or is missing entirely,
        then fix them in place.
      </p>
      <div className="settings-row-title">Flagged tracks</div>
      <p className="settings-note">
        Tamber highlights likely half-time and double-time mistakes such as <code>95</code> vs <code>190</code>, obvious
        album outliers, and tracks with no BPM tag yet.
      </p>
      {audit === null ? null : items.length === 0 ? (
        <div className="empty">
          {hiddenCount > 0 ? "All current BPM audit candidates are marked as intentional."
            : "No suspicious or missing BPMs stood out in the current library snapshot."}
          {hiddenCount > 0 ? <button type="button" className="ghost-button" onClick={restore}>Restore {hiddenCount} dismissed</button> : null}
        </div>
      ) : (
        <>
          <div className="bpm-audit-toolbar">
            <span>Showing {items.length} BPM candidates and missing-tag tracks to review.</span>
            {suggested.length > 0 ? (
              <label className="bpm-audit-select-all">
                <input type="checkbox" checked={allSelected} disabled={locked}
                  ref={(el) => { if (el) el.indeterminate = someSelected; }}
                  onChange={() => setSelection(allSelected || someSelected ? [] : suggested.map((i) => i.track.path))} />
                Select all suggested fixes{selection.length > 0 ? ` · ${selection.length} selected` : ""}
              </label>
            ) : null}
            {hiddenCount > 0 ? (
              <button type="button" className="ghost-button" disabled={locked} title="Show BPMs you previously marked as intentional again"
                onClick={restore}>Restore {hiddenCount} dismissed</button>
            ) : null}
            {selection.length > 0 ? <button type="button" className="ghost-button" disabled={locked} onClick={() => setSelection([])}>Clear</button> : null}
            {autoCount > 0 ? (
              <button type="button" className="ghost-button" disabled={locked}
                title="Best-effort album-based auto-fixes for the strongest half/double-time BPM candidates"
                onClick={() => void runBulk("auto")}>
                {bulk === "auto" ? "Auto-fixing…" : `Auto-fix ${autoCount} high-confidence ${autoCount === 1 ? "candidate" : "candidates"}`}
              </button>
            ) : null}
            <button type="button" className="primary-button" disabled={locked || selectedApplicable === 0}
              onClick={() => void runBulk("apply")}>
              {bulk === "apply" ? "Applying…" : `Apply ${selectedApplicable} ${selectedApplicable === 1 ? "suggestion" : "suggestions"}`}
            </button>
          </div>
          <div className="bpm-audit-review">
            <div>
              <div className="settings-row-title">Review mode</div>
              <p className="settings-note">
                {reviewItem ? `${reviewItem.track.title} · ${reviewItem.track.artist || "Unknown artist"}`
                  : "Preview flagged tracks or missing-BPM tracks before you update them."}
              </p>
              {autoCount > 0 ? <p className="settings-note">Tamber can auto-fix the strongest album-based BPM spikes, but it is still a best-effort heuristic.</p> : null}
              {hiddenCount > 0 ? (
                <p className="settings-note">{hiddenCount === 1 ? "1 track marked as intentional BPM is hidden from this queue."
                  : `${hiddenCount} tracks marked as intentional BPM are hidden from this queue.`}</p>
              ) : null}
            </div>
            <div className="bpm-audit-review-buttons">
              <button type="button" className="ghost-button" disabled={locked || stepTarget(-1) === null}
                onClick={() => step(-1)}>Previous flagged track</button>
              <button type="button" className="primary-button" disabled={locked} onClick={() => toggleReview()}>
                {reviewPlaying ? "Pause BPM review" : reviewItem ? "Resume BPM review" : "Start BPM review"}
              </button>
              <button type="button" className="ghost-button" disabled={locked || stepTarget(1) === null}
                onClick={() => step(1)}>Next flagged track</button>
            </div>
          </div>
          <ul className="bpm-audit-list">
            {(painted ? items : NO_ITEMS).map((item) => {
              const t = item.track;
              const busy = pending.has(t.path) || locked;
              const reviewing = reviewItem?.track.path === t.path;
              const hasBpm = typeof t.bpm === "number" && t.bpm > 0;
              return (
                <li key={t.path} className={`bpm-audit-item${reviewing ? " is-reviewing" : ""}`}>
                  <input type="checkbox" disabled={!item.suggestedAdjustment || locked}
                    title={item.suggestedAdjustment ? "Select this suggested fix" : "No automatic suggestion yet"}
                    checked={selection.includes(t.path)}
                    onChange={(e) => {
                      const on = e.currentTarget.checked;
                      setSelection((s) => (on ? [...s, t.path] : s.filter((p) => p !== t.path)));
                    }} />
                  <div className="bpm-audit-body">
                    <div className="bpm-audit-title">{t.title}</div>
                    <div className="muted">{`${t.artist || "Unknown artist"} — ${t.album || "Unknown album"}`}</div>
                    <div className="bpm-audit-chips">
                      <span className="bpm-chip">{detail_line(t)}</span>
                      {!hasBpm ? <span className="bpm-chip">Missing BPM</span> : null}
                      {item.suggestedAdjustment ? <span className="bpm-chip is-suggestion">Suggested: {item.suggestedAdjustment === "half" ? "halve" : "double"}</span> : null}
                      {item.confidence === "medium" ? <span className="bpm-chip" title="Multiple audit signals point in the same direction">Medium confidence</span> : null}
                      {item.confidence === "high" ? <span className="bpm-chip is-high" title="Strong album-based half/double-time candidate">High confidence</span> : null}
                      {item.reasons.map((r) => <span key={r.id} className="bpm-chip is-reason">{r.label}</span>)}
                    </div>
                  </div>
                  <div className="bpm-audit-actions">
                    <button type="button" className="ghost-button" disabled={locked}
                      title={reviewing ? (reviewPlaying ? `Pause ${t.title}` : `Resume ${t.title}`) : `Preview ${t.title}`}
                      onClick={() => toggleReview(item)}>{reviewing && reviewPlaying ? "⏸" : "▶"}</button>
                    {item.suggestedAdjustment ? (
                      <button type="button" className="primary-button" disabled={busy} onClick={() => void apply(item)}>
                        Apply {item.suggestedAdjustment === "half" ? "halve" : "double"} to {item.suggestedBpm} BPM
                      </button>
                    ) : hasBpm ? (
                      <>
                        <button type="button" className="ghost-button" disabled={busy} onClick={() => void actions.tracks.adjust_bpm(t, "half")}>Halve</button>
                        <button type="button" className="ghost-button" disabled={busy} onClick={() => void actions.tracks.adjust_bpm(t, "double")}>Double</button>
                      </>
                    ) : null}
                    <button type="button" className="ghost-button" disabled={busy} onClick={() => setEditing(item)}>
                      {hasBpm ? "Edit BPM…" : "Set BPM…"}
                    </button>
                    <button type="button" className="ghost-button" disabled={locked}
                      title="Mark this BPM as intentional so it stops appearing in the audit queue"
                      onClick={() => dismiss(item)}>Mark intentional</button>
                  </div>
                </li>
              );
            })}
          </ul>
        </>
      )}
      {editing ? (
        <BpmEditor
          track={editing.track}
          mode={editMode}
          playing={playing && stateCurrentPath === editing.track.path}
          busy={pending.has(editing.track.path)}
          onClose={() => setEditing(null)}
          onSave={(bpm) => void saveEdited(editing, bpm)}
        />
      ) : null}
    </section>
  );
}
