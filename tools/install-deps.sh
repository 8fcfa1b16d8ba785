#!/bin/bash
# Installs the Debian packages that are missing: those that build and run
# the door, and with --tests also those the tests, benchmarks and fuzzing
# use (tools/test.sh passes it). Then the web page's packages from the npm
# registry (web/package-lock.json), and with --tests the browser tests'
# (tests/web/package-lock.json), into the build folder BUILD (build/ when
# not given): usage tools/install-deps.sh [--tests] [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
tests=false
if [[ ${1:-} == --tests ]]; then
  tests=true
  shift
fi
build=${1:-build}
packages=(
  cmake ninja-build g++ pkg-config
  libncurses-dev          # the sysop's terminal screen
  libsdl2-dev             # the RIPscrip graphics window
  libsixel-dev            # the RIPscrip screen in a sixel terminal
  libpng-dev zlib1g-dev   # PNG export; reading gzipped console fonts
  hershey-fonts-data      # stroked text fonts, converted at build time
  console-setup-linux     # bitmap console fonts for ZYNRIP.FNT and text PNGs
  console-data            # the PC's own code page fonts, so every glyph is its own
  libgif-dev              # quellix-render --baud: animated GIFs
  libvterm-dev            # the door author's test kit draws the caller's screen with it
  libboost-dev            # Boost.Beast: the WebSocket line (ws-listen)
  fonts-dejavu-core       # DejaVu Sans Mono, shipped with the web page
  nettle-dev              # quellix-serve: the callers' stable keys (SHA-256)
)
# npm and Node.js for the page's packages, unless the machine has its own.
command -v npm >/dev/null 2>&1 || packages+=(npm)
if $tests; then
  packages+=(
    libgtest-dev libgmock-dev
    clang libclang-rt-14-dev  # fuzz targets: libFuzzer and the sanitizers
    xvfb xdotool            # window tests: a virtual X server and clicks into it
    xterm x11-apps          # the sixel view in a real terminal (xterm -ti vt340), its screenshot (xwd)
    valgrind                # benchmarks: callgrind's instruction counts judge a speed change
    ansilove                # the render benchmark's peer: its speed and PNG size on the same picture
    asciinema               # tests play a session recording back with it
    openssh-server          # the SSH test serves the door through a loopback sshd
    systemd                 # systemd-socket-activate starts the door server test's doors
    dpkg-dev                # cpack reads the package's dependencies with dpkg-shlibdeps
    chromium                # the web page's tests, headless
  )
fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Please install: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi

# The packages a lock file names, into BUILD/FOLDER/node_modules; skipped
# while the installed ones are from the same lock file.
npm_packages() {
  local source=$1 target=$build/$2
  mkdir -p "$target"
  if cmp -s "$source/package-lock.json" "$target/node_modules/.quellix-lock.json"; then return; fi
  cp "$source/package.json" "$source/package-lock.json" "$target/"
  (cd "$target" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$source/package-lock.json" "$target/node_modules/.quellix-lock.json"
}
npm_packages web web-packages
if $tests; then npm_packages tests/web web-test-packages; fi
