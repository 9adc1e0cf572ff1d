// Starts tamber-http-shell in a private temporary tree (data folder, runtime
// folder, an mpv configuration that needs no sound device) and hands back the
// address it announced. Nothing touches the real home folder.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, rmSync, chmodSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

// The variables that keep a started program inside `root`: its data, runtime,
// configuration and cache folders, and its home.
export function privateEnv(root) {
  return {
    PATH: process.env.PATH,
    HOME: root,
    XDG_DATA_HOME: join(root, "share"),
    XDG_RUNTIME_DIR: join(root, "run"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_CACHE_HOME: join(root, "cache"),
  };
}

export function shellBinary() {
  const path = process.env.TAMBER_HTTP_SHELL;
  if (!path || !existsSync(path)) return null;
  return path;
}

// `root` reuses a tree of an earlier start (kept by `stop({ keep: true })`), so a
// test can prepare the data folder between two starts.
export async function startShell({ args = [], timeoutMs = 180_000, root: given = null } = {}) {
  const binary = shellBinary();
  if (!binary) throw new Error("TAMBER_HTTP_SHELL does not name the built tamber-http-shell");
  const root = given ?? mkdtempSync(join(tmpdir(), "tamber-e2e-"));
  for (const sub of ["share", "run", "config/mpv", "cache"]) mkdirSync(join(root, sub), { recursive: true });
  chmodSync(join(root, "run"), 0o700);
  writeFileSync(join(root, "config/mpv/mpv.conf"), "ao=null\nvo=null\n");

  // The outside metadata services point at a closed loopback port, so no run
  // reaches the internet; a test that needs them passes its own --service.
  const offline = ["musicbrainz", "wikidata", "wikipedia", "commons"].flatMap((name) => ["--service", `${name}=http://127.0.0.1:9`]);
  // mpv may take longer to start, and to answer, on a loaded machine than the
  // player's own limits of 3 s.
  const mpvWait = ["--mpv-endpoint-wait-ms", String(timeoutMs), "--mpv-reply-wait-ms", String(timeoutMs)];
  const child = spawn(binary, ["--port", "0", "--secret-store", "memory", ...offline, ...mpvWait, ...args], {
    env: {
      ...privateEnv(root),
      ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? "",
      UBSAN_OPTIONS: process.env.UBSAN_OPTIONS ?? "",
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));

  const line = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no announcement within ${timeoutMs} ms: ${stderr}`)), timeoutMs);
    const lines = createInterface({ input: child.stdout });
    lines.once("line", (l) => {
      clearTimeout(timer);
      resolve(l);
    });
    child.once("exit", () => reject(new Error(`tamber-http-shell ended before announcing: ${stderr}`)));
  });
  const match = /^listening on (http:\/\/127\.0\.0\.1:(\d+))\/\?token=([0-9a-f]+)$/.exec(line);
  if (!match) throw new Error(`unexpected first line: ${line}`);
  const [, origin, port, token] = match;

  return {
    root,
    dataDir: join(root, "share", "com.corvinhatch.tamber"),
    origin,
    port: Number(port),
    token,
    url: `${origin}/?token=${token}`,
    stderr: () => stderr,
    // A call the way the page makes it.
    async invoke(command, args = {}) {
      const res = await fetch(`${origin}/invoke/${encodeURIComponent(command)}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tamber-Token": token },
        body: JSON.stringify(args),
      });
      return { status: res.status, body: await res.json() };
    },
    async test(route, body) {
      const res = await fetch(`${origin}/test/${route}`, {
        method: body === undefined ? "GET" : "POST",
        headers: { "Content-Type": "application/json", "X-Tamber-Token": token },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      return res.json();
    },
    // Ends the shell as closing the window does and waits for it.
    async stop({ keep = false } = {}) {
      if (child.exitCode === null && child.signalCode === null) {
        await this.test("exit", {}).catch(() => child.kill("SIGTERM"));
      }
      const result = await exited;
      if (!keep) rmSync(root, { recursive: true, force: true });
      return result;
    },
  };
}

// A suite's end: the browser closes first, then the shell, which must end cleanly.
export async function closeSuite(shell, browser) {
  await browser?.close();
  if (shell) {
    const { code } = await shell.stop();
    assert.equal(code, 0, shell.stderr());
  }
}
