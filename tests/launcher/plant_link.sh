#!/bin/sh
# Plants, from Linux, an old work folder holding a symbolic link to a folder
# with a file that no sweep may reach, then runs the Wine test program given.
set -e
scratch="$1"; shift
rm -rf "$scratch"
mkdir -p "$scratch/victim" "$scratch/temp/keshdata"
echo keep > "$scratch/victim/precious"
ln -s "$scratch/victim" "$scratch/temp/keshdata/link"
KESH_LINK_SCRATCH="$(winepath -w "$scratch")" "$@"
status=$?
rm -rf "$scratch"
exit $status
