#!/usr/bin/env bash
# The kit as a game maker gets it (scripts/kit.sh makes it in build/kit/):
# unpacked into a fresh folder, its keshpack.exe builds a compressed, branded
# game under Wine from nothing but the kit's own launcher.exe and
# compress.dll (neither named on the command line), verify finds no problem,
# and the game runs to exit code 0 and removes its work folder. The Linux
# archive's keshpack names its version and that of the launcher beside it,
# and lists the game.
#
# Needs: build/kit/*.zip and *.tar.gz (scripts/kit.sh), the demo's program
# image writer (host build: build/host/bin/make_demo_image) and core library
# (win32 build: build/win32/demo/orvelcore.dll). Prints one line per check;
# the first failure ends it with the reason and exit code 1.
set -uo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"

say() { echo "kit test: $*"; }
die() {
  echo "kit test: FAILED: $*" >&2
  exit 1
}

zip_archive="$(ls build/kit/kesh-*-win32.zip 2>/dev/null | head -1)"
linux_archive="$(ls build/kit/kesh-*-linux-*.tar.gz 2>/dev/null | head -1)"
[ -n "$zip_archive" ] || die "no build/kit/kesh-*-win32.zip: run scripts/kit.sh first"
[ -n "$linux_archive" ] || die "no build/kit/kesh-*-linux-*.tar.gz: run scripts/kit.sh first"
for needed in build/host/bin/make_demo_image build/win32/demo/orvelcore.dll; do
  [ -e "$needed" ] || die "no $needed: build the host and win32 presets first"
done

work="$(mktemp -d "${TMPDIR:-/tmp}/kesh-kit-test.XXXXXX")" || die "no temporary folder"
wine_started=0
finish() {
  [ $wine_started -eq 1 ] && kesh_wine_stop
  rm -rf "$work"
}
trap finish EXIT

# ---- the archives unpacked, each into a folder of its own name
(cd "$work" && cmake -E tar xf "$root/$zip_archive" && cmake -E tar xf "$root/$linux_archive") \
  || die "cannot unpack the archives"
win_kit="$work/$(basename "$zip_archive" .zip)"
linux_kit="$work/$(basename "$linux_archive" .tar.gz)"
for file in keshpack.exe launcher.exe compress.dll MANUAL.md licences/zlib-mingw-w64.txt \
            licences/mingw-w64-runtime-and-winpthreads.txt licences/gcc-runtime-mingw-w64.txt; do
  [ -s "$win_kit/$file" ] || die "$(basename "$zip_archive") has no $file"
done
for file in keshpack launcher.exe compress.dll MANUAL.md licences/zlib.txt licences/zlib-mingw-w64.txt; do
  [ -s "$linux_kit/$file" ] || die "$(basename "$linux_archive") has no $file"
done
say "both archives unpacked into $work with their programs, manual and licences"

# keshpack.exe carries its runtime: it imports system libraries only.
bash scripts/check-imports.sh "$win_kit/keshpack.exe" "$win_kit/compress.dll" >"$work/imports.txt" \
  || { cat "$work/imports.txt" >&2; die "a kit binary imports a library that a player's machine lacks"; }
# The native keshpack finds every library it links on the system.
if ldd "$linux_kit/keshpack" | grep -q 'not found'; then
  ldd "$linux_kit/keshpack" >&2
  die "the native keshpack links a library this system lacks"
fi
say "keshpack.exe and compress.dll import system libraries only; the native keshpack links $(ldd "$linux_kit/keshpack" | awk '{print $1}' | grep -c .) system libraries"

# ---- the game's files, made apart from the kit
game_files="$work/game"
mkdir -p "$game_files"
build/host/bin/make_demo_image "$game_files/_virtual.dat" >/dev/null || die "make_demo_image failed"
cp build/win32/demo/orvelcore.dll "$game_files/" || die "no demo core library"
python3 launcher/make_icon.py "$game_files/game.ico" || die "no icon"

# shellcheck source=../../scripts/wine-env.sh
source scripts/wine-env.sh
kesh_wine_start build/win32 || die "no Wine test bed"
wine_started=1
export KESH_DEMO_HOLD_MS=0

# Relative paths: Wine starts each program in the Linux folder it is run from.
cd "$game_files"
kit_rel="../$(basename "$win_kit")"
version="$(wine "$kit_rel/keshpack.exe" --version 2>&1)" || die "keshpack.exe --version failed: $version"
grep -q '^keshpack [0-9]' <<<"$version" || die "keshpack.exe --version names no version: $version"
grep -q 'launcher.exe.*FileVersion [0-9.]*, ProductVersion' <<<"$version" \
  || die "keshpack.exe --version names no launcher version: $version"
say "keshpack.exe --version: $(tr -d '\r' <<<"$version" | paste -sd '|' | sed 's/|/ | /')"

# The manual's order, options first and files after: --compress is a flag,
# so the core library after it is a file of the pack.
build_log="$(wine "$kit_rel/keshpack.exe" build --image _virtual.dat --output KitGame.exe \
  --icon game.ico --detail "ProductName=Kit Test Game" --compress orvelcore.dll 2>&1)" \
  || die "keshpack.exe build (no --launcher, bare --compress) failed: $build_log"
[ -s KitGame.exe ] || die "keshpack.exe build wrote no KitGame.exe: $build_log"
strings -el KitGame.exe | grep -qx 'Kit Test Game' || die "KitGame.exe does not carry its ProductName"
say "keshpack.exe built KitGame.exe ($(stat -c %s KitGame.exe) bytes) from the kit's launcher.exe and compress.dll, branded"

verify="$(wine "$kit_rel/keshpack.exe" verify KitGame.exe 2>&1)"
verify_code=$?
[ $verify_code -eq 0 ] || die "keshpack.exe verify KitGame.exe exited $verify_code: $verify"
if grep -q 'problem:' <<<"$verify"; then die "keshpack.exe verify found problems: $verify"; fi
say "keshpack.exe verify KitGame.exe: exit 0, no problems"

temp_unix="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
work_before="$(ls -d "$temp_unix"/keshdata* 2>/dev/null | sort)"
wine KitGame.exe >"$work/game-output.txt" 2>&1
game_code=$?
work_after="$(ls -d "$temp_unix"/keshdata* 2>/dev/null | sort)"
[ $game_code -eq 0 ] || { tail -20 "$work/game-output.txt" >&2; die "KitGame.exe exited with code $game_code"; }
[ "$work_before" = "$work_after" ] \
  || die "KitGame.exe left its work folder: $(comm -13 <(echo "$work_before") <(echo "$work_after") | tr '\n' ' ')"
say "KitGame.exe ran under Wine: exit code 0, its work folder removed"

# ---- the Linux kit's keshpack on the same game
version="$("$linux_kit/keshpack" --version 2>&1)" || die "keshpack --version failed: $version"
grep -q "launcher \"$linux_kit/launcher.exe\": FileVersion" <<<"$version" \
  || die "the Linux keshpack --version does not name the launcher beside it: $version"
say "keshpack --version: $(paste -sd '|' <<<"$version" | sed 's/|/ | /')"
listing="$("$linux_kit/keshpack" list KitGame.exe 2>&1)" || die "keshpack list KitGame.exe failed: $listing"
for entry in compress.dll _virtual.dat orvelcore.dll; do
  grep -q "$entry" <<<"$listing" || die "keshpack list KitGame.exe does not show $entry: $listing"
done
say "keshpack list KitGame.exe shows compress.dll, _virtual.dat and orvelcore.dll"
say "passed"
