// @vitest-environment node
// Every character beyond ASCII in the interface's texts is drawn by a bundled
// face: one whose unicode-range names it and whose file maps it to a glyph,
// and every font stack of the stylesheet falls back on those faces.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { formatCodePoint, interfaceCodePoints, UI_ROOT } from "./interface-glyphs.mjs";

const STYLES = join(UI_ROOT, "src", "styles");
const css = readdirSync(STYLES)
  .filter((f) => f.endsWith(".css"))
  .map((f) => readFileSync(join(STYLES, f), "utf8").replace(/\/\*[\s\S]*?\*\//g, ""))
  .join("\n");

// The code points a TrueType or OpenType file maps to a glyph other than
// .notdef, read from its cmap (formats 4 and 12, the ones fonts carry for
// Unicode).
function mappedCodePoints(bytes) {
  const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tables = data.getUint16(4);
  let cmap = -1;
  for (let i = 0; i < tables; i++) {
    const record = 12 + i * 16;
    if (String.fromCharCode(...bytes.subarray(record, record + 4)) === "cmap") cmap = data.getUint32(record + 8);
  }
  if (cmap < 0) throw new Error("the font has no cmap table");
  const mapped = new Set();
  const subtables = data.getUint16(cmap + 2);
  for (let i = 0; i < subtables; i++) {
    const platform = data.getUint16(cmap + 4 + i * 8);
    const encoding = data.getUint16(cmap + 6 + i * 8);
    const unicode = platform === 0 || (platform === 3 && (encoding === 1 || encoding === 10));
    if (!unicode) continue;
    const at = cmap + data.getUint32(cmap + 8 + i * 8);
    const format = data.getUint16(at);
    if (format === 4) {
      const segments = data.getUint16(at + 6) / 2;
      const ends = at + 14;
      const starts = ends + segments * 2 + 2;
      const deltas = starts + segments * 2;
      const rangeOffsets = deltas + segments * 2;
      for (let s = 0; s < segments; s++) {
        const end = data.getUint16(ends + s * 2);
        const start = data.getUint16(starts + s * 2);
        const delta = data.getInt16(deltas + s * 2);
        const rangeAt = rangeOffsets + s * 2;
        const rangeOffset = data.getUint16(rangeAt);
        for (let c = start; c <= end && c !== 0xffff; c++) {
          let glyph;
          if (rangeOffset === 0) glyph = (c + delta) & 0xffff;
          else {
            const raw = data.getUint16(rangeAt + rangeOffset + (c - start) * 2);
            glyph = raw === 0 ? 0 : (raw + delta) & 0xffff;
          }
          if (glyph !== 0) mapped.add(c);
        }
      }
    } else if (format === 12) {
      const groups = data.getUint32(at + 12);
      for (let g = 0; g < groups; g++) {
        const group = at + 16 + g * 12;
        const start = data.getUint32(group);
        const end = data.getUint32(group + 4);
        const glyph = data.getUint32(group + 8);
        for (let c = start; c <= end; c++) if (glyph + (c - start) !== 0) mapped.add(c);
      }
    }
  }
  return mapped;
}

function parseRange(text) {
  const points = new Set();
  for (const part of text.split(",").map((p) => p.trim().replace(/^U\+/i, ""))) {
    const [from, to = from] = part.includes("-") ? part.split("-") : [part.replace(/\?/g, "0"), part.replace(/\?/g, "F")];
    for (let c = parseInt(from, 16); c <= parseInt(to, 16); c++) points.add(c);
  }
  return points;
}

const faces = [...css.matchAll(/@font-face\s*{([^}]*)}/g)].map(([, body]) => {
  const family = /font-family:\s*["']?([^"';]+)["']?\s*;/.exec(body)?.[1];
  const url = /src:\s*url\(["']?\/([^"')]+)["']?\)/.exec(body)?.[1];
  const range = /unicode-range:\s*([^;]+);/.exec(body)?.[1];
  return { family, file: url, range: range ? parseRange(range) : null };
});
const mappedOf = new Map();
const mapped = (face) => {
  if (!mappedOf.has(face.file)) mappedOf.set(face.file, mappedCodePoints(readFileSync(join(UI_ROOT, "public", face.file))));
  return mappedOf.get(face.file);
};

describe("the bundled glyph faces", () => {
  it("are declared with a file beside their licence and a unicode-range each", () => {
    expect(faces.length).toBeGreaterThan(0);
    for (const face of faces) {
      expect(face.family && face.file && face.range, JSON.stringify(face)).toBeTruthy();
    }
    expect(readFileSync(join(UI_ROOT, "public", "fonts", "OFL.txt"), "utf8")).toContain("SIL OPEN FONT LICENSE");
  });

  it("map every code point their unicode-range claims", () => {
    for (const face of faces) {
      const unmapped = [...face.range].filter((c) => !mapped(face).has(c)).map(formatCodePoint);
      expect(unmapped, face.file).toEqual([]);
    }
  });

  it("draw every character beyond ASCII of the interface's texts", () => {
    const points = interfaceCodePoints();
    // The texts are known to use these; a scan that finds none is broken.
    for (const ch of "⏸▶⤮↓★☆«»‹›→↻") expect(points).toContain(ch.codePointAt(0));
    const drawn = (c) => faces.some((f) => f.range.has(c) && mapped(f).has(c));
    const undrawn = points.filter((c) => !drawn(c)).map((c) => `${formatCodePoint(c)} ${String.fromCodePoint(c)}`);
    expect(undrawn).toEqual([]);
  });

  it("are named by every font stack of the stylesheet", () => {
    const families = [...new Set(faces.map((f) => f.family))];
    const rules = css.replace(/@font-face\s*{[^}]*}/g, "");
    const stacks = [...rules.matchAll(/(?:font-family|--font[\w-]*):\s*([^;]+);/g)]
      .map(([, value]) => value.trim())
      .filter((value) => !/^(var\(|inherit$)/.test(value));
    expect(stacks.length).toBeGreaterThan(0);
    for (const stack of stacks) {
      const names = stack.split(",").map((n) => n.trim().replace(/^["']|["']$/g, ""));
      expect(families.filter((f) => !names.includes(f)), stack).toEqual([]);
    }
  });
});
