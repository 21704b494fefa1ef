#!/usr/bin/env bash
# The pack tool on one large media file: build, build --compress, list,
# extract (and, for the game of KESH_BENCH_HUGE_MB, verify), beside a `cp` of
# the same game; wall time and peak memory from /usr/bin/time. Prints a
# table; asserts nothing.
#
#   bash bench/keshpack_bench.sh [BEFORE_COMMIT]
#
# BEFORE_COMMIT: a commit whose keshpack is measured too (built in a scratch
# folder), for a before/after table. KESH_BENCH_SIZES_MB (default "200 1024";
# empty for none) sets the games of noise; KESH_BENCH_COMPRESS_MB (default
# 1024; "100 1024" for two; empty for none) the compressible games whose
# `build --compress` is timed with both tools, with its ratio, and whose
# stream is checked: it must inflate (Python's zlib) to the very bytes of the
# plain build's entries, or the script says so and exits 1.
# KESH_BENCH_WIN32_BIN (default build/win32/bin) is where launcher.exe and
# compress.dll are taken from.
# KESH_BENCH_HUGE_MB (e.g. 3072) adds one game measured with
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
sizes="${KESH_BENCH_SIZES_MB-200 1024}"
compressible="${KESH_BENCH_COMPRESS_MB-1024}"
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

win32_bin="${KESH_BENCH_WIN32_BIN:-$root/build/win32/bin}"
launcher="$win32_bin/launcher.exe"
decompressor="$win32_bin/compress.dll"
if [ ! -f "$launcher" ] || [ ! -f "$decompressor" ]; then
  echo "build/win32 first, or set KESH_BENCH_WIN32_BIN (launcher.exe and compress.dll are packed)" >&2
  exit 1
fi
# A program image that build accepts: one call into the core library, which
# the pack must carry (the game never runs here: any bytes of a core's size).
"$root/build/release/bin/make_bench_payload" image "$scratch/program.dat" >/dev/null
head -c 262144 /dev/urandom >"$scratch/orvelcore.dll"
core="orvelcore.dll=$scratch/orvelcore.dll"

# measure LABEL COMMAND...: one row of wall time and peak resident memory,
# or the failure.
measure() {
  local label="$1"
  shift
  sync
  if (ulimit -v $((8 * 1024 * 1024)); exec /usr/bin/time -f '%e %M %P' -o "$scratch/time" "$@") \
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
  c="orvelcore.dll=$(winpath "$scratch/orvelcore.dll")"
  measure_wine "keshpack.exe build" build --launcher "$l" --image "$i" --output "$o" --media "$m" "$c"
  measure_wine "keshpack.exe build --compress" build --launcher "$l" --image "$i" --output "$(winpath "$game/wp.exe")" \
    "--compress=$(winpath "$decompressor")" --media "$m" "$c"
  rm -f "$game/wp.exe"
  measure_wine "keshpack.exe list" list "$o"
  measure_wine "keshpack.exe extract" extract "$o" --to "$(winpath "$game/wout")"
  rm -rf "$game/wout" "$game/wine.exe"
}

# compress_option TOOL: sets compress_opt to the words that name the
# decompressor for TOOL: `--compress=PATH` for a keshpack that takes it,
# `--compress PATH` for one from before.
compress_option() {
  if "$1" build --help 2>&1 | grep -q -- '--compress\[='; then
    compress_opt=("--compress=$decompressor")
  else
    compress_opt=(--compress "$decompressor")
  fi
}

