#!/usr/bin/env bash
# Memory per page: the peak resident memory of kr rendering pages at 300 dpi
# (bench/memory/pages.ps: text in three fonts, fills, a stroke and an image
# per page, inside save and restore) into PNG, on the colour, grey and 1-bit
# devices, as one page bitmap and in bands (-dMAXBITMAP, a 2 MB buffer), for
# 1 page and for 200: a long document must render in the memory of one page.
# Then start-up: an empty file's CPU time and peak memory.
# Needs GNU time (/usr/bin/time).  Usage: bench/memory_bench.sh <kr> [pages]
set -euo pipefail
kr=${1:-build/kr}
long=${2:-200}
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -x /usr/bin/time ]; then
  echo "memory_bench: /usr/bin/time (GNU time) is not installed: skipped"
  exit 0
fi
peak() {  # kr switches... -> peak KiB
  /usr/bin/time -f "%M" "$kr" -q "$@" -sOutputFile=- </dev/null 2>&1 >/dev/null | tail -1
}
printf '%-8s %-6s %12s %12s %8s %10s\n' device route "1 page KiB" "$long pages KiB" growth "s/page"
for dev in png pnggray pngmono; do
  for route in page bands; do
    extra=()
    [ "$route" = bands ] && extra=(-dMAXBITMAP=2000000)
    one=$(peak -dN=1 -sDEVICE=$dev -r300 "${extra[@]}" "$here/memory/pages.ps")
    start=$(date +%s.%N)
    many=$(peak -dN="$long" -sDEVICE=$dev -r300 "${extra[@]}" "$here/memory/pages.ps")
    end=$(date +%s.%N)
    awk -v d=$dev -v r=$route -v a="$one" -v b="$many" -v s="$start" -v e="$end" -v n="$long" \
      'BEGIN { printf "%-8s %-6s %12d %12d %7.2fx %10.3f\n", d, r, a, b, b / a, (e - s) / n }'
  done
done
empty=$(mktemp --suffix=.ps)
/usr/bin/time -f "start-up (empty file): %U s user, %S s system, %M KiB peak" "$kr" -q "$empty" </dev/null
rm -f "$empty"
