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
# The real window's CPU while idle, paused or stopped, at 1,000 and 100,000 tracks.
echo "== window_idle"
TAMBER_DESKTOP="$root/build/release/src/tamber" \
TAMBER_HTTP_SHELL="$root/build/release/src/tamber-http-shell" \
TAMBER_PAGE_PROBE="$root/build/release/tests/platform/gtk/libtamber_desktop_probe.so" \
  node "$root/bench/window_idle.mjs"
