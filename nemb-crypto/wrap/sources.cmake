# sources and tests of nemb-crypto/wrap
list(APPEND NEMB_CRYPTO_SOURCES wrap/libcrypto.cc)
list(APPEND NEMB_CRYPTO_TEST_SOURCES tests/libcrypto_test.cc)

# Each wrapped library's headers are included by its single wrapper file and nowhere else.
if(NEMB_BUILD_TESTS)
  add_test(NAME wrapper_includes
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_wrapper_includes.cmake)
  set_tests_properties(wrapper_includes PROPERTIES LABELS unit)
endif()
