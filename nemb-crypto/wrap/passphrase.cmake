# Passphrase key derivation: Argon2id through libargon2 and NFC/NFD through utf8proc
# (wrap/libargon2.cc and wrap/libutf8proc.cc are the only files that include their headers).
list(APPEND NEMB_CRYPTO_SOURCES wrap/libargon2.cc wrap/libutf8proc.cc)
list(APPEND NEMB_CRYPTO_TEST_SOURCES tests/argon2id_test.cc tests/unicode_test.cc)
list(APPEND NEMB_CRYPTO_PRIVATE_LIBS PkgConfig::ARGON2 PkgConfig::UTF8PROC)
