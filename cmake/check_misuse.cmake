# Checks that a misuse of the library's types is refused by the compiler: the translation unit
# SOURCE is compiled twice with -DNEMB_MISUSE_CASE=<CASE>, once as its control, which must compile
# without a warning, and once with -DNEMB_MISUSE_WRONG, which must fail with a diagnostic that
# matches PATTERN (so that a failure for an unrelated reason does not pass).
# Usage: cmake -DCOMPILER=<c++> -DSOURCE=<file> -DINCLUDE=<dir> -DCASE=<n> -DPATTERN=<regex>
#              -DNAME=<what the case is> -P check_misuse.cmake
foreach(variable COMPILER SOURCE INCLUDE CASE PATTERN NAME)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

set(flags -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I${INCLUDE} -DNEMB_MISUSE_CASE=${CASE})

execute_process(COMMAND ${COMPILER} ${flags} ${SOURCE}
  RESULT_VARIABLE control_result OUTPUT_VARIABLE control_output ERROR_VARIABLE control_output)
if(NOT control_result EQUAL 0)
  message(FATAL_ERROR "the control of '${NAME}' does not compile:\n${control_output}")
endif()

execute_process(COMMAND ${COMPILER} ${flags} -DNEMB_MISUSE_WRONG ${SOURCE}
  RESULT_VARIABLE wrong_result OUTPUT_VARIABLE wrong_output ERROR_VARIABLE wrong_output)
if(wrong_result EQUAL 0)
  message(FATAL_ERROR "'${NAME}' compiles, and must not")
endif()
string(REGEX MATCH "[^\n]*error:[^\n]*" first_error "${wrong_output}")
if(NOT first_error MATCHES "${PATTERN}")
  message(FATAL_ERROR
    "'${NAME}' fails, but not with an error matching '${PATTERN}':\n${wrong_output}")
endif()
string(REGEX REPLACE "^.*/" "" first_error "${first_error}")
message(STATUS "'${NAME}' does not compile: ${first_error}")
message(STATUS "its control compiles")
