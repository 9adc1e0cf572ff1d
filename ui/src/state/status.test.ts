// @vitest-environment node
import { append_console_line, classify_status_tone, is_offline_status, is_playback_start_status } from "./status";

describe("status messages", () => {
  it.each([
    ["", "info"],
    ["Imported 120 tracks from /music", "success"],
    ["Unable to open library database: disk I/O error", "error"],
    ["Tamber backend request to /api/x failed with 500", "error"],
    ["MusicBrainz rate-limit hit, try again in a minute", "error"],
    ["No confident match on MusicBrainz", "warning"],
    ["That track is already playing", "warning"],
    ["Track not found", "warning"],
    ["Playlist renamed", "success"],
    ["Halved BPM of Song", "success"],
    ["Mini player on", "success"],
    ["Album genre left untouched", "warning"],
    // the offline test goes before every other word
    ["Tamber couldn't reach the configured homeserver, so offline mode is active.", "info"],
    ["Scanning…", "info"],
  ])("%j has the tone %s", (message, tone) => {
    expect(classify_status_tone(message)).toBe(tone);
  });

  it.each([
    ["Playing Night Songs", true],
    ["  playing album Night Songs ", true],
    ["Shuffle playlist Road", true],
    ["Artist mix · Nova", true],
    ["Selected 3 tracks", true],
    ["That album is already playing", true],
    ["That track is already playing.", false],
    ["Playlist saved", false],
  ])("%j starts playback: %s", (message, expected) => {
    expect(is_playback_start_status(message)).toBe(expected);
  });

  it.each([
    ["Offline mode active · using 12 offline tracks", true],
    ["Tamber backend offline", true],
    ["Using 12 offline tracks", true],
    ["Using 12 tracks", false],
    ["Offline copy removed", false],
  ])("%j is an offline message: %s", (message, expected) => {
    expect(is_offline_status(message)).toBe(expected);
  });
});

describe("console lines", () => {
  const at = new Date(2026, 0, 2, 3, 4, 5);

  it("prefixes the local time and drops blank lines", () => {
    const lines = append_console_line([], "  Scanning /music  ", at);
    expect(lines).toHaveLength(1);
    expect(lines[0]).toMatch(/^\[[^\]]*04[^\]]*05[^\]]*\] Scanning \/music$/);
    expect(append_console_line(lines, "   ", at)).toBe(lines);
  });

  it("keeps the newest 80 lines: an 81st drops the oldest", () => {
    let lines: string[] = [];
    for (let i = 1; i <= 81; i += 1) lines = append_console_line(lines, `line ${i}`, at);
    expect(lines).toHaveLength(80);
    expect(lines[0]).toMatch(/ line 2$/);
    expect(lines[79]).toMatch(/ line 81$/);
  });
});
