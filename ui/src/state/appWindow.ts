// The window's mode and look: mini mode (it replaces the whole layout and
// forces the dark theme), the mini player's pinned flag, and the system theme
// that the "system" setting follows.
import { useEffect } from "react";
import type { ResolvedTheme } from "./accent";
import { useCore } from "./payload";
import { read_pinned, write_pinned } from "./storage";
import { concern, Store } from "./store";
import { media_theme, useApplyTheme, useFollowSystemTheme, useThemeState, type ThemeState } from "./theme";

export interface AppWindow {
  miniMode: boolean;
  pinned: boolean;
  systemTheme: ResolvedTheme;
}

export class AppWindowStore extends Store<AppWindow> {
  constructor() {
    super({ miniMode: false, pinned: read_pinned(), systemTheme: media_theme() });
  }

  readonly setMiniMode = (miniMode: boolean): void => this.set((w) => (w.miniMode === miniMode ? w : { ...w, miniMode }));
  readonly setPinned = (pinned: boolean): void => this.set((w) => (w.pinned === pinned ? w : { ...w, pinned }));
  readonly setSystemTheme = (systemTheme: ResolvedTheme): void =>
    this.set((w) => (w.systemTheme === systemTheme ? w : { ...w, systemTheme }));
}

const appWindow = concern<AppWindowStore>("window");
export const AppWindowProvider = appWindow.Provider;
export const useAppWindowStore = appWindow.useStore;
export const useAppWindow = appWindow.use;

// The theme in force for the current settings, system theme and mode.
export function useTheme(): ThemeState {
  const setting = useCore((s) => s.payload?.settings.theme ?? null);
  const accent = useCore((s) => s.payload?.settings.accent_color ?? null);
  const system = useAppWindow((w) => w.systemTheme);
  const miniMode = useAppWindow((w) => w.miniMode);
  return useThemeState(setting, accent, system, miniMode);
}

export function WindowEffects(): null {
  const store = useAppWindowStore();
  useFollowSystemTheme(store.setSystemTheme);
  useApplyTheme(useCore((s) => s.payload?.settings.theme ?? null), useTheme());
  const pinned = useAppWindow((w) => w.pinned);
  useEffect(() => write_pinned(pinned), [pinned]);
  return null;
}
