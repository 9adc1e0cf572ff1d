// The real desktop program in its real window, driven through WebKit's own
// WebDriver (WebKitWebDriver) with selenium-webdriver: the page, the command
// bridge, the GTK dialogs and the core are the ones users get. Each start has
// its own Xvfb display (unless one is handed in), its own data tree (data,
// runtime, configuration and cache folders, an mpv that plays into nothing)
// and fake outside services on loopback; the program runs with --automation,
// which only tests pass.
//
//   const win = await startWindow({ prepare: async (shell) => scanFixture(shell) });
//   await win.click(await win.find(".track-row", { text: "Coastline" }));
//   await win.stop();
import { execFile, spawn } from "node:child_process";
import { createServer } from "node:http";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { fillLibrary } from "./generated_library.mjs";
import { privateEnv, startShell } from "./shell.mjs";
import { STEP_CEILING_MS, until } from "./wait.mjs";

export { STEP_CEILING_MS, until };

export const WEBDRIVER = process.env.TAMBER_WEBDRIVER ?? "/usr/bin/WebKitWebDriver";
const SCREEN = { width: 1600, height: 1100 };
const run = promisify(execFile);

export function windowBinary() {
  const path = process.env.TAMBER_DESKTOP;
  return path && existsSync(path) ? path : null;
}

let selenium;
export async function loadSelenium() {
  selenium ??= await import("selenium-webdriver").catch(() => null);
  return selenium;
}

const onPath = (program) =>
  (process.env.PATH ?? "").split(":").some((dir) => dir && existsSync(join(dir, program)));

// Why the window suite cannot run here, or false when it can.
export async function windowSkipReason() {
  if (!windowBinary()) return "TAMBER_DESKTOP does not name the built tamber";
  if (!existsSync(WEBDRIVER)) return "WebKitWebDriver is not installed (webkit2gtk-driver)";
  if (!(await loadSelenium())) return "selenium-webdriver is not installed";
  for (const program of ["Xvfb", "xdotool"]) if (!onPath(program)) return `${program} is not installed`;
  return false;
}

// --- children ----------------------------------------------------------------

// Every child runs in its own process group, ended as a whole at teardown or,
// should the test process die first, at its exit.
const groups = new Set();
const killAll = () => {
  for (const pid of groups) killGroup(pid, "SIGKILL");
};
process.once("exit", killAll);
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.once(signal, () => {
    killAll();
    process.kill(process.pid, signal);
  });
}

function killGroup(pid, signal) {
  try {
    process.kill(-pid, signal);
  } catch {
    // already gone
  }
}

function startChild(command, args, options = {}) {
  const child = spawn(command, args, { detached: true, ...options });
  groups.add(child.pid);
  const exited = new Promise((resolve) =>
    child.once("exit", (code, signal) => {
      groups.delete(child.pid);
      resolve({ code, signal });
    }),
  );
  let output = "";
  for (const stream of [child.stdout, child.stderr]) stream?.on("data", (d) => (output = (output + d).slice(-64_000)));
  return { child, exited, output: () => output };
}

async function endChild(started, graceMs = 20_000) {
  if (!started || started.child.exitCode !== null || started.child.signalCode !== null) return started?.exited;
  killGroup(started.child.pid, "SIGTERM");
  const timer = setTimeout(() => killGroup(started.child.pid, "SIGKILL"), graceMs);
  const result = await started.exited;
  clearTimeout(timer);
  // Whatever the leader left behind in its group goes too.
  killGroup(started.child.pid, "SIGKILL");
  return result;
}

// --- the display ---------------------------------------------------------------

// A private Xvfb server on a display number it picks itself.
export async function startDisplay({ width = SCREEN.width, height = SCREEN.height } = {}) {
  const server = startChild("Xvfb", ["-displayfd", "3", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  const number = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error(`Xvfb announced no display: ${server.output()}`)), STEP_CEILING_MS);
    server.child.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    server.child.once("exit", () => reject(new Error(`Xvfb ended: ${server.output()}`)));
  });
  return { display: `:${number}`, stop: () => endChild(server) };
}

// --- fake outside services -----------------------------------------------------

export const SERVICES = ["musicbrainz", "wikidata", "wikipedia", "commons"];

