// The menu a secondary click on a detail page's cover or portrait opens. It
// closes on a pointer press outside it, on Escape, and whenever `resetKey`
// changes (another album or artist, a new biography).
import { useEffect, useRef, useState, type ReactNode } from "react";

export interface HeroMenuProps {
  label: string;
  // False keeps the menu shut (backend offline mode on the album page).
  enabled?: boolean;
  resetKey: unknown;
  media: ReactNode;
  overlay?: ReactNode;
  children(close: () => void): ReactNode;
}

export function HeroMenu({ label, enabled = true, resetKey, media, overlay, children }: HeroMenuProps) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const [seenKey, setSeenKey] = useState(resetKey);
  if (seenKey !== resetKey) {
    setSeenKey(resetKey);
    setOpen(false);
  }
  useEffect(() => {
    if (!open) return;
    const press = (e: PointerEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) setOpen(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", press);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("pointerdown", press);
      document.removeEventListener("keydown", key);
    };
  }, [open]);
  return (
    <div
      ref={ref}
      className="hero-media"
      onContextMenu={(e) => {
        e.preventDefault();
        if (enabled) setOpen(true);
      }}
    >
      {media}
      {overlay}
      {open && enabled && (
        <div className="hero-menu" role="menu" aria-label={label}>
          {children(() => setOpen(false))}
        </div>
      )}
    </div>
  );
}

export function HeroOverlay({ text }: { text: string }) {
  return (
    <div className="hero-overlay" role="status">
      <span className="hero-spinner is-spinning" aria-hidden="true" />
      <span>{text}</span>
    </div>
  );
}
