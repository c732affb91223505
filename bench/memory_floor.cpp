// The memory floor of the item tree and the preview panes: a Tk program doing
// nothing but show the same widgets with the same contents, all in Tcl.
//
// Usage: memory_floor ROOT [BEFORE.txt BEFORE.tags AFTER.txt AFTER.tags]
//  - a ttk::treeview with the item tree's columns, the folder ROOT as a
//    "Contents (Deep)" row and everything below it, names in byte order;
//  - with the four files, a second window with two text panes holding the
//    given texts and the tags given as lines of {tag ranges}.
// Prints "rss_kb N" once everything is shown, then exits.
#include <tcl.h>
#include <tk.h>

#include <cstdio>

namespace {

const char* const kScript = R"tcl(
lassign $argv root bef_txt bef_tags aft_txt aft_tags
wm title . MemoryFloor
ttk::treeview .tree -columns {Type Mode Path del} -show {tree headings} -height 20
foreach {id head width anchor} [list #0 Name 140 w Type Type 65 center Mode Mode 85 center \
    Path Path 250 w del \u2715 38 center] {
  .tree heading $id -text $head
  .tree column $id -width $width -minwidth 30 -anchor $anchor -stretch [expr {$id eq "Path"}]
}
.tree tag configure missing -foreground #f14c4c
pack .tree -fill both -expand 1
set ::n 0
proc fill {parent dir} {
  foreach name [lsort [glob -nocomplain -tails -directory $dir *]] {
    set path $dir/$name
    set is_dir [file isdirectory $path]
    set id r[incr ::n]
    .tree insert $parent end -id $id -text $name \
        -values [list [expr {$is_dir ? "Folder" : "File"}] (inside) $path \u2715]
    if {$is_dir} { fill $id $path }
  }
}
.tree insert {} end -id r[incr ::n] -text [file tail $root] \
    -values [list Folder "Contents (Deep)" $root \u2715] -tags normal
fill r1 $root
if {$bef_txt ne ""} {
  toplevel .p
  foreach {w txt tags} [list .p.bef $bef_txt $bef_tags .p.aft $aft_txt $aft_tags] {
    text $w -font {Courier 10} -height 18 -wrap none
    pack $w -side left -fill both -expand 1
    foreach {tag bg} {highlight #264f78 del #5a1d1d add #1d4a2a del_high #8b2c2c add_high #2c6b3c} {
      $w tag configure $tag -background $bg
    }
    $w tag configure refused -foreground #f14c4c
    set f [open $txt r]
    fconfigure $f -encoding utf-8
    $w insert end [read $f]
    close $f
    set f [open $tags r]
    fconfigure $f -encoding utf-8
    while {[gets $f line] >= 0} {
      lassign $line tag ranges
      if {[llength $ranges]} { $w tag add $tag {*}$ranges }
    }
    close $f
  }
}
update
set f [open /proc/self/statm r]
lassign [read $f] pages resident
close $f
puts "rss_kb [expr {$resident * 4}]"
flush stdout
exit 0
)tcl";

}  // namespace

int main(int argc, char** argv) {
  Tcl_FindExecutable(argv[0]);
  Tcl_Interp* in = Tcl_CreateInterp();
  Tcl_Obj* args = Tcl_NewListObj(0, nullptr);
  for (int i = 1; i < argc; ++i) Tcl_ListObjAppendElement(in, args, Tcl_NewStringObj(argv[i], -1));
  Tcl_SetVar2Ex(in, "argv", nullptr, args, TCL_GLOBAL_ONLY);
  if (Tcl_Init(in) != TCL_OK || Tk_Init(in) != TCL_OK || Tcl_Eval(in, kScript) != TCL_OK) {
    std::fprintf(stderr, "memory_floor: %s\n", Tcl_GetStringResult(in));
    return 1;
  }
  return 0;
}
