# Compares the dynamic symbols that a built libnemb.so defines with the functions that nemb.h
# declares: the two sets must be equal, so nothing is exported that the header does not declare
# and nothing declared is missing.
#   cmake -DNM=<nm> -DLIBRARY=<libnemb.so> -DHEADER=<nemb.h> -P check_exports.cmake
foreach(var NM LIBRARY HEADER)
  if(NOT ${var})
    message(FATAL_ERROR "check_exports.cmake needs -D${var}=...")
  endif()
endforeach()

# Declared: every `nemb_name(` outside comments.
file(READ ${HEADER} header)
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" header "${header}")
string(REGEX REPLACE "//[^\n]*" "" header "${header}")
string(REGEX MATCHALL "nemb_[A-Za-z0-9_]+[ \t\r\n]*\\(" calls "${header}")
set(declared)
foreach(call ${calls})
  string(REGEX REPLACE "[ \t\r\n]*\\($" "" name "${call}")
  list(APPEND declared ${name})
endforeach()
list(REMOVE_DUPLICATES declared)
list(SORT declared)

# Exported: every defined dynamic symbol, whatever its type.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE nm_output RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" nm_lines "${nm_output}")
set(exported)
set(not_text)
foreach(line ${nm_lines})
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ @]+)")
    list(APPEND exported ${CMAKE_MATCH_2})
    if(NOT CMAKE_MATCH_1 STREQUAL "T")
      list(APPEND not_text "${CMAKE_MATCH_2} (${CMAKE_MATCH_1})")
    endif()
  endif()
endforeach()
list(SORT exported)

set(missing ${declared})
if(exported)
  list(REMOVE_ITEM missing ${exported})
endif()
set(extra ${exported})
if(declared)
  list(REMOVE_ITEM extra ${declared})
endif()
list(LENGTH declared declared_count)
if(missing OR extra OR not_text)
  message(FATAL_ERROR "exported symbols differ from nemb.h\n"
    "  declared but not exported: ${missing}\n"
    "  exported but not declared: ${extra}\n"
    "  exported but not functions: ${not_text}")
endif()
if(declared_count EQUAL 0)
  message(FATAL_ERROR "no declarations found in ${HEADER}")
endif()
message(STATUS "${declared_count} exports match nemb.h: ${declared}")
