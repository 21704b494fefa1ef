#!/usr/bin/env bash
# The extraction benchmark: game executables of several payloads, made with
# the pack tool from the launcher as built here, against two peers writing
# the same files under the same Wine: an installer stub (NSIS, no
# compression, silent) and a plain Win32 tree copy. Every contender is
# started the same way by a small Windows runner (a TEMP and folder of our
# choosing), interleaved, several times, warm cache; the runner prints the
# wall time and the sampled peak working set of each run and, for a game,
# the time from its start to its program's first line: what the player waits
# for. Prints medians, ratios and peaks, checks that every contender wrote
# exactly the payload and that the launcher left its TEMP empty. Not a test:
# it prints figures and asserts nothing.
#
#   bash bench/extract_bench.sh [--runs N] [--payloads LIST] [--large]
#
#   --runs N         timed runs of each contender (default 3, or KESH_BENCH_RUNS)
#   --payloads LIST  comma-separated (default tiny,gamelike,gamelike-n,
#                    gamelike-z,gamelike-s,noise,noise-n; none: only the large game)
#                      tiny      program image + core alone: the launcher's own cost,
#                                its time to the program and its idle working set,
#                                against which the others' are read
#                      gamelike  about 200 MiB in a few hundred files that compress as a
#                                game's do (make_bench_payload gamelike: textures,
#                                sounds, models, text, Wine's 32-bit libraries and
#                                files compressed already), seed 1
#                      noise     10 files of 20 MiB of noise (200 MiB), which nothing
#                                compresses: where reading is all the work
#                      big       8 files of 25 MiB, half noise, half text (200 MiB)
#                      many      3000 files of 4-64 KiB in 100 nested folders (99 MiB)
#                    each with the program image and the core, as keshpack build
#                    makes it by default (with the integrity record); and, for the
#                    launcher only:
#                      NAME-n    the same without the integrity record (--no-checksum):
#                                the plain game the others are compared with
#                      NAME-z    keshpack build --compress (the block stream)
#                      NAME-s    the same files as the single zlib stream that
#                                --compress made before the block stream
#                                (make_bench_payload stream-game)
#   --large          also builds a game of 2.5 GiB, runs it once (time, peak
#                    memory, TEMP) and deletes it again; needs about 8 GiB of disk
#   --launcher-from DIR   times the launcher.exe and compress.dll found in DIR
#                    (an earlier build's bin folder) instead of this tree's, for
#                    a before-and-after table; its games and runs are kept in
#                    build/extract-bench-other
#
# Wine runs through qemu on some machines and the machine may be shared: only
# the ratios within one run mean something, so the load is printed with them.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root="$PWD"
jobs="${KESH_JOBS:-2}"
runs="${KESH_BENCH_RUNS:-3}"
payloads="tiny,gamelike,gamelike-n,gamelike-z,gamelike-s,noise,noise-n"
large=0
other_bin=""
timeout_s=1200
large_timeout_s=3600

die() { echo "extract_bench: $*" >&2; exit 1; }

while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="${2:-}"; shift 2 ;;
    --payloads) payloads="${2:-}"; shift 2 ;;
    --large) large=1; shift ;;
    --launcher-from) other_bin="${2:-}"; shift 2 ;;
    *) die "unknown option $1 (see the head of $0)" ;;
  esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || die "--runs needs a number"
