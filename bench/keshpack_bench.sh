#!/usr/bin/env bash
# The pack tool on one large media file: build, build --compress, list,
# extract (and, for the game of KESH_BENCH_HUGE_MB, verify), beside a `cp` of
# the same game; wall time and peak memory from /usr/bin/time. Prints a
# table; asserts nothing.
#
#   bash bench/keshpack_bench.sh [BEFORE_COMMIT]
#
# BEFORE_COMMIT: a commit whose keshpack is measured too (built in a scratch
# folder), for a before/after table. KESH_BENCH_SIZES_MB (default "200 1024")
# sets the games; KESH_BENCH_HUGE_MB (e.g. 3072) adds one game measured with
# this tree's keshpack only. KESH_BENCH_WINE=1 measures build/win32's
# keshpack.exe under Wine too: its time and peak working set, sampled by
# bench/peak_memory_win32.cpp (start-up under Wine included), on the games of
# KESH_BENCH_WINE_SIZES_MB (default 200; Wine may run under emulation here). Each run is limited to 8 GiB of address space so
# that a tool that needs memory for the whole game fails instead of starving
# the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
before="${1:-}"
sizes="${KESH_BENCH_SIZES_MB:-200 1024}"
huge="${KESH_BENCH_HUGE_MB:-}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/keshpack_bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

jobs="${KESH_JOBS:-2}"
cmake --preset release >/dev/null
cmake --build --preset release -j"$jobs" >/dev/null
after_tool="$root/build/release/bin/keshpack"

before_tool=""
if [ -n "$before" ]; then
  mkdir -p "$scratch/before/src"
  git archive "$before" | tar -x -C "$scratch/before/src"
  cmake -S "$scratch/before/src" -B "$scratch/before/build" -DCMAKE_BUILD_TYPE=Release -DKESH_SANITIZE=OFF >/dev/null
  cmake --build "$scratch/before/build" -j"$jobs" --target keshpack >/dev/null
  before_tool="$scratch/before/build/bin/keshpack"
fi

launcher="$root/build/win32/bin/launcher.exe"
decompressor="$root/build/win32/bin/compress.dll"
if [ ! -f "$launcher" ] || [ ! -f "$decompressor" ]; then
  echo "build/win32 first (launcher.exe and compress.dll are packed)" >&2
  exit 1
fi
head -c 4096 /dev/urandom >"$scratch/program.dat"

# measure LABEL COMMAND...: one row of wall time and peak resident memory,
# or the failure.
measure() {
  local label="$1"
  shift
  sync
  if (ulimit -v $((8 * 1024 * 1024)); exec /usr/bin/time -f '%e %M' -o "$scratch/time" "$@") \
       >/dev/null 2>"$scratch/err"; then
    awk -v label="$label" '{ printf "| %-34s | %8.2f s | %9.1f MiB |\n", label, $1, $2 / 1024 }' "$scratch/time"
  else
    printf '| %-34s | failed: %s |\n' "$label" "$(head -1 "$scratch/err" | cut -c1-60)"
  fi
}

# Under Wine, paths go through the Z: drive.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

measure_wine() {  # label arguments... (to keshpack.exe)
  local label="$1"
  shift
  local figures
  figures=$(wine "$root/build/win32/bin/peak_memory.exe" "$(winpath "$root/build/win32/bin/keshpack.exe")" "$@" \
              2>/dev/null | tr -d '\r' | tail -1)
  read -r seconds mib code <<<"$figures"
  if [ "${code:-x}" = 0 ]; then
    printf '| %-34s | %8.2f s | %9.1f MiB |\n' "$label" "$seconds" "$mib"
  else
    printf '| %-34s | failed: exit %s |\n' "$label" "${code:-?}"
  fi
}

run_wine() {  # game-folder
  local game="$1"
  local l i o m
  l="$(winpath "$launcher")" i="$(winpath "$scratch/program.dat")" m="$(winpath "$game/media")"
  o="$(winpath "$game/wine.exe")"
  measure_wine "keshpack.exe build" build --launcher "$l" --image "$i" --output "$o" --media "$m"
  measure_wine "keshpack.exe build --compress" build --launcher "$l" --image "$i" --output "$(winpath "$game/wp.exe")" \
    --compress "$(winpath "$decompressor")" --media "$m"
  rm -f "$game/wp.exe"
  measure_wine "keshpack.exe list" list "$o"
  measure_wine "keshpack.exe extract" extract "$o" --to "$(winpath "$game/wout")"
  rm -rf "$game/wout" "$game/wine.exe"
}

run_tool() {  # tool label game-folder
  local tool="$1" label="$2" game="$3"
  local verify="${4:-}"
  measure "$label build" "$tool" build --launcher "$launcher" --image "$scratch/program.dat" \
    --output "$game/game.exe" --media "$game/media"
  measure "$label build --compress" "$tool" build --launcher "$launcher" --image "$scratch/program.dat" \
    --output "$game/packed.exe" --compress "$decompressor" --media "$game/media"
  rm -f "$game/packed.exe"
  measure "$label list" "$tool" list "$game/game.exe"
  if [ -n "$verify" ]; then measure "$label verify" "$tool" verify "$game/game.exe"; fi
  measure "$label extract" "$tool" extract "$game/game.exe" --to "$game/out"
  rm -rf "$game/out"
}

table() {  # megabytes [huge]: a huge game is measured with this tree's tool only, verify too
  local mb="$1" huge="${2:-}"
  local game="$scratch/game$mb"
  mkdir -p "$game/media"
  head -c $((mb * 1024 * 1024)) /dev/urandom >"$game/media/movie.bin"
  echo
  echo "### one media file of $mb MiB (incompressible)"
  echo
  echo "| command | time | peak memory |"
  echo "|---|---|---|"
  if [ -n "$before_tool" ] && [ -z "$huge" ]; then run_tool "$before_tool" "before:" "$game"; fi
  run_tool "$after_tool" "after:" "$game" "$huge"
  if [ "${KESH_BENCH_WINE:-0}" = 1 ] && [[ " ${KESH_BENCH_WINE_SIZES_MB:-200} " == *" $mb "* ]]; then
    run_wine "$game"
  fi
  measure "cp of the same game" cp "$game/game.exe" "$game/copy.exe"
  rm -rf "$game"
}

if [ "${KESH_BENCH_WINE:-0}" = 1 ]; then
  cmake --build build/win32 -j"$jobs" --target keshpack peak_memory >/dev/null
  # shellcheck source=../scripts/wine-env.sh
  source scripts/wine-env.sh
  kesh_wine_start build/win32 >/dev/null
  trap 'kesh_wine_stop >/dev/null 2>&1; rm -rf "$scratch"' EXIT
fi

echo "keshpack: $(git rev-parse --short HEAD)${before:+, before: $before}; $(nproc) cores; warm cache"
for mb in $sizes; do table "$mb"; done
if [ -n "$huge" ]; then table "$huge" huge; fi
