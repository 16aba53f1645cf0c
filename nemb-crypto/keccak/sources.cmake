# sources and tests of nemb-crypto/keccak
list(APPEND NEMB_CRYPTO_SOURCES keccak/isa.cc keccak/keccak_f1600.cc keccak/keccak_f1600_bmi2.cc
  keccak/keccak_x4.cc keccak/keccak_x4_avx2.cc keccak/sponge.cc)
list(APPEND NEMB_CRYPTO_TEST_SOURCES tests/keccak_test.cc)

# The permutations are optimised as in a release build even in debug builds: at -O0 they are
# some twenty times slower, which makes every test that runs ML-KEM, ML-DSA or X-Wing crawl.
set(NEMB_KECCAK_DEBUG_OPT "$<$<CONFIG:Debug>:-O3>")
set_source_files_properties(keccak/keccak_f1600.cc keccak/keccak_x4.cc keccak/sponge.cc
  PROPERTIES COMPILE_OPTIONS "${NEMB_KECCAK_DEBUG_OPT}")
# The variants for newer x86-64 processors are compiled with their instruction sets enabled;
# isa.cc decides at run time whether they may be called. Elsewhere they compile to stubs.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set_source_files_properties(keccak/keccak_f1600_bmi2.cc
    PROPERTIES COMPILE_OPTIONS "${NEMB_KECCAK_DEBUG_OPT};-mbmi;-mbmi2")
  set_source_files_properties(keccak/keccak_x4_avx2.cc
    PROPERTIES COMPILE_OPTIONS "${NEMB_KECCAK_DEBUG_OPT};-mavx2")
else()
  set_source_files_properties(keccak/keccak_f1600_bmi2.cc keccak/keccak_x4_avx2.cc
    PROPERTIES COMPILE_OPTIONS "${NEMB_KECCAK_DEBUG_OPT}")
endif()
