#!/usr/bin/env bash
# Prints the size of each shipped binary and fails above its limit; checks
# that launcher.exe stays a PE32 GUI program the loader may place anywhere:
# relocations kept (.reloc), DYNAMIC_BASE and NX_COMPAT set.
#   check-sizes.sh LAUNCHER_EXE LAUNCHER_LIMIT COMPRESS_DLL COMPRESS_LIMIT
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 launcher.exe limit compress.dll limit" >&2; exit 2; }
status=0

check_size() {  # file limit
  local size
  size=$(stat -c %s "$1")
  echo "$(basename "$1"): $size bytes (limit $2)"
  [ "$size" -le "$2" ] || { echo "$(basename "$1"): $((size - $2)) bytes over the limit"; status=1; }
}

check_flags() {  # file
  local dump sections name="$(basename "$1")"
  dump="$(i686-w64-mingw32-objdump -p "$1")"
  sections="$(i686-w64-mingw32-objdump -h "$1")"
  grep -q 'Magic.*010b.*(PE32)' <<<"$dump" || { echo "$name: not PE32"; status=1; }
  grep -q 'Subsystem.*00000002.*(Windows GUI)' <<<"$dump" || { echo "$name: not a GUI program"; status=1; }
  grep -E 'DllCharacteristics' <<<"$dump" | sed "s/^/$name: /"
  for flag in DYNAMIC_BASE NX_COMPAT; do
    grep -qE "^[[:space:]]+$flag\$" <<<"$dump" && echo "$name: $flag" || { echo "$name: no $flag"; status=1; }
  done
  if grep -q 'relocations stripped' <<<"$dump"; then echo "$name: relocations stripped"; status=1; fi
  local reloc
  reloc="$(grep -E '^[[:space:]]+[0-9]+ \.reloc ' <<<"$sections" || true)"
  if [ -n "$reloc" ]; then
    echo "$name: .reloc section of $((16#$(awk '{print $3}' <<<"$reloc")))" bytes
  else
    echo "$name: no .reloc section"; status=1
  fi
}

check_size "$1" "$2"
check_size "$3" "$4"
check_flags "$1"
exit $status
