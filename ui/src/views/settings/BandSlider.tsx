// One equaliser band's vertical slider, drawn and driven by the page itself:
// the engines disagree on vertical native ranges (WebKitGTK lays one out
// horizontally and draws no handle once it is styled), so a native range
// cannot look and move the same in both.
import { useRef, type KeyboardEvent, type PointerEvent } from "react";
import { BAND_MAX as MAX, BAND_MIN as MIN, band_value_text, clamp_band } from "./model";

// The keys that move the value, and by how much (Home and End go to the ends).
const STEPS: Record<string, (value: number) => number> = {
  ArrowUp: (v) => v + 0.1,
  ArrowRight: (v) => v + 0.1,
  ArrowDown: (v) => v - 0.1,
  ArrowLeft: (v) => v - 0.1,
  PageUp: (v) => v + 1,
  PageDown: (v) => v - 1,
  Home: () => MIN,
  End: () => MAX,
};

// Rounds to the 0.1 dB step, so that repeated steps never collect float noise.
const on_step = (value: number) => clamp_band(Math.round(value * 10) / 10);

// The gain under a pointer at `y` over a track from `top` to `bottom`: the
// top edge is +6 dB, the bottom edge −6 dB.
export function gain_at(y: number, top: number, bottom: number): number {
  if (!(bottom > top)) return 0;
  return on_step(MAX - ((y - top) / (bottom - top)) * (MAX - MIN));
}

export function BandSlider({ label, value, disabled, onChange, onCommit }: {
  label: string;
  value: number;
  disabled: boolean;
  onChange(value: number): void;
  // A change is done: pointer released, slider left, or a key let go.
  onCommit(): void;
}) {
  const dragging = useRef(false);
  const follow = (e: PointerEvent<HTMLDivElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    onChange(gain_at(e.clientY, box.top, box.bottom));
  };
  const release = () => {
    if (!dragging.current) return;
    dragging.current = false;
    onCommit();
  };
  return (
    <div className="eq-slider" role="slider" tabIndex={disabled ? undefined : 0}
      aria-label={`${label} hertz`} aria-orientation="vertical"
      aria-valuemin={MIN} aria-valuemax={MAX} aria-valuenow={value} aria-valuetext={`${band_value_text(value)} dB`}
      aria-disabled={disabled || undefined}
      onPointerDown={(e) => {
        if (disabled || e.button !== 0) return;
        // No text selection or native drag starts under a held pointer.
        e.preventDefault();
        e.currentTarget.focus();
        e.currentTarget.setPointerCapture?.(e.pointerId);
        dragging.current = true;
        follow(e);
      }}
      onPointerMove={(e) => dragging.current && follow(e)}
      onPointerUp={release}
      onPointerCancel={release}
      onLostPointerCapture={release}
      onMouseLeave={() => !dragging.current && !disabled && onCommit()}
      onBlur={() => !disabled && onCommit()}
      onKeyDown={(e: KeyboardEvent) => {
        const step = STEPS[e.key];
        if (disabled || !step) return;
        e.preventDefault();
        onChange(on_step(step(value)));
      }}
      onKeyUp={(e: KeyboardEvent) => !disabled && e.key in STEPS && onCommit()}>
      <span className="eq-thumb" aria-hidden="true" style={{ top: `${((MAX - value) / (MAX - MIN)) * 100}%` }} />
    </div>
  );
}
