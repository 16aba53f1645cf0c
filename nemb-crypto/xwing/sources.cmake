# sources and tests of nemb-crypto/xwing
list(APPEND NEMB_CRYPTO_SOURCES xwing/xwing.cc)
list(APPEND NEMB_CRYPTO_TEST_SOURCES tests/xwing_test.cc)
