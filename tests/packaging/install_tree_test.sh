#!/usr/bin/env bash
# The program as installed: `cmake --install` of the built tree passes the
# desktop's own checks, the .deb holds those files, names only runtime
# packages and passes lintian, and the installed command starts from where
# it was installed, finding its page extension there.
#   install_tree_test.sh <build dir>
set -euo pipefail
build="$(cd "$1" && pwd)"
ceiling=180  # seconds a wait may take before the test fails
tmp="$(mktemp -d)"
program_pid=""
xvfb_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill -KILL -- "-$program_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# waits until the command succeeds, up to the ceiling
wait_for() {
  local end=$((SECONDS + ceiling))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

id=com.corvinhatch.tamber
# Every file and link of the installed tree, below the prefix.
expected="bin/tamber
lib/tamber/tamber
lib/tamber/webkit-extensions/libtamber_page_extension.so
share/applications/$id.desktop
share/doc/tamber/changelog.gz
share/doc/tamber/copyright
share/icons/hicolor/128x128/apps/$id.png
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/32x32/apps/$id.png
share/man/man1/tamber.1.gz
share/metainfo/$id.metainfo.xml"

# --- cmake --install
root="$tmp/root"
cmake --install "$build" --prefix "$root/usr" >/dev/null
listed="$(cd "$root/usr" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)"
[ "$listed" = "$expected" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$listed"))"
[ "$(readlink "$root/usr/bin/tamber")" = "../lib/tamber/tamber" ] || fail "bin/tamber is not a link to lib/tamber/tamber"
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >/dev/null ||
  fail "appstreamcli validate: $(appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml")"
# The tree as a whole: the metainfo's launchable names an installed desktop entry.
appstreamcli validate-tree --no-net "$root" >/dev/null ||
  fail "appstreamcli validate-tree: $(appstreamcli validate-tree --no-net "$root")"
grep -qx "StartupWMClass=$id" "$root/usr/share/applications/$id.desktop" || fail "no StartupWMClass=$id"
grep -qx "Icon=$id" "$root/usr/share/applications/$id.desktop" || fail "no Icon=$id"

# --- cpack -G DEB
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/deb" >/dev/null
debs=("$tmp"/deb/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb="${debs[0]}"
packaged="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | LC_ALL=C sort)"
[ "$packaged" = "$expected" ] || fail "packaged files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$packaged"))"
[ "$(dpkg-deb -f "$deb" Package)" = tamber ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$root/usr/share/metainfo/$id.metainfo.xml")" ] ||
  fail "the package's version is not the release's"
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in mpv ffmpeg libwebkit2gtk-4.1-0 libtag1v5-vanilla libsqlite3-0 libsecret-1-0 libcurl4 xdg-utils fonts-dejavu-core; do
  grep -Eq "(^|[ ,|])$needed([ ,(|]|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
if grep -Eq -- "-dev\b|asan|ubsan|gtest|benchmark" <<<"$depends"; then fail "Depends names a build package: $depends"; fi
grep -Eq "(^|[ ,|])fonts-noto-color-emoji([ ,(|]|$)" <<<"$depends, $(dpkg-deb -f "$deb" Recommends)" ||
  fail "neither Depends nor Recommends names fonts-noto-color-emoji"
# Debian's own checker: no error and no warning (its notes may stay). The
# sanitizer tree links its executables without PIE on purpose (see the top
# CMakeLists.txt); every other tag counts there too.
lintian_args=(--fail-on error,warning)
if grep -qx 'TAMBER_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then lintian_args+=(--suppress-tags hardening-no-pie); fi
lintian_out="$(lintian "${lintian_args[@]}" "$deb" 2>&1)" || fail "lintian:"$'\n'"$lintian_out"

# --- the installed command starts from its installed place
mkdir -p "$tmp/xvfb"
Xvfb -displayfd 3 -screen 0 1440x960x24 -nolisten tcp -noreset 3>"$tmp/xvfb/display" >/dev/null 2>&1 &
xvfb_pid=$!
wait_for grep -q '^[0-9]' "$tmp/xvfb/display" || fail "Xvfb did not start"
home="$tmp/home"
for d in data config cache runtime home; do mkdir -p "$home/$d"; done
chmod 700 "$home/runtime"
# A private user: data folder, runtime folder, no session bus (the secret
# store then fails fast), and a console signal to end it.
DISPLAY=":$(head -n1 "$tmp/xvfb/display")" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" HOME="$home/home" NO_AT_BRIDGE=1 \
  GSETTINGS_BACKEND=memory DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" \
  setsid "$root/usr/bin/tamber" >"$tmp/program.log" 2>&1 &
program_pid=$!
extension="$root/usr/lib/tamber/webkit-extensions/libtamber_page_extension.so"
# The page process maps the extension once the window's page is loading.
page_has_extension() { grep -qsF "$extension" /proc/[0-9]*/maps; }
started() { [ -f "$home/data/$id/library.sqlite" ] && page_has_extension; }
if ! wait_for started; then
  fail "the installed program did not start with its page extension:"$'\n'"$(tail -n 20 "$tmp/program.log")"
fi
kill -TERM "$program_pid"
# Ended: gone, or a zombie until it is waited for.
exited() {
  local state
  state="$(sed 's/.*) //' "/proc/$program_pid/stat" 2>/dev/null | cut -c1)"
  [ -z "$state" ] || [ "$state" = Z ]
}
wait_for exited || fail "the installed program did not end on SIGTERM"
status=0
wait "$program_pid" || status=$?
[ "$status" -eq 0 ] || fail "the installed program ended with $status:"$'\n'"$(tail -n 20 "$tmp/program.log")"
echo "installed tree, package and start checked"
