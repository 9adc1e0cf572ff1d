// The accent colour contract with the stylesheet: a valid accent overrides five
// custom properties of the document element; without one they are removed and
// the theme's own tokens apply.

// The theme in force: the setting, or the system's when the setting is "system".
export type ResolvedTheme = "light" | "dark";

export interface AccentPalette {
  accent: string;
  accent2: string;
  rowHover: string;
  rowCurrent: string;
  accentContrast: string;
}

export const ACCENT_PROPERTIES: ReadonlyArray<[string, keyof AccentPalette]> = [
  ["--accent", "accent"],
  ["--accent-2", "accent2"],
  ["--row-hover", "rowHover"],
  ["--row-current", "rowCurrent"],
  ["--accent-contrast", "accentContrast"],
];

export function normalize_accent_hex(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const match = /^#?([0-9a-f]{6})$/i.exec(value.trim());
  return match ? `#${match[1].toLowerCase()}` : null;
}

export function default_accent_for_theme(theme: string): string {
  return theme === "dark" ? "#87a0ff" : "#5b7cff";
}

// The accent the stylesheet draws with when none is set (its own --accent
// token of each theme). The colour control shows this one: a value the
// controls are not drawn in would be a wrong answer.
export function stylesheet_accent_for_theme(theme: string): string {
  return theme === "dark" ? "#d35aff" : "#8f55ff";
}

const hex2 = (n: number) => n.toString(16).padStart(2, "0");

export function derive_accent_palette(accent: string, theme: ResolvedTheme | string): AccentPalette {
  const normalized = normalize_accent_hex(accent) ?? "#5b7cff";
  const value = parseInt(normalized.slice(1), 16);
  const r = (value >> 16) & 0xff;
  const g = (value >> 8) & 0xff;
  const b = value & 0xff;
  const dark = theme === "dark";
  const target = dark ? 255 : 0;
  const mix = (c: number) => Math.min(255, Math.max(0, Math.floor(c + (target - c) * 0.18 + 0.5)));
  const luminance = (0.299 * r + 0.587 * g + 0.114 * b) / 255;
  return {
    accent,
    accent2: `#${hex2(mix(r))}${hex2(mix(g))}${hex2(mix(b))}`,
    rowHover: `rgba(${r}, ${g}, ${b}, 0.08)`,
    rowCurrent: `rgba(${r}, ${g}, ${b}, ${dark ? 0.18 : 0.16})`,
    accentContrast: luminance > 0.62 ? "#11131a" : "#ffffff",
  };
}

// Writes the theme attribute and the five accent properties on the element.
export function apply_theme_to_document(root: HTMLElement, theme: ResolvedTheme, palette: AccentPalette | null): void {
  root.setAttribute("data-theme", theme);
  for (const [property, field] of ACCENT_PROPERTIES) {
    if (palette) root.style.setProperty(property, palette[field]);
    else root.style.removeProperty(property);
  }
}
