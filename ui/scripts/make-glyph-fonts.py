#!/usr/bin/python3
"""Regenerates the interface's bundled glyph fonts from Noto (SIL Open Font
License 1.1): small subsets holding just the characters beyond ASCII that the
interface's texts use, so that they draw the same on every machine, whatever
fonts it has.

Needs Debian's fonts-noto-core and python3-fonttools (or NOTO_DIR naming a
folder with the same files) and Node.js; run from anywhere:
    ui/scripts/make-glyph-fonts.py
Writes ui/public/fonts/*-subset.ttf and ui/src/styles/fonts.css; the licence
and the fonts' copyright notices are in ui/public/fonts/OFL.txt. The same texts and fonts give the same files.
"""

import os
import subprocess
import sys
from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont

UI = Path(__file__).resolve().parent.parent
NOTO = Path(os.environ.get("NOTO_DIR", "/usr/share/fonts/truetype/noto"))
OUT = UI / "public" / "fonts"
CSS = UI / "src" / "styles" / "fonts.css"

# Letters and punctuation belong to the platform's text face, which draws
# them in the look of the words around them; the bundled one is their last
# resort. Symbols always come from the bundled faces, so they look alike
# everywhere.
TEXT_FAMILY = "Tamber Text"
SYMBOL_FAMILY = "Tamber Symbols"
TEXT_SOURCE = "NotoSans-Regular"
SYMBOL_SOURCES = ["NotoSansSymbols2-Regular", "NotoSansSymbols-Regular", "NotoSansMath-Regular", "NotoSans-Regular"]


def is_text(cp):
    return 0x80 <= cp <= 0xFF or 0x2000 <= cp <= 0x206F


def code_points():
    out = subprocess.run(["node", str(UI / "scripts" / "interface-glyphs.mjs")], check=True, capture_output=True, text=True)
    return [int(line[2:], 16) for line in out.stdout.split()]


def cmap_of(name):
    return TTFont(NOTO / f"{name}.ttf").getBestCmap()


def unicode_range(points):
    return ", ".join(f"U+{cp:04X}" for cp in points)


def make_subset(source, points, target):
    options = subset.Options()
    options.layout_features = []
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.hinting = False
    options.notdef_outline = True
    options.recalc_timestamp = False
    font = subset.load_font(str(NOTO / f"{source}.ttf"), options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=points)
    subsetter.subset(font)
    subset.save_font(font, str(target), options)


def main():
    points = code_points()
    cmaps = {name: cmap_of(name) for name in dict.fromkeys([TEXT_SOURCE, *SYMBOL_SOURCES])}
    faces = {}  # (family, source) -> code points
    missing = []
    for cp in points:
        if is_text(cp) and cp in cmaps[TEXT_SOURCE]:
            faces.setdefault((TEXT_FAMILY, TEXT_SOURCE), []).append(cp)
            continue
        source = next((s for s in SYMBOL_SOURCES if cp in cmaps[s]), None)
        if source is None:
            missing.append(cp)
        else:
            faces.setdefault((SYMBOL_FAMILY, source), []).append(cp)
    if missing:
        sys.exit("No Noto font draws " + unicode_range(missing))

    OUT.mkdir(parents=True, exist_ok=True)
    for old in OUT.glob("*-subset.ttf"):
        old.unlink()
    rules = []
    for (family, source), cps in sorted(faces.items(), key=lambda f: (f[0][0] != SYMBOL_FAMILY, f[0][1])):
        file = f"{source}-subset.ttf"
        make_subset(source, cps, OUT / file)
        rules.append(
            "@font-face {\n"
            f'  font-family: "{family}";\n'
            f'  src: url("/fonts/{file}") format("truetype");\n'
            f"  unicode-range: {unicode_range(cps)};\n"
            "}\n"
        )
    CSS.write_text(
        "/* The bundled glyph faces, written by ui/scripts/make-glyph-fonts.py from the\n"
        "   interface's texts: run it again after adding a character beyond ASCII. */\n\n" + "\n".join(rules)
    )

if __name__ == "__main__":
    main()
