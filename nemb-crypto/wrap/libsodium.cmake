# Ed25519 through libsodium (wrap/libsodium.cc is the only file that includes its header), and our
# own point decoding for strict verification.
list(APPEND NEMB_CRYPTO_SOURCES wrap/libsodium.cc wrap/ed25519_point.cc wrap/curve25519_field.cc)
list(APPEND NEMB_CRYPTO_TEST_SOURCES tests/ed25519_test.cc)
list(APPEND NEMB_CRYPTO_PRIVATE_LIBS PkgConfig::SODIUM)
