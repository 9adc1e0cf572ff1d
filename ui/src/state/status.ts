// Status messages: every action reports its outcome as one text, which becomes
// a toast whose tone is read from its words.

export type ToastTone = "error" | "warning" | "success" | "info";

export interface Toast {
  id: number;
  message: string;
  tone: ToastTone;
}

const PLAYBACK_START_PREFIXES = [
  "playing ",
  "playing album",
  "playing playlist",
  "shuffle play",
  "shuffle playlist",
  "artist mix",
  "selected ",
];
const PLAYBACK_START_EXACT = [
  "that track is already playing",
  "that album is already playing",
  "that playlist is already playing",
];

// Messages about starting playback make no toast: the player bar shows it.
export function is_playback_start_status(message: string): boolean {
  const text = message.trim().toLowerCase();
  return (
    PLAYBACK_START_PREFIXES.some((prefix) => text.startsWith(prefix)) || PLAYBACK_START_EXACT.includes(text)
  );
}

// Messages about offline mode make no toast: the offline banner tells it.
export function is_offline_status(message: string): boolean {
  const text = message.trim().toLowerCase();
  return (
    text.includes("offline mode active") ||
    text.includes("tamber backend offline") ||
    text.includes("couldn't reach the configured homeserver") ||
    (text.includes("using ") && text.includes("offline track"))
  );
}

const ERROR_WORDS = [
  "failed",
  "couldn't",
  "unable",
  "does not exist",
  "out of range",
  "rate-limit",
  "rate limiting",
  "try again later",
  "try again in a minute",
  "non-2xx",
];
const WARNING_WORDS = ["no confident", "no tracks", "left untouched", "already playing", "already", "not found"];
const SUCCESS_WORDS = [
  "imported",
  "saved",
  "renamed",
  "deleted",
  "updated",
  "synced",
  "added",
  "removed",
  "cleared",
  "reordered",
  "plays next",
  "pinned",
  "halved bpm",
  "doubled bpm",
  "bpm correction",
  "mini player on",
  "mini player off",
];

export function classify_status_tone(message: string): ToastTone {
  const text = message.trim().toLowerCase();
  if (!text || is_offline_status(text)) return "info";
  if (ERROR_WORDS.some((w) => text.includes(w))) return "error";
  if (WARNING_WORDS.some((w) => text.includes(w))) return "warning";
  if (SUCCESS_WORDS.some((w) => text.includes(w))) return "success";
  return "info";
}

// How long a toast of each tone stays; null stays until dismissed.
export const TOAST_LIFETIME_MS: Record<ToastTone, number | null> = {
  success: 4200,
  info: 3200,
  error: null,
  warning: null,
};

export const TOAST_PRESENTATION: Record<ToastTone, { icon: string; title: string }> = {
  error: { icon: "!", title: "Problem" },
  warning: { icon: "•", title: "Heads up" },
  success: { icon: "✓", title: "Done" },
  info: { icon: "i", title: "Tamber" },
};

const two = (n: number) => String(n).padStart(2, "0");

// "[hh:mm:ss] text", the time in the user's locale format.
export function timestamp_log_line(text: string, now: Date = new Date()): string {
  let time: string;
  try {
    time = now.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" });
  } catch {
    time = `${two(now.getHours())}:${two(now.getMinutes())}:${two(now.getSeconds())}`;
  }
  return `[${time}] ${text}`;
}

export const CONSOLE_LINE_LIMIT = 80;

// Appends one log line to a console (trimmed; blank lines are dropped),
// keeping its newest 80 lines.
export function append_console_line(lines: readonly string[], text: string, now: Date = new Date()): string[] {
  const trimmed = text.trim();
  if (!trimmed) return lines as string[];
  const next = lines.length >= CONSOLE_LINE_LIMIT ? lines.slice(lines.length - CONSOLE_LINE_LIMIT + 1) : [...lines];
  next.push(timestamp_log_line(trimmed, now));
  return next;
}
