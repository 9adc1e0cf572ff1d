// The page draws the tooltips of titled elements itself. The engine's own
// tooltip is worked out when the pointer moves and then stays while it rests:
// over a Play button that turned into Pause, or over the album page a card
// opened. Here the tooltip reads the control's current title and goes when
// the control does or is pressed.
import { useEffect, useLayoutEffect, useRef, useState } from "react";

const SHOW_AFTER_MS = 600;
const GAP = 14;

interface Tip {
  text: string;
  x: number;
  y: number;
}

// The engine reads the title under the pointer right after the move's event
// handlers ran: held aside for that moment, there is none to show. The titles
// come back in the next task (unless the page set a new one meanwhile), so
// names, lookups and the accessibility tree keep them.
function holdTitlesAside(start: Element): string | null {
  let first: string | null = null;
  for (let el: Element | null = start.closest("[title]"); el; el = el.parentElement?.closest("[title]") ?? null) {
    const text = el.getAttribute("title");
    if (text === null) continue;
    first ??= text;
    el.removeAttribute("title");
    const held = el;
    setTimeout(() => {
      if (!held.hasAttribute("title")) held.setAttribute("title", text);
    }, 0);
  }
  return first;
}

// Text cut with an ellipsis under the pointer (a long title, a name), whose
// tooltip is the whole text.
function cutText(start: Element | null): Element | null {
  for (let el = start, depth = 0; el && depth < 4; el = el.parentElement, depth++) {
    if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).textOverflow === "ellipsis") return el;
  }
  return null;
}

export function Tooltips() {
  const [tip, setTip] = useState<Tip | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);

  useEffect(() => {
    let hovered: Element | null = null;
    let text = "";
    let pressed = false;
    let x = 0;
    let y = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let watching: MutationObserver | null = null;
    let lastTarget: Element | null = null;

    const hide = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      setTip(null);
    };
    const forget = () => {
      hide();
      hovered = null;
      watching?.disconnect();
      watching = null;
    };
    // The control changed, or the page under the pointer did.
    const recheck = () => {
      if (!hovered) return;
      const under = typeof document.elementFromPoint === "function" ? document.elementFromPoint(x, y) : hovered;
      if (!hovered.isConnected || !under || !hovered.contains(under)) return forget();
      const now = hovered.getAttribute("title");
      if (now !== null && now !== text) {
        text = now;
        setTip((shown) => (shown ? { ...shown, text } : shown));
      }
    };
    const move = (e: PointerEvent) => {
      x = e.clientX;
      y = e.clientY;
      const target = e.target instanceof Element ? e.target : null;
      // Until the titles come back, the hovered control has none.
      const titled = target && hovered?.contains(target) ? hovered : (target?.closest("[title]") ?? null);
      const title = target ? holdTitlesAside(target) : null;
      if (titled && titled === hovered) return;
      // Measuring text costs layout reads: once per element the pointer enters.
      if (!titled && !hovered && target === lastTarget) return;
      lastTarget = target;
      const cut = titled ? null : cutText(target);
      if (cut && cut === hovered) return;
      forget();
      const shown = titled ? title : cut?.textContent?.trim() ?? null;
      if (!shown) return;
      hovered = titled ?? cut;
      text = shown;
      pressed = false;
      // Titles held aside on every move come back unchanged: only a change of
      // the page's elements or a new title of the control itself is looked at.
      watching = new MutationObserver((records) => {
        const changed = (r: MutationRecord) =>
          r.type === "childList" || (r.target === hovered && (hovered.getAttribute("title") ?? text) !== text);
        if (records.some(changed)) recheck();
      });
      watching.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["title"] });
      timer = setTimeout(() => {
        timer = null;
        if (hovered && !pressed) setTip({ text, x, y });
      }, SHOW_AFTER_MS);
    };
    // Pressed or typed at, a tooltip goes until the pointer finds another control.
    const press = () => {
      pressed = true;
      hide();
    };
    const leave = (e: PointerEvent) => {
      if (!e.relatedTarget) forget();
    };
    document.addEventListener("pointermove", move, true);
    document.addEventListener("pointerover", move, true);
    document.addEventListener("pointerout", leave, true);
    document.addEventListener("pointerdown", press, true);
    document.addEventListener("keydown", press, true);
    document.addEventListener("wheel", press, { capture: true, passive: true });
    window.addEventListener("blur", forget);
    return () => {
      forget();
      document.removeEventListener("pointermove", move, true);
      document.removeEventListener("pointerover", move, true);
      document.removeEventListener("pointerout", leave, true);
      document.removeEventListener("pointerdown", press, true);
      document.removeEventListener("keydown", press, true);
      document.removeEventListener("wheel", press, { capture: true });
      window.removeEventListener("blur", forget);
    };
  }, []);

  // Below and right of the pointer, kept inside the window.
  useLayoutEffect(() => {
    const el = box.current;
    if (!tip || !el) return setPlace(null);
    const { width, height } = el.getBoundingClientRect();
    const left = Math.max(4, Math.min(tip.x + GAP / 2, window.innerWidth - width - 4));
    const below = tip.y + GAP + 6;
    const top = below + height <= window.innerHeight - 4 ? below : Math.max(4, tip.y - GAP - height);
    setPlace({ left, top });
  }, [tip]);

  if (!tip) return null;
  return (
    <div ref={box} className="app-tooltip" aria-hidden="true"
      style={place ? { left: place.left, top: place.top } : { left: 0, top: 0, visibility: "hidden" }}>
      {tip.text}
    </div>
  );
}
