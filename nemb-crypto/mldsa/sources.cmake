# sources and tests of nemb-crypto/mldsa (ML-DSA-65, FIPS 204)
list(APPEND NEMB_CRYPTO_SOURCES
  mldsa/mldsa65.cc
  mldsa/ntt.cc
  mldsa/packing.cc
  mldsa/poly.cc
  mldsa/poly_vec.cc
  mldsa/rounding.cc
  mldsa/sampling.cc)
list(APPEND NEMB_CRYPTO_TEST_SOURCES tests/mldsa_test.cc)
