# Shared start of the drag-and-drop test scripts: takes the script's own
# arguments out of ::argv (Tk reads its options from there when it loads) into
# ::args, recovering UTF-8 names that a non-UTF-8 system encoding decoded
# wrongly, then loads Tk and tkdnd.

set ::args $::argv
set ::argv {}
set ::argc 0

# Arguments are decoded with the system encoding; under a C locale that is
# Latin-1, which would turn UTF-8 names into mojibake. Recover the bytes.
if {[encoding system] ne "utf-8"} {
  set recoded {}
  foreach a $::args {
    lappend recoded [encoding convertfrom utf-8 [encoding convertto [encoding system] $a]]
  }
  set ::args $recoded
}

package require Tk
package require tkdnd
