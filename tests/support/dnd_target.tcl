# A bare tkdnd drop target, to check the drag harness without the program:
#
#   tclsh8.6 dnd_target.tcl OUTFILE ?-title TEXT? ?-geometry GEOM?
#
# On the first drop it writes a dict to OUTFILE (UTF-8) and exits:
#   type     the type the data came as (text/uri-list)
#   raw      the data exactly as tkdnd fetched it from the selection, before its
#            own text/uri-list decoding
#   dropped  what <<Drop>> received as %D (tkdnd's decoding of raw)
#   enter    the action <<DropEnter>> was offered (%A)
#
# The file name and the options come only through argv.

source [file join [file dirname [info script]] dnd_args.tcl]

if {[llength $args] < 1 || [llength $args] % 2 != 1} {
  puts stderr "usage: dnd_target.tcl OUTFILE ?-title TEXT? ?-geometry GEOM?"
  exit 2
}
set out [lindex $args 0]
set opt(-title) "bq drop target"
set opt(-geometry) 300x200+600+300
foreach {k v} [lrange $args 1 end] {
  if {$k ni {-title -geometry}} {
    puts stderr "dnd_target: unknown option $k"
    exit 2
  }
  set opt($k) $v
}

# Keep a copy of what arrives before tkdnd's decoder touches it.
set ::raw {}
set ::raw_type {}
rename ::tkdnd::xdnd::_normalise_data ::tkdnd::xdnd::_normalise_data_orig
proc ::tkdnd::xdnd::_normalise_data {type data} {
  set ::raw $data
  set ::raw_type $type
  return [::tkdnd::xdnd::_normalise_data_orig $type $data]
}

set ::enter_action {}
proc on_enter {action} {
  set ::enter_action $action
  return copy
}

proc on_position {} {
  return copy
}

proc on_drop {data} {
  set f [open $::out w]
  fconfigure $f -encoding utf-8
  puts -nonewline $f [dict create type $::raw_type raw $::raw dropped $data enter $::enter_action]
  close $f
  # tkdnd answers XdndFinished once this returns; leave after that.
  after idle exit
  return copy
}

wm title . $opt(-title)
wm geometry . $opt(-geometry)
. configure -background "#f0e6dd"
label .l -text "$opt(-title)\ndrop files here" -background "#f0e6dd"
pack .l -fill both -expand 1

tkdnd::drop_target register .l DND_Files
bind .l <<DropEnter>> {on_enter %A}
bind .l <<DropPosition>> {on_position}
bind .l <<Drop>> {on_drop %D}
