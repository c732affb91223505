# The source folders and their layers. Each folder builds <folder>_core, which
# never sees Tcl/Tk, and <folder>_gui, and may use only the folders it names in
# USES, all of them on a lower layer. Everything below is derived from that one
# declaration:
#   - <folder>_core links the cores of the used folders; <folder>_gui links the
#     guis of the used folders and its own core. No library links one above it.
#   - tests/layering checks that every #include "<folder>/..." of a folder names
#     the folder itself or one it uses (ctest: layering.includes).
#   - core code compiles against a poisoned include folder that blocks every
#     route to a Tcl/Tk header (ctest: poison.*).

# Bottom to top; a folder may use only folders of an earlier layer.
set(BQ_LAYERS "platform" "tk" "ui" "history changes filters" "items" "workspace diagram update" "app")

# The layer number of `folder` in `out`, or -1 for an unknown folder.
function(bq_layer_of folder out)
  set(index 0)
  foreach(layer IN LISTS BQ_LAYERS)
    string(REPLACE " " ";" members "${layer}")
    if(folder IN_LIST members)
      set(${out} ${index} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

# ---------------------------------------------------------------- poison
# Every header of the Tcl/Tk include folder, under every name that reaches it
# from a system include path (tcl.h, tcl8.6/tcl.h, tk/tcl.h, tcl/tk.h,
# tcl8.6/tk-private/generic/tkInt.h, ...), becomes a header that stops the
# compile. Core targets see this folder before any other.
set(BQ_POISON_DIR ${CMAKE_BINARY_DIR}/poison)
set(BQ_POISON_MESSAGE "core code must not include Tcl/Tk headers; put this in the _gui library")

function(bq_make_poison)
  set(headers tcl.h tk.h)
  set(prefixes "" tcl/ tk/ tcl8.6/ tk8.6/)
  foreach(dir ${TCL_INCLUDE_PATH} ${TK_INCLUDE_PATH})
    get_filename_component(real "${dir}" REALPATH)
    if(NOT IS_DIRECTORY "${real}")
      continue()
    endif()
    file(GLOB_RECURSE found RELATIVE "${real}" "${real}/*.h")
    list(APPEND headers ${found})
    # The names under which the folder itself is reachable: its own and those
    # of the links beside it that lead to it (/usr/include/tcl -> tcl8.6).
    get_filename_component(parent "${real}" DIRECTORY)
    file(GLOB siblings RELATIVE "${parent}" "${parent}/*")
    foreach(s ${siblings})
      get_filename_component(s_real "${parent}/${s}" REALPATH)
      if(s_real STREQUAL real)
        list(APPEND prefixes "${s}/")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES headers)
  list(REMOVE_DUPLICATES prefixes)
  foreach(prefix IN LISTS prefixes)
    foreach(h IN LISTS headers)
      file(CONFIGURE OUTPUT "${BQ_POISON_DIR}/${prefix}${h}" CONTENT "#error \"${BQ_POISON_MESSAGE}\"\n")
    endforeach()
  endforeach()
endfunction()
bq_make_poison()

# Makes `target` a core target: the poisoned folder first, then src/.
function(bq_core_target target)
  target_include_directories(${target} BEFORE PRIVATE ${BQ_POISON_DIR})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# ---------------------------------------------------------------- folders
#   bq_folder(<name> [USES <folder>...] [CORE <source>...] [CORE_LIBS <library>...]
#             [GUI <source>...] [GUI_LIBS <library>...])
# CORE_LIBS and GUI_LIBS are libraries from outside the project.
function(bq_folder name)
  cmake_parse_arguments(A "" "" "USES;CORE;GUI;CORE_LIBS;GUI_LIBS" ${ARGN})
  bq_layer_of(${name} own)
  if(own LESS 0)
    message(FATAL_ERROR "bq_folder(${name}): ${name} is not in BQ_LAYERS")
  endif()
  foreach(used IN LISTS A_USES)
    bq_layer_of(${used} level)
    if(level LESS 0)
      message(FATAL_ERROR "bq_folder(${name}): uses ${used}, which is not a folder")
    endif()
    if(NOT level LESS own)
      message(FATAL_ERROR "bq_folder(${name}): uses ${used}, which is not on a lower layer (see BQ_LAYERS)")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY BQ_FOLDERS ${name})
  set_property(GLOBAL PROPERTY BQ_USES_${name} "${A_USES}")

  set(used_cores)
  set(used_guis)
  foreach(used IN LISTS A_USES)
    list(APPEND used_cores ${used}_core)
    list(APPEND used_guis ${used}_gui)
  endforeach()

  if(A_CORE)
    add_library(${name}_core STATIC ${A_CORE})
    bq_core_target(${name}_core)
    target_link_libraries(${name}_core PUBLIC ${used_cores} ${A_CORE_LIBS})
  else()
    add_library(${name}_core INTERFACE)
    target_include_directories(${name}_core INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name}_core INTERFACE ${used_cores} ${A_CORE_LIBS})
  endif()
  if(A_GUI)
    add_library(${name}_gui STATIC ${A_GUI})
    target_link_libraries(${name}_gui PUBLIC ${name}_core ${used_guis} ${A_GUI_LIBS})
  else()
    add_library(${name}_gui INTERFACE)
    target_link_libraries(${name}_gui INTERFACE ${name}_core ${used_guis} ${A_GUI_LIBS})
  endif()
endfunction()

# After every folder: each library links only its own folder and the folders
# it uses (a target_link_libraries beside bq_folder cannot slip one in), and
# the allowed uses go to layers.txt for the include check.
function(bq_check_folders)
  get_property(folders GLOBAL PROPERTY BQ_FOLDERS)
  set(rules "")
  foreach(name IN LISTS folders)
    get_property(uses GLOBAL PROPERTY BQ_USES_${name})
    string(REPLACE ";" " " line "${name} ${uses}")
    string(APPEND rules "${line}\n")
    foreach(kind core gui)
      get_target_property(type ${name}_${kind} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(libs ${name}_${kind} INTERFACE_LINK_LIBRARIES)
      else()
        get_target_property(libs ${name}_${kind} LINK_LIBRARIES)
      endif()
      foreach(lib IN LISTS libs)
        if(lib MATCHES "^([a-z]+)_(core|gui)$")
          set(folder ${CMAKE_MATCH_1})
          if(NOT folder STREQUAL name AND NOT folder IN_LIST uses)
            message(FATAL_ERROR "${name}_${kind} links ${lib}, but ${name} does not use ${folder}")
          endif()
          if(kind STREQUAL "core" AND CMAKE_MATCH_2 STREQUAL "gui")
            message(FATAL_ERROR "${name}_core links ${lib}: a core links cores only")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/layers.txt CONTENT "${rules}")
endfunction()
