// In-page part of bench/window_responsiveness.mjs, the same in the GTK window
// (through WebDriver) and in Chromium (through its DevTools pipe).
//
// A timed step is armed here (the element to act on is marked with
// data-bench-target), then the driver acts on it with real input (a click or a
// key), then `finish` waits for the step's result to be on screen. A result
// counts as painted once a frame has run with it in the document and the task
// after that frame's callbacks has started (the engine paints between the two).
// Each figure is taken from the first input event of the action (its
// timeStamp), so the driver's own overhead is not in it.
window.tamberBench = (() => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const task = () =>
    new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(0);
    });
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const CEILING_MS = 5 * 60_000;

  async function until(check, what) {
    const end = performance.now() + CEILING_MS;
    for (;;) {
      const value = check();
      if (value) return value;
      if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(5);
    }
  }

  // Resolves at the first painted frame in which `done` holds.
  async function painted(done, what) {
    const end = performance.now() + CEILING_MS;
    for (;;) {
      await frame();
      if (done()) {
        await task();
        return performance.now();
      }
      if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
    }
  }

  const all = (selector, root = document) => [...root.querySelectorAll(selector)];
  const byText = (selector, text, root = document) => all(selector, root).find((el) => el.textContent.trim() === text);
  const navButton = (label) => all(".sidebar .nav-item").find((b) => b.querySelector(".nav-label")?.textContent === label);
  const viewIs = (view) => document.querySelector(`main.content[aria-label="${view}"]`);
  const dialogTitle = () => document.querySelector('[role="dialog"] .modal-title')?.textContent ?? null;
  const rows = () => all(".track-row");

  // What each sidebar entry shows once its content is there.
  const VIEWS = {
    Dashboard: () => viewIs("dashboard") && document.querySelector(".quick-pick"),
    Tracks: () => viewIs("tracks") && byText(".view-title", "All tracks") && rows().length > 0,
    Albums: () => viewIs("albums") && document.querySelector(".virtual-grid .card"),
    Artists: () => viewIs("artists") && document.querySelector(".artist-row, .virtual-grid .card"),
    "Mix 0": () => viewIs("tracks") && byText(".view-title", "Mix 0") && rows().length > 0,
    Favourites: () => viewIs("tracks") && byText(".view-title", "Favourites") && rows().length > 0,
    Settings: () => viewIs("settings") && document.querySelector(".settings-row"),
    About: () => viewIs("about") && document.querySelector(".view-title, h1"),
  };

  // The library dialogs: where they open from, what opens them, their title.
  // `enter`: opened by the Enter key on the focused target rather than a
  // press, where the window's driver cannot press it: WebKit's driver finds
  // the album page's pills and the BPM menu's item scrolled away at its press
  // (a row's heart too, below).
  const DIALOGS = {
    "New playlist": { view: "Dashboard", target: () => byText(".sidebar .nav-create", "+ New playlist"), title: "New playlist" },
    "Add to playlist": {
      view: "Tracks",
      target: () => rows()[0]?.querySelector('button[aria-label$=" to a playlist"]'),
      title: "Add to playlist",
    },
    "Create playlist": { view: "Tracks", target: () => byText("button", "+ Save view as playlist"), title: "Create playlist" },
    "BPM editor": {
      view: "Tracks",
      before: async () => {
        rows()[0].querySelector(".bpm-chip").click();
        await until(() => document.querySelector(".bpm-menu"), "the BPM menu");
      },
      target: () => document.querySelector('.bpm-menu [role="menuitem"]'),
      title: /BPM$/,
      enter: true,
    },
    "Album genres": {
      view: "album",
      target: () => all(".album-pills button").find((b) => /^Edit genres/.test(b.getAttribute("aria-label") ?? b.textContent)),
      title: /genre/i,
      enter: true,
    },
    "Album source tags": {
      view: "album",
      target: () => all(".album-pills button").find((b) => /^Edit source tags/.test(b.getAttribute("aria-label") ?? b.textContent)),
      title: /source/i,
      enter: true,
    },
  };

  // The WebDriver code of the Enter key, as a driver's `key` receives it.
  const ENTER = "\uE007";
  let step = null;
  let lastFavourite = null;

  async function closeToast() {
    for (const button of all('.app-toast button[aria-label="Dismiss notification"]')) button.click();
    await until(() => !document.querySelector(".app-toast"), "the toast to close");
  }

  for (const type of ["pointerdown", "mousedown", "keydown", "click"]) {
    addEventListener(
      type,
      (e) => {
        if (step && step.eventTime === null && e.isTrusted) step.eventTime = e.timeStamp;
      },
      true,
    );
  }

  function mark(el, what) {
    if (!el) throw new Error(`no element for ${what}`);
    for (const old of all("[data-bench-target]")) old.removeAttribute("data-bench-target");
    el.setAttribute("data-bench-target", "");
    // In view and not under the player bar, so a press at its centre reaches it.
    const reached = () => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return r.top >= 0 && r.bottom <= innerHeight && hit !== null && el.contains(hit);
    };
    if (!reached()) el.scrollIntoView({ block: "center" });
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }

  // `watch`: the frames are watched from arming, so the figure is the first
  // frame that shows the result even where the page is busy after it (an
  // edit's answer) and the driver's next call comes late.
  function arm(what, target, done, { watch = false } = {}) {
    const at = mark(target, what);
    step = { what, done, armedAt: performance.now(), eventTime: null };
    if (watch) step.drawn = painted(done, what);
    return at;
  }

  async function closeDialog() {
    if (!document.querySelector('[role="dialog"]')) return;
    document.querySelector(".modal-scrim").click();
    await until(() => !document.querySelector('[role="dialog"]'), "the dialog to close");
  }

  async function show(view) {
    await closeDialog();
    if (view === "album") {
      document.querySelector("main.content").scrollTop = 0;
      if (!viewIs("album")) {
        await show("Albums");
        document.querySelector(".virtual-grid .card .card-open").click();
        await until(() => viewIs("album") && document.querySelector(".album-pills"), "an album page");
        // The album's information arrives after the page (and moves what lies below it).
        await sleep(1500);
      }
      return;
    }
    if (!VIEWS[view]()) {
      navButton(view).click();
      await until(VIEWS[view], `the ${view} view`);
      // A view draws what lies below its first frame in the frames after it:
      // the next step starts from the view a user sees, not in its second frame.
      for (let i = 0; i < 3; i++) await painted(() => true, `the ${view} view to settle`);
      await sleep(50);
    }
  }

  return {
    views: Object.keys(VIEWS),
    dialogs: Object.keys(DIALOGS),

    // Ready once the library of `tracks` tracks is shown.
    async ready(tracks) {
      const count = () => navButton("Tracks")?.querySelector(".nav-count")?.textContent.replace(/\D/g, "");
      // The smart mixes are built after the library is painted.
      await until(() => count() === String(tracks) && document.querySelector(".quick-pick") && navButton("Favourites"), "the library");
      return true;
    },

    // Starts the library's shuffle from the Dashboard; resolves once it plays.
    async play() {
      await show("Dashboard");
      byText(".dashboard-hero button", "▶ Shuffle play").click();
      await until(() => document.querySelector(".dashboard-hero .view-title")?.textContent.startsWith("Now spinning"), "the shuffle to play");
      await sleep(2000);
      return true;
    },

    // Arms a view switch to `view` from `from`. Watched from arming: a view
    // draws more in the frames after its first, which would otherwise keep the
    // driver's late `finish` from seeing the first.
    async armView(view, from) {
      await show(from);
      return arm(`view ${view}`, navButton(view), VIEWS[view], { watch: true });
    },

    async armDialog(name) {
      const d = DIALOGS[name];
      await show(d.view);
      if (d.before) await d.before();
      const matches = (t) => (typeof d.title === "string" ? t === d.title : t !== null && d.title.test(t));
      const target = d.target();
      const at = arm(`dialog ${name}`, target, () => matches(dialogTitle()) && document.activeElement?.closest('[role="dialog"]'));
      if (d.enter) target.focus({ preventScroll: true });
      return at;
    },

    // Opens `name` untimed and arms one keystroke into its text field.
    async armKey(name) {
      if (!document.querySelector('[role="dialog"] input[type="text"], [role="dialog"] input:not([type])')) {
        const d = DIALOGS[name];
        await show(d.view);
        if (d.before) await d.before();
        d.target().click();
        await until(() => document.querySelector('[role="dialog"]'), `the ${name} dialog`);
      }
      const field = document.querySelector('[role="dialog"] input:not([type]), [role="dialog"] input[type="text"]');
      field.focus();
      // The dialog opens with its proposed name selected: a keystroke is
      // measured as one more letter at the end, not as the name replaced.
      field.setSelectionRange(field.value.length, field.value.length);
      const length = field.value.length;
      const at = arm(`key ${name}`, field, () => field.value.length === length + 1);
      return at;
    },

    // The `index`th row's favourite button; done once that row shows the
    // other state. `settled` then waits for the answer's toast.
    async armFavourite(index) {
      await show("Tracks");
      await closeToast();
      const heart = () => rows()[index]?.querySelector('button[aria-label$=" as favourite"], button[aria-label$=" from favourites"]');
      const label = heart().getAttribute("aria-label");
      const title = label.replace(/^Mark /, "").replace(/ as favourite$/, "").replace(/^Remove /, "").replace(/ from favourites$/, "");
      lastFavourite = title;
      const at = arm(`favourite ${index}`, heart(), () => heart()?.getAttribute("aria-label") !== label, { watch: true });
      heart().focus({ preventScroll: true });
      return at;
    },

    // After a favourite: until its answer's toast is painted, from the click.
    // A success toast may come and go while a long task holds the frames, so
    // its first appearance in the document is watched for as well.
    async settled() {
      const toast = () => all(".app-toast-message").some((m) => m.textContent.endsWith(`favourite · ${lastFavourite}`));
      let seen = toast() ? performance.now() : null;
      const observer = new MutationObserver(() => {
        if (seen === null && toast()) seen = performance.now();
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
      try {
        // Under the driver's own script limit: a toast that never comes is
        // reported as missing rather than ending the run.
        const end = performance.now() + 150_000;
        const t = await painted(() => seen !== null || performance.now() > end, "the favourite's answer");
        if (seen === null) return null;
        return (toast() ? t : seen) - (step.eventTime ?? step.armedAt);
      } finally {
        observer.disconnect();
      }
    },

    // Waits for the armed step's result on screen: milliseconds from the
    // action's first input event (and from arming, for comparison).
    // (null from the event when no real input event came).
    async finish() {
      const s = step;
      const t = await (s.drawn ?? painted(s.done, s.what));
      return { fromEvent: s.eventTime === null ? null : t - s.eventTime, fromArm: t - s.armedAt };
    },

    // The timed steps in order, for a driver to take one by one: `arm` (a call
    // here), then the driver's `act` ("click" or "key") at the marked element,
    // then `finish`; `then` (a call) follows, its value named `thenName`;
    // `run` steps are a call that times itself.
    steps(runs) {
      const list = [];
      const views = Object.keys(VIEWS);
      for (let run = 0; run < runs; run++) {
        views.forEach((view, i) => list.push({ name: `view ${view}`, arm: ["armView", view, views.at(i - 1)], act: "click" }));
      }
      for (const dialog of Object.keys(DIALOGS)) {
        const act = DIALOGS[dialog].enter ? { act: "key", key: ENTER } : { act: "click" };
        for (let run = 0; run < runs; run++) list.push({ name: `dialog ${dialog}`, arm: ["armDialog", dialog], ...act, then: ["closeDialog"] });
      }
      for (const dialog of ["New playlist", "Create playlist"]) {
        for (let run = 0; run < runs * 2; run++) list.push({ name: `key ${dialog}`, arm: ["armKey", dialog], act: "key", key: "abcdefghij"[run % 10] });
        list.push({ run: ["closeDialog"] });
      }
      for (let run = 0; run < runs; run++) {
        list.push({ name: "favourite row", arm: ["armFavourite", run], act: "key", key: ENTER, then: ["settled"], thenName: "favourite answer" });
      }
      for (const view of ["Tracks", "Albums"]) {
        for (let run = 0; run < runs; run++) list.push({ name: `scroll ${view}`, run: ["scroll", view] });
      }
      return list;
    },

    // The steps without a driver, acting here with untrusted events (the
    // figures then run from arming): where no driver can reach the page.
    async selfDrive(runs) {
      const results = {};
      const add = (name, value) => (results[name] ??= []).push(value);
      const call = ([name, ...args]) => this[name](...args);
      for (const s of this.steps(runs)) {
        if (s.run) {
          const value = await call(s.run);
          if (s.name) add(s.name, value);
          continue;
        }
        await call(s.arm);
        const target = document.querySelector("[data-bench-target]");
        if (s.act === "click" || s.key === ENTER) target.click();
        else {
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(target, target.value + s.key);
          target.dispatchEvent(new Event("input", { bubbles: true }));
        }
        add(s.name, (await this.finish()).fromArm);
        if (s.then) {
          const value = await call(s.then);
          if (s.thenName) add(s.thenName, value);
        }
      }
      return results;
    },

    closeDialog,
    show,

    // Scrolls `view`'s pane down by `step` pixels a frame for `frames`
    // frames and back; the longest gap between two frames.
    async scroll(view, frames = 120, stepPx = 90) {
      await show(view);
      const pane = document.querySelector("main.content");
      pane.scrollTop = 0;
      await frame();
      await frame();
      let longest = 0;
      let last = performance.now();
      for (let i = 0; i < frames * 2; i++) {
        pane.scrollTop += i < frames ? stepPx : -stepPx;
        await frame();
        const now = performance.now();
        longest = Math.max(longest, now - last);
        last = now;
      }
      pane.scrollTop = 0;
      return longest;
    },

    // The first painted frame that shows the library, in milliseconds from the
    // page's start (navigation) and on the wall clock: the interface's own
    // mark, or else the first frame seen here with the Dashboard's rows.
    async firstRows() {
      const marked = () => performance.getEntriesByName("tamber-library-painted")[0]?.startTime;
      const t = marked() ?? (await painted(() => marked() !== undefined || document.querySelector(".quick-pick"), "the first rows"));
      const at = marked() ?? t;
      return { sinceNavigation: at, wallClock: performance.timeOrigin + at, marked: marked() !== undefined };
    },
  };
})();
