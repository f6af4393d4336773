#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine (apt and npm packages).
#   scripts/setup.sh run    what building and running the program needs
#   scripts/setup.sh test   that, plus what the tests need
set -euo pipefail
mode=${1:-run}
here=$(cd "$(dirname "$0")/.." && pwd)

build_packages=(
  build-essential cmake ninja-build pkg-config git
  nlohmann-json3-dev libfmt-dev libsqlite3-dev libglib2.0-dev libcurl4-openssl-dev libarchive-dev
  libgtk-4-dev libwebkitgtk-6.0-dev libbrotli-dev brotli libgtest-dev libgmock-dev
  ffmpeg
)
# Debian's yt-dlp is years old and would shadow the release the program
# fetches for itself, so only the tests (against a local server) get it.
# clang-19 builds the fuzz targets: libFuzzer comes with its runtime, and
# Debian's default clang (14) cannot compile this code's C++23.
# clang-format checks the layout of every C and C++ file (ctest "format").
test_packages=(
  yt-dlp xvfb xauth webkit2gtk-driver xdotool xclip dbus dbus-daemon
  openssl python3 desktop-file-utils appstream procps shared-mime-info
  clang-19 libclang-rt-19-dev clang-format python3-dbusmock
)

wanted=("${build_packages[@]}")
[ "$mode" = test ] && wanted+=("${test_packages[@]}")

# Node.js may come from elsewhere than Debian (a newer release); any working
# node and npm will do.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  wanted+=(nodejs npm)
fi

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Front-end packages: the icon font that is built into the page, and the
# test tools. Reinstalled only when the lock file changed.
if [ -f "$here/package-lock.json" ]; then
  stamp="$here/node_modules/.tovira-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$here/package-lock.json" "$stamp"; then
    (cd "$here" && npm ci --no-audit --no-fund)
    cp "$here/package-lock.json" "$stamp"
  fi
fi
