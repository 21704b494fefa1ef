#!/usr/bin/env bash
# The kit as a game maker gets it (scripts/kit.sh makes it in build/kit/):
# the archives match build/kit/SHA256SUMS; unpacked into a fresh folder, each
# carries its LICENSE, its sample game and SHA256SUMS of all its files, which
# match. The manual's first-game commands, taken from the unpacked kit's
# MANUAL.md and run as written (the Linux ones by bash in the Linux kit, the
# Windows ones by Wine's cmd in the Windows kit), build and verify the
# sample, and the sample game runs under Wine: its window shows, it exits
# with code 0 and removes its work folder. Then keshpack.exe builds a
# compressed, branded game under Wine from nothing but the kit's own
# launcher.exe and compress.dll (neither named on the command line), verify
# finds no problem and the game runs; the Linux archive's keshpack names its
# version and that of the launcher beside it, and lists the game.
#
# Needs: build/kit/*.zip, *.tar.gz and SHA256SUMS (scripts/kit.sh) and the
# Wine test bed of the win32 build. Prints one line per check, and each
# first-game command with its output; the first failure ends it with the
# reason and exit code 1.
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
[ -s build/kit/SHA256SUMS ] || die "no build/kit/SHA256SUMS: run scripts/kit.sh first"
checked="$(cd build/kit && sha256sum -c SHA256SUMS 2>&1)" || die "the archives do not match build/kit/SHA256SUMS: $checked"
for archive in "$zip_archive" "$linux_archive"; do
  grep -q "  $(basename "$archive")\$" build/kit/SHA256SUMS || die "build/kit/SHA256SUMS does not list $(basename "$archive")"
done
say "both archives match build/kit/SHA256SUMS"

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
sample_files=(sample/_virtual.dat sample/orvelcore.dll sample/sample.ico)
for file in keshpack.exe launcher.exe compress.dll MANUAL.md LICENSE SHA256SUMS "${sample_files[@]}" \
            licences/zlib-mingw-w64.txt \
            licences/libdeflate-mingw-w64.txt licences/mingw-w64-runtime-and-winpthreads.txt \
            licences/gcc-runtime-mingw-w64.txt; do
  [ -s "$win_kit/$file" ] || die "$(basename "$zip_archive") has no $file"
done
for file in keshpack launcher.exe compress.dll MANUAL.md LICENSE SHA256SUMS "${sample_files[@]}" licences/zlib.txt \
            licences/zlib-mingw-w64.txt licences/libdeflate.txt licences/libdeflate-mingw-w64.txt; do
  [ -s "$linux_kit/$file" ] || die "$(basename "$linux_archive") has no $file"
done
for kit in "$win_kit" "$linux_kit"; do
  grep -q '^MIT License' "$kit/LICENSE" || die "$(basename "$kit")/LICENSE is not the MIT licence"
  grep -q 'Copyright (c) 2026 the Kesh launcher authors' "$kit/LICENSE" \
    || die "$(basename "$kit")/LICENSE does not name the Kesh launcher authors"
  checked="$(cd "$kit" && sha256sum -c SHA256SUMS 2>&1)" || die "$(basename "$kit") does not match its SHA256SUMS: $checked"
  listed="$(wc -l <"$kit/SHA256SUMS")"
  files="$(cd "$kit" && find . -type f ! -name SHA256SUMS | wc -l)"
  [ "$listed" -eq "$files" ] || die "$(basename "$kit")/SHA256SUMS lists $listed files of $files"
done
cmp -s "$win_kit/sample/_virtual.dat" "$linux_kit/sample/_virtual.dat" \
  && cmp -s "$win_kit/sample/orvelcore.dll" "$linux_kit/sample/orvelcore.dll" \
  || die "the two kits carry different samples"
say "both archives unpacked into $work with their programs, manual, LICENSE, licences and sample; each matches its SHA256SUMS ($(wc -l <"$win_kit/SHA256SUMS") and $(wc -l <"$linux_kit/SHA256SUMS") files)"

# keshpack.exe carries its runtime: it imports system libraries only.
bash scripts/check-imports.sh "$win_kit/keshpack.exe" "$win_kit/compress.dll" >"$work/imports.txt" \
  || { cat "$work/imports.txt" >&2; die "a kit binary imports a library that a player's machine lacks"; }
