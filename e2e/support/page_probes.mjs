// Functions that run inside the interface's page, shared by the Chromium
// suite (page.evaluate) and the window suite (win.script): each is sent as
// its source, so it may use nothing from this module's scope.

// Every frame while a toast is up over a playlist's page, records the
// controls under it in window.__covered; window.__checked turns true once a
// frame with both a toast and the page's Rename button was seen.
export function recordControlsUnderToast() {
  window.__covered = [];
  window.__checked = false;
  const frame = () => {
    const toast = document.querySelector(".app-toast")?.getBoundingClientRect();
    const rename = [...document.querySelectorAll(".content button")].some((b) => b.textContent === "Rename");
    if (toast && rename) {
      window.__checked = true;
      for (const el of document.querySelectorAll(".content button, .content input, .content select, .content [role=slider]")) {
        const r = el.getBoundingClientRect();
        if (r.width > 0 && r.left < toast.right && r.right > toast.left && r.top < toast.bottom && r.bottom > toast.top)
          window.__covered.push(el.textContent || el.getAttribute("aria-label"));
      }
    }
    if (!window.__checked || toast) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// The Dashboard's alignment: the middles of the Featured albums head's
// Shuffle and See all buttons, the heights of its album cards and of the
// cards of each grid row, and the sidebar mark's size.
export function dashboardGeometry() {
  const middle = (el) => {
    const r = el.getBoundingClientRect();
    return Math.round(r.top + r.height / 2);
  };
  const head = [...document.querySelectorAll(".section-head")].find((h) => h.textContent.includes("Featured albums"));
  const shuffle = [...head.querySelectorAll("button")].find((b) => b.textContent.includes("Shuffle"));
  const all = [...head.querySelectorAll("button")].find((b) => b.textContent.includes("See all"));
  const cards = [...head.parentElement.querySelectorAll(".album-card")].map((c) => Math.round(c.getBoundingClientRect().height));
  const grids = [...document.querySelectorAll(".dashboard .card-grid, .content .card-grid")];
  const rows = grids.map((grid) => [...grid.querySelectorAll(":scope > .card")].map((c) => Math.round(c.getBoundingClientRect().height)));
  const mark = document.querySelector(".brand-mark").getBoundingClientRect();
  return { heads: [middle(shuffle), middle(all)], cards: new Set(cards).size, rows, mark: [mark.width, mark.height] };
}

// The About view's framed mark: the frame's and the image's sizes.
export function aboutMarkSizes() {
  const size = (el) => [el.getBoundingClientRect().width, el.getBoundingClientRect().height];
  return { frame: size(document.querySelector(".about-mark")), mark: size(document.querySelector(".about-mark img")) };
}

// What a user would find covered or cut in the window as it is drawn now:
//   covered: controls in view whose visible part another element lies over
//            (the player bar, a toast, a panel);
//   cut:     text clipped by a box that neither scrolls nor ends it with an
//            ellipsis;
//   sidebar: sidebar entries that cannot be brought into view, or a sidebar
//            that scrolls without showing that it does;
//   titles:  track titles narrower than their text while the artist and
//            album column keeps more room than they have.
// Overlays (player bar, toasts, drawer, dialogs) are checked as the layers
// above; what they cover themselves is not their own fault.
export function layoutFaults() {
  const faults = { covered: [], cut: [], sidebar: [], titles: [] };
  const name = (el) => (el.getAttribute("aria-label") || el.textContent || el.className || el.tagName).trim().replace(/\s+/g, " ").slice(0, 48);
  const clipsX = (s) => /hidden|clip/.test(s.overflowX);
  const clipsY = (s) => /hidden|clip/.test(s.overflowY);
  const scrolls = (s) => /auto|scroll/.test(s.overflowX + s.overflowY);
  // The part of `el` the window and its scrolling or clipping parents show.
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    let [left, top, right, bottom] = [r.left, r.top, r.right, r.bottom];
    for (let p = el.parentElement; p && p !== document.documentElement; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (!scrolls(s) && !clipsX(s) && !clipsY(s)) continue;
      const q = p.getBoundingClientRect();
      [left, top, right, bottom] = [Math.max(left, q.left), Math.max(top, q.top), Math.min(right, q.right), Math.min(bottom, q.bottom)];
    }
    [left, top, right, bottom] = [Math.max(left, 0), Math.max(top, 0), Math.min(right, innerWidth), Math.min(bottom, innerHeight)];
    return right - left >= 2 && bottom - top >= 2 ? { left, top, right, bottom } : null;
  };
  const overlay = ".player-bar, .toast-layer, .app-tooltip, .queue-drawer, .modal-scrim, .device-menu, [role=menu]";
  const layers = document.querySelector(".modal-scrim") ? ".modal-scrim " : "";
  for (const el of document.querySelectorAll(`${layers}button, ${layers}input, ${layers}select, ${layers}textarea, ${layers}a[href], ${layers}[role=slider], ${layers}[role=tab]`)) {
    if (!layers && el.closest(overlay)) continue;
    const style = getComputedStyle(el);
    if (style.visibility === "hidden" || el.getClientRects().length === 0) continue;
    const box = shown(el);
    if (!box) continue;
    // The middle and four points a quarter in from the sides (inside a round button too).
    const [w, h] = [box.right - box.left, box.bottom - box.top];
    const points = [[0.5, 0.5], [0.25, 0.25], [0.75, 0.25], [0.25, 0.75], [0.75, 0.75]].map(([fx, fy]) => [box.left + fx * w, box.top + fy * h]);
    for (const [x, y] of points) {
      const hit = document.elementFromPoint(x, y);
      if (hit && !el.contains(hit) && !hit.contains(el)) {
        faults.covered.push(`${name(el)} under ${name(hit.closest(overlay) ?? hit)}`);
        break;
      }
    }
  }

  const root = document.querySelector(".mini-player") ?? document.querySelector(".app") ?? document.body;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    const parent = node.parentElement;
    if (!text || !parent || parent.closest(".sr-only, [aria-hidden=true], svg, .playing-indicator")) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const r = range.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    for (let a = parent; a && a !== root.parentElement; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (scrolls(s)) break; // what a scrolling box hides is scrolled to
      const q = a.getBoundingClientRect();
      const outX = clipsX(s) && (r.left < q.left - 1 || r.right > q.right + 1);
      // A glyph box is taller than a tight line box: a quarter of it is slack.
      const slack = r.height / 4;
      const outY = clipsY(s) && (r.top < q.top - slack || r.bottom > q.bottom + slack);
      if (!outX && !outY) continue;
      const ended = s.textOverflow === "ellipsis" || Number(s.webkitLineClamp) > 0 || a.classList.contains("is-clamped");
      if (!ended || outY && !(Number(s.webkitLineClamp) > 0 || a.classList.contains("is-clamped")))
        faults.cut.push(`${text.slice(0, 48)} (${a.className || a.tagName} ${Math.round(q.width)}×${Math.round(q.height)})`);
      break;
    }
  }

  const scroller = document.querySelector(".sidebar-scroll");
  if (scroller) {
    const top = scroller.scrollTop;
    for (const item of document.querySelectorAll(".sidebar .nav-item")) {
      item.scrollIntoView({ block: "nearest" });
      const r = item.getBoundingClientRect();
      const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      if (!shown(item) || !hit || !item.contains(hit)) faults.sidebar.push(`${name(item)} out of reach${hit ? ` (${name(hit)})` : ""}`);
    }
    scroller.scrollTop = 0;
    scroller.dispatchEvent(new Event("scroll"));
    if (scroller.scrollHeight > scroller.clientHeight + 1 && !scroller.classList.contains("has-more-below"))
      faults.sidebar.push("the sidebar scrolls with no sign of more below");
    scroller.scrollTop = top;
  }

  for (const row of document.querySelectorAll(".track-row")) {
    const title = row.querySelector(".track-title");
    const links = row.querySelector(".track-links");
    if (!title || !links || title.scrollWidth <= title.clientWidth + 1) continue;
    const linkText = Math.max(0, ...[...links.querySelectorAll("button, span")].map((el) => el.scrollWidth));
    if (links.clientWidth > linkText + 8) faults.titles.push(`${title.textContent}: ${title.clientWidth}px beside ${links.clientWidth}px for ${linkText}px`);
  }
  return faults;
}
