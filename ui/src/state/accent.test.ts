import { readFileSync } from "node:fs";
import { join } from "node:path";
import {
  apply_theme_to_document, default_accent_for_theme, derive_accent_palette, normalize_accent_hex, stylesheet_accent_for_theme,
} from "./accent";

describe("accent colours", () => {
  it.each([
    ["#5B7CFF", "#5b7cff"],
    ["  87a0ff ", "#87a0ff"],
    ["#abc", null],
    ["##5b7cff", null],
    ["#5b7cffa", null],
    ["red", null],
    ["", null],
    [null, null],
    [0x5b7cff, null],
  ])("normalize_accent_hex(%j) is %j", (value, expected) => {
    expect(normalize_accent_hex(value)).toBe(expected);
  });

  it.each([
    ["#5b7cff", "light", { accent2: "#4b66d1", rowHover: "rgba(91, 124, 255, 0.08)", rowCurrent: "rgba(91, 124, 255, 0.16)", accentContrast: "#ffffff" }],
    ["#87a0ff", "dark", { accent2: "#9db1ff", rowHover: "rgba(135, 160, 255, 0.08)", rowCurrent: "rgba(135, 160, 255, 0.18)", accentContrast: "#11131a" }],
    ["#ffcc00", "light", { accent2: "#d1a700", accentContrast: "#11131a" }],
    ["#000000", "dark", { accent2: "#2e2e2e", rowCurrent: "rgba(0, 0, 0, 0.18)", accentContrast: "#ffffff" }],
    ["#ffffff", "dark", { accent2: "#ffffff", accentContrast: "#11131a" }],
  ])("derive_accent_palette(%s, %s)", (accent, theme, expected) => {
    const palette = derive_accent_palette(accent, theme);
    expect(palette.accent).toBe(accent);
    expect(palette).toMatchObject(expected);
  });

  it("contrast depends on the accent alone; the second stop follows the theme", () => {
    const light = derive_accent_palette("#ffcc00", "light");
    const dark = derive_accent_palette("#ffcc00", "dark");
    expect(dark.accentContrast).toBe(light.accentContrast);
    expect(dark.accent2).toBe("#ffd52e");
    expect(light.accent2).not.toBe(dark.accent2);
  });

  it("gives each theme its default accent", () => {
    expect(default_accent_for_theme("dark")).toBe("#87a0ff");
    expect(default_accent_for_theme("light")).toBe("#5b7cff");
    expect(default_accent_for_theme("system")).toBe("#5b7cff");
  });

  it("names the accent each theme's token set draws with", () => {
    const css = readFileSync(join(__dirname, "../styles/app.css"), "utf8");
    const token = (selector: string) => {
      const block = css.slice(css.indexOf(`${selector} {`));
      return /--accent:\s*(#[0-9a-f]{6});/i.exec(block.slice(0, block.indexOf("}")))?.[1].toLowerCase();
    };
    expect(stylesheet_accent_for_theme("light")).toBe(token(":root"));
    expect(stylesheet_accent_for_theme("dark")).toBe(token(':root[data-theme="dark"]'));
  });

  it("sets and removes the five properties on the document element", () => {
    const root = document.createElement("html");
    apply_theme_to_document(root, "dark", derive_accent_palette("#ffcc00", "dark"));
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect(root.style.getPropertyValue("--accent")).toBe("#ffcc00");
    expect(root.style.getPropertyValue("--accent-contrast")).toBe("#11131a");
    apply_theme_to_document(root, "light", null);
    for (const name of ["--accent", "--accent-2", "--row-hover", "--row-current", "--accent-contrast"]) {
      expect(root.style.getPropertyValue(name)).toBe("");
    }
  });
});
