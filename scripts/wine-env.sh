# Sourced by the test and demo scripts: one Wine prefix under the build
# folder, a persistent wineserver for it, and an Xvfb display for windows and
# message boxes.
#   kesh_wine_start BUILD_DIR   # exports WINEPREFIX, WINEDEBUG, DISPLAY
#   kesh_wine_stop              # stops the wineserver and our Xvfb

kesh_wine_log() { echo "wine-env: $*" >&2; }

# True when 32-bit programs (and so wine32) run through qemu's user-mode
# emulator, as set up by scripts/setup.sh on kernels without 32-bit support.
kesh_wine_emulated() { [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; }

kesh_start_xvfb() {
  local state="$1/.xvfb"
  if [ -f "$state" ]; then
    local d pid
    read -r d pid < "$state"
    if kill -0 "$pid" 2>/dev/null; then export DISPLAY=":$d"; return 0; fi
  fi
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    local pid=$!
    local i
    for i in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      echo "$n $pid" > "$state"
      export DISPLAY=":$n"
      return 0
    fi
  done
  kesh_wine_log "no free X display"
  return 1
}

# Making a Wine prefix takes seconds natively and tens of seconds under
# emulation, so one is made once per machine as a template and copied into
# each build folder.
KESH_WINE_TEMPLATE="${KESH_WINE_TEMPLATE:-$HOME/.cache/kesh-launcher/wineprefix}"

kesh_make_template() {
  local template="$KESH_WINE_TEMPLATE"
  local reg
  kesh_wine_log "creating the Wine prefix template $template (first use on this machine takes a while)"
  rm -rf "$template"
  mkdir -p "$template"
  (
    export WINEPREFIX="$template"
    wineboot -i >/dev/null 2>&1 || true
    # No crash dialog (a test that expects a crash must not hang), and a
    # virtual desktop, without which closing a message box stalls under Xvfb.
    reg="$(mktemp)"
    cat > "$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1024x768"
REG
    cp "$reg" "$template/drive_c/kesh-prefix.reg" && wine regedit /S 'C:\kesh-prefix.reg' >/dev/null 2>&1 || true
    rm -f "$reg"
    wineserver -w >/dev/null 2>&1 || true
  )
  if grep -q 'ShowCrashDialog' "$template/user.reg" 2>/dev/null; then
    touch "$template/.kesh-ready"
  else
    kesh_wine_log "the Wine prefix template was not completed"
    return 1
  fi
}

kesh_init_prefix() {
  mkdir -p "$(dirname "$KESH_WINE_TEMPLATE")"
  (
    flock 8
    [ -f "$KESH_WINE_TEMPLATE/.kesh-ready" ] || kesh_make_template
  ) 8>"$KESH_WINE_TEMPLATE.lock" || return 1
  rm -rf "$WINEPREFIX"
  cp -a "$KESH_WINE_TEMPLATE" "$WINEPREFIX"
}

# Drive K: for the tests of a full disk: a 2 MiB tmpfs under the build folder,
# and drive R: for those of a disk that cannot be written: a read-only one,
# when this user may mount them (root); otherwise no K: or R: and those tests
# skip.
kesh_mount_drive() {  # build name letter options
  local dir="$1/$2" link="$WINEPREFIX/dosdevices/$3:"
  rm -f "$link"
  mkdir -p "$dir"
  if ! mountpoint -q "$dir"; then
    [ "$(id -u)" = 0 ] || return 0
    mount -t tmpfs -o "$4" "kesh_$2" "$dir" 2>/dev/null || return 0
  fi
  ln -s "$dir" "$link"
}

kesh_unmount_drive() {  # build name letter
  local dir="$1/$2"
  [ -n "${WINEPREFIX:-}" ] && rm -f "$WINEPREFIX/dosdevices/$3:"
  if mountpoint -q "$dir" 2>/dev/null; then umount "$dir" 2>/dev/null || true; fi
}

kesh_mount_small_drive() {
  kesh_mount_drive "$1" small_drive k size=2m,mode=0777
  kesh_mount_drive "$1" readonly_drive r ro,size=64k
}

kesh_unmount_small_drive() {
  kesh_unmount_drive "$1" small_drive k
  kesh_unmount_drive "$1" readonly_drive r
}

kesh_wine_start() {
  local build
  build="$(cd "$1" && pwd)"
  export WINEPREFIX="$build/wineprefix"
  export WINEDEBUG=-all
  export WINEARCH=win32
  # Neither Mono nor Gecko is wanted, and asking for them would stall.
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  kesh_start_xvfb "$build" || return 1
  # Several test runs may share the prefix: one makes it, the others wait.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.kesh-ready" ]; then
      kesh_init_prefix || exit 1
    fi
  ) 9>"$build/.wineprefix.lock" || return 1
  kesh_mount_small_drive "$build"
  wineserver -p >/dev/null 2>&1 || true
  # The first Windows program of a session starts Wine's services and the
  # desktop process, which outlive it and inherit its output: started from a
  # test, they would hold ctest's pipe open until the test's timeout. A
  # throwaway program with its output elsewhere starts them first.
  wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
  KESH_WINE_BUILD="$build"
}

kesh_wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 || true
  [ -n "${KESH_WINE_BUILD:-}" ] && kesh_unmount_small_drive "$KESH_WINE_BUILD"
  local state="${KESH_WINE_BUILD:-}/.xvfb"
  if [ -n "${KESH_WINE_BUILD:-}" ] && [ -f "$state" ]; then
    local d pid
    read -r d pid < "$state"
    kill "$pid" 2>/dev/null || true
    rm -f "$state"
  fi
}
