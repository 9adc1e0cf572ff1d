// Pieces the player bar, the Up Next drawer and the mini player share.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from "react";
import { CoverTile } from "../artwork/tiles";
import { format_duration } from "../library/format";
import type { PlaybackTrack } from "./controller";
import { PlayingIndicator } from "./icons";
import type { Playback } from "./usePlayback";

const COMMIT_KEYS = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown"]);

export function initialOf(title: string | null | undefined): string {
  const first = title?.trim()[0];
  return first ? first.toUpperCase() : "♪";
}

export function artistAlbumLine(track: PlaybackTrack): string {
  return `${track.artist || "Unknown artist"} — ${track.album || "Unknown album"}`;
}

// Elapsed time, the seek slider and the remaining time.
export function ProgressRow({ playback, className }: { playback: Playback; className: string }) {
  const { player, view, state } = playback;
  const track = view.currentTrack;
  const duration = view.effectiveDuration;
  const max = duration > 0 ? duration : 1;
  const shown = track ? view.shownPosition : 0;
  const percent = duration > 0 ? Math.min((shown / duration) * 100, 100) : 0;
  const commit = () => void player.commitScrub(player.getState().scrub);
  return (
    <div className={className}>
      <span className="progress-time">{track ? format_duration(view.shownPosition) : "—"}</span>
      <input
        className="progress-slider"
        type="range"
        aria-label="Seek"
        min={0}
        max={max}
        step={0.1}
        value={shown}
        disabled={!track || duration <= 0}
        style={{ background: `linear-gradient(to right, var(--accent) ${percent}%, var(--border) ${percent}%)` }}
        onChange={(e) => player.setScrub(Number(e.currentTarget.value))}
        onMouseUp={commit}
        onTouchEnd={commit}
        onKeyUp={(e: KeyboardEvent<HTMLInputElement>) => {
          if (COMMIT_KEYS.has(e.key)) commit();
        }}
        onMouseLeave={() => {
          if (state.scrub !== null) commit();
        }}
      />
      <span className="progress-time">{view.remaining !== null && track ? `-${format_duration(view.remaining)}` : "—"}</span>
    </div>
  );
}

// Up to this many entries Up Next draws every row; a longer queue (a library
// shuffle of 100,000 tracks) draws only the rows near the view, which would
// otherwise take seconds to build as the drawer opens and again on every
// position report.
export const FULL_UP_NEXT = 200;
// Rows drawn where the list cannot be measured (no layout).
const UNMEASURED_ROWS = 40;
const ROW_ESTIMATE = 60;

type RowStyle = CSSProperties | undefined;

// One row per Up Next entry: index cell, cover, title, artist — album, duration.
export function UpNextRows({
  playback,
  actions,
}: {
  playback: Playback;
  actions: boolean;
}) {
  const { player, view, state } = playback;
  const list = view.upNext;
  const currentPath = state.currentPath ?? list[0]?.path ?? null;
  const row = (i: number, style?: RowStyle, measure?: (element: HTMLLIElement | null) => void) => {
    const track = list[i];
    const current = track.path === currentPath;
    const title = track.title || "Unknown title";
    return (
      // Keyed by place as well: a queue may hold a path twice, and WebKit draws
      // a row moved within a list of content-visibility rows as a blank one.
      <li key={`${i}:${track.path}`} data-index={i} ref={measure} style={style} className={`queue-row${current ? " is-current" : ""}`}>
        <button type="button" className="queue-row-main" onClick={() => void player.jumpTo(view.currentPosition + i)}>
          <span className="queue-row-index">
            {current ? (state.playing ? <PlayingIndicator playing /> : "Now") : i + 1}
          </span>
          <CoverTile trackPath={track.path} fallback={initialOf(track.title)} size="queue" imageMode="deferred" lazy />
          <span className="queue-row-text">
            <span className="queue-row-title">{title}</span>
            <span className="queue-row-line">{artistAlbumLine(track)}</span>
          </span>
          <span className="queue-row-duration">{format_duration(track.duration_seconds)}</span>
        </button>
        {actions ? (
          <span className="queue-row-actions">
            <button type="button" className="row-icon-button" title="Move up" aria-label="Move up" disabled={i === 0}
              onClick={() => void player.moveUpNext(i, -1)}>↑</button>
            <button type="button" className="row-icon-button" title="Move down" aria-label="Move down"
              disabled={i === list.length - 1} onClick={() => void player.moveUpNext(i, 1)}>↓</button>
            <button type="button" className="row-icon-button" title="Remove" aria-label="Remove"
              onClick={() => void player.removeUpNext(i)}>×</button>
          </span>
        ) : null}
      </li>
    );
  };
  if (list.length <= FULL_UP_NEXT) return <ol className="queue-list">{list.map((_, i) => row(i))}</ol>;
  return <VirtualRows count={list.length} row={row} />;
}

// The rows of a long Up Next near the view of the list's scrolling parent.
function VirtualRows({ count, row }: { count: number; row(i: number, style?: RowStyle, measure?: (element: HTMLLIElement | null) => void): ReactNode }) {
  const ref = useRef<HTMLOListElement>(null);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => setScroller(ref.current?.parentElement ?? null), []);
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scroller,
    estimateSize: () => ROW_ESTIMATE,
    overscan: 6,
  });
  if (!scroller || scroller.clientHeight === 0) {
    return <ol ref={ref} className="queue-list">{Array.from({ length: Math.min(count, UNMEASURED_ROWS) }, (_, i) => row(i))}</ol>;
  }
  return (
    <ol ref={ref} className="queue-list" style={{ position: "relative", height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((v) =>
        row(v.index, { position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${v.start}px)` }, virtualizer.measureElement),
      )}
    </ol>
  );
}

export const EMPTY_QUEUE_TEXT = "Start a track, album, artist mix, or playlist to build a queue.";
