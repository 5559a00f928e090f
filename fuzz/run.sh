#!/usr/bin/env bash
# Runs one fuzz target for a while in a scratch folder of its own:
#   fuzz/run.sh <build-fuzz dir> <target> <seconds> [work dir]
# The target starts from a copy of fuzz/corpus/<target> (new inputs stay in
# the work folder's corpus, the repository's corpus is left alone); inputs
# that fail land in <work>/artifacts.  The log ends with libFuzzer's final
# statistics (executions, time), which is what the fuzzing notes record.
# KR_FUZZ_FLAGS adds libFuzzer flags (for instance "-fork=1
# -ignore_timeouts=1" to go on past slow inputs, which are kept as
# artifacts all the same).
set -euo pipefail
build=$1 target=$2 seconds=$3
src=$(cd "$(dirname "$0")/.." && pwd)
work=${4:-${TMPDIR:-/tmp}/kr_fuzz_run/$target}
mkdir -p "$work/corpus" "$work/artifacts"
if [ -d "$src/fuzz/corpus/$target" ]; then cp -n "$src/fuzz/corpus/$target"/* "$work/corpus/" 2>/dev/null || true; fi
exec "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=1500 \
  -print_final_stats=1 ${KR_FUZZ_FLAGS:-} -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log.txt" 2>&1
