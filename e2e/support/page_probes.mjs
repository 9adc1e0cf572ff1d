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
