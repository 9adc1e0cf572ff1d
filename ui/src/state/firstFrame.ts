// A view opens with what its first frame shows in view, and draws what grows
// with the library (rows below the fold, the options of a closed select) once
// that frame is painted: opening it costs the same at any library size.
import { useEffect, useState } from "react";
import { after_painted_frame } from "./idle";

// False while the component's first frame is drawn, true from the task after
// it was painted.
export function useFirstFramePainted(): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => (painted ? undefined : after_painted_frame(() => setPainted(true))), [painted]);
  return painted;
}

// How many rows of at least `minHeight` pixels the window's height holds.
export function rows_in_view(minHeight: number): number {
  return Math.ceil(window.innerHeight / minHeight) + 1;
}
