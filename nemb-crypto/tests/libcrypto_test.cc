#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-crypto/crypto_error.h"
#include "nemb-crypto/wrap/aead.h"
#include "nemb-crypto/wrap/poly1305.h"
#include "nemb-crypto/wrap/sha2.h"
#include "nemb-crypto/wrap/x25519.h"
#include "testing/fixed_view.h"
#include "testing/hex.h"
#include "testing/vector_file.h"

namespace nemb::crypto {
namespace {

using test::fixed;
using test::from_hex;
using test::Hex;

// pattern returns `size` bytes that differ from position to position.
Bytes pattern(size_t size, uint8_t seed = 0) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) {
    // The cast keeps the value modulo 256. With seed 4 the bytes start 4, 135, 10 (4 + 262 = 266,
    // less 256). Because 131 is odd, 256 consecutive positions hold 256 different values, after
    // which the sequence repeats. Different seeds shift the sequence, so a key, nonce and message
    // built from different seeds do not start with the same bytes.
    out[i] = static_cast<uint8_t>(i * 131 + seed);
  }
  return out;
}

// --- SHA-2 ---

TEST(Sha2, KnownAnswers) {
  // FIPS 180-4 examples (NIST CSRC "SHA256.pdf", "SHA512.pdf") and the empty message.
  EXPECT_EQ(Hex(sha256(as_bytes(""))),
            Hex(from_hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")));
  EXPECT_EQ(Hex(sha256(as_bytes("abc"))),
            Hex(from_hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")));
  EXPECT_EQ(Hex(sha256(as_bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            Hex(from_hex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1")));
  EXPECT_EQ(Hex(sha512(as_bytes(""))),
            Hex(from_hex("cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
                         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e")));
  EXPECT_EQ(Hex(sha512(as_bytes("abc"))),
            Hex(from_hex("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f")));
}

// Feeding the input in pieces (across block boundaries, with empty pieces) must give the one-shot
// digest.
TEST(Sha2, IncrementalMatchesOneShot) {
  const Bytes input = pattern(1000);
  for (const size_t split :
       {size_t{0}, size_t{1}, size_t{55}, size_t{64}, size_t{65}, size_t{999}, size_t{1000}}) {
    SCOPED_TRACE(split);
    const ByteView all(input);
    Sha256 hash;
    hash.update(all.first(split));
    hash.update({});
    hash.update(all.subspan(split));
    EXPECT_EQ(Hex(hash.finish()), Hex(sha256(input)));
    Sha512 hash512;
    hash512.update(all.first(split));
    hash512.update({});
    hash512.update(all.subspan(split));
    EXPECT_EQ(Hex(hash512.finish().view()), Hex(sha512(input)));
  }
  // Byte by byte.
  Sha256 hash;
  for (const uint8_t b : input) {
    hash.update(ByteView(&b, 1));
  }
  EXPECT_EQ(Hex(hash.finish()), Hex(sha256(input)));
}

// --- Poly1305 ---

// RFC 8439 Section 2.5.2, whole and in pieces that cross the 16-byte blocks; a message that
// differs in its last byte or its length gives another tag under the same key.
TEST(Poly1305, KnownAnswerAndPieces) {
  const Bytes key = from_hex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b");
  const std::string_view message = "Cryptographic Forum Research Group";
  const std::string tag = "a8061dc1305136c6c22b8baf0c0127a9";
  const auto tag_of = [&](ByteView input, size_t split) {
    Poly1305 mac(fixed<kPoly1305KeySize>(key));
    mac.update(input.first(split));
    mac.update(input.subspan(split));
    return Hex(mac.finish().view());
  };
  const ByteView bytes = as_bytes(message);
  for (const size_t split :
       {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, bytes.size()}) {
    SCOPED_TRACE(split);
    EXPECT_EQ(tag_of(bytes, split), Hex(from_hex(tag)));
  }
  Bytes changed(bytes.begin(), bytes.end());
  changed.back() ^= 1;
  EXPECT_NE(tag_of(changed, 0), Hex(from_hex(tag)));
  EXPECT_NE(tag_of(bytes.first(bytes.size() - 1), 0), Hex(from_hex(tag)));
  // An unfinished object is destroyed without a tag.
  Poly1305 unfinished(fixed<kPoly1305KeySize>(key));
  unfinished.update(bytes);
}

// --- HMAC-SHA-256 ---

TEST(HmacSha256, WycheproofVectors) {
  NEMB_REQUIRE_VECTORS();
  size_t count = 0;
  for (auto& v : test::read_vectors("hmac_sha256_wycheproof.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tc_id", "key_size", "flags", "comment"});
    const Bytes key = v.bytes("key");
    const Bytes msg = v.bytes("msg");
    const Bytes tag = v.bytes("tag");
    const uint64_t tag_size = v.u64("tag_size");
    const std::string result = v.word("result");
    // The file gives tag sizes in bits, so 128 means a 16-byte tag. The three size checks are
    // ASSERTs because the comparison below takes the first tag.size() bytes of the digest, which
    // is only valid up to the full digest length. A failure here ends the whole test, not just
    // this vector.
    ASSERT_EQ(tag_size % 8, 0u);
    ASSERT_EQ(tag.size(), tag_size / 8);
    ASSERT_LE(tag.size(), kSha256Size);

    const auto computed = hmac_sha256(key, msg);
    // Truncated tags are compared with the leading bytes of the full HMAC: a 16-byte tag is
    // matched against the first 16 of 32 computed bytes.
    const bool matches = Hex(computed.view().first(tag.size())) == Hex(tag);
    if (result == "valid") {
      EXPECT_TRUE(matches) << Hex(computed.view());
    } else {
      ASSERT_EQ(result, "invalid");
      // The HMAC function itself has no failure result, so an invalid vector shows up as a
      // computed tag that differs from the listed one.
      EXPECT_FALSE(matches);
    }
    ++count;
  }
  // Guards against a loop that passes because it read few records or none.
  EXPECT_EQ(count, 174u);
}

// --- HKDF-SHA256 ---

TEST(HkdfSha256, WycheproofVectors) {
  NEMB_REQUIRE_VECTORS();
  size_t count = 0;
  size_t invalid = 0;
  for (auto& v : test::read_vectors("hkdf_sha256_wycheproof.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tc_id", "flags", "comment"});
    const Bytes ikm = v.bytes("ikm");
    const Bytes salt = v.bytes("salt");
    const Bytes info = v.bytes("info");
    const uint64_t size = v.u64("size");
    const Bytes okm = v.bytes("okm");
    const std::string result = v.word("result");

    // The 0xaa fill lets the failure branch tell a buffer that was zeroed from one that was never
    // written.
    Bytes out(size, 0xaa);
    const auto derived = hkdf_sha256(salt, ikm, info, out);
    if (result == "valid") {
      ASSERT_TRUE(derived);
      EXPECT_EQ(Hex(out), Hex(okm));
      // The same through the two steps.
      Bytes two_step(size, 0);
      const auto prk = hkdf_sha256_extract(salt, ikm);
      // Extract turns salt and input key into a pseudorandom key, and expand stretches that to the
      // requested size; chained, they must equal the single call above.
      ASSERT_TRUE(hkdf_sha256_expand(prk.view(), info, two_step));
      EXPECT_EQ(Hex(two_step), Hex(okm));
    } else {
      ASSERT_EQ(result, "invalid");
      ASSERT_FALSE(derived);
      EXPECT_EQ(derived.error().kind, CryptoErrorKind::InvalidParameter);
      // Every byte must be zero, so the number of zeros has to equal the buffer size. The cast
      // matches the signed type that std::count returns.
      EXPECT_EQ(std::count(out.begin(), out.end(), 0), static_cast<long>(out.size()));
      ++invalid;
    }
    ++count;
  }
  EXPECT_EQ(count, 86u);
  EXPECT_EQ(invalid, 3u);
}

// The output limit is 255 blocks: 8160 bytes succeed, 8161 fail with the output zeroed. A short
// output is the prefix of a long one.
TEST(HkdfSha256, OutputLimit) {
  const Bytes prk = pattern(32);
  const Bytes info = pattern(10, 7);

  Bytes at_limit(kHkdfSha256MaxOutput, 0);
  ASSERT_TRUE(hkdf_sha256_expand(prk, info, at_limit));
  // 33 bytes is one 32-byte block plus one byte, so the prefix comparison also covers the start of
  // the second block.
  Bytes shorter(33, 0);
  ASSERT_TRUE(hkdf_sha256_expand(prk, info, shorter));
  EXPECT_EQ(Hex(shorter), Hex(ByteView(at_limit).first(33)));
  // The last block is not all zeros (the counter reached 255).
  EXPECT_NE(Hex(ByteView(at_limit).last(32)), Hex(Bytes(32, 0)));

  // One byte over the limit would need a 256th block, which the one-byte HKDF counter cannot
  // number.
  Bytes past_limit(kHkdfSha256MaxOutput + 1, 0x55);
  const auto expanded = hkdf_sha256_expand(prk, info, past_limit);
  ASSERT_FALSE(expanded);
  EXPECT_EQ(expanded.error().kind, CryptoErrorKind::InvalidParameter);
  EXPECT_EQ(Hex(past_limit), Hex(Bytes(past_limit.size(), 0)));
  // The combined function must enforce the same limit. Here the bytes in prk serve as the input
  // key, with an empty salt.
  const auto combined = hkdf_sha256(Bytes{}, prk, info, past_limit);
  ASSERT_FALSE(combined);
  EXPECT_EQ(combined.error().kind, CryptoErrorKind::InvalidParameter);

  // A request for zero bytes is accepted as a success, not treated as a bad parameter.
  Bytes empty;
  EXPECT_TRUE(hkdf_sha256_expand(prk, info, empty));
}

// --- ChaCha20-Poly1305 ---

TEST(Aead, WycheproofVectors) {
  NEMB_REQUIRE_VECTORS();
  size_t count = 0;
  size_t run = 0;
  for (auto& v : test::read_vectors("chacha20poly1305_wycheproof.txt")) {
    SCOPED_TRACE(v.where());
    // Counted before the nonce-size check, so the total of 325 includes the 9 skipped vectors,
    // while run counts the 316 that reach the cipher.
    ++count;
    const std::string result = v.word("result");
    if (v.u64("iv_size") != kAeadNonceSize * 8) {
      // Only 96-bit nonces exist in RFC 8439; the interface cannot take any other size.
      EXPECT_EQ(result, "invalid");
      v.skip();
      continue;
    }
    v.ignore({"tc_id", "flags", "comment"});
    ASSERT_EQ(v.u64("key_size"), kAeadKeySize * 8);
    ASSERT_EQ(v.u64("tag_size"), kAeadTagSize * 8);
    const Bytes key = v.bytes("key");
    const Bytes iv = v.bytes("iv");
    const Bytes aad = v.bytes("aad");
    const Bytes msg = v.bytes("msg");
    const Bytes ct = v.bytes("ct");
    const Bytes tag = v.bytes("tag");
    ASSERT_EQ(key.size(), kAeadKeySize);
    ASSERT_EQ(iv.size(), kAeadNonceSize);
    ++run;

    // The wrapper takes the ciphertext and its tag as one buffer, tag last, whereas the file lists
    // them separately.
    Bytes sealed = ct;
    sealed.insert(sealed.end(), tag.begin(), tag.end());
    Bytes opened(ct.size(), 0xaa);
    const auto status =
        aead_open(fixed<kAeadKeySize>(key), fixed<kAeadNonceSize>(iv), aad, sealed, opened);
    if (result == "valid") {
      ASSERT_TRUE(status);
      EXPECT_EQ(Hex(opened), Hex(msg));
      Bytes resealed(msg.size() + kAeadTagSize, 0);
      // Sealing is deterministic for a given key, nonce, additional data and message, so it must
      // reproduce the listed ciphertext and tag exactly.
      aead_seal(fixed<kAeadKeySize>(key), fixed<kAeadNonceSize>(iv), aad, msg, resealed);
      EXPECT_EQ(Hex(resealed), Hex(sealed));
    } else {
      ASSERT_EQ(result, "invalid");
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().kind, CryptoErrorKind::AuthenticationFailed);
      // A failed open must not leave unauthenticated plaintext behind: the 0xaa fill has to be
      // replaced by zeros.
      EXPECT_EQ(Hex(opened), Hex(Bytes(opened.size(), 0)));
    }
  }
  EXPECT_EQ(count, 325u);
  EXPECT_EQ(run, 316u);
}

// Holds the fixed inputs for the round-trip test; the parameter is the plaintext length in bytes.
// The three seeds differ so that swapping key, nonce and additional data inside the wrapper would
// change the bytes used.
class AeadRoundTrip : public ::testing::TestWithParam<size_t> {
 protected:
  const Bytes key_ = pattern(kAeadKeySize, 1);
  const Bytes nonce_ = pattern(kAeadNonceSize, 2);
  const Bytes aad_ = pattern(21, 3);
};

// Sealing and opening in place give the same bytes as out of place, and long inputs (several
// ChaCha20 blocks, odd lengths) round-trip.
TEST_P(AeadRoundTrip, InPlaceMatchesOutOfPlace) {
  const Bytes plaintext = pattern(GetParam(), 4);
  const auto key = fixed<kAeadKeySize>(key_);
  const auto nonce = fixed<kAeadNonceSize>(nonce_);

  Bytes sealed(plaintext.size() + kAeadTagSize, 0);
  aead_seal(key, nonce, aad_, plaintext, sealed);

  Bytes buffer = plaintext;
  // Room for the tag has to be added before the views are taken, since resizing a vector can move
  // its storage and leave earlier views dangling.
  buffer.resize(plaintext.size() + kAeadTagSize);
  // Input and output start at the same byte: the ciphertext replaces the plaintext and the tag
  // fills the 16 bytes added behind it.
  aead_seal(key, nonce, aad_, ByteView(buffer).first(plaintext.size()), buffer);
  EXPECT_EQ(Hex(buffer), Hex(sealed));

  Bytes opened(plaintext.size(), 0);
  ASSERT_TRUE(aead_open(key, nonce, aad_, sealed, opened));
  EXPECT_EQ(Hex(opened), Hex(plaintext));

  // The plaintext is written over the ciphertext in the same buffer, and the output view leaves
  // out the tag at the end.
  ASSERT_TRUE(aead_open(key, nonce, aad_, buffer, std::span(buffer).first(plaintext.size())));
  EXPECT_EQ(Hex(ByteView(buffer).first(plaintext.size())), Hex(plaintext));
}

// 63, 64 and 65 surround the 64-byte ChaCha20 block, 0 yields a sealed buffer that is just a tag,
// and 70000 is 1093 full blocks plus 48 bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, AeadRoundTrip,
                         ::testing::Values(size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65},
                                           size_t{1000}, size_t{70000}));

// Changing any single region (ciphertext, tag, additional data, nonce, key) makes open fail with
// AuthenticationFailed and leaves the output zeroed, in place and out of place.
TEST(Aead, TamperIsRejectedAndOutputZeroed) {
  const Bytes key = pattern(kAeadKeySize, 1);
  const Bytes nonce = pattern(kAeadNonceSize, 2);
  const Bytes aad = pattern(13, 3);
  const Bytes plaintext = pattern(100, 4);
  Bytes sealed(plaintext.size() + kAeadTagSize, 0);
  aead_seal(fixed<kAeadKeySize>(key), fixed<kAeadNonceSize>(nonce), aad, plaintext, sealed);

  // One tampering case. Each field is the index of the byte to change in that input, and SIZE_MAX
  // means the input stays intact, so a case names just the region it alters.
  struct Case {
    const char* name;
    size_t sealed_byte = SIZE_MAX;
    size_t aad_byte = SIZE_MAX;
    size_t nonce_byte = SIZE_MAX;
    size_t key_byte = SIZE_MAX;
  };
  // The sealed buffer is 100 ciphertext bytes followed by 16 tag bytes, so offsets 99 and 100 lie
  // on either side of the border and 115 is the last byte. Offsets 12 and 11 are the last bytes of
  // the 13-byte additional data and the 12-byte nonce.
  const Case cases[] = {
      {"first ciphertext byte", 0},
      {"last ciphertext byte", 99},
      {"first tag byte", 100},
      {"last tag byte", 115},
      {"additional data", SIZE_MAX, 12},
      {"nonce", SIZE_MAX, SIZE_MAX, 11},
      {"key", SIZE_MAX, SIZE_MAX, SIZE_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh copies for each case keep one case's change from carrying over into the next.
    Bytes s = sealed, a = aad, n = nonce, k = key;
    if (c.sealed_byte != SIZE_MAX) {
      s[c.sealed_byte] ^= 0x01;
    }
    if (c.aad_byte != SIZE_MAX) {
      a[c.aad_byte] ^= 0x80;
    }
    if (c.nonce_byte != SIZE_MAX) {
      n[c.nonce_byte] ^= 0x01;
    }
    if (c.key_byte != SIZE_MAX) {
      k[c.key_byte] ^= 0x01;
    }
    Bytes out(plaintext.size(), 0xaa);
    const auto opened = aead_open(fixed<kAeadKeySize>(k), fixed<kAeadNonceSize>(n), a, s, out);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, CryptoErrorKind::AuthenticationFailed);
    EXPECT_EQ(Hex(out), Hex(Bytes(out.size(), 0)));

    // This has to come after the out-of-place open, because the failed call zeroes the first 100
    // bytes of s, destroying the ciphertext.
    const auto in_place = aead_open(fixed<kAeadKeySize>(k), fixed<kAeadNonceSize>(n), a, s,
                                    std::span(s).first(plaintext.size()));
    ASSERT_FALSE(in_place);
    EXPECT_EQ(in_place.error().kind, CryptoErrorKind::AuthenticationFailed);
    EXPECT_EQ(Hex(ByteView(s).first(plaintext.size())), Hex(Bytes(plaintext.size(), 0)));
  }
}

// A sealed input shorter than a tag cannot be authentic; exactly a tag is the empty message.
TEST(Aead, SealedShorterThanTag) {
  const Bytes key = pattern(kAeadKeySize, 1);
  const Bytes nonce = pattern(kAeadNonceSize, 2);
  for (const size_t size : {size_t{0}, size_t{1}, kAeadTagSize - 1}) {
    SCOPED_TRACE(size);
    const Bytes sealed = pattern(size, 5);
    // No plaintext length fits an input shorter than the tag, so the output is empty; the call
    // must still report an authentication failure and not a fault.
    Bytes out;
    const auto opened =
        aead_open(fixed<kAeadKeySize>(key), fixed<kAeadNonceSize>(nonce), {}, sealed, out);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, CryptoErrorKind::AuthenticationFailed);
  }
  Bytes tag_only(kAeadTagSize, 0);
  aead_seal(fixed<kAeadKeySize>(key), fixed<kAeadNonceSize>(nonce), {}, {}, tag_only);
  Bytes out;
  EXPECT_TRUE(aead_open(fixed<kAeadKeySize>(key), fixed<kAeadNonceSize>(nonce), {}, tag_only, out));
}

// A wrong output size or a partial overlap is a caller's bug: a fault, not an error.
TEST(Aead, MisuseIsAFault) {
  const Bytes key = pattern(kAeadKeySize, 1);
  const Bytes nonce = pattern(kAeadNonceSize, 2);
  Bytes buffer(64, 0);
  const auto k = fixed<kAeadKeySize>(key);
  const auto n = fixed<kAeadNonceSize>(nonce);
  // Ten plaintext bytes need 26 bytes of output. This output has 25 and lies clear of the input,
  // so the size is the only thing wrong.
  EXPECT_THROW(aead_seal(k, n, {}, ByteView(buffer).first(10), std::span(buffer).subspan(20, 25)),
               InternalFault);
  // The size is right at 26, but the output covers bytes 5 to 30 and the input bytes 0 to 9, so
  // they overlap without starting at the same place.
  EXPECT_THROW(aead_seal(k, n, {}, ByteView(buffer).first(10), std::span(buffer).subspan(5, 26)),
               InternalFault);
  // A 26-byte sealed input holds 10 plaintext bytes; the output is separate from it but has room
  // for 9.
  EXPECT_THROW(
      (void)aead_open(k, n, {}, ByteView(buffer).first(26), std::span(buffer).subspan(30, 9)),
      InternalFault);
  // The output size is right at 10, but it starts one byte into the sealed input. Overlap is
  // accepted when both begin at the same byte, as in the in-place round trip.
  EXPECT_THROW(
      (void)aead_open(k, n, {}, ByteView(buffer).first(26), std::span(buffer).subspan(1, 10)),
      InternalFault);
}

// --- X25519 ---

TEST(X25519, WycheproofVectors) {
  NEMB_REQUIRE_VECTORS();
  size_t count = 0;
  size_t zero = 0;
  for (auto& v : test::read_vectors("x25519_wycheproof.txt")) {
    SCOPED_TRACE(v.where());
    v.ignore({"tc_id", "flags", "comment"});
    const Bytes priv = v.bytes("private");
    const Bytes pub = v.bytes("public");
    const Bytes shared = v.bytes("shared");
    const std::string result = v.word("result");
    ASSERT_EQ(priv.size(), kX25519Size);
    ASSERT_EQ(pub.size(), kX25519Size);
    // Raw X25519 computes the RFC 7748 function for every input, so "acceptable" cases (twist,
    // non-canonical and low-order points) must give exactly the listed value too; for low-order
    // points that is the all-zero string.
    ASSERT_TRUE(result == "valid" || result == "acceptable") << result;
    const auto computed = x25519(fixed<kX25519Size>(priv), fixed<kX25519Size>(pub));
    EXPECT_EQ(Hex(computed.view()), Hex(shared));
    // The two shortcuts give the same values.
    const auto own_public = x25519_public_key(fixed<kX25519Size>(priv));
    // This variant takes the caller's own public key as well as the private one, so the two must
    // belong together; here the key was derived from the same scalar just above.
    EXPECT_EQ(Hex(x25519_with_public(fixed<kX25519Size>(priv), own_public, fixed<kX25519Size>(pub))
                      .view()),
              Hex(shared));
    const auto exchange = x25519_exchange(fixed<kX25519Size>(priv), fixed<kX25519Size>(pub));
    EXPECT_EQ(Hex(exchange.shared.view()), Hex(shared));
    EXPECT_EQ(Hex(exchange.public_key), Hex(own_public));
    // Counting the all-zero results lets the check after the loop confirm that the file really
    // exercised low-order points.
    if (shared == Bytes(kX25519Size, 0)) {
      ++zero;
    }
    ++count;
  }
  EXPECT_EQ(count, 518u);
  EXPECT_GT(zero, 0u);
}

TEST(X25519, RfcKnownAnswersAndAgreement) {
  // RFC 7748, Section 6.1.
  const Bytes alice_private =
      from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const Bytes bob_private =
      from_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const auto alice_public = x25519_public_key(fixed<kX25519Size>(alice_private));
  const auto bob_public = x25519_public_key(fixed<kX25519Size>(bob_private));
  EXPECT_EQ(Hex(alice_public),
            Hex(from_hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a")));
  EXPECT_EQ(Hex(bob_public),
            Hex(from_hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f")));
  // Each side combines its own private key with the other's public key, and both must reach the
  // same secret.
  const auto k1 = x25519(fixed<kX25519Size>(alice_private), bob_public);
  const auto k2 = x25519(fixed<kX25519Size>(bob_private), alice_public);
  const Bytes expected =
      from_hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(Hex(k1.view()), Hex(expected));
  EXPECT_EQ(Hex(k2.view()), Hex(expected));

  const auto exchange = x25519_exchange(fixed<kX25519Size>(alice_private), bob_public);
  EXPECT_EQ(Hex(exchange.public_key), Hex(alice_public));
  EXPECT_EQ(Hex(exchange.shared.view()), Hex(expected));
  EXPECT_EQ(
      Hex(x25519_with_public(fixed<kX25519Size>(bob_private), bob_public, alice_public).view()),
      Hex(expected));

  // The public key is X25519(scalar, 9).
  std::array<uint8_t, kX25519Size> base{};
  // X25519 coordinates are little-endian, so the value 9 goes in the first byte and the rest stay
  // zero.
  base[0] = 9;
  EXPECT_EQ(Hex(x25519(fixed<kX25519Size>(alice_private), base).view()), Hex(alice_public));
}

// The all-zero result of a small-order point is returned, and the call leaves libcrypto in a
// state where the next call succeeds normally.
TEST(X25519, SmallOrderPointGivesZeros) {
  const Bytes scalar = pattern(kX25519Size, 9);
  const std::array<uint8_t, kX25519Size> zero_point{};
  std::array<uint8_t, kX25519Size> one_point{};
  one_point[0] = 1;
  // The second pass repeats both calls after zero results have already occurred, so state left
  // behind by the first pass would show.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Hex(x25519(fixed<kX25519Size>(scalar), zero_point).view()),
              Hex(Bytes(kX25519Size, 0)));
    EXPECT_EQ(Hex(x25519(fixed<kX25519Size>(scalar), one_point).view()),
              Hex(Bytes(kX25519Size, 0)));
  }
  const auto pub = x25519_public_key(fixed<kX25519Size>(scalar));
  // An ordinary public key must still give a nonzero secret after the small-order calls.
  EXPECT_NE(Hex(x25519(fixed<kX25519Size>(scalar), pub).view()), Hex(Bytes(kX25519Size, 0)));
}

}  // namespace
}  // namespace nemb::crypto
