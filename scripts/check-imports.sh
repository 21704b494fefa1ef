#!/usr/bin/env bash
# Checks that each Windows binary given is PE32 and imports only libraries
# on the system's known-DLL list: any other name (version.dll, for one) is
# looked for beside the executable first, where anyone can plant it. With --gui, also that its subsystem is GUI.
set -euo pipefail
gui=0
if [ "${1:-}" = "--gui" ]; then gui=1; shift; fi
allowed='^(kernel32|user32|gdi32|advapi32|msvcrt|ole32|oleaut32|shell32|shlwapi|comdlg32|imm32|ws2_32|rpcrt4)\.dll$'
status=0
for file in "$@"; do
  dump="$(i686-w64-mingw32-objdump -p "$file")"
  grep -q 'Magic.*010b.*(PE32)' <<<"$dump" || { echo "$file: not PE32"; status=1; }
  if [ $gui -eq 1 ]; then
    grep -q 'Subsystem.*00000002.*(Windows GUI)' <<<"$dump" || { echo "$file: not a GUI program"; status=1; }
  fi
  dlls="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z')"
  [ -n "$dlls" ] || { echo "$file: imports nothing?"; status=1; }
  while read -r dll; do
    [ -z "$dll" ] && continue
    if [[ "$dll" =~ $allowed ]]; then echo "$file imports $dll"; else echo "$file imports $dll: NOT a system library"; status=1; fi
  done <<<"$dlls"
done
exit $status
