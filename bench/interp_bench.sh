#!/usr/bin/env bash
# Interpreter-loop benchmark: instructions per iteration, counted with
# callgrind (repeatable on a busy machine), for kr and the same loops in Lua.
# Each program runs with two iteration counts; the difference divided by the
# difference in iterations removes start-up.  Usage: bench/interp_bench.sh <kr>
set -euo pipefail
kr=${1:-build/kr}
here=$(cd "$(dirname "$0")" && pwd)
n1=20000
n2=120000
count() {  # command... -> instructions
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" </dev/null 2>&1 >/dev/null | sed -n 's/.*refs: *//p' | tr -d ,
}
per_iter() {  # label, command with N placeholder
  local label=$1; shift
  local a b
  a=$(count "${@//@N@/$n1}")
  b=$(count "${@//@N@/$n2}")
  echo "$label $(( (b - a) / (n2 - n1) ))"
}
ps() { per_iter "$1" "$kr" -q -dN=@N@ "$here/interp/$1.ps"; }
# Heavier rounds run fewer times: ps_n program n1 n2.
ps_n() { local n1=$2 n2=$3; ps "$1"; }
lua_n() { local n1=$3 n2=$4; per_iter "$1" lua5.4 "$here/interp/$2.lua" @N@; }
printf '%-16s %s\n' program instructions/iteration
for p in loop_bound loop_unbound lookup_depth1 lookup_depth15 proc_calls dict_work string_work array_work; do
  ps $p
done | awk '{ printf "%-16s %s\n", $1, $2 }'
if command -v lua5.4 >/dev/null; then
  per_iter lua_locals lua5.4 "$here/interp/loop_locals.lua" @N@ | awk '{ printf "%-16s %s\n", $1, $2 }'
  per_iter lua_globals lua5.4 "$here/interp/loop_globals.lua" @N@ | awk '{ printf "%-16s %s\n", $1, $2 }'
fi
# The workloads with targets: instructions per call tree of 15 fib (against
# Lua's with fib a global, target at most 0.8; Lua's count moves by about 3 %
# from run to run with its string hash seed), per round of 128 dictionary
# operations, per
# round of string and array work, and per store at dictionary-stack depth 1
# and under 15 dictionaries (target: depth 15 at most 1.5 times depth 1).
{
  ps_n fib 10 60
  if command -v lua5.4 >/dev/null; then
    lua_n lua_fib fib 10 60
    lua_n lua_fib_local fib_local 10 60
  fi
  ps_n dict_keys 2000 12000
  ps_n interval_work 2000 12000
  ps store_depth1
  ps store_depth15
} | awk '{ v[$1] = $2; printf "%-16s %s\n", $1, $2 }
  END {
    if (v["lua_fib"]) printf "fib / lua_fib          %.2f\n", v["fib"] / v["lua_fib"]
    printf "store depth 15 / 1     %.2f\n", v["store_depth15"] / v["store_depth1"]
  }'
# Start-up: an empty program.
empty=$(mktemp --suffix=.ps)
echo "start-up instructions: $(count "$kr" -q "$empty")"
/usr/bin/time -f "start-up: %U s user, %S s system, %M KiB peak" "$kr" -q "$empty" </dev/null
rm -f "$empty"
