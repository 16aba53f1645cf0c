# Reads the hardening of a built ELF file back with readelf, so that a flag lost from the build
# fails a test:
#   cmake -DREADELF=<readelf> -DFILE=<file> -DFORTIFY=<ON|OFF> -P check_hardening.cmake
# - a GNU_RELRO segment, and immediate binding (BIND_NOW, or NOW in FLAGS_1): -z relro -z now;
# - a GNU_STACK segment without the E flag: -z noexecstack;
# - __stack_chk_fail among the imported symbols: -fstack-protector-strong;
# - with FORTIFY=ON (optimised builds), at least one glibc __*_chk function among the imported
#   symbols: -D_FORTIFY_SOURCE=2. Only optimised builds fortify, so only they are checked.
foreach(var READELF FILE FORTIFY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_hardening.cmake needs -D${var}=...")
  endif()
endforeach()

function(readelf_output option out)
  execute_process(COMMAND ${READELF} -W ${option} ${FILE}
    OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf ${option} ${FILE} failed: ${error}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

readelf_output(--program-headers segments)
readelf_output(--dynamic dynamic)
readelf_output(--dyn-syms symbols)

set(missing)
if(NOT segments MATCHES "GNU_RELRO")
  list(APPEND missing "no GNU_RELRO segment (-z relro)")
endif()
if(NOT dynamic MATCHES "\\(BIND_NOW\\)|\\(FLAGS\\)[^\n]*BIND_NOW|\\(FLAGS_1\\)[^\n]* NOW")
  list(APPEND missing "no BIND_NOW or FLAGS_1 NOW (-z now)")
endif()
set(hex "0x[0-9a-f]+")
if(NOT segments MATCHES "GNU_STACK +${hex} +${hex} +${hex} +${hex} +${hex} +([RWE ]+) +${hex}")
  list(APPEND missing "no GNU_STACK segment (-z noexecstack)")
elseif(CMAKE_MATCH_1 MATCHES "E")
  list(APPEND missing "an executable stack, GNU_STACK flags '${CMAKE_MATCH_1}' (-z noexecstack)")
endif()
if(NOT symbols MATCHES " UND __stack_chk_fail")
  list(APPEND missing "__stack_chk_fail is not referenced (-fstack-protector-strong)")
endif()
if(FORTIFY AND NOT symbols MATCHES " UND __[a-z0-9_]+_chk(@| |\n)")
  list(APPEND missing "no glibc __*_chk function is referenced (-D_FORTIFY_SOURCE=2)")
endif()

if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "${FILE} lacks hardening:\n  ${text}")
endif()
set(checked "relro, now, non-executable stack, stack protector")
if(FORTIFY)
  string(APPEND checked ", fortify")
endif()
message(STATUS "${FILE}: ${checked}")