[ "$payloads" = none ] && payloads=""
for p in ${payloads//,/ }; do
  [[ "$p" =~ ^(tiny|(big|many|gamelike|noise)(-[nzs])?)$ ]] || die "unknown payload $p"
done
command -v makensis >/dev/null || die "makensis is missing: bash scripts/setup.sh"

work="$root/build/extract-bench"
if [ -n "$other_bin" ]; then
  [ -f "$other_bin/launcher.exe" ] && [ -f "$other_bin/compress.dll" ] || die "no launcher.exe and compress.dll in $other_bin"
  other_bin="$(cd "$other_bin" && pwd)"
  work="$root/build/extract-bench-other"
fi
mkdir -p "$work"
started_at=$(date +%s)

# ---- builds: the product and the Windows bench programs, the native tools
echo "== building (win32: launcher, compress.dll, bench programs; native: keshpack, payload writer)"
if [ ! -f build/win32/CMakeCache.txt ]; then
  cmake --preset win32 >"$work/win32-configure.log" 2>&1 || { tail -20 "$work/win32-configure.log"; die "configure failed"; }
fi
cmake --build build/win32 -j"$jobs" --target launcher compress extract_bench_programs >"$work/win32-build.log" 2>&1 \
  || { tail -30 "$work/win32-build.log"; die "win32 build failed"; }
cmake --preset release >"$work/native-configure.log" 2>&1 || { tail -20 "$work/native-configure.log"; die "configure failed"; }
cmake --build --preset release -j"$jobs" >"$work/native-build.log" 2>&1 \
  || { tail -30 "$work/native-build.log"; die "native build failed"; }

launcher="$root/build/win32/bin/launcher.exe"
compressor="$root/build/win32/bin/compress.dll"
if [ -n "$other_bin" ]; then
  launcher="$other_bin/launcher.exe"
  compressor="$other_bin/compress.dll"
  echo "   timing $launcher and $compressor"
fi
core="$root/build/win32/bench/orvelcore.dll"
runner="$root/build/win32/bin/bench_child_runner.exe"
copier="$root/build/win32/bin/bench_tree_copy.exe"
keshpack="$root/build/release/bin/keshpack"
writer="$root/build/release/bin/make_bench_payload"

# Z: is the Linux root in every Wine prefix.
win() { local p="$1"; echo "Z:${p//\//\\}"; }
unix_of() { local p="${1#[Zz]:}"; echo "${p//\\//}"; }

# ---- payloads, games and installers, made again only when their inputs change
base_of() { echo "${1%-[nzs]}"; }

make_payload() {  # NAME KIND COUNT
  local dir="$work/payload/$1"
  if [ -f "$dir.done" ] && [ "$dir.done" -nt "$writer" ] && [ "$dir.done" -nt "$core" ]; then return 0; fi
  echo "   payload $1"
  rm -rf "$dir" "$dir.done"
  mkdir -p "$dir"
  "$writer" image "$dir/_virtual.dat" >/dev/null || die "no program image"
  cp "$core" "$dir/orvelcore.dll"
  case "$2" in
    big) "$writer" big "$dir" "$3" ;;
    many) "$writer" many "$dir" ;;
    gamelike) "$writer" gamelike "$dir" 1 >"$dir.manifest" ;;
    noise) "$writer" noise "$dir" 10 20 ;;
    tiny) ;;
  esac || die "no payload $1"
  touch "$dir.done"
}

make_game() {  # NAME [--compress]
  local base payload game
  base="$(base_of "$1")"
  payload="$work/payload/$base"
  game="$work/games/$1.exe"
  mkdir -p "$work/games"
  if [ -f "$game" ] && [ "$game" -nt "$payload.done" ] && [ "$game" -nt "$launcher" ] && [ "$game" -nt "$compressor" ]; then
    return 0
  fi
  echo "   game $1.exe"
  if [[ "$1" == *-s ]]; then
    make_game "$base"
    "$writer" stream-game "$work/games/$base.exe" "$compressor" "$game" || die "no single-stream game $1"
    return 0
  fi
  local extra=()
  case "$1" in
    *-z) extra=("--compress=$compressor") ;;
    *-n) extra=(--no-checksum) ;;
  esac
  [ -d "$payload/media" ] && extra+=(--media "$payload/media")
  "$keshpack" build --launcher "$launcher" --image "$payload/_virtual.dat" --output "$game" "${extra[@]}" \
    "orvelcore.dll=$payload/orvelcore.dll" >/dev/null || die "keshpack build $1 failed"
}

make_installer() {  # NAME
  local payload="$work/payload/$1" setup="$work/games/$1-setup.exe"
  if [ -f "$setup" ] && [ "$setup" -nt "$payload.done" ] && [ "$setup" -nt bench/bench_installer.nsi ]; then return 0; fi
  echo "   installer $1-setup.exe"
  makensis -V1 -DPAYLOAD="$payload" -DOUTFILE="$setup" bench/bench_installer.nsi >"$work/makensis.log" 2>&1 \
    || { cat "$work/makensis.log"; die "makensis failed"; }
}

echo "== payloads, games and installers (in $work)"
selected=" ${payloads//,/ } "
for p in tiny big many gamelike noise; do
  if [[ "$selected" =~ \ $p(-[nzs])?\  ]]; then
    make_payload "$p" "$p" 8
  fi
done
for p in $selected; do
  make_game "$p"
  [ "$p" = "$(base_of "$p")" ] && [ "$p" != tiny ] && make_installer "$p"
