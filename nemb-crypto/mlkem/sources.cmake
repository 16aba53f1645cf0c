# sources and tests of nemb-crypto/mlkem
list(APPEND NEMB_CRYPTO_SOURCES
  mlkem/ntt.cc
  mlkem/poly.cc
  mlkem/poly_vec.cc
  mlkem/sampling.cc
  mlkem/kpke.cc
  mlkem/mlkem768.cc
  mlkem/arith_avx2.cc
  mlkem/poly_avx2.cc
  mlkem/sampling_avx2.cc)
list(APPEND NEMB_CRYPTO_TEST_SOURCES tests/mlkem_test.cc)

# The arithmetic layers are optimised as in a release build even in debug builds (as the Keccak
# permutation is), so that the known-answer tests take seconds rather than minutes.
set(NEMB_MLKEM_DEBUG_OPT "$<$<CONFIG:Debug>:-O3>")
set_source_files_properties(mlkem/ntt.cc mlkem/poly.cc mlkem/poly_vec.cc mlkem/sampling.cc
  mlkem/kpke.cc mlkem/mlkem768.cc PROPERTIES COMPILE_OPTIONS "${NEMB_MLKEM_DEBUG_OPT}")
# The AVX2 kernels (kernels_avx2.h) are compiled with the instructions they use; the library
# calls them only when isa_supported(Isa::kAvx2). Elsewhere they compile to stubs.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set_source_files_properties(mlkem/arith_avx2.cc mlkem/poly_avx2.cc
    PROPERTIES COMPILE_OPTIONS "${NEMB_MLKEM_DEBUG_OPT};-mavx2")
  set_source_files_properties(mlkem/sampling_avx2.cc
    PROPERTIES COMPILE_OPTIONS "${NEMB_MLKEM_DEBUG_OPT};-mavx2;-mbmi2;-mpopcnt")
else()
  set_source_files_properties(mlkem/arith_avx2.cc mlkem/poly_avx2.cc mlkem/sampling_avx2.cc
    PROPERTIES COMPILE_OPTIONS "${NEMB_MLKEM_DEBUG_OPT}")
endif()
