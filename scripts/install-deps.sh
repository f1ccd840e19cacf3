#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that the named groups need, and only those that are missing:
#   run    building and running the converter, bld2png and huewiden (make run, make install)
#   test   the tests, the sanitizer build, the fuzzer and the web page in a browser
#          (make test), on top of run; bld2png's files are read back by Pillow, netpbm,
#          nasm and Free Pascal
#   web    building the web page (make web), on top of run
#   bench  the benchmarks (make bench), on top of run
#   deb    building and checking the Debian package (make deb), on top of run; the tests
#          (make test) build it too
# With no group, run. Runs apt-get directly as root, through sudo otherwise, and when neither
# is possible prints the exact command to run. Works on Debian 12 and later and on Ubuntu:
# only generic package names, none tied to one compiler version.
set -euo pipefail

run=(
  cmake make g++ pkg-config
  libncurses-dev libsdl2-dev libpng-dev libchafa-dev libsixel-dev
  libjpeg-dev libgif-dev libimagequant-dev libpixman-1-dev
  scdoc
)
test=(
  libgtest-dev libgmock-dev
  tmux xvfb xdotool x11-apps imagemagick ncurses-term
  python3-pil netpbm nasm fp-compiler
  clang libclang-rt-dev
  man-db python3
  emscripten chromium chromium-driver python3-selenium
)
bench=(
  libbenchmark-dev
  imagemagick python3-pil gifsicle giflib-tools pngquant
)
deb=(
  build-essential debhelper dpkg-dev lintian
)

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(run)
packages=()
for group in "${groups[@]}"; do
  case "$group" in
    run) packages+=("${run[@]}") ;;
    test) packages+=("${run[@]}" "${test[@]}" "${deb[@]}") ;;
    bench) packages+=("${run[@]}" "${bench[@]}") ;;
    web) packages+=("${run[@]}" emscripten) ;;
    deb) packages+=("${run[@]}" "${deb[@]}") ;;
    all) packages+=("${run[@]}" "${test[@]}" "${bench[@]}" "${deb[@]}") ;;
    *)
      echo "install-deps.sh: unknown group '$group' (run, test, web, bench, deb or all)" >&2
      exit 64
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    case " ${missing[*]} " in *" $p "*) ;; *) missing+=("$p") ;; esac
  fi
done
# The web page's test runs axe-core from the npm registry, so npm comes with the browser.
case " ${groups[*]} " in
  *" test "* | *" all "*) command -v npm >/dev/null 2>&1 || missing+=(npm) ;;
esac

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    sudo=()
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo=(sudo)
  elif command -v sudo >/dev/null 2>&1 && [ -t 0 ]; then
    sudo=(sudo)
  else
    echo "Cannot install packages without root. Run:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# What the web page builds in and its test loads, fetched now so that building and testing
# download nothing: Debian's sources of the page's C libraries, and axe-core by the lock file.
case " ${groups[*]} " in
  *" web "* | *" test "* | *" all "*)
    bash "$(dirname "$0")/web-sources.sh"
    ;;
esac
case " ${groups[*]} " in
  *" test "* | *" all "*)
    if [ ! -f "$(dirname "$0")/../tests/web/node_modules/axe-core/axe.min.js" ]; then
      npm ci --prefix "$(dirname "$0")/../tests/web" --no-audit --no-fund --loglevel=error
    fi
    ;;
esac
