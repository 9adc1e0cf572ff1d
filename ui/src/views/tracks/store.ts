// The Tracks view's search, sort, filters and page live for the window's
// life, across view changes.
import { useSyncExternalStore } from "react";
import { INITIAL_TRACKS_STATE, type TracksViewState } from "./model";

let state: TracksViewState = INITIAL_TRACKS_STATE;
const listeners = new Set<() => void>();

export function tracks_state(): TracksViewState {
  return state;
}

export function set_tracks_state(next: TracksViewState | ((current: TracksViewState) => TracksViewState)): void {
  const value = typeof next === "function" ? next(state) : next;
  if (value === state) return;
  state = value;
  for (const listener of [...listeners]) listener();
}

export function reset_tracks_state(): void {
  set_tracks_state(INITIAL_TRACKS_STATE);
}

export function useTracksState(): TracksViewState {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => state,
  );
}
