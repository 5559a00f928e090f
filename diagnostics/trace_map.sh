#!/bin/sh
# Writes the map file of kr, KR.MAP, from the linked program's symbols.
#
# Usage: trace_map.sh <nm> <program> <map>
#
# One line per function, in address order: " SSSS:OOOO   _NAME", the
# function's offset in the program image as two 16-bit halves in hex, and
# "_" with its name in upper case (namespaces and parameter lists dropped;
# names longer than 40 characters and the call-tracing wrappers left out).
set -eu
export LC_ALL=C
nm=$1 program=$2 map=$3
tmp="$map.tmp"
{
  printf ' Address         Publics by Value\n\n'
  "$nm" -n -C --defined-only "$program" | awk '
    $2 ~ /^[TtWw]$/ && length($1) >= 8 {
      name = $0
      sub(/^[0-9a-fA-F]+ [A-Za-z] /, "", name)
      gsub(/\(anonymous namespace\)::/, "", name)
      p = index(name, "(")
      if (p) name = substr(name, 1, p - 1)
      n = split(name, part, "::")
      name = part[n]
      if (name !~ /^[A-Za-z_][A-Za-z0-9_]*$/ || name ~ /^__(wrap|real)_/ || length(name) >= 40) next
      hex = $1
      high = substr(hex, 1, length(hex) - 8)
      if (high ~ /[^0]/) next
      printf " %s:%s   _%s\n", toupper(substr(hex, length(hex) - 7, 4)), toupper(substr(hex, length(hex) - 3, 4)), toupper(name)
    }'
} >"$tmp"
mv "$tmp" "$map"
