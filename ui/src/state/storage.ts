// The interface's local-storage keys, the only browser storage it uses.

export const MINI_PLAYER_PINNED_KEY = "tamber-mini-player-pinned";
export const BPM_AUDIT_DISMISSED_KEY = "tamber-bpm-audit-dismissed";
export const BPM_AUDIT_DISMISSED_PATHS_KEY = "tamber-bpm-audit-dismissed-paths";
export const BPM_AUDIT_REVIEWED_KEY = "tamber-bpm-audit-reviewed";

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    // Storage can be refused outright (privacy settings); treat it as empty.
    return null;
  }
}

// Pinned only for the exact text "true".
export function read_pinned(store: Storage | null = storage()): boolean {
  return store?.getItem(MINI_PLAYER_PINNED_KEY) === "true";
}

export function write_pinned(pinned: boolean, store: Storage | null = storage()): void {
  try {
    store?.setItem(MINI_PLAYER_PINNED_KEY, pinned ? "true" : "false");
  } catch {
    // A full or refused storage loses the flag, nothing more.
  }
}

// A JSON array of texts; anything that does not parse or is not an array reads
// as empty, and entries that are not texts are dropped.
export function read_string_list(key: string, store: Storage | null = storage()): string[] {
  const raw = store?.getItem(key);
  if (raw == null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter((entry): entry is string => typeof entry === "string");
}

export function write_string_list(key: string, values: readonly string[], store: Storage | null = storage()): void {
  try {
    store?.setItem(key, JSON.stringify(values));
  } catch {
    // As above.
  }
}
