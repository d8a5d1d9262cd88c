# Shared shell functions of ./test, ./norvane and the helper scripts. Source it.
#   nv_install_deps    install the build and run tools with apt (skips what is there)
#   nv_build TREE      configure and build build/native or build/win32
#   nv_start_x         start a private Xvfb (1024x768x24) unless DISPLAY works; sets DISPLAY
#   nv_wine_prefix     make build/wineprefix once (fonts, unmanaged windows), start wineserver
#   nv_cleanup         stop what nv_start_x / nv_wine_prefix started

NV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

nv_log() { printf '[norvane] %s\n' "$*" >&2; }

nv_need_sudo() { if [ "$(id -u)" -ne 0 ]; then echo sudo; fi; }

nv_install_deps() {
  local want=(cmake ninja-build g++ make python3 clang libclang-rt-14-dev googletest libgtest-dev
              libbenchmark-dev g++-mingw-w64-i686-posix wine wine32 xvfb xauth x11-utils
              imagemagick xdotool fonts-wine fluid-soundfont-gm ghostscript)
  local missing=()
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    nv_log "enabling the i386 architecture for wine32"
    $(nv_need_sudo) dpkg --add-architecture i386
    rm -f /var/lib/apt/lists/lock 2>/dev/null || true
  fi
  for p in "${want[@]}"; do
    local name=$p
    [ "$p" = wine32 ] && name=wine32:i386
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    nv_log "installing: ${missing[*]}"
    $(nv_need_sudo) apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $(nv_need_sudo) apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null
  fi
}

nv_build() {
  local tree=$1 dir="$NV_ROOT/build/$1" extra=()
  [ "$tree" = win32 ] && extra=(-DCMAKE_TOOLCHAIN_FILE="$NV_ROOT/cmake/mingw-i686.cmake")
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$NV_ROOT" -B "$dir" -G Ninja "${extra[@]}" >"$NV_ROOT/build/configure-$tree.log" ||
      { cat "$NV_ROOT/build/configure-$tree.log"; return 1; }
  fi
  cmake --build "$dir" -j"$(nproc)"
}

NV_STARTED_X=""
nv_start_x() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local fifo
  exec {fifo}< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!"; wait)
  local line num=""
  read -r line <&$fifo
  NV_STARTED_X=${line#pid }
  read -r num <&$fifo
  export DISPLAY=":$num"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}

nv_wine_prefix() {
  export WINEPREFIX="$NV_ROOT/build/wineprefix"
  if [ ! -f "$WINEPREFIX/.norvane-ready" ]; then
    nv_log "making a Wine prefix in build/wineprefix (once)"
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    # Unmanaged windows: Wine draws the frames and destroying a window costs milliseconds.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.norvane-ready"
  fi
  wineserver -p >/dev/null 2>&1 || true
  # Start Wine's own services now, detached from any output pipe: a service started by the
  # first test would hold ctest's pipe open until the server ends.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

nv_cleanup() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "$NV_STARTED_X" ]; then kill "$NV_STARTED_X" 2>/dev/null || true; fi
}