run_tool() {  # tool label game-folder
  local tool="$1" label="$2" game="$3"
  local verify="${4:-}"
  measure "$label build" "$tool" build --launcher "$launcher" --image "$scratch/program.dat" \
    --output "$game/game.exe" --media "$game/media" "$core"
  compress_option "$tool"
  measure "$label build --compress" "$tool" build --launcher "$launcher" --image "$scratch/program.dat" \
    --output "$game/packed.exe" "${compress_opt[@]}" --media "$game/media" "$core"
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

# check_stream PLAIN COMPRESSED: the compressed game's stream, found behind
# its compress.dll entry, inflated piece by piece, must be the plain game's
# entries and terminator byte for byte, and end there.
check_stream() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib

def pack_offset(f):
    f.seek(-4, 2)
    return struct.unpack("<I", f.read(4))[0]

def u32(f):
    return struct.unpack("<I", f.read(4))[0]

plain_path, packed_path = sys.argv[1], sys.argv[2]
with open(plain_path, "rb") as plain, open(packed_path, "rb") as packed:
    # The plain pack: entries up to the terminator, a zero name length.
    start = pack_offset(plain)
    plain.seek(start)
    while True:
        n = u32(plain)
        if n == 0:
            break
        plain.seek(n, 1)
        plain.seek(u32(plain), 1)
    end = plain.tell()
    plain.seek(start)

    packed.seek(pack_offset(packed))
    name = packed.read(u32(packed))
    if name != b"compress.dll":
        sys.exit(f"MISMATCH: the first entry of {packed_path} is {name!r}, not compress.dll")
    packed.seek(u32(packed), 1)

    def compare(out):
        nonlocal_left[0] -= len(out)
        if nonlocal_left[0] < 0 or plain.read(len(out)) != out:
            sys.exit(f"MISMATCH: the stream of {packed_path} differs from the entries of {plain_path}")

    nonlocal_left = [end - start]
    if packed.read(4) == b"KBLK":
        # The block stream: header, an index word per block (the top bit:
        # stored), then each block raw DEFLATE on its own or stored.
        fmt, block_size, blocks, lo, hi = struct.unpack("<IIIII", packed.read(20))
        if fmt != 1 or (hi << 32 | lo) != end - start:
            sys.exit(f"MISMATCH: the block stream of {packed_path} has format {fmt} or the wrong size")
        words = struct.unpack(f"<{blocks}I", packed.read(4 * blocks))
        for word in words:
            stored = word & 0x80000000
            data = packed.read(word & 0x7FFFFFFF)
            try:
                compare(data if stored else zlib.decompress(data, -15))
            except zlib.error as e:
                sys.exit(f"MISMATCH: a block of {packed_path} is damaged: {e}")
    else:
        packed.seek(-4, 1)
        inflater = zlib.decompressobj()
        while not inflater.eof:
            piece = packed.read(1 << 20)
            if not piece:
                sys.exit(f"MISMATCH: the stream of {packed_path} is cut short")
            try:
                compare(inflater.decompress(piece))
            except zlib.error as e:
                sys.exit(f"MISMATCH: the stream of {packed_path} is damaged: {e}")
    left = nonlocal_left[0]
    if left != 0:
        sys.exit(f"MISMATCH: the stream of {packed_path} ends {left} bytes before the terminator")
    print(f"stream check: {packed_path.rsplit('/', 1)[-1]} expands (zlib {zlib.ZLIB_RUNTIME_VERSION}) "
          f"to the {end - start} bytes of the plain build's entries and terminator: same bytes")
PY
}

# compress_row LABEL TOOL GAME OUTPUT: `build --compress` timed, with the
# game's size, its ratio to the plain game, and the CPU it had (on a busy
# machine the wall time says little; over 100% shows more than one core).
compress_row() {
  local label="$1" tool="$2" game="$3" output="$4"
  compress_option "$tool"
  measure "$label build --compress" "$tool" build --launcher "$launcher" --image "$scratch/program.dat" \
    --output "$output" "${compress_opt[@]}" --media "$game/media" "$core" >"$scratch/row"
  local plain packed
  plain=$(stat -c %s "$game/game.exe")
  packed=$(stat -c %s "$output" 2>/dev/null || echo 0)
  local cpu
  cpu=$(awk '{ print $3 }' "$scratch/time")
  awk -v row="$(cat "$scratch/row")" -v plain="$plain" -v packed="$packed" -v cpu="$cpu" \
    'BEGIN { printf "%s %9.1f MiB | %5.3f | %5s |\n", row, packed / 1048576, packed / plain, cpu }'
  cp "$scratch/time" "$scratch/time.$label"
}

# compressible MEGABYTES: files of text-like media (make_bench_payload's:
# every other 64 KiB noise, the rest text) built with --compress by the
# before and the after tool.
compressible_table() {
  local mb="$1"
  local game="$scratch/text$mb"
  local count=$(((mb + 24) / 25))
  mkdir -p "$game"
  "$root/build/release/bin/make_bench_payload" big "$game" "$count" >/dev/null
  "$after_tool" build --launcher "$launcher" --image "$scratch/program.dat" --output "$game/game.exe" \
    --media "$game/media" "$core" >/dev/null
  echo
  echo "### build --compress of $count text-like media files of 25 MiB ($((count * 25)) MiB), $(nproc) cores"
  echo
  echo "| command | time | peak memory | game | of plain | CPU (100% a core) |"
  echo "|---|---|---|---|---|---|"
  if [ -n "$before_tool" ]; then compress_row "before:" "$before_tool" "$game" "$game/before.exe"; fi
  compress_row "after:" "$after_tool" "$game" "$game/after.exe"
  echo
  if [ -n "$before_tool" ] && [ -f "$game/before.exe" ] && [ -f "$game/after.exe" ]; then
    read -r before_s _ <"$scratch/time.before:"
    read -r after_s _ <"$scratch/time.after:"
    awk -v b="$before_s" -v a="$after_s" -v bs="$(stat -c %s "$game/before.exe")" -v as="$(stat -c %s "$game/after.exe")" \
      'BEGIN { printf "before/after: wall time %.2fx, game size %.4fx\n", (a > 0 ? b / a : 0), bs / as }'
  fi
  if ! check_stream "$game/game.exe" "$game/after.exe"; then
    echo "stream check FAILED: the new tool's compressed game does not hold the plain build's entries" >&2
    exit 1
  fi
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
for mb in $compressible; do compressible_table "$mb"; done
if [ -n "$huge" ]; then table "$huge" huge; fi
