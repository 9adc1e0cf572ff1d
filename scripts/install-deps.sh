#!/usr/bin/env bash
# Installs everything Tamber needs to build, run and test on Debian 12.
# Idempotent: packages already present are left as they are.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  # the linker of the sanitizer tree (CMakeLists.txt falls back to the default one without it)
  mold
  # libraries of the core
  libsqlite3-dev sqlite3 nlohmann-json3-dev libicu-dev libtag1-dev libcurl4-openssl-dev
  libasio-dev libboost-context-dev libfmt-dev libbrotli-dev libglib2.0-dev libsecret-1-dev libcpp-httplib-dev
  # benchmark comparisons of the JSON core
  libsimdjson-dev rapidjson-dev
  # window shell
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # colour emoji in names (Debian's default fonts have none, and show empty boxes)
  fonts-noto-color-emoji
  # external programs: playback, loudness, opening links
  mpv ffmpeg xdg-utils
  # test environment: virtual display, a session bus and a secret service, locales,
  # the browser for end-to-end tests, the checks of the installed desktop files and
  # of the package, a client of the desktop's media display
  xvfb xauth dbus gnome-keyring locales chromium chromium-driver python3 desktop-file-utils appstream lintian
  playerctl
  # the window's end-to-end tests: WebKit's WebDriver, X input for the GTK dialogs,
  # a private network namespace (unshare, ip)
  webkit2gtk-driver xdotool util-linux iproute2
)
# Node.js for the interface: Debian's only where the machine has none of its own.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

# One query for all of them: each dpkg-query reads the whole status database.
# It fails when it knows a package not at all, as on a fresh machine: what it
# printed still lists the installed ones.
installed=" $({ dpkg-query -W -f='${Package}=${Status}\n' "${packages[@]}" 2>/dev/null || true; } |
  sed -n 's/=install ok installed$//p' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 update -q
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}"
fi

# The interface's packages, exactly as the committed lock file says.
for dir in ui e2e; do
  if [ -f "$root/$dir/package-lock.json" ]; then
    if [ ! -d "$root/$dir/node_modules" ] || [ "$root/$dir/package-lock.json" -nt "$root/$dir/node_modules/.package-lock.json" ]; then
      (cd "$root/$dir" && npm ci --no-audit --no-fund)
    fi
  fi
done
