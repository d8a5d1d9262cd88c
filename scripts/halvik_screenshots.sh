#!/usr/bin/env bash
# Screenshots of halvik's dialogs and of the music font, under Wine and Xvfb.
#
#   scripts/halvik_screenshots.sh [WIN32_BUILD_DIR] [OUT_DIR] [TEMPLATE ...]
#
# Defaults: build/win32, build/screenshots/halvik, and the dialogs Insert New Note,
# Quantize, Metronome Settings and MIDI Drivers Setup. Writes one PNG per dialog and
# music-font.png. Uses $WINEPREFIX if set (else build/h-shots-prefix, made once) and the
# running X server in $DISPLAY if there is one (else a private Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/win32}
out=${2:-build/screenshots/halvik}
shift $(( $# > 2 ? 2 : $# ))
templates=("$@")
[ ${#templates[@]} -gt 0 ] || templates=(EVENTINSERTNOTE QUANTIZE_DIALOG METRONOME MULTIMEDIA_SETUP)

bin=$(realpath "$build/bin")
mkdir -p "$out"
out=$(realpath "$out")
[ -x "$bin/halvik_preview.exe" ] || { echo "build the halvik_preview target in $build first" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$build" "$out" "${templates[@]}"
fi

export WINEDEBUG=-all
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$PWD/build/h-shots-prefix
  if [ ! -d "$WINEPREFIX/drive_c" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
    # Wine draws the frames itself and windows close at once.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
  fi
fi

shot() {  # shot NAME ARGS... : runs the viewer, waits for its rectangle, grabs the screen
  local name=$1; shift
  local rect=$out/.$name.rect
  rm -f "$rect"
  (cd "$bin" && wine ./halvik_preview.exe "$@" "$(winepath -w "$rect")" 2500 >/dev/null 2>&1) &
  local viewer=$!
  for _ in $(seq 100); do [ -s "$rect" ] && break; sleep 0.1; done
  sleep 0.5
  if [ -s "$rect" ]; then
    read -r x y w h <"$rect"
    import -window root "$out/.$name.full.png"
    /usr/bin/convert "$out/.$name.full.png" -crop "${w}x${h}+${x}+${y}" +repage "$out/$name.png"
    rm -f "$out/.$name.full.png" "$rect"
    echo "$out/$name.png"
  else
    echo "no window for $name" >&2
  fi
  wait "$viewer" || true
}

for t in "${templates[@]}"; do shot "$t" dialog "$t"; done
shot music-font font
