#!/usr/bin/env bash
# The main job: build launcher.exe and run it once under Wine, reporting its
# exit code. A launcher without an appended pack ends with exit code 1.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs="${KESH_JOBS:-2}"

cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  >build/win32-configure.log 2>&1 || { tail -30 build/win32-configure.log; exit 1; }
cmake --build build/win32 -j"$jobs" --target launcher >build/win32-build.log 2>&1 \
  || { tail -30 build/win32-build.log; exit 1; }
echo "built build/win32/bin/launcher.exe"

# shellcheck source=wine-env.sh
source scripts/wine-env.sh
kesh_wine_start build/win32 || exit 1
wine build/win32/bin/launcher.exe
code=$?
kesh_wine_stop
echo "launcher.exe exited with code $code (1 = no pack appended)"
