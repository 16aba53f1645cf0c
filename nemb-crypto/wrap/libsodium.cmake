# Ed25519 through libsodium (wrap/libsodium.cc is the only file that includes its header), and our
# own point decoding for strict verification (curve25519/).
list(APPEND NEMB_CRYPTO_SOURCES wrap/libsodium.cc curve25519/edwards_point.cc
  curve25519/field.cc curve25519/montgomery.cc)
list(APPEND NEMB_CRYPTO_TEST_SOURCES tests/ed25519_test.cc tests/curve25519_test.cc)
list(APPEND NEMB_CRYPTO_PRIVATE_LIBS PkgConfig::SODIUM)
