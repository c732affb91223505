#error "core code must not include Tcl/Tk headers; put this in the _gui library"
