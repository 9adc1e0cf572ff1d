import { log_line_pieces } from "./logLine";

// Each piece as text, names in angle brackets.
const shown = (line: string) => log_line_pieces(line).map((p) => (p.name ? `<${p.text}>` : p.text)).join("");

test.each([
  ["[10:04:05] Checking folder 1/2: /music/מוזיקה 2", "[10:04:05] Checking folder 1/2: </music/מוזיקה 2>"],
  ["Scanned 1 track in 12 ms: /music/موسيقى", "Scanned 1 track in 12 ms: </music/موسيقى>"],
  ["Removed missing folder in 3 ms: /gone", "Removed missing folder in 3 ms: </gone>"],
  ["Skipped missing file 3/9: /a/שיר.flac", "Skipped missing file 3/9: </a/שיר.flac>"],
  ["Analyzed 2 tracks so far. Last: שלום 2 (-6.5 dB).", "Analyzed 2 tracks so far. Last: <שלום 2> (-6.5 dB)."],
  ["Starting loudness analysis for 5 tracks using /usr/bin/ffmpeg with 2 workers.",
    "Starting loudness analysis for 5 tracks using </usr/bin/ffmpeg> with 2 workers."],
  // The reason is the group that closes the line, brackets and all.
  ["Failed to analyze 4/9: /a/שיר (live).flac (Invalid data (code 1))",
    "Failed to analyze 4/9: </a/שיר (live).flac> (<Invalid data (code 1)>)"],
  ["Failed to analyze 4/9: /a/odd)", "Failed to analyze 4/9: </a/odd)>"],
  ["[10:04:05] Maintenance failed · Unable to open /m/ملف", "[10:04:05] Maintenance failed · <Unable to open /m/ملف>"],
  // Lines without a name stay one text.
  ["[10:04:05] Removed 0 dotfile entries from the library database.", "[10:04:05] Removed 0 dotfile entries from the library database."],
  ["Checked 250/900 tracks. 250 already had fresh loudness data.", "Checked 250/900 tracks. 250 already had fresh loudness data."],
])("%s", (line, expected) => {
  expect(shown(line)).toBe(expected);
  expect(log_line_pieces(line).map((p) => p.text).join("")).toBe(line);
});
