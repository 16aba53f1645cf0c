# Checks that example programs use the library as an application does, through libnemb.so alone:
# each calls at least one nemb_ function that it leaves undefined (to be bound to the shared
# library at load time), and defines neither a nemb_ function nor anything in namespace nemb (which
# would mean a second, static copy of the library inside the program).
#   cmake -DNM=<nm> "-DFILES=<program>;<program>..." -P check_example_links.cmake
foreach(var NM FILES)
  if(NOT ${var})
    message(FATAL_ERROR "check_example_links.cmake needs -D${var}=...")
  endif()
endforeach()

set(problems "")
foreach(file IN LISTS FILES)
  get_filename_component(name ${file} NAME)
  execute_process(COMMAND ${NM} --undefined-only ${file}
    OUTPUT_VARIABLE undefined RESULT_VARIABLE undefined_result)
  execute_process(COMMAND ${NM} -C --defined-only ${file}
    OUTPUT_VARIABLE defined RESULT_VARIABLE defined_result)
  if(NOT undefined_result EQUAL 0 OR NOT defined_result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}")
  endif()
  if(NOT undefined MATCHES "[ \t]U nemb_")
    string(APPEND problems "  ${name}: calls no nemb_ function of the shared library\n")
  endif()
  string(REGEX MATCHALL "[^\n]* [A-Za-z] (nemb_|[^\n]*nemb::)[^\n]*" static_copies "${defined}")
  list(LENGTH static_copies copies)
  if(copies GREATER 0)
    list(SUBLIST static_copies 0 5 shown)
    list(JOIN shown "\n    " shown)
    string(APPEND problems "  ${name} defines ${copies} library symbols, such as\n    ${shown}\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "examples that do not link the shared library alone:\n${problems}")
endif()
list(LENGTH FILES count)
message(STATUS "${count} examples call libnemb.so and hold no copy of the library")
