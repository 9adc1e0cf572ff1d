// The controls every track row carries: favourite, rating, BPM chip, offline
// toggle and the number cell. Each keeps its press from reaching the row
// beneath it.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { stars_label } from "../../library/format";
import type { MetadataEditMode, OfflineDownloadProgress, Track } from "../../library/types";
import { HeartIcon, PlayingIndicator } from "../../playback/icons";
import { active_download } from "../../state/offline";
import { useShown } from "../../actions/ActionsProvider";
import { rating_for_star } from "../../actions/trackEdits";
import { bpm_chip_texts, menu_opens_upward } from "./bpm";

const stop = (e: MouseEvent) => e.stopPropagation();

export function FavoriteButton({ track, disabled, onToggle }: { track: Track; disabled: boolean; onToggle(value: boolean): void }) {
  const shown = useShown(track.path);
  const on = (shown && "is_favorite" in shown ? shown.is_favorite : track.is_favorite) === true;
  const label = on ? `Remove ${track.title} from favourites` : `Mark ${track.title} as favourite`;
  return (
    <button
      type="button"
      className={`track-control track-favorite${on ? " is-active" : ""}`}
      title={label}
      aria-label={label}
      aria-pressed={on}
      disabled={disabled}
      onClick={(e) => {
        stop(e);
        onToggle(!on);
      }}
    >
      <HeartIcon filled={on} />
    </button>
  );
}

export function RatingStars({ track, disabled, onRate }: { track: Track; disabled: boolean; onRate(rating: number | null): void }) {
  const shown = useShown(track.path);
  const rating = (shown && "rating" in shown ? shown.rating : track.rating) ?? 0;
  return (
    <div className="track-rating" role="group" aria-label={`Rating for ${track.title}`}>
      {[1, 2, 3, 4, 5].map((star) => {
        const title = `${star === rating ? "Clear" : "Set"} ${stars_label(star)} rating`;
        return (
          <button
            key={star}
            type="button"
            className={`track-star${rating >= star ? " is-filled" : ""}`}
            title={title}
            aria-label={`${title} for ${track.title}`}
            disabled={disabled}
            onClick={(e) => {
              stop(e);
              onRate(rating_for_star({ rating }, star));
            }}
          >
            {rating >= star ? "★" : "☆"}
          </button>
        );
      })}
    </div>
  );
}

export function OfflineToggle({ track, downloaded, disabled, onToggle }: { track: Track; downloaded: boolean; disabled: boolean; onToggle(download: boolean): void }) {
  const label = downloaded ? `Remove offline copy of ${track.title}` : `Download ${track.title} for offline playback`;
  return (
    <button
      type="button"
      className={`track-control track-offline${downloaded ? " is-active" : ""}`}
      title={label}
      aria-label={label}
      disabled={disabled}
      onClick={(e) => {
        stop(e);
        onToggle(!downloaded);
      }}
    >
      {downloaded ? "✓" : "↓"}
    </button>
  );
}

// The number cell's download state of one track: only the track a running
// download fetches now shows the ring.
export function download_of(progress: OfflineDownloadProgress | null, path: string): { downloading: boolean; ratio: number | null } {
  const active = active_download(progress);
  return active?.path === path ? { downloading: true, ratio: active.ratio } : { downloading: false, ratio: null };
}

export function TrackNumber({ value, current, playing, downloading, ratio }: { value: ReactNode; current: boolean; playing: boolean; downloading: boolean; ratio: number | null }) {
  if (current) return <span className="track-number is-current"><PlayingIndicator playing={playing} /></span>;
  const length = 2 * Math.PI * 12;
  return (
    <span className={`track-number${downloading ? " is-downloading" : ""}`}>
      {downloading && (
        <svg className={`track-download-ring${ratio === null ? " is-spinning" : ""}`} viewBox="0 0 28 28" aria-hidden="true">
          <circle cx="14" cy="14" r="12" strokeDasharray={length} strokeDashoffset={ratio === null ? length * 0.7 : length * (1 - ratio)} />
        </svg>
      )}
      <span className="track-number-value">{value}</span>
    </span>
  );
}

const MENU_GAP = 6;

export interface BpmChipProps {
  track: Track;
  mode: MetadataEditMode;
  disabled: boolean;
  onAdjust(adjustment: "half" | "double" | "reset"): void;
  onEdit(): void;
}

export function BpmChip({ track, mode, disabled, onAdjust, onEdit }: BpmChipProps) {
  const [open, setOpen] = useState(false);
  const [upward, setUpward] = useState(false);
  const [position, setPosition] = useState<CSSProperties>({});
  const group = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const texts = bpm_chip_texts(track);
  const valid = !texts.halveDisabled;

  const place = useCallback(() => {
    const chip = group.current?.getBoundingClientRect();
    if (!chip) return;
    // The room down to the pane's foot: below it lie the toast lane and the player bar.
    const foot = group.current?.closest(".content")?.getBoundingClientRect().bottom ?? window.innerHeight;
    const below = foot - chip.bottom;
    const height = menu.current?.getBoundingClientRect().height || null;
    const up = menu_opens_upward(below, chip.top, height);
    setUpward(up);
    // Fixed to the window beside the chip: the menu lives in the document's
    // body, above every row and outside any row's stacking context or clip.
    const right = window.innerWidth - chip.right;
    setPosition(up ? { right, bottom: window.innerHeight - chip.top + MENU_GAP } : { right, top: chip.bottom + MENU_GAP });
  }, []);

  useLayoutEffect(() => {
    if (!open) return;
    place();
    const frame = requestAnimationFrame(place);
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [open, place]);

  useEffect(() => {
    if (!open) return;
    const outside = (e: PointerEvent) => {
      const target = e.target as Node;
      if (!group.current?.contains(target) && !menu.current?.contains(target)) setOpen(false);
    };
    const escape = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", outside);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("pointerdown", outside);
      document.removeEventListener("keydown", escape);
    };
  }, [open]);

  const choose = (action: () => void) => (e: MouseEvent) => {
    stop(e);
    setOpen(false);
    action();
  };

  return (
    <div
      ref={group}
      className={`bpm-chip-group${track.bpm_overridden ? " is-overridden" : ""}`}
      role="group"
      aria-label={texts.group}
      onClick={stop}
    >
      <button
        type="button"
        className="bpm-chip"
        title={texts.title}
        aria-label={texts.label}
        aria-expanded={open}
        disabled={disabled}
        onClick={(e) => {
          stop(e);
          setOpen((o) => !o);
        }}
      >
        {texts.chip}
      </button>
      {open && createPortal(
        <div ref={menu} className={`bpm-menu${upward ? " is-upward" : ""}`} role="menu" aria-label={texts.menu} style={position}>
          <div className="bpm-menu-heading">{texts.heading}</div>
          <button type="button" role="menuitem" onClick={choose(onEdit)}>{texts.edit}</button>
          <button type="button" role="menuitem" disabled={!valid} onClick={choose(() => onAdjust("half"))}>{texts.halve}</button>
          <button type="button" role="menuitem" disabled={!valid} onClick={choose(() => onAdjust("double"))}>{texts.double}</button>
          {mode === "tamber_only" && (
            <button type="button" role="menuitem" disabled={!track.bpm_overridden} onClick={choose(() => onAdjust("reset"))}>
              Reset to imported BPM
            </button>
          )}
          <div className="bpm-menu-note">{mode === "write_to_files" ? "Saving into music files" : "Saving in Tamber only"}</div>
        </div>,
        document.body,
      )}
    </div>
  );
}
