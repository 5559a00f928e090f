#!/usr/bin/env bash
# Painting through complex clipping regions: the instructions (callgrind)
# and the wall time of each page of bench/clip/, on a 300 dpi page rendered
# in bands (the pages that make their own memory device ignore it).
# Usage: bench/clip_bench.sh <kr>
set -euo pipefail
kr=${1:-build/kr}
dir=$(cd "$(dirname "$0")" && pwd)/clip
device=(-q -sDEVICE=pbm -r300 -dMAXBITMAP=1000000 -sOutputFile=/dev/null)
printf '%-22s %16s %10s\n' page instructions seconds
for page in "$dir"/*.ps; do
  instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$kr" "${device[@]}" "$page" </dev/null 2>&1 \
    >/dev/null | sed -n 's/.*refs: *//p' | tr -d ,)
  start=$(date +%s.%N)
  "$kr" "${device[@]}" "$page" </dev/null >/dev/null
  end=$(date +%s.%N)
  printf '%-22s %16s %10.2f\n' "$(basename "$page" .ps)" "$instructions" "$(echo "$end - $start" | bc)"
done
