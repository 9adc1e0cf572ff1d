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
# The window's memory in the real program, through WebDriver, with loopback only.
echo "== window_memory"
TAMBER_DESKTOP="$root/build/release/src/tamber" TAMBER_HTTP_SHELL="$root/build/release/src/tamber-http-shell" \
  "$root/e2e/loopback-only.sh" node "$root/bench/window_memory.mjs"
