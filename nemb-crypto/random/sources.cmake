list(APPEND NEMB_CRYPTO_SOURCES random/os_random.cc)
list(APPEND NEMB_CRYPTO_TEST_SOURCES tests/random_test.cc)