# The native keshpack finds every library it links on the system.
if ldd "$linux_kit/keshpack" | grep -q 'not found'; then
  ldd "$linux_kit/keshpack" >&2
  die "the native keshpack links a library this system lacks"
fi
say "keshpack.exe and compress.dll import system libraries only; the native keshpack links $(ldd "$linux_kit/keshpack" | awk '{print $1}' | grep -c .) system libraries"

# The commands of a fenced block that follows a marker line in the manual.
manual_commands() {  # MANUAL.md marker
  awk -v marker="$2" '
    index($0, marker) { found = 1; next }
    found && /^ *```/ { if (inside) exit; inside = 1; next }
    inside { sub(/^ +/, ""); print }
  ' "$1"
}

# shellcheck source=../../scripts/wine-env.sh
source scripts/wine-env.sh
kesh_wine_start build/win32 || die "no Wine test bed"
wine_started=1
export KESH_DEMO_HOLD_MS=0

temp_unix="$WINEPREFIX/drive_c/users/$(id -un)/Temp"

# runs_with_window GAME.exe NAME: the game, started by Wine in its folder,
# shows its window, exits with 0 and leaves no work folder.
runs_with_window() {
  local shown="$work/window-shown" before after code
  rm -f "$shown"
  before="$(ls -d "$temp_unix"/keshdata* 2>/dev/null | sort)"
  # Z: is the Linux root in every Wine prefix.
  KESH_DEMO_SHOWN="Z:${shown//\//\\}" wine "$1" >"$work/game-output.txt" 2>&1
  code=$?
  after="$(ls -d "$temp_unix"/keshdata* 2>/dev/null | sort)"
  [ $code -eq 0 ] || { tail -20 "$work/game-output.txt" >&2; die "$2 exited with code $code"; }
  [ -e "$shown" ] || die "$2 showed no window"
  [ "$before" = "$after" ] || die "$2 left its work folder: $(comm -13 <(echo "$before") <(echo "$after") | tr '\n' ' ')"
  say "$2 ran under Wine: its window showed, exit code 0, its work folder removed"
}

# ---- the manual's first game, as written, in each unpacked kit
linux_commands="$(manual_commands "$linux_kit/MANUAL.md" '<!-- first game, Linux -->')"
windows_commands="$(manual_commands "$win_kit/MANUAL.md" '<!-- first game, Windows -->')"
[ "$(grep -c keshpack <<<"$linux_commands")" -ge 2 ] || die "MANUAL.md has no first-game commands for Linux"
[ "$(grep -c keshpack <<<"$windows_commands")" -ge 2 ] || die "MANUAL.md has no first-game commands for Windows"
while IFS= read -r line; do
  echo "\$ $line"
  (cd "$linux_kit" && bash -c "$line") 2>&1 | sed 's/^/  /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || die "the manual's Linux command failed: $line"
done <<<"$linux_commands"
(cd "$linux_kit" && runs_with_window Sample.exe "the Linux kit's Sample.exe") || exit 1
while IFS= read -r line; do
  echo "C:\\kit> $line"
  # Wine starts cmd in the Linux folder it is run from.
  (cd "$win_kit" && wine cmd /c "$line" </dev/null) 2>&1 | tr -d '\r' | sed 's/^/  /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || die "the manual's Windows command failed: $line"
done <<<"$windows_commands"
(cd "$win_kit" && runs_with_window Sample.exe "the Windows kit's Sample.exe") || exit 1
strings -el "$win_kit/Sample.exe" | grep -qx 'Sample' || die "Sample.exe is not named after its file"
say "the manual's first-game commands built, verified and branded Sample.exe in both kits"

# ---- a compressed, branded game from the kit's own files
game_files="$work/game"
mkdir -p "$game_files"
cp "$win_kit/sample/_virtual.dat" "$win_kit/sample/orvelcore.dll" "$win_kit/sample/sample.ico" "$game_files/"
mv "$game_files/sample.ico" "$game_files/game.ico"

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

runs_with_window KitGame.exe KitGame.exe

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
