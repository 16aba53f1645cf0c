# sources and tests of nemb-crypto/mldsa (ML-DSA-65, FIPS 204)
list(APPEND NEMB_CRYPTO_SOURCES
  mldsa/backend.cc
  mldsa/mldsa65.cc
  mldsa/ntt.cc
  mldsa/packing.cc
  mldsa/poly.cc
  mldsa/poly_vec.cc
  mldsa/rounding.cc
  mldsa/sampling.cc)
list(APPEND NEMB_CRYPTO_TEST_SOURCES tests/mldsa_test.cc)

# The portable arithmetic is optimised as in a release build even in debug builds (as the Keccak
# permutation is), so that the tests comparing it with the AVX2 code over every input take
# seconds.
set_source_files_properties(mldsa/ntt.cc mldsa/packing.cc mldsa/poly.cc mldsa/poly_vec.cc
  mldsa/rounding.cc mldsa/sampling.cc PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:Debug>:-O3>")

# The AVX2 backend (backend.h) on x86-64: the *_avx2.cc files are compiled with -mavx2 and are
# only called through backend_for(Isa::kAvx2), after isa_supported has checked the processor.
# They use intrinsics on raw pointers and helpers with internal linkage only, so that no inline
# function compiled for AVX2 can be merged with a copy that portable code calls. They are
# optimised in debug builds too.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(NEMB_MLDSA_AVX2_SOURCES
    mldsa/ntt_avx2.cc
    mldsa/packing_avx2.cc
    mldsa/poly_avx2.cc
    mldsa/rounding_avx2.cc
    mldsa/sampling_avx2.cc)
  list(APPEND NEMB_CRYPTO_SOURCES ${NEMB_MLDSA_AVX2_SOURCES})
  set_source_files_properties(${NEMB_MLDSA_AVX2_SOURCES}
    PROPERTIES COMPILE_OPTIONS "-mavx2;$<$<CONFIG:Debug>:-O3>")
  set_source_files_properties(mldsa/backend.cc PROPERTIES COMPILE_DEFINITIONS NEMB_MLDSA_AVX2=1)
endif()
