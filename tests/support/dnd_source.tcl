# A drag source for end-to-end drop tests: another X client that offers files
# over XDND the way a file manager does, so a real drop reaches the program
# under test through the X server.
#
#   tclsh8.6 dnd_source.tcl ?options? ?--? path ...
#
#   -title TEXT       window title (default "bq drag source")
#   -geometry GEOM    window geometry (default 200x120+20+20); there is no
#                     window manager under Xvfb, so the position is where it lands
#   -encode MODE      "uri": percent-encode every path into a file:// URI as file
#                     managers do (UTF-8 bytes, every byte but A-Z a-z 0-9 - . _ ~ /
#                     escaped); "none": hand the paths to tkdnd as they are (it
#                     sends file://PATH with no escaping). Default "uri".
#   -wire TYPE        the X property type the list travels as: "uri-list" (type
#                     text/uri-list, format 8, UTF-8 bytes, as GTK and Qt file
#                     managers send it) or "utf8" (type UTF8_STRING, what
#                     tkdnd's own drag source does). Default "uri-list".
#   -report FILE      after the drag, write to FILE one "key value" line each:
#                     accepted 0|1, action (as accepted), finished 0|1
#   -once             exit after the first drag
#
# The paths arrive only through argv and travel as list elements; nothing from
# the command line is ever evaluated.

source [file join [file dirname [info script]] dnd_args.tcl]

set opt(-title) "bq drag source"
set opt(-geometry) 200x120+20+20
set opt(-encode) uri
set opt(-wire) uri-list
set opt(-report) ""
set opt(-once) 0
set paths {}
for {set i 0} {$i < [llength $args]} {incr i} {
  set a [lindex $args $i]
  switch -exact -- $a {
    -- {
      set paths [lrange $args [expr {$i + 1}] end]
      break
    }
    -once {set opt(-once) 1}
    -title - -geometry - -encode - -wire - -report {
      incr i
      if {$i >= [llength $args]} {
        puts stderr "dnd_source: $a needs a value"
        exit 2
      }
      set opt($a) [lindex $args $i]
    }
    default {
      set paths [lrange $args $i end]
      break
    }
  }
}
if {$opt(-encode) ni {uri none}} {
  puts stderr "dnd_source: -encode must be uri or none"
  exit 2
}
if {$opt(-wire) ni {uri-list utf8}} {
  puts stderr "dnd_source: -wire must be uri-list or utf8"
  exit 2
}

proc file_uri {path} {
  set out file://
  foreach byte [split [encoding convertto utf-8 $path] ""] {
    if {[string match {[A-Za-z0-9._~/-]} $byte]} {
      append out $byte
    } else {
      binary scan $byte cu code
      append out [format %%%02X $code]
    }
  }
  return $out
}

set offered {}
foreach p $paths {
  if {$opt(-encode) eq "uri"} {
    lappend offered [file_uri $p]
  } else {
    lappend offered $p
  }
}

# tkdnd only tells the source that the drag ended, not how: record whether the
# target sent XdndFinished (rather than tkdnd giving up after its time-out).
set ::finished 0
rename ::tkdnd::xdnd::_HandleXdndFinished ::tkdnd::xdnd::_HandleXdndFinished_orig
proc ::tkdnd::xdnd::_HandleXdndFinished {event} {
  if {[llength $event]} {set ::finished 1}
  ::tkdnd::xdnd::_HandleXdndFinished_orig $event
}

# tkdnd answers a request for text/uri-list with a UTF8_STRING property. To send
# it typed text/uri-list instead, write the property ourselves the way tkdnd
# does for its 16-bit colours: its XChangeProperty command stores the UTF-8 form
# of the string it is given, and "break" tells Tk the property is written.
if {$opt(-wire) eq "uri-list"} {
  rename ::tkdnd::xdnd::_SendData ::tkdnd::xdnd::_SendData_orig
  proc ::tkdnd::xdnd::_SendData {type offset bytes args} {
    if {![string match text/uri-list* $type]} {
      return [::tkdnd::xdnd::_SendData_orig $type $offset $bytes {*}$args]
    }
    variable _dodragdrop_drag_source
    variable _dodragdrop_selection_requestor
    variable _dodragdrop_selection_property
    variable _dodragdrop_selection_target
    variable _dodragdrop_selection_time
    set text ""
    foreach entry $::offered {
      if {![string match *://* $entry]} {set entry file://$entry}
      append text $entry \r\n
    }
    XChangeProperty $_dodragdrop_drag_source $_dodragdrop_selection_requestor \
        $_dodragdrop_selection_property $_dodragdrop_selection_target 8 \
        $_dodragdrop_selection_time $text [string length [encoding convertto utf-8 $text]]
    return -code break
  }
}

proc drag_init {} {
  set ::finished 0
  return [list copy DND_Files $::offered]
}

proc drag_end {action} {
  # After a drop reached a target these still hold its last XdndStatus; after a
  # refused drop tkdnd has cleared them.
  set accepted $::tkdnd::xdnd::_dodragdrop_drop_target_accepts_drop
  set how $::tkdnd::xdnd::_dodragdrop_drop_target_accepts_action
  if {$::opt(-report) ne ""} {
    # Written aside and renamed, so a reader never sees half of it.
    set f [open $::opt(-report).part w]
    puts $f "accepted $accepted"
    puts $f "action $how"
    puts $f "finished $::finished"
    close $f
    file rename -force $::opt(-report).part $::opt(-report)
  }
  if {$::opt(-once)} {after idle exit}
}

wm title . $opt(-title)
wm geometry . $opt(-geometry)
. configure -background "#dde6f0"
label .l -text "$opt(-title)\n[llength $paths] file(s)\ndrag me" -background "#dde6f0"
pack .l -fill both -expand 1

tkdnd::drag_source register .l DND_Files
bind .l <<DragInitCmd>> {drag_init}
bind .l <<DragEndCmd>> {drag_end %A}
