# sources and tests of nemb-crypto/keccak
list(APPEND NEMB_CRYPTO_SOURCES keccak/keccak_f1600.cc keccak/sponge.cc)
list(APPEND NEMB_CRYPTO_TEST_SOURCES tests/keccak_test.cc)

# The permutation is optimised as in a release build even in debug builds: at -O0 it is some
# twenty times slower, which makes every test that runs ML-KEM, ML-DSA or X-Wing crawl.
set_source_files_properties(keccak/keccak_f1600.cc keccak/sponge.cc
  PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:Debug>:-O3>")
