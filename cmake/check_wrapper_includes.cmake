# Checks that each wrapped C library's headers are included by its single wrapper file only.
# Usage: cmake -DSOURCE_DIR=<repository root> -P check_wrapper_includes.cmake
#
# Library code (nemb-*/, include/, examples/) and the tool (tool/) are checked; tests/ folders,
# bench/ and fuzz/ may include the libraries directly (the benchmarks measure them as references). Each wrapper file
# must exist, so that a renamed wrapper cannot leave its rule checking nothing.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# Pairs of <included path prefix> <the one file allowed to include it>. Both the <...> and the
# "..." forms of the include count.
set(rules
  "openssl/" "nemb-crypto/wrap/libcrypto.cc"
  "sodium.h" "nemb-crypto/wrap/libsodium.cc"
  "argon2.h" "nemb-crypto/wrap/libargon2.cc"
  "utf8proc.h" "nemb-crypto/wrap/libutf8proc.cc"
  "curl/" "tool/http.cc")

set(owners ${rules})
while(owners)
  list(POP_FRONT owners pattern owner)
  if(NOT EXISTS "${SOURCE_DIR}/${owner}")
    message(FATAL_ERROR "the wrapper ${owner} for ${pattern} does not exist")
  endif()
endwhile()

file(GLOB_RECURSE candidates RELATIVE "${SOURCE_DIR}" LIST_DIRECTORIES false
  "${SOURCE_DIR}/nemb-*/*"
  "${SOURCE_DIR}/include/*"
  "${SOURCE_DIR}/examples/*"
  "${SOURCE_DIR}/tool/*")

set(violations "")
set(checked 0)
foreach(path IN LISTS candidates)
  if(NOT path MATCHES "\\.(c|cc|cpp|cxx|h|hh|hpp|hxx|inc)$")
    continue()
  endif()
  if(path MATCHES "(^|/)tests/")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS "${SOURCE_DIR}/${path}" include_lines REGEX "^[ \t]*#[ \t]*include")
  set(remaining ${rules})
  while(remaining)
    list(POP_FRONT remaining pattern owner)
    string(REPLACE "." "\\." pattern_regex "${pattern}")
    if(NOT pattern MATCHES "/$")
      string(APPEND pattern_regex "[>\"]")
    endif()
    foreach(line IN LISTS include_lines)
      if(line MATCHES "#[ \t]*include[ \t]*[<\"]${pattern_regex}" AND NOT path STREQUAL owner)
        string(APPEND violations "  ${path}: ${line} (only ${owner} may include ${pattern})\n")
      endif()
    endforeach()
  endwhile()
endforeach()

if(violations)
  message(FATAL_ERROR "wrapped library headers included outside their wrapper:\n${violations}")
endif()
message(STATUS "wrapper includes: ${checked} files checked, no violations")
