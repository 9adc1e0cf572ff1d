// The names in the job consoles' lines (folders, file paths, track names,
// failure reasons) as pieces of their own, so that each is shown with its own
// direction: a right-to-left name beside the line's words, numbers and
// brackets would otherwise pull them into its run and scramble the line.

export type LogPiece = { text: string; name: boolean };

// The lines the maintenance and loudness jobs write about one name: the words
// before it, the name, and the words after it.
const NAMED_LINES: readonly RegExp[] = [
  /^(Checking folder \d+\/\d+: )(.+)()$/s,
  /^(Removed missing folder in \d+ ms: )(.+)()$/s,
  /^(Scanned \d+ tracks? in \d+ ms: )(.+)()$/s,
  /^(Skipped missing file \d+\/\d+: )(.+)()$/s,
  /^(Starting loudness analysis for \d+ tracks? using )(.+)( with \d+ workers?\.)$/s,
  /^(Analyzed \d+ tracks? so far\. Last: )(.+)( \([+-]\d+\.\d dB\)\.)$/s,
  /^((?:Maintenance|Loudness analysis) failed · )(.+)()$/s,
];
// "Failed to analyze p/total: <path> (<reason>)": the reason is the bracketed
// group that closes the line, however many brackets it holds itself.
const FAILED_LINE = /^(Failed to analyze \d+\/\d+: )(.+\))$/s;
const STAMP = /^\[[^\]]*\] /;

const text = (t: string): LogPiece => ({ text: t, name: false });
const name = (t: string): LogPiece => ({ text: t, name: true });

// Where the bracketed group that ends `rest` opens, or -1.
function closing_group_start(rest: string): number {
  let depth = 0;
  for (let i = rest.length - 1; i >= 0; i--) {
    if (rest[i] === ")") depth++;
    else if (rest[i] === "(" && --depth === 0) return i;
  }
  return -1;
}

export function log_line_pieces(line: string): LogPiece[] {
  const stamp = STAMP.exec(line)?.[0] ?? "";
  const body = line.slice(stamp.length);
  const lead = stamp ? [text(stamp)] : [];
  for (const pattern of NAMED_LINES) {
    const m = pattern.exec(body);
    if (m) return [...lead, text(m[1]), name(m[2]), ...(m[3] ? [text(m[3])] : [])];
  }
  const failed = FAILED_LINE.exec(body);
  if (failed) {
    const rest = failed[2];
    const open = closing_group_start(rest);
    if (open > 1 && rest[open - 1] === " ")
      return [...lead, text(failed[1]), name(rest.slice(0, open - 1)), text(" ("), name(rest.slice(open + 1, -1)), text(")")];
    return [...lead, text(failed[1]), name(rest)];
  }
  return [text(line)];
}
