// In-page part of bench/tracks_view.mjs, run the same way in Chromium and in
// the GTK window: times a favourite from click to the redrawn row and its
// status (and to its optimistic redraw), a page change, a sort and a search
// keystroke in the Tracks view.
// Each time runs from the event to the next animation frame after the change,
// so a figure includes the wait for that frame (up to one frame).
window.tamberTracksBench = async function (runs, expectedTracks) {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = async (check, ms = 180000) => {
    const end = performance.now() + ms;
    while (!check()) {
      if (performance.now() > end) throw new Error("timed out");
      await sleep(2);
    }
  };
  const timed = async (act, done) => {
    const t0 = performance.now();
    act();
    if (done) await until(done);
    await frame();
    return performance.now() - t0;
  };
  const setValue = (el, value) => {
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  };
  const count = () => document.querySelector('nav[aria-label="Browse"] .nav-item:nth-of-type(2) .nav-count');
  await until(() => count() && count().textContent.replace(/\D/g, "") === String(expectedTracks));
  [...document.querySelectorAll(".nav-item")].find((b) => b.textContent.includes("Tracks")).click();
  await until(() => document.querySelectorAll(".track-row").length > 0);
  await sleep(2000);

  // The favourite's optimistic redraw (the heart turned) is reported beside it.
  const results = { favourite: [], optimistic: [], page: [], sort: [], search: [] };
  const HEART = 'button[aria-label$=" as favourite"], button[aria-label$=" from favourites"]';
  for (let i = 0; i < runs; i++) {
    const heartOf = () => document.querySelectorAll(".track-row")[i]?.querySelector(HEART);
    const heart = heartOf();
    const label = heart.getAttribute("aria-label");
    const title = label.replace(/^Mark /, "").replace(/ as favourite$/, "").replace(/^Remove /, "").replace(/ from favourites$/, "");
    const toast = () => [...document.querySelectorAll(".app-toast-message")].some((m) => m.textContent.endsWith(`favourite · ${title}`));
    const t0 = performance.now();
    heart.click();
    await until(() => heartOf()?.getAttribute("aria-label") !== label || toast());
    await frame();
    results.optimistic.push(performance.now() - t0);
    await until(toast);
    await frame();
    results.favourite.push(performance.now() - t0);
    await sleep(1500);
  }
  const button = (text) => [...document.querySelectorAll(".tracks-pagination button")].find((b) => b.textContent.trim() === text)
    ?? [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
  for (let i = 0; i < runs; i++) {
    results.page.push(await timed(() => button(i % 2 === 0 ? "Next ›" : "‹ Prev").click()));
    await sleep(300);
  }
  const sort = [...document.querySelectorAll("select")].find((s) => [...s.options].some((o) => o.value === "recent"));
  const orders = ["artist", "album", "recent", "plays", "title"];
  for (let i = 0; i < runs; i++) {
    results.sort.push(await timed(() => setValue(sort, orders[i % orders.length])));
    await sleep(300);
  }
  setValue(sort, "title");
  const search = document.querySelector('input[placeholder="Search title, artist, album…"]');
  setValue(search, "track ");
  await sleep(500);
  const typed = ["track 1", "track 12", "track 123", "track 12", "track 1", "track "];
  for (let i = 0; i < runs; i++) {
    results.search.push(await timed(() => setValue(search, typed[i % typed.length])));
    await sleep(300);
  }
  setValue(search, "");
  return results;
};
