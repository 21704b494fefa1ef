# Sourced by the test and demo scripts: one Wine prefix under the build
# folder, a persistent wineserver for it, and an Xvfb display for windows and
# message boxes.
#   kesh_wine_start BUILD_DIR   # exports WINEPREFIX, WINEDEBUG, DISPLAY
#   kesh_wine_stop              # stops the wineserver and our Xvfb

kesh_wine_log() { echo "wine-env: $*" >&2; }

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

kesh_init_prefix() {
  local build="$1"
  local reg="$build/kesh-prefix.reg"
  kesh_wine_log "creating the Wine prefix $WINEPREFIX (first use takes a while)"
  wineboot -i >/dev/null 2>&1 || true
  # No crash dialog (a test that expects a crash must not hang), and a
  # virtual desktop, without which closing a message box stalls under Xvfb.
  cat > "$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1024x768"
REG
  wine regedit /S "$(winepath -w "$reg" 2>/dev/null)" >/dev/null 2>&1 || true
  touch "$WINEPREFIX/.kesh-ready"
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
  mkdir -p "$WINEPREFIX"
  wineserver -p >/dev/null 2>&1 || true
  # Several test runs may share the prefix: one makes it, the others wait.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.kesh-ready" ]; then
      kesh_init_prefix "$build"
    fi
  ) 9>"$build/.wineprefix.lock"
  KESH_WINE_BUILD="$build"
}

kesh_wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 || true
  local state="${KESH_WINE_BUILD:-}/.xvfb"
  if [ -n "${KESH_WINE_BUILD:-}" ] && [ -f "$state" ]; then
    local d pid
    read -r d pid < "$state"
    kill "$pid" 2>/dev/null || true
    rm -f "$state"
  fi
}
