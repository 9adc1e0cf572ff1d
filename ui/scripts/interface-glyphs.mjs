// Lists the characters beyond ASCII that the interface's texts use: string
// literals, template pieces and JSX text of the sources under ui/src, the
// strings of the stylesheets and the entry document. Comments do not count,
// nor do tests and their fixtures.
//   node scripts/interface-glyphs.mjs   prints one code point a line (U+XXXX)
import { createRequire } from "node:module";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import process from "node:process";
import { fileURLToPath } from "node:url";

export const UI_ROOT = join(dirname(fileURLToPath(import.meta.url)), "..");

const ts = createRequire(join(UI_ROOT, "package.json"))("typescript");

const TEST_ONLY = /(\.test\.|\.bench\.|(^|\/)(testing|fixtures|testSetup)\.tsx?$)/;

function sourceFiles(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(path));
    else if (/\.(tsx?|css)$/.test(entry.name) && !TEST_ONLY.test(path)) out.push(path);
  }
  return out.sort();
}

function scriptTexts(path, text) {
  const kind = path.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const file = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, false, kind);
  const texts = [];
  const visit = (node) => {
    switch (node.kind) {
      case ts.SyntaxKind.StringLiteral:
      case ts.SyntaxKind.NoSubstitutionTemplateLiteral:
      case ts.SyntaxKind.TemplateHead:
      case ts.SyntaxKind.TemplateMiddle:
      case ts.SyntaxKind.TemplateTail:
      case ts.SyntaxKind.JsxText:
        texts.push(node.text);
        break;
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  return texts;
}

// CSS strings with their escapes read (`content: "\2014"`).
function styleTexts(text) {
  const bare = text.replace(/\/\*[\s\S]*?\*\//g, "");
  return [...bare.matchAll(/"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'/g)].map((m) =>
    (m[1] ?? m[2]).replace(/\\([0-9a-fA-F]{1,6}) ?|\\(.)/g, (_, hex, ch) => (hex ? String.fromCodePoint(parseInt(hex, 16)) : ch)),
  );
}

function documentTexts(text) {
  return [text.replace(/<!--[\s\S]*?-->/g, "")];
}

// Sorted code points above U+007F, each once.
export function interfaceCodePoints(root = UI_ROOT) {
  const texts = [];
  for (const path of sourceFiles(join(root, "src"))) {
    const text = readFileSync(path, "utf8");
    texts.push(...(path.endsWith(".css") ? styleTexts(text) : scriptTexts(path, text)));
  }
  texts.push(...documentTexts(readFileSync(join(root, "index.html"), "utf8")));
  const points = new Set();
  for (const text of texts) for (const ch of text) if (ch.codePointAt(0) > 0x7f) points.add(ch.codePointAt(0));
  return [...points].sort((a, b) => a - b);
}

export const formatCodePoint = (cp) => `U+${cp.toString(16).toUpperCase().padStart(4, "0")}`;

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  process.stdout.write(interfaceCodePoints().map((cp) => `${formatCodePoint(cp)}\n`).join(""));
}
