#!/usr/bin/env bash
# Installs, from Debian's packages, everything the two builds and the tests need.
# Safe to run again: packages already present are skipped.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# libdeflate compresses and expands the block stream of compressed packs; the
# win32 build takes it from the same Debian source, cross-built below
# (dpkg-dev unpacks that source).
# nsis is the installer stub that bench/extract_bench.sh measures the
# launcher against (run as a peer, never read).
# wine64 is there for its 64-bit wineserver, which serves the 32-bit Windows
# programs too: a native server keeps Wine usable where wine32 itself has to
# run under emulation (see below).
packages=(
  cmake make g++ googletest libbenchmark-dev zlib1g-dev libdeflate-dev dpkg-dev
  g++-mingw-w64-i686 mingw-w64-tools libz-mingw-w64-dev binutils-mingw-w64-i686
  wine wine32:i386 wine64 xvfb x11-utils x11-apps netpbm
  clang libclang-rt-14-dev
  python3 time
  nsis
  icoutils osslsigncode openssl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# wine32 is a 32-bit Linux program. Some kernels are built with 32-bit
# emulation switched off (ia32_emulation); there 32-bit programs run through
# qemu's user-mode emulator, registered with binfmt_misc. Bookworm's own qemu
# (7.2) runs Wine's processes so slowly and unreliably that windows and boxes
# fail; the qemu 10 of Debian's bookworm-backports runs them in seconds.
qemu=/usr/bin/qemu-i386
qemu_entry=/proc/sys/fs/binfmt_misc/qemu-i386
qemu_is_current() {
  dpkg-query -W -f='${Status} ${Version}' qemu-user 2>/dev/null | grep -Eq '^install ok installed 1:(1[0-9]|[2-9][0-9])\.'
}
if [ -e "$qemu_entry" ] || ! /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
  if ! qemu_is_current; then
    list=/etc/apt/sources.list.d/kesh-bookworm-backports.list
    if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      echo 'deb http://deb.debian.org/debian bookworm-backports main' | $SUDO tee "$list" >/dev/null
    fi
    echo "setup: installing qemu-user from bookworm-backports (kernel without 32-bit emulation)"
    $SUDO apt-get update -qq
    # The old qemu-user-static would block the new one; qemu-user-binfmt is
    # left out because the registration below is all that is needed.
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
      -t bookworm-backports qemu-user qemu-user-static- >/dev/null
  fi
  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    $SUDO mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  if [ -e "$qemu_entry" ] && ! grep -qx "interpreter $qemu" "$qemu_entry"; then
    echo -1 | $SUDO tee "$qemu_entry" >/dev/null
  fi
  if [ ! -e "$qemu_entry" ]; then
    printf '%s' ":qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$qemu:F" \
      | $SUDO tee /proc/sys/fs/binfmt_misc/register >/dev/null
  fi
  /lib/ld-linux.so.2 --version >/dev/null 2>&1 || { echo "setup: cannot run 32-bit programs" >&2; exit 1; }
  echo "setup: 32-bit programs run through $($qemu --version | head -1) (kernel without 32-bit emulation)"
fi
# libdeflate for the win32 build: Debian builds it for Linux only, so its
# source package (the version of the installed libdeflate-dev, so that both
# builds run the same code) is cross-built with the mingw-w64 compiler into a
# static library under ~/.cache/kesh-launcher, where CMake's win32 build looks
# (KESH_LIBDEFLATE_WIN32_PREFIX). A stamp names the source version and this
# recipe; a prefix built from them is kept. Function and data sections let
# compress.dll's link keep only the decompressor.
libdeflate_recipe=1
libdeflate_prefix="${KESH_LIBDEFLATE_WIN32_PREFIX:-$HOME/.cache/kesh-launcher/libdeflate-i686-w64-mingw32}"
libdeflate_version="$(dpkg-query -W -f='${source:Version}' libdeflate-dev)"
libdeflate_stamp="libdeflate $libdeflate_version recipe $libdeflate_recipe"
if [ "$(cat "$libdeflate_prefix/stamp" 2>/dev/null)" != "$libdeflate_stamp" ] \
   || [ ! -f "$libdeflate_prefix/lib/libdeflate.a" ]; then
  # apt-get source needs a deb-src entry for bookworm. One is added beside the
  # system's entries, with the same key the system's deb entry names (apt
  # refuses two entries for one archive that name different keys).
  if ! apt-get source --print-uris -qq "libdeflate=$libdeflate_version" >/dev/null 2>&1; then
    keyring="$(grep -rhoE '^Signed-By: *[^ ]+' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1 | sed -E 's/^Signed-By: *//')"
    option=""
    [ -n "$keyring" ] && option="[signed-by=$keyring] "
    echo "deb-src ${option}http://deb.debian.org/debian bookworm main" \
      | $SUDO tee /etc/apt/sources.list.d/kesh-bookworm-src.list >/dev/null
    $SUDO apt-get update -qq
  fi
  echo "setup: cross-building libdeflate $libdeflate_version for i686-w64-mingw32 into $libdeflate_prefix"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get source -qq "libdeflate=$libdeflate_version" >/dev/null 2>&1) \
    || { echo "setup: apt-get source libdeflate=$libdeflate_version failed" >&2; exit 1; }
  src="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libdeflate-*' | head -1)"
  make -s -C "$src" CC=i686-w64-mingw32-gcc AR=i686-w64-mingw32-ar \
    CFLAGS="-ffunction-sections -fdata-sections" libdeflatestatic.lib >/dev/null
  stage="$work/prefix"
  mkdir -p "$stage/include" "$stage/lib" "$stage/share"
  cp "$src/libdeflate.h" "$stage/include/"
  cp "$src/libdeflatestatic.lib" "$stage/lib/libdeflate.a"
  cp "$src/debian/copyright" "$stage/share/copyright"
  echo "$libdeflate_stamp" >"$stage/stamp"
  mkdir -p "$(dirname "$libdeflate_prefix")"
  rm -rf "$libdeflate_prefix"
  mv "$stage" "$libdeflate_prefix"
  rm -rf "$work"
  trap - EXIT
fi
echo "setup: done"
