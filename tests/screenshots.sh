#!/bin/sh
# Takes screenshots of the main window in every built-in theme, for looking at:
#   brisquel-<theme>-empty.png        the window as it starts, at its default size
#   brisquel-<theme>-<size>.png       with a folder of items listed and a Replace
#                                     slice rule, at the default size and at 1024x640
# Usage: tests/screenshots.sh [output folder]   (default /tmp/brisquel-shots)
# Needs Xvfb, ImageMagick's import and wish; run from anywhere after a build.
# The running program is driven through Tk's own "send", as a user would click.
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

# A folder to list: names of the lengths people give their photos and papers.
sample="$work/sample"
mkdir -p "$sample/Holiday photos 2024"
for name in "IMG_20240716_183210.jpg" "Quarterly report - final (revised).docx" "notes.txt" \
  "a rather long file name that goes on and on.pdf"; do
  : >"$sample/$name"
done

# Drives the running program: adds the sample folder by "Paste Path" and one
# Replace rule in mode slice, at the given window size (empty: the default).
cat >"$work/populate.tcl" <<'EOF'
wm withdraw .
lassign $argv folder size
proc app {script} { send brisquel $script }
app {
  proc find {w text} {
    if {![catch {$w cget -text} t] && [string match $text $t]} { return $w }
    foreach c [winfo children $w] {
      set f [find $c $text]
      if {$f ne ""} { return $f }
    }
    return ""
  }
}
if {$size ne ""} { app [list wm geometry . $size] }
# "Paste Path", the folder typed into its entry, "Add".
app {[find .main "*Paste Path"] invoke; update}
app [list apply {{folder} {
  set dlg [lindex [lsort [lsearch -all -inline [winfo children .] .addpath*]] end]
  $dlg.entry delete 0 end
  $dlg.entry insert 0 $folder
  [find $dlg "Add"] invoke
}} $folder]
# "Add Change", then the type chooser set to Replace (mode slice).
app {
  [find .main "Add Change"] invoke
  update
  set cb [lindex [lsort -dictionary [info commands .main*.type]] end]
  $cb set Replace
  event generate $cb <<ComboboxSelected>>
  update
}
exit
EOF

shoot() { # theme size file
  appdata="$work/appdata-$(echo "$1" | tr ' ' '_')"
  rm -rf "$appdata"
  mkdir -p "$appdata/Brisquel"
  printf '{"theme": "%s"}' "$1" >"$appdata/Brisquel/settings.json"
  APPDATA="$appdata" BRISQUEL_UPDATE_ENDPOINT="https://127.0.0.1:1/check" "$exe" &
  app_pid=$!
  # Wait for the window, then give it a moment to draw.
  i=0
  until xwininfo -root -tree 2>/dev/null | grep -q '"Brisquel"'; do
    i=$((i + 1))
    [ $i -gt 100 ] && { echo "no window for $1" >&2; exit 1; }
    sleep 0.1
  done
  sleep 1
  if [ "$2" != empty ]; then
    size=$2
    [ "$size" = default ] && size=
    wish "$work/populate.tcl" "$sample" "$size"
    sleep 1
  fi
  import -window root "$3"
  echo "$3"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

for theme in "Dark" "Light" "Dracula" "Ocean Dark"; do
  name=$(echo "$theme" | tr 'A-Z ' 'a-z-')
  for size in empty default 1024x640; do
    shoot "$theme" "$size" "$out/brisquel-$name-$size.png"
  done
done
