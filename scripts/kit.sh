#!/usr/bin/env bash
# Makes the kit that game makers download, in build/kit/:
#   kesh-VERSION-win32.zip              keshpack.exe, launcher.exe, compress.dll
#   kesh-VERSION-linux-x86_64.tar.gz    the native keshpack, launcher.exe, compress.dll
# each with the manual (MANUAL.md), the project's LICENSE, the licence texts
# of what is linked in (licences/), the sample game of the manual's first
# steps (sample/: the demo's program image and core library, and an icon)
# and SHA256SUMS of its files; and SHA256SUMS of the two archives beside
# them. Builds what it needs with the win32 and release presets (KESH_JOBS
# jobs, default 2), packs with CPack (cmake/kesh_kit.cmake) and prints each
# archive's path and file list.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${KESH_JOBS:-2}"
out=build/kit
mkdir -p build

step() { echo "== $*"; }
die() { echo "kit: $*" >&2; exit 1; }
quietly() {  # log command...: runs it, shows the log's end when it fails
  local log="$1"
  shift
  "$@" >"$log" 2>&1 || { tail -30 "$log" >&2; die "failed: $* (log: $log)"; }
}

sample="$PWD/build/kit-sample"

step "win32 build: keshpack.exe, launcher.exe, compress.dll, the sample's core library"
quietly build/kit-win32-configure.log cmake --preset win32 -DKESH_KIT_SAMPLE_DIR="$sample"
quietly build/kit-win32-build.log cmake --build --preset win32 -j"$jobs" --target keshpack launcher compress demo_core

step "release build: the native keshpack, the sample's program image"
quietly build/kit-release-configure.log cmake --preset release -DKESH_KIT_WIN32_BIN="$PWD/build/win32/bin" \
  -DKESH_KIT_SAMPLE_DIR="$sample"
quietly build/kit-release-build.log cmake --build --preset release -j"$jobs" --target keshpack make_demo_image

step "the sample game's files in $sample"
rm -rf "$sample"
mkdir -p "$sample"
quietly build/kit-sample.log build/release/bin/make_demo_image "$sample/_virtual.dat"
cp build/win32/demo/orvelcore.dll "$sample/" || die "no demo core library in build/win32/demo"
quietly build/kit-sample-icon.log python3 launcher/make_icon.py "$sample/sample.ico" --sample

step "packing into $out"
rm -rf "$out"
mkdir -p "$out"
quietly build/kit-win32-cpack.log cpack --config build/win32/CPackConfig.cmake -B "$PWD/$out"
quietly build/kit-release-cpack.log cpack --config build/release/CPackConfig.cmake -B "$PWD/$out"
rm -rf "$out/_CPack_Packages"
(cd "$out" && sha256sum -- *.zip *.tar.gz >SHA256SUMS) || die "cannot write $out/SHA256SUMS"

for archive in "$out"/*.zip "$out"/*.tar.gz; do
  [ -e "$archive" ] || die "no archive made in $out"
  echo "$archive"
  cmake -E tar tf "$archive" | sort | sed 's/^/  /'
done
echo "$out/SHA256SUMS"
sed 's/^/  /' "$out/SHA256SUMS"
