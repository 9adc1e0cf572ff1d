// Hands the window's one set of library actions to the views.
import { createContext, useContext, useState, type ReactNode } from "react";
import type { AppStores } from "../state/AppState";
import { useSelected } from "../state/store";
import { host_of } from "./host";
import { create_library_actions, type LibraryActions } from "./index";
import type { PendingPaths, ShownFields } from "./pending";

const ActionsContext = createContext<LibraryActions | null>(null);

export function ActionsProvider({ stores, children }: { stores: AppStores; children: ReactNode }) {
  const [actions] = useState(() => create_library_actions(host_of(stores)));
  return <ActionsContext.Provider value={actions}>{children}</ActionsContext.Provider>;
}

// The actions themselves never change: a component that only calls them does
// not re-render for them.
export function useActions(): LibraryActions {
  const actions = useContext(ActionsContext);
  if (!actions) throw new Error("The library actions need the ActionsProvider");
  return actions;
}

// The paths whose command is running; re-renders the caller when they change.
export function usePending(): PendingPaths {
  return useSelected(useActions().pending, (p) => p);
}

// What a pending favourite or rating shows in the path's row; re-renders the
// caller only when that changes.
export function useShown(path: string): ShownFields | undefined {
  return useSelected(useActions().pending, (p) => p.shown.get(path));
}

// The album key under a MusicBrainz refresh, or null.
export function useRefreshingAlbum(): string | null {
  return useSelected(useActions().refresh.refreshing, (key) => key);
}
