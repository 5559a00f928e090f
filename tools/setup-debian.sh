#!/usr/bin/env bash
# Installs what kr needs to build and test on Debian, skipping what is there.
# Usage: tools/setup-debian.sh [--bench]   (--bench adds lua5.4 and valgrind)
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libpng-dev zlib1g-dev pkg-config python3
          libx11-dev libedit-dev xvfb)
# Fonts the standard font names resolve to, and FreeType for the tests and
# benchmarks that compare kr's rendering with it (kr itself does not use it).
packages+=(tex-gyre xfonts-scalable lmodern texlive-fonts-recommended libfreetype-dev)
if [ "${1:-}" = "--bench" ]; then packages+=(lua5.4 valgrind); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
