// Which theme is in force, and the effects that apply it: the setting, else the
// window's theme (inside a shell), else the colour-scheme media query.
import { useEffect, useMemo } from "react";
import { getCurrentWindow } from "../native";
import {
  apply_theme_to_document,
  type AccentPalette, type ResolvedTheme, derive_accent_palette, normalize_accent_hex, stylesheet_accent_for_theme } from "./accent";
import type { ThemeMode } from "../library/types";

const DARK_QUERY = "(prefers-color-scheme: dark)";

export function media_theme(win: Window | undefined = globalThis.window): ResolvedTheme {
  try {
    return win?.matchMedia?.(DARK_QUERY).matches ? "dark" : "light";
  } catch {
    return "light";
  }
}

export function resolve_theme(setting: ThemeMode, system: ResolvedTheme, miniMode: boolean): ResolvedTheme {
  if (miniMode) return "dark";
  if (setting === "light" || setting === "dark") return setting;
  return system;
}

// Follows the system theme: the window's theme and its change event inside a
// shell, the media query outside one (when the window operation is refused).
export function useFollowSystemTheme(setSystem: (theme: ResolvedTheme) => void): void {
  useEffect(() => {
    let cancelled = false;
    let stopWindow: (() => void) | null = null;
    let stopMedia: (() => void) | null = null;
    const followMedia = () => {
      const query = globalThis.window?.matchMedia?.(DARK_QUERY);
      if (!query) return;
      setSystem(query.matches ? "dark" : "light");
      const onChange = (e: MediaQueryListEvent) => setSystem(e.matches ? "dark" : "light");
      query.addEventListener?.("change", onChange);
      stopMedia = () => query.removeEventListener?.("change", onChange);
    };
    // Listens before it asks: a change between the answer and the listener
    // would otherwise be missed until the next one.
    const win = getCurrentWindow();
    win
      .onThemeChanged((e) => {
        if (!cancelled && (e.payload === "light" || e.payload === "dark")) setSystem(e.payload);
      })
      .then(
        (stop) => {
          if (cancelled) return stop();
          stopWindow = stop;
          return win.theme().then(
            (theme) => {
              if (!cancelled && (theme === "light" || theme === "dark")) setSystem(theme);
            },
            () => {
              stop();
              stopWindow = null;
              if (!cancelled) followMedia();
            },
          );
        },
        () => {
          if (!cancelled) followMedia();
        },
      );
    return () => {
      cancelled = true;
      stopWindow?.();
      stopMedia?.();
    };
  }, [setSystem]);
}

export interface ThemeState {
  resolvedTheme: ResolvedTheme;
  // The palette's accent, else the accent the stylesheet draws the resolved
  // theme with (the Settings colour control).
  settingsAccent: string;
  palette: AccentPalette | null;
}

export function useThemeState(setting: ThemeMode | null, accentSetting: string | null, system: ResolvedTheme, miniMode: boolean): ThemeState {
  const resolvedTheme = resolve_theme(setting ?? "system", system, miniMode);
  const accent = normalize_accent_hex(accentSetting);
  const palette = useMemo(() => (accent ? derive_accent_palette(accent, resolvedTheme) : null), [accent, resolvedTheme]);
  return { resolvedTheme, settingsAccent: palette?.accent ?? stylesheet_accent_for_theme(resolvedTheme), palette };
}

// Applies theme and accent to the document element; hands the window the
// setting (null for "system") once settings exist.
export function useApplyTheme(setting: ThemeMode | null, { resolvedTheme, palette }: ThemeState): void {
  useEffect(() => {
    apply_theme_to_document(document.documentElement, resolvedTheme, palette);
  }, [resolvedTheme, palette]);

  useEffect(() => {
    if (setting == null) return;
    getCurrentWindow()
      .setTheme(setting === "system" ? null : setting)
      .catch(() => undefined);
  }, [setting]);
}
