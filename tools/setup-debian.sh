#!/usr/bin/env bash
# Installs what kr needs to build and test on Debian, skipping what is there.
# Usage: tools/setup-debian.sh [--bench] [--corpus]
#   --bench adds lua5.4, valgrind, GNU time and perf; --corpus adds the producers that
#   tests/docs/make_corpus.py runs to regenerate the corpus of real documents (the
#   tests use the stored files and need none of them).
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libpng-dev zlib1g-dev pkg-config python3
          libx11-dev libedit-dev xvfb)
# Fonts the standard font names resolve to, TrueType fonts for the Type 42
# tests, and FreeType, which reads Type 42 fonts' outlines for kr (loaded
# when the first one is built) and renders for the tests and benchmarks
# that compare kr's rendering with it.
packages+=(tex-gyre xfonts-scalable lmodern texlive-fonts-recommended libfreetype-dev fonts-dejavu-core)
for arg in "$@"; do
  case "$arg" in
    --bench) packages+=(lua5.4 valgrind time linux-perf) ;;
    # None of these pulls in a PostScript interpreter.
    --corpus) packages+=(groff enscript a2ps gnuplot-nox graphviz texlive-binaries texlive-base
                         texlive-metapost poppler-utils python3-matplotlib python3-cairo paps
                         abcm2ps netpbm psutils) ;;
  esac
done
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
