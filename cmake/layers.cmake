# The layers of the program, lowest first. A file may include from its own unit and from
# the units of lower layers; units on one line are peers and include nothing of each other.
# A unit is a folder or a file; a file belongs to the longest unit that holds it, so "link"
# is the start-up at the top of link/. This list is the one statement
# of the order: the libraries get their include folders from it (zorl_layer_includes below)
# and the layering test checks every include against it.
set(ZORL_LAYERS
  "proto link/version.h"
  "link/log"
  "link/runtime"
  "link/client link/wire"
  "link/tools"
  "link/mcp"
  "link/stdio link/http link/cli"
  "link")

# The units a file of `unit` may include from: its own and those of lower layers.
function(zorl_units_below unit out)
  set(allowed)
  foreach(layer IN LISTS ZORL_LAYERS)
    string(REPLACE " " ";" units "${layer}")
    if(unit IN_LIST units)
      list(APPEND allowed ${unit})
      set(${out} ${allowed} PARENT_SCOPE)
      return()
    endif()
    list(APPEND allowed ${units})
  endforeach()
  message(FATAL_ERROR "${unit} is in no layer of ZORL_LAYERS")
endfunction()

# Gives `target` an include folder that holds only what a file of `unit` may include:
# links to those units in the source tree, so an include from a layer above does not
# compile.
function(zorl_layer_includes target unit)
  zorl_units_below(${unit} allowed)
  set(tree ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${tree})
  foreach(included IN LISTS allowed)
    # A unit inside another allowed one comes with it.
    set(covered FALSE)
    foreach(outer IN LISTS allowed)
      if(included MATCHES "^${outer}/")
        set(covered TRUE)
      endif()
    endforeach()
    if(covered)
      continue()
    endif()
    get_filename_component(parent ${tree}/${included} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${included} ${tree}/${included} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${tree})
endfunction()
