// The playback session as the interface keeps it: normalising whatever the
// core or the server hands over, its comparison text, and time stamps.
import type { PlaybackSession, RepeatMode } from "../library/types";

export type { PlaybackSession, RepeatMode };

const REPEAT_MODES: readonly RepeatMode[] = ["off", "all", "one"];

function pathList(value: unknown): string[] | null {
  if (!Array.isArray(value)) return null;
  return value.filter((entry): entry is string => typeof entry === "string" && entry !== "");
}

export function normalize_playback_session(value: unknown): PlaybackSession {
  const raw = (value && typeof value === "object" ? value : {}) as Record<string, unknown>;
  const queue = pathList(raw.queue_paths) ?? [];
  const base = pathList(raw.base_queue_paths);
  const index = typeof raw.current_index === "number" && Number.isFinite(raw.current_index)
    ? Math.trunc(raw.current_index) : 0;
  const position = raw.position_seconds;
  return {
    queue_paths: queue,
    base_queue_paths: base && base.length > 0 ? base : [...queue],
    current_index: queue.length === 0 ? 0 : Math.min(Math.max(index, 0), queue.length - 1),
    position_seconds: typeof position === "number" && Number.isFinite(position) && position >= 0 ? position : 0,
    paused: typeof raw.paused === "boolean" ? raw.paused : true,
    repeat_mode: REPEAT_MODES.includes(raw.repeat_mode as RepeatMode) ? (raw.repeat_mode as RepeatMode) : "off",
    shuffle_enabled: typeof raw.shuffle_enabled === "boolean" ? raw.shuffle_enabled : false,
  };
}

// The JSON text of a path list, kept per list: the lists are never changed in
// place, and a session is compared on every position report while its queue
// may hold the whole library.
const listTexts = new WeakMap<readonly string[], string>();
export function path_list_text(list: readonly string[]): string {
  let text = listTexts.get(list);
  if (text === undefined) {
    text = JSON.stringify(list);
    listTexts.set(list, text);
  }
  return text;
}

// Sessions compare by this text; the field order is fixed. The same text as
// JSON.stringify of the seven fields in this order.
export function session_text(session: PlaybackSession): string {
  const tail = JSON.stringify({
    current_index: session.current_index,
    position_seconds: session.position_seconds,
    paused: session.paused,
    repeat_mode: session.repeat_mode,
    shuffle_enabled: session.shuffle_enabled,
  });
  return `{"queue_paths":${path_list_text(session.queue_paths)},"base_queue_paths":${path_list_text(session.base_queue_paths)},${tail.slice(1)}`;
}

const NUMBER_TEXT = /^\s*[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?\s*$/;

// Milliseconds, or null when the stamp reads as no time. A numeric text is a
// number of seconds (Date.parse would take "1700000000" as a year).
function stampTime(stamp: unknown): number | null {
  if (typeof stamp === "number") return Number.isFinite(stamp) ? stamp * 1000 : null;
  if (typeof stamp !== "string" || stamp.trim() === "") return null;
  if (NUMBER_TEXT.test(stamp)) {
    const seconds = Number(stamp);
    return Number.isFinite(seconds) ? seconds * 1000 : null;
  }
  const ms = Date.parse(stamp);
  return Number.isNaN(ms) ? null : ms;
}

export function is_newer_stamp(remote: unknown, local: unknown): boolean {
  if (local === null || local === undefined || local === "") return true;
  const remoteTime = stampTime(remote);
  if (remoteTime === null) return false;
  const localTime = stampTime(local);
  if (localTime === null) return true;
  return remoteTime > localTime;
}
