#!/usr/bin/env bash
# Prints the benchmark figures: the portable readers natively (optimised, no
# sanitizers), and the sizes of what a player downloads.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench -j"${KESH_JOBS:-2}" >/dev/null
./build/bench/bin/portable_bench --benchmark_counters_tabular=true
if [ -f build/win32/bin/launcher.exe ]; then
  echo
  for f in build/win32/bin/launcher.exe build/win32/bin/compress.dll; do
    [ -f "$f" ] && printf '%-32s %8d bytes\n' "$f" "$(stat -c %s "$f")"
  done
fi