// One loopback server standing in for every outside service: it records each
// request and answers `handler(request)`'s { status, body } (404 by default).
export async function startFakeServices(handler = () => ({ status: 404, body: { error: "Not Found" } })) {
  const requests = [];
  const server = createServer(async (req, res) => {
    requests.push({ method: req.method, url: req.url, headers: req.headers });
    const { status = 200, body = {}, type = "application/json" } = (await handler(req)) ?? {};
    res.writeHead(status, { "Content-Type": type });
    res.end(typeof body === "string" ? body : JSON.stringify(body));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${server.address().port}`;
  return { url, requests, close: () => new Promise((resolve) => server.close(resolve)) };
}

// --- the data tree ---------------------------------------------------------------

// A fresh private tree, or `root` as an earlier start left it. mpv plays into
// nothing, at four times the speed so that a track's end comes soon.
export function prepareRoot(root = null, { mpvConf = "ao=null\nvo=null\nspeed=4\n" } = {}) {
  const tree = root ?? mkdtempSync(join(tmpdir(), "tamber-window-"));
  for (const sub of ["share", "run", "config/mpv", "cache"]) mkdirSync(join(tree, sub), { recursive: true });
  chmodSync(join(tree, "run"), 0o700);
  writeFileSync(join(tree, "config/mpv/mpv.conf"), mpvConf);
  return tree;
}

// --- the window ------------------------------------------------------------------

// Starts the program in its window and a WebDriver session on it, and waits for
// the interface to show its first screen.
//   root:     a data tree kept by an earlier `stop({ keep: true })`
//   prepare:  async (shell) => ..., run against tamber-http-shell on the same data
//             tree first (scan a folder, save settings); the shell then ends
//   generated: { tracks, music } a generated library of that many tracks written
//             into the database first (generated_library.mjs)
//   services: { name: url } over the fake that takes every outside service
//   serviceHandler: the fake's answer to a request (see startFakeServices)
//   display:  an X display to use instead of a private Xvfb
//   env:      more environment for the program; args: more program arguments
//   binary:   the program the driver starts (default: TAMBER_DESKTOP's tamber)
export async function startWindow({
  root = null,
  prepare = null,
  generated = null,
  services = {},
  serviceHandler,
  display = null,
  env = {},
  args = [],
  mpvConf,
  binary = windowBinary(),
} = {}) {
  const { By, Key, WebDriver, Capabilities } = await loadSelenium();
  const http = await import("selenium-webdriver/http/index.js");
  const tree = prepareRoot(root, mpvConf === undefined ? {} : { mpvConf });
  const dataDir = join(tree, "share", "com.corvinhatch.tamber");
  const shots = process.env.TAMBER_WINDOW_SHOTS ?? join(tmpdir(), "tamber-window-shots");
  mkdirSync(shots, { recursive: true });

  const cleanup = [];
  const win = { root: tree, dataDir, shots };
  try {
    if (prepare || generated) {
      const shell = await startShell({ root: tree });
      try {
        if (prepare) await prepare(shell);
      } finally {
        await shell.stop({ keep: true });
      }
      if (generated) {
        fillLibrary(join(dataDir, "library.sqlite"), generated.tracks, generated.music);
      }
      // The shell's own mpv.conf stays; the window's replaces it.
      prepareRoot(tree, mpvConf === undefined ? {} : { mpvConf });
    }

    const fake = await startFakeServices(serviceHandler);
    cleanup.push(() => fake.close());
    win.services = fake;

    let screen = null;
    if (!display) {
      screen = await startDisplay();
      cleanup.push(() => screen.stop());
    }
    win.display = display ?? screen.display;

    const serviceArgs = SERVICES.map((name) => ["--service", `${name}=${services[name] ?? fake.url}`]).flat();
    for (const [name, url] of Object.entries(services))
      if (!SERVICES.includes(name)) serviceArgs.push("--service", `${name}=${url}`);
    const programArgs = [
      "--automation",
      "--secret-store",
      "memory",
      ...serviceArgs,
      // mpv may take far longer to answer than the player's own limit on a loaded machine.
      "--mpv-endpoint-wait-ms",
      String(STEP_CEILING_MS),
      "--mpv-reply-wait-ms",
      String(STEP_CEILING_MS),
      ...args,
    ];

    // The driver hands its environment to the program it starts.
    const driverEnv = {
      ...privateEnv(tree),
      DISPLAY: win.display,
      // No session bus: nothing reaches the desktop outside the tree.
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(tree, "no-bus")}`,
      GSETTINGS_BACKEND: "memory",
      NO_AT_BRIDGE: "1",
      LANG: "C.UTF-8",
      ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? "",
      UBSAN_OPTIONS: process.env.UBSAN_OPTIONS ?? "",
      ...env,
    };
    const port = await freePort();
    const driver = startChild(WEBDRIVER, [`--port=${port}`, "--host=127.0.0.1"], {
      env: driverEnv,
      stdio: ["ignore", "pipe", "pipe"],
    });
    cleanup.push(() => endChild(driver));
    // The driver's output and the program's (its standard error: sanitizer reports too).
    win.output = driver.output;
    const driverUrl = `http://127.0.0.1:${port}`;
    await until(async () => (await fetch(`${driverUrl}/status`).then((r) => r.json()).catch(() => null))?.value?.ready,
      "WebKitWebDriver to listen");

    const executor = new http.Executor(new http.HttpClient(driverUrl));
    const session = WebDriver.createSession(
      executor,
      new Capabilities({
        "webkitgtk:browserOptions": { binary, args: programArgs },
        timeouts: { script: STEP_CEILING_MS, pageLoad: STEP_CEILING_MS, implicit: 0 },
        unhandledPromptBehavior: "ignore",
      }),
    );
    await withCeiling(session.getSession(), "the WebDriver session to start", driver.output);
    win.driver = session;
    win.program = await until(() => childOf(driver.child.pid), "the driver to start tamber");
    Object.assign(win, windowApi(win, { By, Key }));
    win.stop = async ({ keep = false } = {}) => {
      await closeWindow(win);
      for (const step of cleanup.reverse()) await step();
      if (!keep) rmSync(tree, { recursive: true, force: true });
    };
    // The first screen: the library, or the welcome screen of an empty one.
    await win.find(".app, .startup-failure-card, h1, h2");
    await win.recordToasts();
    return win;
  } catch (error) {
    for (const step of cleanup.reverse()) await step().catch(() => {});
    if (!root) rmSync(tree, { recursive: true, force: true });
    throw error;
  }
}

