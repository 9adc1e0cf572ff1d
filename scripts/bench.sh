#!/usr/bin/env bash
# Builds the release tree and runs every benchmark in bench/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
"$here/install-deps.sh"
"$here/build.sh" release
for b in "$root"/build/release/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
# An edit beside the bare bytes and the sqlite3 shell, in interleaved rounds
# (TAMBER_BENCH_ROUNDS, default 9); TAMBER_BENCH_BEFORE may name another
# build's tamber-http-shell to measure beside it and compare its answers.
echo "== large_library_bench cost"
"$root/build/release/bench/large_library_bench" "${TAMBER_BENCH_ROUNDS:-9}" cost ${TAMBER_BENCH_BEFORE:+"$TAMBER_BENCH_BEFORE"}
if [ -n "${TAMBER_BENCH_BEFORE:-}" ]; then
  "$root/build/release/bench/large_library_bench" 10000 compare "$TAMBER_BENCH_BEFORE"
fi
# A first scan of 100,000 files beside a bare TagLib loop on 6 threads and an
# unchanged rescan of 30,000 beside find -printf, in interleaved rounds
# (TAMBER_BENCH_ROUNDS), with TAMBER_BENCH_BEFORE's answers and rows compared.
echo "== large_library_bench scan"
"$root/build/release/bench/large_library_bench" "${TAMBER_BENCH_ROUNDS:-9}" scan ${TAMBER_BENCH_BEFORE:+"$TAMBER_BENCH_BEFORE"}
# The window's memory in the real program, through WebDriver, with loopback
# only, over 60 rounds of edits and views.
echo "== window_memory"
TAMBER_DESKTOP="$root/build/release/src/tamber" TAMBER_HTTP_SHELL="$root/build/release/src/tamber-http-shell" \
  "$root/e2e/loopback-only.sh" node "$root/bench/window_memory.mjs"
# The real window's CPU while idle, paused or stopped, at 1,000 and 100,000
# tracks (TAMBER_BENCH_CASES=paused node bench/window_idle.mjs 30 100000: the
# paused Tracks page at 100,000 only).
echo "== window_idle"
TAMBER_DESKTOP="$root/build/release/src/tamber" \
TAMBER_HTTP_SHELL="$root/build/release/src/tamber-http-shell" \
TAMBER_PAGE_PROBE="$root/build/release/tests/platform/gtk/libtamber_desktop_probe.so" \
  node "$root/bench/window_idle.mjs"
# Keystrokes, views, dialogs, a favourite, scrolling and launch at 30 and
# 100,000 tracks in interleaved rounds, in the real window beside a bare
# WebKitGTK page and in headless Chromium, quiet and with every core busy.
echo "== window_responsiveness"
TAMBER_DESKTOP="$root/build/release/src/tamber" TAMBER_HTTP_SHELL="$root/build/release/src/tamber-http-shell" \
TAMBER_BARE_WINDOW="$root/build/release/bench/bare_window" \
  "$root/e2e/loopback-only.sh" node "$root/bench/window_responsiveness.mjs"
