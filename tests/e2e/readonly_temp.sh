#!/bin/sh
# Mounts a read-only file system (nothing can be created there, not even by
# root) to serve as a game's TEMP, then runs the Wine test program given.
set -u
scratch="$1"; shift
umount "$scratch/readonly" 2>/dev/null
rm -rf "$scratch"
mkdir -p "$scratch/readonly"
if mount -t tmpfs -o ro,size=64k tmpfs "$scratch/readonly" 2>/dev/null; then
  KESH_READONLY_TEMP="$(winepath -w "$scratch/readonly")" "$@"
  status=$?
  umount "$scratch/readonly"
else
  echo "readonly_temp.sh: cannot mount a read-only file system here (needs root)" >&2
  status=1
fi
rm -rf "$scratch"
exit $status