// One window for a test file: started before its tests (with `options`, or
// what `options()` answers, when it is a function) and stopped after them.
// Answers the window to be: its properties are the started window's, and
// `skip` is the suite's skip reason (false when it can run).
//   const win = await windowSuite({ prepare: scanFixture });
//   test("...", { skip: win.skip }, async () => { await win.nav("Tracks"); });
export async function windowSuite(options = {}) {
  const { before, after } = await import("node:test");
  const skip = await windowSkipReason();
  let started = null;
  before(async () => {
    if (!skip) started = await startWindow(typeof options === "function" ? await options() : options);
  });
  after(() => started?.stop());
  return new Proxy({}, {
    get: (_, name) => (name === "skip" ? skip : started?.[name]),
  });
}

// Closes the window as its close button does: the program lets the page finish
// its pagehide work, then ends on its own.
async function closeWindow(win) {
  await win.driver.close().catch(() => {});
  if (win.program)
    await until(() => !isRunning(win.program), "tamber to end after its window closed").catch(() => {});
  await win.driver.quit().catch(() => {});
}

async function withCeiling(promise, what, detail) {
  let timer;
  const ceiling = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}: ${detail()}`)), STEP_CEILING_MS);
  });
  try {
    return await Promise.race([promise, ceiling]);
  } finally {
    clearTimeout(timer);
  }
}

function childOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim();
    return text ? Number(text.split(/\s+/)[0]) : null;
  } catch {
    return null;
  }
}

function isRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return !/^\d+ \(.*\) Z/.test(stat);
  } catch {
    return false;
  }
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// --- what a test does in the window ----------------------------------------------

function windowApi(win, { By, Key }) {
  const driver = win.driver;
  let shot = 0;

  // The element's rendered text. WebDriver's own text command answers an
  // empty text for some of the interface's elements in WebKit.
  const textOf = (element) => driver.executeScript("return arguments[0].innerText", element);

  // Elements matching `css` that are shown, and whose text contains `text` (a
  // string) or matches it (a RegExp), when given.
  async function visible(css, { text = null, within = null, hidden = false } = {}) {
    const found = await (within ?? driver).findElements(By.css(css));
    const out = [];
    for (const element of found) {
      if (!hidden && !(await element.isDisplayed())) continue;
      if (text !== null) {
        const content = await textOf(element);
        if (text instanceof RegExp ? !text.test(content) : !content.includes(text)) continue;
      }
      out.push(element);
    }
    return out;
  }

  const api = {
    Key,
    By,
    until,
    text: textOf,

    // The first shown element matching `css` (and `text`), waited for.
    async find(css, options = {}) {
      const [element] = await until(async () => {
        const list = await visible(css, options);
        return list.length ? list : null;
      }, `${css}${options.text ? ` with text ${options.text}` : ""} to show`);
      return element;
    },
    async findAll(css, options = {}) {
      return visible(css, options);
    },
    // Waits until no shown element matches `css` (and `text`).
    async gone(css, options = {}) {
      await until(async () => (await visible(css, options)).length === 0, `${css} to go`);
    },
    // A button (or link) by its accessible name or its text, within `within`;
    // `hidden` also finds one drawn only under the pointer.
    async button(name, { within = null, exact = true, hidden = false } = {}) {
      return until(async () => {
        for (const element of await visible("button, [role=button], a[href]", { within, hidden })) {
          const label = (await element.getAttribute("aria-label")) ?? (await element.getAttribute("title"));
          const text = (await textOf(element)).trim();
          const names = [label, text].filter((n) => n);
          const match = (n) => (name instanceof RegExp ? name.test(n) : exact ? n === name : n.includes(name));
          if (names.some(match)) return element;
        }
        return null;
      }, `the button ${name} to show`);
    },
    // A sidebar entry by its label ("Tracks", "Settings", a playlist's name), clicked.
    async nav(label) {
      const entry = await until(
        () =>
          driver.executeScript(
            `return [...document.querySelectorAll(".sidebar .nav-item")]
               .find((item) => item.querySelector(".nav-label")?.textContent.trim() === arguments[0]) ?? null`,
            label,
          ),
        `the sidebar entry ${label}`,
      );
      await api.click(entry);
    },
    // A pointer click in the middle of the element (a real pointer move, press
    // and release), after scrolling it into view.
    async click(element, { button = 0, offset = null } = {}) {
      await driver.executeScript("arguments[0].scrollIntoView({ block: 'center', inline: 'center' })", element);
      const actions = driver.actions({ async: true });
      await actions.move({ origin: element, x: offset?.x ?? 0, y: offset?.y ?? 0 }).press(button).release(button).perform();
    },
    // Keys pressed and released one after another on what has the focus; a
    // chord is an array: press(["Control", "a"]) or press([Key.CONTROL, "a"]).
    async press(...keys) {
      const actions = driver.actions({ async: true });
      for (const key of keys) {
        const chord = Array.isArray(key) ? key.map(keyName(Key)) : [keyName(Key)(key)];
        for (const k of chord) actions.keyDown(k);
        for (const k of [...chord].reverse()) actions.keyUp(k);
      }
      await actions.perform();
    },
    // Text typed key by key into what has the focus.
    async type(text) {
      await driver.actions({ async: true }).sendKeys(text).perform();
    },
    async focus(element) {
      await driver.executeScript("arguments[0].focus()", element);
    },
    // Runs `fn` (a function or script text) in the page with `args`.
    async script(fn, ...args) {
      const body = typeof fn === "function" ? `return (${fn}).apply(null, arguments)` : fn;
      return driver.executeScript(body, ...args);
    },
    // A command sent to the core through the page's own bridge, as the
    // interface sends it; answers its value or throws its error text.
    async invoke(command, args = {}) {
      const answer = await driver.executeAsyncScript(
        `const [command, args, done] = arguments;
         const native = window.__tamberNative;
         if (!native.__testCalls) {
           const calls = (native.__testCalls = new Map());
           const receive = native.receive;
           let next = 1e9;
           native.__testNext = () => next++;
           native.receive = (text) => {
             const m = /^\\{"kind":"answer","id":(\\d+)/.exec(text);
             const call = m && calls.get(Number(m[1]));
             if (!call) return receive(text);
             calls.delete(Number(m[1]));
             call(JSON.parse(text));
           };
         }
         const id = native.__testNext();
         native.__testCalls.set(id, (message) => done(message));
         window.webkit.messageHandlers.tamber.postMessage(JSON.stringify({ kind: "invoke", id, cmd: command, args: JSON.stringify(args) }));`,
        command,
        args,
      );
      if (!answer.ok) throw new Error(`${command}: ${JSON.stringify(answer.error)}`);
      return answer.value;
    },
    // Waits until a toast containing `text` is shown (or was: the page keeps
    // a record, since a success toast goes after a few seconds).
    async toastShown(text) {
      await api.recordToasts();
      await until(
        () =>
          driver.executeScript(
            `const at = window.__tamberToasts.findIndex((shown) => shown.includes(arguments[0]));
             if (at >= 0) window.__tamberToasts.splice(at, 1);
             return at >= 0;`,
            text,
          ),
        `a toast with ${text}`,
        STEP_CEILING_MS,
        () => driver.executeScript("return JSON.stringify(window.__tamberToasts)"),
      );
    },
    // Starts the page's record of toasts and of uncaught errors (the window
    // starts it, and toastShown again after a reload); what came before the
    // record started is not in it.
    async recordToasts() {
      await driver.executeScript(`
        if (window.__tamberToasts) return;
        const seen = (window.__tamberToasts = []);
        const note = () => {
          for (const message of document.querySelectorAll(".app-toast-message")) {
            const text = message.textContent ?? "";
            if (seen[seen.length - 1] !== text) seen.push(text);
          }
        };
        note();
        new MutationObserver(note).observe(document, { childList: true, subtree: true, characterData: true });
        const errors = (window.__tamberErrors = []);
        window.addEventListener("error", (e) => errors.push(String(e.error ?? e.message)));
        window.addEventListener("unhandledrejection", (e) => errors.push(String(e.reason)));`);
    },
    // The page's uncaught errors and unhandled rejections since the record started.
    async pageErrors() {
      return driver.executeScript("return window.__tamberErrors ?? []");
    },
    // What the web view shows, as WebDriver sees it, saved as
    // <shots>/<name>.png; answers the path.
    async screenshot(name = `shot-${++shot}`) {
      const path = join(win.shots, `${name}.png`);
      // Drawn without compositing, WebKit answers a screenshot only after the
      // page next paints, and a page at rest never does: an empty element
      // changes its text colour meanwhile, which repaints without drawing.
      await driver.executeScript(`
        const nudge = document.createElement("div");
        nudge.id = "__tamberScreenshotNudge";
        nudge.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none";
        document.documentElement.append(nudge);
        let turn = 0;
        const timer = setInterval(() => {
          if (!nudge.isConnected) return clearInterval(timer);
          nudge.style.color = turn++ % 2 ? "#000" : "#fff";
        }, 30);`);
      try {
        writeFileSync(path, Buffer.from(await driver.takeScreenshot(), "base64"));
      } finally {
        await driver.executeScript('document.getElementById("__tamberScreenshotNudge")?.remove()');
      }
      return path;
    },
    // The whole X screen (GTK dialogs included), saved as <shots>/<name>.png.
    async screenshotScreen(name = `screen-${++shot}`) {
      const path = join(win.shots, `${name}.png`);
      await run("ffmpeg", ["-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-i", win.display,
        "-frames:v", "1", path], { env: { ...process.env, DISPLAY: win.display } });
      return path;
    },
    // xdotool on the window's display: real X input for what is outside the
    // page (the GTK dialogs).
    async xdotool(...args) {
      const { stdout } = await run("xdotool", args, { env: { ...process.env, DISPLAY: win.display } });
      return stdout.trim();
    },
    // Waits for a top-level window whose title matches `title` (a pattern for
    // xdotool's search) and answers its X id.
    async xwindow(title) {
      return until(
        () => api.xdotool("search", "--onlyvisible", "--name", title).then((ids) => ids.split("\n")[0] || null).catch(() => null),
        `a window titled ${title}`,
      );
    },
    // Answers the open GTK folder chooser as a user does: the location field
    // (Ctrl+L), the folder's path, Enter. `shot` names a screenshot of the
    // screen taken with the path typed in.
    async chooseFolder(path, { title = "Choose a folder", shot = null } = {}) {
      const id = await api.xwindow(`^${title}$`);
      await api.xdotool("windowfocus", "--sync", id);
      await api.xdotool("key", "--clearmodifiers", "ctrl+l");
      await api.xdotool("type", "--delay", "20", path.endsWith("/") ? path : `${path}/`);
      if (shot) await api.screenshotScreen(shot);
      await api.xdotool("key", "Return");
      await until(async () => !(await api.xdotool("search", "--onlyvisible", "--name", `^${title}$`).catch(() => "")),
        "the folder chooser to close");
    },
  };
  return api;
}

// Names for keys a test writes plainly ("Enter", "ArrowUp", "Escape").
function keyName(Key) {
  const names = {
    Enter: Key.ENTER, Escape: Key.ESCAPE, Tab: Key.TAB, Space: Key.SPACE, " ": Key.SPACE,
    ArrowUp: Key.ARROW_UP, ArrowDown: Key.ARROW_DOWN, ArrowLeft: Key.ARROW_LEFT, ArrowRight: Key.ARROW_RIGHT,
    PageUp: Key.PAGE_UP, PageDown: Key.PAGE_DOWN, Home: Key.HOME, End: Key.END,
    Backspace: Key.BACK_SPACE, Delete: Key.DELETE, Control: Key.CONTROL, Shift: Key.SHIFT, Alt: Key.ALT,
  };
  return (key) => names[key] ?? key;
}
