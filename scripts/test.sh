#!/usr/bin/env bash
# Runs every test: the host build's unit tests (ASan/UBSan), the win32 build's
# tests under Wine and Xvfb, the game makers' kit (made and used under Wine),
# and each fuzz target for a bounded number of runs.
# Prints ctest's summary lines; exits non-zero on any failure. The builds and
# test runs are CMakePresets.json's presets (host, win32, fuzz).
set -uo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
mkdir -p build
jobs="${KESH_JOBS:-2}"
fuzz_runs="${KESH_FUZZ_RUNS:-20000}"
status=0
summary=()

note() { echo "== $*"; }
fail() { echo "FAILED: $*" >&2; status=1; }

run_ctest() {  # label test-preset build-dir
  local label="$1" preset="$2" log="$3/ctest.log"
  ctest --preset "$preset" >"$log" 2>&1
  local rc=$?
  cat "$log"
  summary+=("$label: $(grep -E 'tests passed|tests failed' "$log" | tail -1)")
  [ $rc -eq 0 ] || fail "$label tests"
}

note "host build (native, sanitizers)"
if cmake --preset host >build/host-configure.log 2>&1 \
   && cmake --build --preset host -j"$jobs" >build/host-build.log 2>&1; then
  run_ctest host host build/host
else
  cat build/host-configure.log build/host-build.log 2>/dev/null | tail -40
  fail "host build"
fi

note "win32 build (mingw-w64, tests under Wine)"
if cmake --preset win32 >build/win32-configure.log 2>&1 \
   && cmake --build --preset win32 -j"$jobs" >build/win32-build.log 2>&1; then
  # shellcheck source=wine-env.sh
  source scripts/wine-env.sh
  if [ "${KESH_WINE_TESTS:-1}" = 0 ]; then
    echo "win32 tests under Wine skipped (KESH_WINE_TESTS=0)"
    run_ctest "win32 (checks run on Linux only)" win32-native build/win32
    summary+=("win32 under Wine: skipped on request (KESH_WINE_TESTS=0)")
  elif kesh_wine_start build/win32; then
    run_ctest win32 win32 build/win32
    kesh_wine_stop
  else
    fail "Wine test bed"
    kesh_wine_stop
  fi
else
  cat build/win32-configure.log build/win32-build.log 2>/dev/null | tail -40
  fail "win32 build"
fi

note "kit (scripts/kit.sh, then tests/kit/kit_test.sh)"
if [ "${KESH_WINE_TESTS:-1}" = 0 ]; then
  summary+=("kit: skipped on request (KESH_WINE_TESTS=0)")
elif ! KESH_JOBS="$jobs" bash scripts/kit.sh >build/kit.log 2>&1; then
  tail -30 build/kit.log
  summary+=("kit: failed (scripts/kit.sh could not make it)")
  fail "kit"
elif bash tests/kit/kit_test.sh; then
  summary+=("kit: passed")
else
  summary+=("kit: failed")
  fail "kit"
fi

note "fuzz targets (clang, libFuzzer, ASan), $fuzz_runs runs each"
if cmake --preset fuzz >build/fuzz-configure.log 2>&1 \
   && cmake --build --preset fuzz -j"$jobs" >build/fuzz-build.log 2>&1; then
  fuzz_passed=0 fuzz_failed=0
  for target in build/fuzz/bin/*_fuzz; do
    [ -x "$target" ] || continue
    name="$(basename "$target")"
    work="build/fuzz/corpus-$name"
    mkdir -p "$work"
    seeds=()
    for dir in "fuzz/corpus/$name" "build/fuzz/seeds/$name"; do
      [ -d "$dir" ] && seeds+=("$dir")
    done
    if "$target" -runs="$fuzz_runs" -max_len=4096 "$work" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1; then
      fuzz_passed=$((fuzz_passed + 1))
      echo "$name: $(grep -E '^Done' "build/fuzz/$name.log" | tail -1)"
    else
      fuzz_failed=$((fuzz_failed + 1))
      tail -40 "build/fuzz/$name.log"
      fail "fuzz target $name"
    fi
  done
  summary+=("fuzz: $fuzz_passed passed, $fuzz_failed failed")
else
  cat build/fuzz-configure.log build/fuzz-build.log 2>/dev/null | tail -40
  fail "fuzz build"
fi

echo
note "summary"
for line in "${summary[@]}"; do echo "$line"; done
exit $status