done
mkdir -p "$work/payload/empty"
if [ -f "$work/payload/gamelike.manifest" ] && [[ "$selected" =~ \ gamelike(-[nzs])?\  ]]; then
  awk '{ n[$1]++; b[$1] += $2; t += $2; c++ }
       END { printf "   gamelike: %d files, %.1f MiB;", c, t / 1048576
             for (k in n) printf " %s %d (%.1f MiB)", k, n[k], b[k] / 1048576; print "" }' "$work/payload/gamelike.manifest"
fi

# ---- Wine: one prefix and display of the benchmark's own
# shellcheck source=scripts/wine-env.sh
source scripts/wine-env.sh
kesh_wine_start "$work" || die "no Wine test bed"
trap kesh_wine_stop EXIT
if kesh_wine_emulated; then
  echo "== Wine runs 32-bit code through qemu's user-mode emulator here: figures of the emulated kind"
else
  echo "== Wine runs 32-bit code natively here"
fi
echo "== $(wine "$root/build/win32/bin/bench_crc32c_choice.exe" </dev/null 2>/dev/null | tr -d '\r')"
echo "== $(nproc) processors: the launcher decodes a block stream on $(($(nproc) < 4 ? $(nproc) : 4)) threads"

temp="$work/temp"
out="$work/out"
ran="$work/ran"
hold="$work/hold"
results="$work/results.txt"
: >"$results"
export KESH_BENCH_RAN
KESH_BENCH_RAN="$(win "$ran")"

clean_run_state() {
  rm -rf "$temp" "$out" "$ran" "$hold"
  mkdir -p "$temp" "$out"
}

# What a run left in TEMP, as "empty" or "left:<first path>(+N more)"; then empties it.
temp_state() {
  local left first
  left=$(cd "$temp" && find . -mindepth 1 | sed 's|^\./||' | sort)
  if [ -z "$left" ]; then echo "empty"; return; fi
  first=$(echo "$left" | awk -F/ '{ if (NF > n) { n = NF; deepest = $0 } } END { print deepest }')
  echo "left:${first}(+$(($(echo "$left" | wc -l) - 1)))"
}

# Compares a written tree with the payload: "same" or "differs". An extra
# file (the decompressor of a compressed pack) may lie beside it, unchanged.
tree_state() {  # PAYLOAD_DIR WRITTEN_DIR [EXTRA_FILE...]
  local expected="$1" written="$2"
  shift 2
  local excludes=()
  for extra in "$@"; do
    [ -e "$written/$(basename "$extra")" ] || continue
    cmp -s "$written/$(basename "$extra")" "$extra" || { echo "differs"; return; }
    excludes+=(-x "$(basename "$extra")")
  done
  # A launcher's work folder holds its run's mark beside the payload.
  if diff -r -q -x _keshrun.id "${excludes[@]}" "$expected" "$written" >"$work/diff.txt" 2>&1; then
    echo "same"
  else
    echo "differs"
  fi
}

# Runs one contender through the runner; prints and records its line.
#   run LABEL TIMEOUT_S FOLDER PROGRAM [ARGUMENTS...]
run() {
  local label="$1" limit="$2" folder="$3" program="$4"
  shift 4
  wine "$runner" "$label" "$limit" "$(win "$temp")" "$(win "$folder")" "$(win "$program")" "$@" \
    >"$work/line.txt" 2>"$work/runner-stderr.txt" </dev/null
  local line
  line=$(tr -d '\r' <"$work/line.txt" | tail -1)
  [ -n "$line" ] || line="$label no-result"
  echo "$line"
}

# One timed run of a contender on a payload; appends its line to the results.
timed() {  # PAYLOAD CONTENDER ROUND
  local p="$1" c="$2" r="$3" base line check="-"
  base="$(base_of "$p")"
  clean_run_state
  case "$c" in
    launcher)
      line=$(run "$p/$c/$r" "$timeout_s" "$work/games" "$work/games/$p.exe")
      if [ -e "$ran" ]; then check="ran"; else check="not-run"; fi
      ;;
    installer)
      line=$(run "$p/$c/$r" "$timeout_s" "$work/games" "$work/games/$p-setup.exe" /S "/D=$(win "$out/installed")")
      check=$(tree_state "$work/payload/$base" "$out/installed")
      ;;
    copy)
      line=$(run "$p/$c/$r" "$timeout_s" "$work/games" "$copier" "$(win "$work/payload/$base")" "$(win "$out/copied")")
      check=$(tree_state "$work/payload/$base" "$out/copied")
      ;;
    start)
      line=$(run "$p/$c/$r" "$timeout_s" "$work/games" "$copier" "$(win "$work/payload/empty")" "$(win "$out/copied")")
      ;;
  esac
  line="$line check=$check temp=$(temp_state)"
  echo "$line" | tee -a "$results"
}

