#!/usr/bin/env bash
# The graphics library and the devices sit below the interpreter: they may
# include only the heap, the error codes and the ref layout of interp/, the
# platform services, and each other.  Prints every include that breaks this.
set -euo pipefail
cd "$(dirname "$0")/.."
allowed='#include "(interp/(heap|errors|ref)\.h|platform/kp(_[a-z0-9]+)?\.h|graphics/[a-z0-9_]+\.h|devices/[a-z0-9_]+\.h)"'
bad=$(grep -Hn '^#include "' graphics/*.cpp graphics/*.h devices/*.cpp devices/*.h 2>/dev/null | grep -Ev ":[0-9]+:$allowed" || true)
if [ -n "$bad" ]; then
  echo "graphics/ and devices/ include the interpreter:"
  echo "$bad"
  exit 1
fi
echo "layering ok"
