cmake_minimum_required(VERSION 3.25)
# Fails when a source file compiled in unity batches leaves something behind for the files
# after it in its batch: a using-directive at namespace scope, an alias or a
# using-declaration at namespace scope outside the file's unnamed namespace, a macro it
# does not undefine, or a warning setting outside a diagnostic push and pop. Fails too when
# two of the files declare one name in their unnamed namespaces: a batch is one translation
# unit, whose unnamed namespace is one for all its files, so there the second declaration
# would overload the first, or hide or clash with it. (A namespace alias or a
# using-declaration that two files repeat word for word declares the same thing twice, which
# is allowed.)
# Usage: cmake -DFILES=<file>[,<file>...] -P check_unity.cmake, with the files of one
# library.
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

# The name a declaration at the top of an unnamed namespace declares, from its text up to
# the first "(", "=", "{" or ";" (empty for an operator or a static_assert, which declare
# no name another file could meet).
function(declared_name head out)
  set(name "")
  if(head MATCHES "^(using|namespace) ([A-Za-z_][A-Za-z_0-9]*) =")
    set(name ${CMAKE_MATCH_2})
  elseif(head MATCHES "^using (typename )?[A-Za-z_0-9:]*::([A-Za-z_][A-Za-z_0-9]*)<semicolon>")
    set(name ${CMAKE_MATCH_2})
  elseif(head MATCHES "operator|^static_assert")
  elseif(head MATCHES "^(enum class|enum struct|enum|class|struct|union) ([A-Za-z_][A-Za-z_0-9]*)")
    set(name ${CMAKE_MATCH_2})
  else()
    # A variable or a function: the last word before its initializer or parameters, once
    # template arguments (which may hold parentheses) are taken out.
    string(REPLACE "<semicolon>" "=" text "${head}")
    string(REPLACE "<open>" "=" text "${text}")
    set(before "")
    while(NOT text STREQUAL before)
      set(before "${text}")
      string(REGEX REPLACE "<[^<>]*>" "" text "${text}")
    endwhile()
    string(REGEX REPLACE "[(={].*" "" text "${text}")
    if(text MATCHES "([A-Za-z_][A-Za-z_0-9]*)[ ]*$")
      set(name ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# Records the name a declaration of `file` declares at the top of its unnamed namespace;
# a fault when another file declared it there first.
function(declare file line head)
  declared_name("${head}" name)
  if(name STREQUAL "")
    return()
  endif()
  if(DEFINED declared_in_${name} AND NOT declared_in_${name} STREQUAL file)
    set(repeat "^(using |namespace [A-Za-z_0-9]+ =)")
    if(NOT (head MATCHES "${repeat}" AND head STREQUAL declared_text_${name}))
      fault(${file} ${line} "${name} is also declared in the unnamed namespace of ${declared_in_${name}}:${declared_at_${name}}, which is one with this file's in a batch")
      set(faults ${faults} PARENT_SCOPE)
    endif()
    return()
  endif()
  set(declared_in_${name} ${file} PARENT_SCOPE)
  set(declared_at_${name} ${line} PARENT_SCOPE)
  set(declared_text_${name} "${head}" PARENT_SCOPE)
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
  set(head "")    # a declaration at the top of an unnamed namespace, until its name is in
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT head STREQUAL "")
      string(STRIP "${line}" rest)
      string(APPEND head " ${rest}")
      if(head MATCHES "[(={]|<semicolon>")
        declare(${file} ${head_line} "${head}")
        set(head "")
      endif()
      continue()
    endif()
    list(LENGTH scopes depth)
    set(in_unnamed FALSE)
    if(depth GREATER 0)
      list(GET scopes -1 innermost)
      if(innermost STREQUAL "unnamed")
        set(in_unnamed TRUE)
      endif()
    endif()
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
    elseif(in_unnamed AND line MATCHES "^[A-Za-z_]" AND NOT line MATCHES "^template <.*>$")
      # A template's head line is followed by what it declares.
      set(head_line ${number})
      if(line MATCHES "[(={]|<semicolon>")
        declare(${file} ${number} "${line}")
      else()
        set(head "${line}")
      endif()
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