# The launcher's work folder at the moment its program starts, held there by
# the core library while it is compared with the payload.
check_work_folder() {  # PAYLOAD
  local p="$1" base folder state="no-hold" extras=()
  base="$(base_of "$p")"
  [[ "$p" == *-[zs] ]] && extras=("$compressor")
  clean_run_state
  (
    export KESH_BENCH_HOLD
    KESH_BENCH_HOLD="$(win "$hold")"
    run "$p/launcher/check" "$timeout_s" "$work/games" "$work/games/$p.exe" >"$work/check-line.txt"
  ) &
  local child=$!
  while kill -0 "$child" 2>/dev/null && [ ! -s "$hold" ]; do sleep 0.2; done
  if [ -s "$hold" ]; then
    sleep 0.2
    folder=$(unix_of "$(cat "$hold")")
    state=$(tree_state "$work/payload/$base" "$folder" "${extras[@]}")
    rm -f "$hold"
  fi
  wait "$child"
  echo "$(cat "$work/check-line.txt") workfolder=$state temp=$(temp_state)" | tee -a "$work/checks.txt"
  if [ "$state" = differs ]; then sed 's/^/     /' "$work/diff.txt" | head -5; fi
}

rotated() {  # ROUND WORD...
  local by=$((($1 - 1) % ($# - 1)))
  shift
  local words=("$@")
  echo "${words[*]:by} ${words[*]:0:by}"
}

contenders_of() {
  case "$1" in big | many | gamelike | noise) echo "launcher installer copy" ;; *) echo "launcher" ;; esac
}

if [ -z "${selected// /}" ]; then
  runs=0
  echo "== no payloads chosen: no timed runs"
fi
if [ "$runs" -gt 0 ]; then
  echo "== $(uptime)"
  echo "== work folder at the program's start, compared with the payload (untimed)"
  : >"$work/checks.txt"
  for p in $selected; do check_work_folder "$p"; done

  echo "== timed runs: $runs of each, interleaved (wall time, sampled peak working set, exit code)"
  for r in $(seq 1 "$runs"); do
    timed start start "$r"
    for p in $selected; do
      # Rotating the order spreads any drift in the machine's load over every contender.
      # shellcheck disable=SC2046 # the contenders are single words
      for c in $(rotated "$r" $(contenders_of "$p")); do timed "$p" "$c" "$r"; done
    done
  done
  echo "== $(uptime)"

  # ---- summary
  field() { sed -n "s/.* $1=\\([^ ]*\\).*/\\1/p"; }
  median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  lines_of() { grep "^$1/$2/" "$results"; }
  # A run counts when it ended by itself with 0 and did its job: the launcher
  # reached its program, a peer wrote the payload.
  good_lines_of() { lines_of "$1" "$2" | grep ' exit=0 ' | grep -v -e ' check=not-run ' -e ' check=differs '; }
  median_wall() { good_lines_of "$1" "$2" | field wall_s | median; }
  median_peak_mib() { lines_of "$1" "$2" | field peak_ws_kib | median | awk '{ if ($1 == "-") print "-"; else printf "%.0f", $1 / 1024 }'; }
  ratio() { awk -v a="$1" -v b="$2" -v s="${3:-0}" 'BEGIN { if (a == "-" || b == "-" || s == "-" || b - s <= 0) print "-"; else printf "%.2f", (a - s) / (b - s) }'; }
  counts() { sed 's/(+[0-9]*)//' | sort | uniq -c | awk '{ printf "%s%s x%d", sep, $2, $1; sep = ", " }'; }

  median_first() { good_lines_of "$1" launcher | field first_s | median; }
  minus() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%.3f", a - b }'; }
  game_mib() { [ -f "$work/games/$1.exe" ] && stat -c %s "$work/games/$1.exe" | awk '{ printf "%.1f", $1 / 1048576 }' || echo "-"; }

  echo
  echo "== medians of $runs runs: wall time in s over the runs that did their job (ok), including"
  echo "   Wine's start of the program; for a game, first_s: from its start to its program's first"
  echo "   line; peak working set in MiB over all runs"
  printf '%-11s %-10s %-4s %9s %9s %9s  %s\n' payload contender ok wall_s first_s peak_MiB "output; TEMP after the run"
  start_wall=$(median_wall start start)
  printf '%-11s %-10s %-4s %9s %9s %9s  %s\n' "-" start "$(good_lines_of start start | wc -l)/$runs" "$start_wall" "-" \
    "$(median_peak_mib start start)" "(a trivial program: Wine's start cost)"
  for p in $selected; do
    for c in $(contenders_of "$p"); do
      n_ok=$(good_lines_of "$p" "$c" | wc -l)
      checks=$(lines_of "$p" "$c" | field check | counts)
      exits=$(lines_of "$p" "$c" | field exit | sed 's/^/exit=/' | counts)
      temps=$(lines_of "$p" "$c" | field temp | counts)
      first="-"
      [ "$c" = launcher ] && first=$(median_first "$p")
      printf '%-11s %-10s %-4s %9s %9s %9s  %s\n' "$p" "$c" "$n_ok/$runs" "$(median_wall "$p" "$c")" "$first" \
        "$(median_peak_mib "$p" "$c")" "$checks, $exits; TEMP: $temps"
    done
  done

  # What the player waits for: the time to the program's first line less the
  # tiny game's (the same launcher's own cost and Wine's start), against the
  # plain game without the record; the peers' whole job less Wine's start.
  tiny_first=$(median_first tiny)
  if [[ "$selected" != *" tiny "* ]]; then
    echo
    echo "== no tiny game in this run: the work before the program starts cannot be told apart"
  fi
  for b in gamelike noise big many; do
    [[ "$selected" =~ \ $b(-[nzs])?\  ]] || continue
    [[ "$selected" == *" tiny "* ]] || continue
    plain=$(minus "$(median_first "$b-n")" "$tiny_first")
    echo
    echo "== $b: the work before the program starts (to its first line, less the tiny game's), median in s"
    printf '   %-44s %8s %8s %10s %10s\n' "" work_s "x plain" whole_s game_MiB
    for form in "$b-n:plain, no integrity record (--no-checksum)" "$b:plain, keshpack build (the record)" \
      "$b-z:keshpack build --compress (block stream)" "$b-s:--compress as before (one zlib stream)"; do
      g="${form%%:*}"
      [[ "$selected" == *" $g "* ]] || continue
      w=$(minus "$(median_first "$g")" "$tiny_first")
      printf '   %-44s %8s %8s %10s %10s\n' "${form#*:}" "$w" "$(ratio "$w" "$plain")" \
        "$(minus "$(median_wall "$g" launcher)" "$start_wall")" "$(game_mib "$g")"
    done
    if [[ "$selected" == *" $b "* ]]; then
      for c in installer copy; do
        whole=$(minus "$(median_wall "$b" "$c")" "$start_wall")
        printf '   %-44s %8s %8s %10s\n' "$c (the whole job), plain / it:" "-" "$(ratio "$plain" "$whole")" "$whole"
      done
    fi
  done

  if [[ "$selected" == *" tiny "* ]]; then
    echo
    echo "== the launcher's peak working set above its own idle one (the tiny game's peak), in MiB"
    idle=$(median_peak_mib tiny launcher)
    for p in $selected; do
      [ "$p" = tiny ] && continue
      peak=$(median_peak_mib "$p" launcher)
      awk -v p="$p" -v a="$peak" -v b="$idle" 'BEGIN { if (a == "-" || b == "-") printf "%-11s -\n", p; else printf "%-11s %d - %d = %d\n", p, a, b, a - b }'
    done
  fi

  echo
  echo "== work folder checks (untimed runs held at the program's start)"
  cat "$work/checks.txt"
fi

# ---- the large game, once
if [ "$large" = 1 ]; then
  echo
  echo "== large game: 103 files of 25 MiB + image + core (about 2.5 GiB), run once"
  df -h "$work" | tail -1
  make_payload large big 103
  make_game large
  stat -c %s "$work/games/large.exe" | awk '{ printf "   large.exe: %.0f bytes (%.2f GiB)\n", $1, $1 / 1073741824 }'
  clean_run_state
  saved_timeout=$timeout_s
  timeout_s=$large_timeout_s
  timed large launcher 1
  timeout_s=$saved_timeout
  rm -rf "$work/payload/large" "$work/payload/large.done" "$work/games/large.exe"
fi

echo
echo "benchmark took $(($(date +%s) - started_at)) s; every line is in $results"
