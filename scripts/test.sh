#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test
# (the GoogleTest suites, the interface's Vitest suite and the end-to-end tests,
# all registered with CTest so that its summary covers them).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
"$here/install-deps.sh"
# Any compiler warning fails the build here.
TAMBER_WERROR=1 "$here/build.sh" asan
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$root/build/asan"
# The time-out only stops a test that hangs: on a loaded two-core machine the
# interface's suite alone can take several minutes.
ctest --output-on-failure --timeout 1800 -j "$(nproc)" "$@"
