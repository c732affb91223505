#!/bin/sh
# Takes one screenshot of the main window per built-in theme, for looking at.
# Usage: tests/screenshots.sh [output folder]   (default /tmp/brisquel-shots)
# Needs Xvfb and ImageMagick's import; run from anywhere after a build.
set -eu

out=${1:-/tmp/brisquel-shots}
here=$(cd "$(dirname "$0")/.." && pwd)
exe="$here/build/brisquel"
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 1; }
mkdir -p "$out"

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the file descriptor.
Xvfb -displayfd 3 -screen 0 1400x860x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ]; do
  i=$((i + 1))
  [ $i -gt 100 ] && { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
DISPLAY=":$(cat "$work/display")"
export DISPLAY

for theme in "Dark" "Light" "Dracula" "Ocean Dark"; do
  appdata="$work/appdata-$(echo "$theme" | tr ' ' '_')"
  mkdir -p "$appdata/Brisquel"
  printf '{"theme": "%s"}' "$theme" >"$appdata/Brisquel/settings.json"
  APPDATA="$appdata" BRISQUEL_UPDATE_ENDPOINT="https://127.0.0.1:1/check" "$exe" &
  app_pid=$!
  # Wait for the window, then give it a moment to draw.
  i=0
  until xwininfo -root -tree 2>/dev/null | grep -q '"Brisquel"'; do
    i=$((i + 1))
    [ $i -gt 100 ] && { echo "no window for $theme" >&2; exit 1; }
    sleep 0.1
  done
  sleep 1
  file="$out/brisquel-$(echo "$theme" | tr 'A-Z ' 'a-z-').png"
  import -window root "$file"
  echo "$file"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
done
