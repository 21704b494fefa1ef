#!/usr/bin/env bash
# The main job: builds the demo game executable (launcher.exe + a pack with a
# compiled demo program and a small core library that draws its output) with
# the pack tool, and runs it under Wine: on your display when there is one,
# else under Xvfb with a screenshot saved as build/demo/screenshot.png. Then
# reports the exit code and whether the work folder was removed.
#
#   bash scripts/demo.sh           # the demo game
#   bash scripts/demo.sh --large   # the same with 1 GiB more to extract, so that
#                                  # the progress window shows (and, under Xvfb,
#                                  # its screenshot build/demo/progress.png)
set -uo pipefail
cd "$(dirname "$0")/.."
jobs="${KESH_JOBS:-2}"
out=build/demo
mkdir -p "$out" build
large=0
for arg in "$@"; do
  case "$arg" in
    --large) large=1 ;;
    *) echo "demo: unknown option $arg (only --large)" >&2; exit 2 ;;
  esac
done

step() { echo "== $*"; }
die() { echo "demo: $*" >&2; exit 1; }

step "building launcher.exe and the demo core library (mingw-w64)"
cmake --preset win32 >build/win32-configure.log 2>&1 || { tail -30 build/win32-configure.log; die "configure failed"; }
cmake --build --preset win32 -j"$jobs" --target launcher demo_core >build/win32-build.log 2>&1 \
  || { tail -30 build/win32-build.log; die "build failed"; }

step "building the pack tool and the demo program writer (native)"
cmake --preset host >build/host-configure.log 2>&1 || { tail -30 build/host-configure.log; die "configure failed"; }
cmake --build --preset host -j"$jobs" --target keshpack make_demo_image >build/host-build.log 2>&1 \
  || { tail -30 build/host-build.log; die "build failed"; }

step "making the game executable"
build/host/bin/make_demo_image "$out/_virtual.dat" || die "no program image"
extra=()
rm -f "$out/intro.bin"
if [ $large -eq 1 ]; then
  # A sparse file: it costs the disk nothing until the game extracts it.
  truncate -s 1G "$out/intro.bin"
  extra=("$out/intro.bin")
fi
build/host/bin/keshpack build --launcher build/win32/bin/launcher.exe --image "$out/_virtual.dat" \
  --output "$out/KeshDemo.exe" --detail "ProductName=Kesh Demo" \
  "orvelcore.dll=build/win32/demo/orvelcore.dll" "${extra[@]}" || die "keshpack build failed"
rm -f "$out/intro.bin"
build/host/bin/keshpack list "$out/KeshDemo.exe"
build/host/bin/keshpack verify "$out/KeshDemo.exe" || die "the pack does not verify"

step "running it under Wine"
own_display="${DISPLAY:-}"
# shellcheck source=wine-env.sh
source scripts/wine-env.sh
kesh_wine_start build/win32 || die "no Wine test bed"
if [ -n "$own_display" ]; then export DISPLAY="$own_display"; fi
if kesh_wine_emulated; then
  echo "(32-bit programs run through qemu's emulator on this kernel)"
fi

# Wine gives a program started from Linux the prefix's own TEMP.
temp_unix="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
work_before="$(ls -d "$temp_unix"/keshdata* 2>/dev/null | sort)"
shown="$PWD/$out/window-shown"
rm -f "$shown" "$out/screenshot.png" "$out/progress.png"
# Z: is the Linux root in every Wine prefix.
export KESH_DEMO_SHOWN="Z:${shown//\//\\}"
[ -n "$own_display" ] || export KESH_DEMO_HOLD_MS=3000

wine "$out/KeshDemo.exe" "--level 3 --name Player One" &
game=$!
if [ -z "$own_display" ] && [ $large -eq 1 ]; then
  # The window shows half a second after the start while 1 GiB is extracted;
  # the middle of the screen, where it is centred, is kept.
  sleep 2
  xwd -root -display "$DISPLAY" 2>/dev/null | xwdtopnm 2>/dev/null | pnmcut -left 262 -top 284 -width 500 -height 200 \
    2>/dev/null | pnmtopng >"$out/progress.png" 2>/dev/null && echo "progress window: $out/progress.png"
fi
if [ -z "$own_display" ]; then
  for _ in $(seq 1 1800); do
    [ -e "$shown" ] && break
    kill -0 "$game" 2>/dev/null || break
    sleep 0.2
  done
  if [ -e "$shown" ]; then
    xwd -root -display "$DISPLAY" 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$out/screenshot.png" 2>/dev/null \
      && echo "screenshot: $out/screenshot.png"
  else
    echo "the window was not shown; no screenshot"
  fi
fi
wait "$game"
code=$?
work_after="$(ls -d "$temp_unix"/keshdata* 2>/dev/null | sort)"
kesh_wine_stop

echo "KeshDemo.exe exited with code $code"
if [ "$work_before" = "$work_after" ]; then
  echo "its work folder in $temp_unix was removed"
else
  echo "work folders left in $temp_unix: $(comm -13 <(echo "$work_before") <(echo "$work_after") | tr '\n' ' ')"
fi
exit "$code"
