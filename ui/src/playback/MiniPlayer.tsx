// The whole window while mini mode is on: cover stage, transport, progress
// and the optional Up Next list.
import { useEffect } from "react";
import { ExpandIcon, NextIcon, PauseIcon, PinIcon, PlayIcon, PreviousIcon, QueueIcon, StopIcon } from "./icons";
import { CoverTile } from "../artwork/tiles";
import { EMPTY_QUEUE_TEXT, initialOf, ProgressRow, UpNextRows } from "./parts";
import type { Playback } from "./usePlayback";

export function MiniPlayer({ playback }: { playback: Playback }) {
  const { player, state, view, mini, miniState } = playback;
  const track = view.currentTrack;
  const hasCurrent = track !== null;
  const upcoming = view.upcomingCount;
  const listEmpty = view.upNext.length === 0;

  useEffect(() => {
    const move = (e: PointerEvent) => mini.moveResize(e.screenY);
    const up = () => mini.endResize();
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
  }, [mini]);

  const line = track
    ? `${track.artist || "Unknown artist"}${track.album ? ` — ${track.album}` : ""}`
    : "Pick a track from your library";

  return (
    <div className={`mini-player${miniState.upNextExpanded ? " is-expanded" : ""}`}>
      <section className="mini-player-stage">
        <CoverTile trackPath={track?.path} fallback={initialOf(track?.title)} size="mini" />
        <div className="mini-player-drag" title="Drag to move mini player"
          onPointerDown={(e) => void mini.startWindowDrag(e.button)} />
        <div className="mini-player-top">
          <span className="mini-player-brand">Tamber</span>
          <span className="mini-player-top-buttons">
            <button type="button"
              className={`mini-player-button ${miniState.pinned ? "is-active is-pinned" : "is-unpinned"}`}
              title={miniState.pinned ? "Unpin mini player" : "Pin mini player"}
              aria-label={miniState.pinned ? "Unpin mini player" : "Pin mini player"}
              aria-pressed={miniState.pinned} onClick={() => void mini.togglePin()}><PinIcon /></button>
            <button type="button" className="mini-player-button" title="Return to full player"
              aria-label="Return to full player" onClick={() => void mini.leave()}><ExpandIcon /></button>
          </span>
        </div>
        <div className="mini-player-overlay">
          <div className="mini-player-title">{track ? track.title || "Unknown title" : "Nothing playing"}</div>
          <div className="mini-player-line">{line}</div>
          <div className="mini-player-controls">
            <button type="button" className="mini-player-button" title="Previous" aria-label="Previous"
              disabled={!hasCurrent} onClick={() => void player.previous()}><PreviousIcon /></button>
            <button type="button" className="mini-player-button mini-player-play" title={state.playing ? "Pause" : "Play"}
              aria-label={state.playing ? "Pause" : "Play"} onClick={() => void player.togglePlay()}>
              {state.playing ? <PauseIcon /> : <PlayIcon />}
            </button>
            <button type="button" className="mini-player-button" title="Next" aria-label="Next"
              disabled={!hasCurrent} onClick={() => void player.next()}><NextIcon /></button>
            <button type="button" className="mini-player-button" title="Stop" aria-label="Stop"
              disabled={!hasCurrent} onClick={() => void player.stop()}><StopIcon /></button>
            <button type="button" className={`mini-player-button${miniState.upNextExpanded ? " is-active" : ""}`}
              title={miniState.upNextExpanded ? "Hide Up Next" : "Show Up Next"}
              aria-label={miniState.upNextExpanded ? "Hide Up Next" : "Show Up Next"}
              onClick={() => void mini.toggleUpNext()}>
              <QueueIcon />
              {listEmpty ? null : <span className="player-badge">{upcoming}</span>}
            </button>
          </div>
          <ProgressRow playback={playback} className="mini-player-progress" />
        </div>
      </section>
      {miniState.upNextExpanded ? (
        <section className="mini-player-queue" aria-label="Up Next">
          <header className="mini-player-queue-head">
            <div>
              <h2 className="mini-player-queue-title">Up Next</h2>
              <p className="mini-player-queue-line">
                {listEmpty ? "Nothing queued yet." : `${upcoming} upcoming track${upcoming === 1 ? "" : "s"}`}
              </p>
            </div>
            <button type="button" className="ghost-button" disabled={listEmpty} onClick={() => void player.clearUpNext()}>
              Clear
            </button>
          </header>
          <div className="mini-player-queue-body">
            {listEmpty ? <p className="empty">{EMPTY_QUEUE_TEXT}</p> : <UpNextRows playback={playback} actions={false} />}
          </div>
          <div className="mini-player-resize" title="Drag to resize Up Next"
            onPointerDown={(e) => {
              if (mini.beginResize(e.button, e.screenY)) e.preventDefault();
            }} />
        </section>
      ) : null}
    </div>
  );
}
