# sources and tests of nemb-crypto/hpke
list(APPEND NEMB_CRYPTO_SOURCES hpke/hpke.cc)
list(APPEND NEMB_CRYPTO_TEST_SOURCES tests/hpke_test.cc)
