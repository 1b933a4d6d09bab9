cmake_minimum_required(VERSION 3.25)
# Fails when a source file compiled in unity batches leaves something behind for the files
# after it in its batch: a using-directive at namespace scope, an alias or a
# using-declaration at namespace scope outside the file's unnamed namespace, a macro it
# does not undefine, or a warning setting outside a diagnostic push and pop.
# Usage: cmake -DFILES=<file>[,<file>...] -P check_unity.cmake
#
# The files are laid out by clang-format: a line at namespace scope starts in the first
# column, anything inside a class or a function is indented, and every namespace closes
# with "}  // namespace" and its name, if it has one.
string(REPLACE "," ";" files "${FILES}")
set(faults 0)

function(fault file line text)
  message(NOTICE "${file}:${line}: ${text}")
  math(EXPR count "${faults} + 1")
  set(faults ${count} PARENT_SCOPE)
endfunction()

foreach(file IN LISTS files)
  file(READ ${file} content)
  # Characters that mean something in a CMake list would split or join its lines.
  string(REPLACE ";" "<semicolon>" content "${content}")
  string(REPLACE "\\" "<backslash>" content "${content}")
  string(REPLACE "[" "<open>" content "${content}")
  string(REPLACE "]" "<close>" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(scopes)     # the open namespaces, innermost last: "unnamed" or "named"
  set(macros)     # defined and not yet undefined, each at line_of_<name>
  set(pushes)     # the lines of the diagnostic pushes not yet popped
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^namespace \\{")
      list(APPEND scopes unnamed)
    elseif(line MATCHES "^namespace [A-Za-z_:]+ \\{")
      list(APPEND scopes named)
    elseif(line MATCHES "^}  // namespace")
      list(POP_BACK scopes)
    elseif(line MATCHES "^using namespace ")
      fault(${file} ${number} "a using-directive at namespace scope reaches the files after this one")
    elseif(line MATCHES "^(using |namespace [A-Za-z_]+ =)" AND NOT "unnamed" IN_LIST scopes)
      fault(${file} ${number} "a using-declaration or alias outside the unnamed namespace reaches the files after this one")
    elseif(line MATCHES "^#[ ]*define ([A-Za-z_0-9]+)")
      list(APPEND macros ${CMAKE_MATCH_1})
      set(line_of_${CMAKE_MATCH_1} ${number})
    elseif(line MATCHES "^#[ ]*undef ([A-Za-z_0-9]+)")
      list(REMOVE_ITEM macros ${CMAKE_MATCH_1})
    elseif(line MATCHES "^#[ ]*pragma (GCC|clang) diagnostic push")
      list(APPEND pushes ${number})
    elseif(line MATCHES "^#[ ]*pragma (GCC|clang) diagnostic pop")
      list(POP_BACK pushes)
    elseif(line MATCHES "^#[ ]*pragma (GCC|clang) diagnostic" AND NOT pushes)
      fault(${file} ${number} "a warning setting without a push stays for the files after this one")
    endif()
  endforeach()
  foreach(macro IN LISTS macros)
    fault(${file} ${line_of_${macro}} "${macro} is never undefined, so the files after this one see it")
  endforeach()
  foreach(push IN LISTS pushes)
    fault(${file} ${push} "a diagnostic push is never popped, so the files after this one inherit it")
  endforeach()
endforeach()

list(LENGTH files checked)
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} leaks into the files that follow")
endif()
message(STATUS "${checked} files keep their names and settings to themselves")
