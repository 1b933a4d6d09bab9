# The program's libraries are compiled in unity batches: every source file parses the
# same standard library, Boost and nlohmann headers and instantiates the same templates,
# so joining them cuts the CPU time of a clean build by nearly half. The price is on edits:
# touching one file recompiles its batch. Configure with -DZORL_UNITY=OFF for the
# file-by-file build.
#
# A batch is a single translation unit, so a source must neither lean on nor disturb the
# files it is joined with: what a .cc file keeps to itself sits in its unnamed namespace
# (one namespace for the whole batch) under a name no other file of its library declares
# there; it declares no using-directive, and no alias or using-declaration outside that
# namespace; it undefines its macros; and it turns a warning off only between a push and a
# pop. The unity.* tests check these rules on the sources (cmake/check_unity.cmake).
# Two builds compile two groupings. The default is one batch per library, where every file
# compiles after all the files before it in its library's sources, with their headers; the
# sanitizer build compiles file by file, where every file compiles with its own includes
# alone. Neither compiles the other groupings, in which a file sees another set of headers
# before it: that can change which overload a call picks, or whether a warning fires,
# without failing either build. -DZORL_UNITY_BATCH=N builds one of them.
# gcc's warning about header types that use an unnamed namespace fires on the joined .cc
# files and is off.
set(ZORL_UNITY_BATCH 0 CACHE STRING "Sources per unity batch (0: each library in one batch)")
if(NOT ZORL_UNITY_BATCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "ZORL_UNITY_BATCH must be a count of sources, not '${ZORL_UNITY_BATCH}'")
endif()

# zorl_unity(TARGET): compiles TARGET's sources in batches of ZORL_UNITY_BATCH. Whether or
# not this build joins them, the target is listed in ZORL_UNITY_TARGETS, whose sources the
# tests check for anything that leaks into the next file (cmake/check_unity.cmake).
function(zorl_unity target)
  set_property(GLOBAL APPEND PROPERTY ZORL_UNITY_TARGETS ${target})
  if(ZORL_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                                               UNITY_BUILD_BATCH_SIZE ${ZORL_UNITY_BATCH})
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()
