#!/usr/bin/env bash
# Builds the native core and the interface compiled into it (a step of the
# CMake build, redone only when ui/ changed).
#   scripts/build.sh [release|asan] [target...]
# (default: release, everything; asan adds the sanitizers)
# TAMBER_WERROR=1 makes every compiler warning fail the build, as CI has it;
# TAMBER_JOBS=N caps the parallel compile jobs (default: every core).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
kind="${1:-release}"
shift || true
targets=()
for t in "$@"; do targets+=(--target "$t"); done

case "$kind" in
  release) dir="$root/build/release"; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBER_SANITIZE=OFF) ;;
  # The benchmarks run from the release tree only: the sanitizer tree, which
  # the tests use, skips building them.
  asan)    dir="$root/build/asan";    flags=(-DCMAKE_BUILD_TYPE=Debug -DTAMBER_SANITIZE=ON -DTAMBER_BENCH=OFF) ;;
  *) echo "unknown build kind: $kind (release or asan)" >&2; exit 2 ;;
esac
if [ "${TAMBER_WERROR:-0}" = 1 ]; then flags+=(-DTAMBER_WERROR=ON); else flags+=(-DTAMBER_WERROR=OFF); fi

# ccache, where installed, lets several checkouts share their compiled objects.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"
  flags+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# A new tree is made for Ninja: with nothing to do it answers in one process,
# where Make runs dozens of cmake processes. A tree keeps the generator it was
# made with.
generator=()
if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

# Configuring takes seconds: only a new tree or other options need it (the
# build itself reconfigures when a CMakeLists.txt changed).
stamp="$dir/.tamber-configured-with"
if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$stamp" 2>/dev/null)" != "${flags[*]}" ]; then
  rm -f "$stamp"
  cmake -S "$root" -B "$dir" "${generator[@]}" "${flags[@]}" >/dev/null
  printf '%s' "${flags[*]}" > "$stamp"
fi
cmake --build "$dir" -j "${TAMBER_JOBS:-$(nproc)}" "${targets[@]}"
