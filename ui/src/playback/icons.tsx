// Line icons on a 24-unit square, drawn with the current text colour.
import type { ReactNode } from "react";

function Icon({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <svg className={className ?? "icon"} viewBox="0 0 24 24" width="20" height="20" aria-hidden="true"
      fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round">
      {children}
    </svg>
  );
}

export const PlayIcon = () => <Icon><path d="M8 5.5v13l10.5-6.5z" fill="currentColor" /></Icon>;
export const PauseIcon = () => <Icon><path d="M8 5v14M16 5v14" /></Icon>;
export const PreviousIcon = () => <Icon><path d="M6 5v14M18 6l-9 6 9 6z" /></Icon>;
export const NextIcon = () => <Icon><path d="M18 5v14M6 6l9 6-9 6z" /></Icon>;
export const StopIcon = () => <Icon><rect x="6.5" y="6.5" width="11" height="11" rx="1.5" /></Icon>;
export const ShuffleIcon = () => (
  <Icon><path d="M4 7h3.5c2 0 3.2 1 4.3 2.7l.4.6M4 17h3.5c2 0 3.2-1 4.3-2.7l2.4-3.6C15.3 9 16.5 7 18.5 7H20M17 4l3 3-3 3M20 17h-1.5c-1.6 0-2.7-.7-3.6-1.8M17 14l3 3-3 3" /></Icon>
);
export function RepeatIcon({ one }: { one: boolean }) {
  return (
    <Icon>
      <path d="M5 11V9a2 2 0 0 1 2-2h11M15 4l3 3-3 3M19 13v2a2 2 0 0 1-2 2H6M9 20l-3-3 3-3" />
      {one ? <text x="12" y="14.5" fontSize="7" textAnchor="middle" fill="currentColor" stroke="none">1</text> : null}
    </Icon>
  );
}
export function VolumeIcon({ muted, volume }: { muted: boolean; volume: number }) {
  return (
    <Icon>
      <path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4z" />
      {muted || volume === 0 ? (
        <path d="M16 9.5l5 5M21 9.5l-5 5" />
      ) : (
        <>
          <path d="M15.5 9.5a3.5 3.5 0 0 1 0 5" />
          {volume >= 45 ? <path d="M18 7a7 7 0 0 1 0 10" /> : null}
        </>
      )}
    </Icon>
  );
}
export const QueueIcon = () => <Icon><path d="M4 6h12M4 12h12M4 18h8M18 15v6M15 18h6" /></Icon>;
export const MiniIcon = () => <Icon><rect x="3.5" y="5" width="17" height="14" rx="2" /><rect x="11.5" y="11" width="7" height="6" rx="1" /></Icon>;
export const DeviceIcon = () => <Icon><rect x="6" y="3.5" width="12" height="17" rx="2" /><circle cx="12" cy="14" r="3" /><path d="M12 7.5h.01" /></Icon>;
export function HeartIcon({ filled }: { filled: boolean }) {
  return <Icon><path d="M12 20s-7-4.4-7-10a4 4 0 0 1 7-2.6A4 4 0 0 1 19 10c0 5.6-7 10-7 10z" fill={filled ? "currentColor" : "none"} /></Icon>;
}
export const PinIcon = () => <Icon><path d="M9 4h6l-1 5 3 3H7l3-3zM12 12v8" /></Icon>;
export const ExpandIcon = () => <Icon><path d="M4 10V4h6M20 14v6h-6M4 4l6 6M20 20l-6-6" /></Icon>;

// The bars move only while the track plays: paused, they hold still, and no
// animation keeps the page repainting where nothing changes.
export function PlayingIndicator({ playing }: { playing: boolean }) {
  return (
    <span className={`playing-indicator${playing ? "" : " is-paused"}`} aria-hidden="true">
      <span className="playing-indicator-bar" />
      <span className="playing-indicator-bar" />
      <span className="playing-indicator-bar" />
    </span>
  );
}
