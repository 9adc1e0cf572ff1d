#!/usr/bin/env bash
# Installs what is missing, builds and starts the player.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
"$here/install-deps.sh"
"$here/build.sh" release tamber
exec "$root/build/release/src/tamber" "$@"
