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
