# sources and tests of nemb-crypto/keccak
list(APPEND NEMB_CRYPTO_SOURCES keccak/keccak_f1600.cc keccak/sponge.cc)
list(APPEND NEMB_CRYPTO_TEST_SOURCES tests/keccak_test.cc)
