# sources and tests of nemb-crypto/mlkem
list(APPEND NEMB_CRYPTO_SOURCES
  mlkem/ntt.cc
  mlkem/poly.cc
  mlkem/poly_vec.cc
  mlkem/sampling.cc
  mlkem/kpke.cc
  mlkem/mlkem768.cc)
list(APPEND NEMB_CRYPTO_TEST_SOURCES tests/mlkem_test.cc)

# The arithmetic layers are optimised as in a release build even in debug builds (as the Keccak
# permutation is), so that the known-answer tests take seconds rather than minutes.
set_source_files_properties(mlkem/ntt.cc mlkem/poly.cc mlkem/poly_vec.cc mlkem/sampling.cc
  mlkem/kpke.cc mlkem/mlkem768.cc PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:Debug>:-O3>")
