#!/usr/bin/env bash
# Painting benchmark: instructions per round of drawing through the
# interpreter into a memory image device, counted with callgrind
# (repeatable on a busy machine).  Each mode runs with two round counts and
# the difference divided by the difference in rounds removes start-up.
# "paths" builds the same paths without painting them, so each painting
# mode's excess over it is the cost of painting; the table gives both.
# Then the wall time of a whole page of 2000 rounds per mode on the one-bit
# device.  Usage: bench/paint_bench.sh <kr>
set -euo pipefail
kr=${1:-build/kr}
page=$(cd "$(dirname "$0")" && pwd)/paint/page.ps
n1=200
n2=1200
count() {  # command... -> instructions
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" </dev/null 2>&1 >/dev/null | sed -n 's/.*refs: *//p' | tr -d ,
}
per_round() {  # mode depth -> instructions per round
  local a b
  a=$(count "$kr" -q -dN=$n1 -sMODE="$1" -dDEPTH="$2" "$page")
  b=$(count "$kr" -q -dN=$n2 -sMODE="$1" -dDEPTH="$2" "$page")
  echo $(( (b - a) / (n2 - n1) ))
}
printf '%-8s %6s %14s %14s\n' mode depth instr/round painting/round
for depth in 1 8 24; do
  base=$(per_round paths $depth)
  printf '%-8s %6s %14s %14s\n' paths $depth "$base" -
  for mode in strokes fills greys; do
    r=$(per_round $mode $depth)
    printf '%-8s %6s %14s %14s\n' $mode $depth "$r" $(( r - base ))
  done
done
for mode in paths strokes fills greys; do
  /usr/bin/time -f "$mode: 2000 rounds on 1 bit in %e s" "$kr" -q -dN=2000 -sMODE=$mode -dDEPTH=1 "$page" </dev/null
done
