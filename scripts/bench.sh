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
