// Loads the interface's own command client (ui/src/native) into Node, so a test
// can call the core exactly as the page does: the TypeScript sources are
// transpiled into a temporary folder and imported from there.
import { createRequire } from "node:module";
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const ui = join(dirname(fileURLToPath(import.meta.url)), "../../ui");
const native = join(ui, "src/native");

export async function loadClient(shell) {
  const ts = createRequire(join(ui, "package.json"))("typescript");
  const out = mkdtempSync(join(tmpdir(), "tamber-client-"));
  for (const file of readdirSync(native)) {
    if (!file.endsWith(".ts") || file.endsWith(".test.ts")) continue;
    const { outputText } = ts.transpileModule(readFileSync(join(native, file), "utf8"), {
      compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2020 },
    });
    const fixed = outputText.replace(/from "(\.\/[^"]+)"/g, 'from "$1.mjs"');
    writeFileSync(join(out, file.replace(/\.ts$/, ".mjs")), fixed);
  }
  const bridge = await import(pathToFileURL(join(out, "index.mjs")).href);
  const { HttpTransport } = await import(pathToFileURL(join(out, "http.mjs")).href);
  const commands = await import(pathToFileURL(join(out, "commands.mjs")).href);
  const origin = new URL(shell.origin);
  bridge.setTransport(
    new HttpTransport(
      { fetch, EventSource: class {}, location: { origin: origin.origin, search: `?token=${shell.token}` } },
      shell.token,
    ),
  );
  return commands;
}
