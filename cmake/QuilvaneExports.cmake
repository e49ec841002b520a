# The engine's export list, read from the public header, which is the one
# place where the functions are named. Everything else that lists them is
# written from it at configure time, so nothing can drift:
#   quilvane.def       Windows: "Name@N @ordinal", ordinals in byte order of
#                      the names; linked with --kill-at (plain names in the
#                      DLL) and fed to dlltool for the __stdcall import library
#   quilvane.map       Linux version script: these names and nothing else
#   exports.txt        the plain names, one a line, for the export checks
#   quilvane_exports.h X(Name, ordinal, argument bytes) per export, for tests
#
# quilvane_generate_exports(HEADER OUT_DIR) sets QUILVANE_EXPORTS_DIR.

# Bytes a 32-bit __stdcall caller pushes for one parameter declaration.
function(_quilvane_argument_bytes decl out)
  string(STRIP "${decl}" decl)
  if(decl STREQUAL "" OR decl STREQUAL "void")
    set(${out} 0 PARENT_SCOPE)
  elseif(decl MATCHES "\\*")
    set(${out} 4 PARENT_SCOPE)
  elseif(decl MATCHES "^double( |$)")
    set(${out} 8 PARENT_SCOPE)
  elseif(decl MATCHES "^(unsigned |signed )?int( |$)")
    set(${out} 4 PARENT_SCOPE)
  else()
    message(FATAL_ERROR "quilvane.h: parameter type of '${decl}' unknown to the export list")
  endif()
endfunction()

function(quilvane_generate_exports header out_dir)
  file(READ "${header}" text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")  # comments
  string(REGEX REPLACE "[\r\n\t ]+" " " text "${text}")
  string(REGEX MATCHALL "QUILVANE_CALL [A-Za-z_][A-Za-z0-9_]* ?\\([^)]*\\)" decls "${text}")

  set(names "")
  foreach(decl IN LISTS decls)
    string(REGEX REPLACE "^QUILVANE_CALL ([A-Za-z0-9_]+) ?\\(([^)]*)\\)$" "\\1" name "${decl}")
    string(REGEX REPLACE "^QUILVANE_CALL ([A-Za-z0-9_]+) ?\\(([^)]*)\\)$" "\\2" params "${decl}")
    string(REPLACE "," ";" params "${params}")
    set(bytes 0)
    foreach(p IN LISTS params)
      _quilvane_argument_bytes("${p}" b)
      math(EXPR bytes "${bytes} + ${b}")
    endforeach()
    if(DEFINED _bytes_${name})
      message(FATAL_ERROR "quilvane.h declares ${name} twice")
    endif()
    set(_bytes_${name} ${bytes})
    list(APPEND names ${name})
  endforeach()
  list(LENGTH names count)
  if(NOT count EQUAL 32)
    message(FATAL_ERROR "quilvane.h declares ${count} exported functions, not the engine's 32")
  endif()
  list(SORT names COMPARE STRING)  # byte order, as the PE name table is sorted

  set(def "LIBRARY quilvane.dll\nEXPORTS\n")
  set(map "/* Only the engine's 32 functions leave the library. */\n{\n  global:\n")
  set(txt "")
  set(inc "/* X(name, ordinal, argument bytes) for each export, written from quilvane.h. */\n")
  set(ordinal 0)
  foreach(name IN LISTS names)
    math(EXPR ordinal "${ordinal} + 1")
    string(APPEND def "    ${name}@${_bytes_${name}} @${ordinal}\n")
    string(APPEND map "    ${name};\n")
    string(APPEND txt "${name}\n")
    string(APPEND inc "X(${name}, ${ordinal}, ${_bytes_${name}})\n")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")

  # file(CONFIGURE) rewrites a file only when its text changes: no relinks.
  file(CONFIGURE OUTPUT "${out_dir}/quilvane.def" CONTENT "${def}" @ONLY)
  file(CONFIGURE OUTPUT "${out_dir}/quilvane.map" CONTENT "${map}" @ONLY)
  file(CONFIGURE OUTPUT "${out_dir}/exports.txt" CONTENT "${txt}" @ONLY)
  file(CONFIGURE OUTPUT "${out_dir}/quilvane_exports.h" CONTENT "${inc}" @ONLY)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${header}")
  set(QUILVANE_EXPORTS_DIR "${out_dir}" PARENT_SCOPE)
endfunction()
