#!/bin/sh
# Plants, from Linux, an old work folder holding a symbolic link to a folder
# with a file that no sweep may reach, and two more links, outside any temp
# folder, that the test swaps in for folders at the moment a sweep has
# checked them; then runs the Wine test program given.
set -e
scratch="$1"; shift
rm -rf "$scratch"
mkdir -p "$scratch/victim" "$scratch/temp/keshdata"
echo keep > "$scratch/victim/precious"
ln -s "$scratch/victim" "$scratch/temp/keshdata/link"
for level in sub stale; do
  mkdir -p "$scratch/victim_$level"
  echo keep > "$scratch/victim_$level/precious"
done
# The swap is made from Linux, as someone sharing the temp folder would make
# it: when the test asks (a request file), the checked folder is renamed and
# a link to the victim takes its name. Wine's own rename would move the
# link's target instead of the link.
(
  tries=0
  while [ $tries -lt 1200 ] && [ ! -e "$scratch/finished" ]; do
    for level in sub stale; do
      if [ -e "$scratch/request_$level" ]; then
        case $level in
          sub) folder="$scratch/temp_sub/keshdata/sub" ;;
          stale) folder="$scratch/temp_stale/keshdata2" ;;
        esac
        mv "$folder" "${folder}_real" && ln -s "$scratch/victim_$level" "$folder"
        rm -f "$scratch/request_$level"
        touch "$scratch/done_$level"
      fi
    done
    sleep 0.05
    tries=$((tries + 1))
  done
) &
swapper=$!
KESH_LINK_SCRATCH="$(winepath -w "$scratch")" "$@"
status=$?
touch "$scratch/finished"
wait $swapper
rm -rf "$scratch"
exit $status
