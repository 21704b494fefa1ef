#!/usr/bin/env bash
# Runs one test case of the win32 build under Wine and shows its output:
#
#   bash scripts/wine-test.sh NAME [ctest options...]
#   GTEST_FILTER='LinkLibraries.*' bash scripts/wine-test.sh link_win32_test
#
# NAME is a ctest case of build/win32 (`ctest --preset win32 -N` lists them).
# Configures build/win32 with the win32 preset, builds the case's program
# (and what it depends on, such as launcher.exe or the stand-ins), starts the
# Wine environment of scripts/wine-env.sh, runs the case, and stops the
# environment again. GoogleTest reads GTEST_FILTER inside Wine as well.
set -uo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || [ "$1" = -h ] || [ "$1" = --help ]; then
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
name="$1"
shift
jobs="${KESH_JOBS:-2}"
mkdir -p build

cmake --preset win32 >build/win32-configure.log 2>&1 \
  || { tail -30 build/win32-configure.log; echo "wine-test: configure failed" >&2; exit 1; }

# The program a case runs: the first .exe of its command (a case added by
# hand, such as work_folder_link_test, runs a test program through a script).
program="$(ctest --preset win32 -N -R "^${name}\$" --show-only=json-v1 2>/dev/null | python3 -c '
import json, os, sys
for test in json.load(sys.stdin).get("tests", []):
    for word in test.get("command", []):
        if word.lower().endswith(".exe"):
            print(os.path.splitext(os.path.basename(word))[0])
            sys.exit(0)
')"
if [ -z "$program" ]; then
  echo "wine-test: no case named $name in build/win32; the cases are:" >&2
  ctest --preset win32 -N | sed -n 's/^ *Test *#[0-9]*: /  /p' >&2
  exit 1
fi
cmake --build --preset win32 -j"$jobs" --target "$program" >build/win32-build.log 2>&1 \
  || { tail -40 build/win32-build.log; echo "wine-test: building $program failed" >&2; exit 1; }

# shellcheck source=wine-env.sh
source scripts/wine-env.sh
if ! kesh_wine_start build/win32; then
  kesh_wine_stop
  echo "wine-test: no Wine test bed" >&2
  exit 1
fi
ctest --preset win32 -R "^${name}\$" -V "$@"
status=$?
kesh_wine_stop
exit $status
