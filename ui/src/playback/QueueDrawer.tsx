// The Up Next drawer over the main layout.
import { useEffect, useRef } from "react";
import { EMPTY_QUEUE_TEXT, UpNextRows } from "./parts";
import type { Playback } from "./usePlayback";

export function QueueDrawer({ playback }: { playback: Playback }) {
  const { player, view, drawerOpen, setDrawerOpen } = playback;
  const ref = useRef<HTMLElement>(null);

  useEffect(() => {
    if (!drawerOpen) return;
    const press = (e: PointerEvent) => {
      const target = e.target as Element | null;
      if (!ref.current || ref.current.contains(target)) return;
      // The player bar's own button toggles the drawer.
      if (target?.closest?.("[data-queue-toggle]")) return;
      setDrawerOpen(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") setDrawerOpen(false);
    };
    document.addEventListener("pointerdown", press);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("pointerdown", press);
      document.removeEventListener("keydown", key);
    };
  }, [drawerOpen, setDrawerOpen]);

  if (!drawerOpen) return null;
  const length = view.upNext.length;
  const toGo = Math.max(length - 1, 0);
  return (
    <aside className="queue-drawer" ref={ref} aria-label="Up Next">
      <header className="queue-drawer-head">
        <div>
          <div className="eyebrow">Playback</div>
          <h2 className="queue-drawer-title">Up Next</h2>
          <p className="queue-drawer-line">
            {length === 0 ? "Nothing queued yet." : `${length} track${length === 1 ? "" : "s"} in line · ${toGo} still to go`}
          </p>
        </div>
        <div className="queue-drawer-buttons">
          <button type="button" className="ghost-button" disabled={length === 0} onClick={() => void player.clearUpNext()}>
            Clear
          </button>
          <button type="button" className="ghost-button" onClick={() => setDrawerOpen(false)}>Close</button>
        </div>
      </header>
      <div className="queue-drawer-body">
        {length === 0 ? <p className="empty">{EMPTY_QUEUE_TEXT}</p> : <UpNextRows playback={playback} actions />}
      </div>
    </aside>
  );
}
