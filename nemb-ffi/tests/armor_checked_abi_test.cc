// The checked armor through the C interface: the layout nemb.h documents, checked with a writer
// of its own in this file (SHA-256 and Base64 included); round trips of every kind; the old armor
// and the old reader; damaged texts and texts of another kind, with their details.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "nemb.h"

#include "nemb-ffi/tests/abi_test_util.h"

namespace {

using namespace nemb_abi_test;

// --- A writer of the documented layout, independent of the library ---

// sha256 is SHA-256 (FIPS 180-4, Section 6.2).
std::array<uint8_t, 32> sha256(const Bytes& message) {
  static constexpr uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  Bytes padded = message;
  padded.push_back(0x80);
  while (padded.size() % 64 != 56) {
    padded.push_back(0);
  }
  const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
  for (int i = 7; i >= 0; --i) {
    padded.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  const auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t block = 0; block < padded.size(); block += 64) {
    uint32_t w[64];
    for (int t = 0; t < 16; ++t) {
      const uint8_t* p = &padded[block + 4 * static_cast<size_t>(t)];
      w[t] = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    }
    for (int t = 16; t < 64; ++t) {
      const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int t = 0; t < 64; ++t) {
      const uint32_t t1 =
          hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[t] + w[t];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    const uint32_t add[8] = {a, b, c, d, e, f, g, hh};
    for (int i = 0; i < 8; ++i) {
      h[i] += add[i];
    }
  }
  std::array<uint8_t, 32> out{};
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j) {
      out[4 * static_cast<size_t>(i) + static_cast<size_t>(j)] =
          static_cast<uint8_t>(h[i] >> (24 - 8 * j));
    }
  }
  return out;
}

// base64 is padded Base64 with the standard alphabet (RFC 4648, Section 4).
std::string base64(const Bytes& data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < data.size(); i += 3) {
    const size_t n = std::min<size_t>(3, data.size() - i);
    uint32_t v = uint32_t{data[i]} << 16;
    v |= n > 1 ? uint32_t{data[i + 1]} << 8 : 0;
    v |= n > 2 ? uint32_t{data[i + 2]} : 0;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(n > 1 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back(n > 2 ? kAlphabet[v & 63] : '=');
  }
  return out;
}

// checksum_text is 64 lower-case hex digits in 16 groups of 4 joined by single spaces.
std::string checksum_text(const std::array<uint8_t, 32>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < digest.size(); ++i) {
    if (i > 0 && i % 2 == 0) {
      out.push_back(' ');
    }
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

// documented_armor writes HEADER " " CHECKSUM LF, then the Base64 in lines of 64 characters, each
// followed by LF, with CHECKSUM of SHA-256(LABEL || data).
std::string documented_armor(const std::string& header, const std::string& label,
                             const Bytes& data) {
  Bytes hashed(label.begin(), label.end());
  hashed.insert(hashed.end(), data.begin(), data.end());
  std::string out = header + " " + checksum_text(sha256(hashed)) + "\n";
  const std::string text = base64(data);
  for (size_t i = 0; i < text.size(); i += NEMB_ARMOR_LINE_CHARACTERS) {
    out += text.substr(i, NEMB_ARMOR_LINE_CHARACTERS) + "\n";
  }
  return out;
}

// --- Helpers ---

std::string armor(uint32_t kind, const Bytes& data) {
  NembBuffer out = nemb_buffer_empty();
  NembDetail detail{99, 99};
  EXPECT_EQ(nemb_armor(kind, data.data(), data.size(), &out, &detail), NEMB_OK);
  EXPECT_EQ(detail.reason, NEMB_REASON_NONE);
  return take_text(out);
}

struct Read {
  int32_t code;
  Bytes data;
  uint32_t checked;
  NembDetail detail;
};

Read dearmor(const std::string& text, uint32_t kind) {
  NembBuffer out = sentinel();
  Read r{0, {}, 7, {99, 99}};
  r.code = nemb_dearmor(text.c_str(), kind, &out, &r.checked, &r.detail);
  if (r.code == NEMB_OK) {
    r.data = take(out);
  } else {
    EXPECT_TRUE(is_sentinel(out));
    EXPECT_EQ(r.checked, 7u);
  }
  return r;
}

// Real values of every kind: keys of a key pair and an identity, a signature, a challenge and its
// answer.
struct Samples {
  Bytes recipient_key;
  Bytes signature_key;
  Bytes signature;
  Bytes challenge;
  Bytes answer;
};

const Samples& samples() {
  static const Samples s = [] {
    Samples out;
    NembSecretKey* secret = nullptr;
    NembBuffer buffer = nemb_buffer_empty();
    EXPECT_EQ(nemb_keypair_generate(&secret, &buffer), NEMB_OK);
    out.recipient_key = take(buffer);
    nemb_secret_key_free(secret);
    const Bytes seed(32, 0x33);
    NembSigningIdentity* identity = nullptr;
    EXPECT_EQ(nemb_signing_identity_open(seed.data(), seed.size(), nullptr, &identity), NEMB_OK);
    EXPECT_EQ(nemb_signing_identity_public(identity, &buffer), NEMB_OK);
    out.signature_key = take(buffer);
    const Bytes message = pattern(100);
    EXPECT_EQ(nemb_sign_message(identity, nullptr, 0, message.data(), message.size(), &buffer),
              NEMB_OK);
    out.signature = take(buffer);
    EXPECT_EQ(nemb_challenge_new("log in", 100, 60, &buffer), NEMB_OK);
    out.challenge = take(buffer);
    EXPECT_EQ(nemb_challenge_answer(identity, out.challenge.data(), out.challenge.size(), &buffer),
              NEMB_OK);
    out.answer = take(buffer);
    nemb_signing_identity_free(identity);
    return out;
  }();
  return s;
}

std::string fingerprint(const Bytes& key) {
  NembBuffer out = nemb_buffer_empty();
  EXPECT_EQ(nemb_public_key_fingerprint(key.data(), key.size(), &out), NEMB_OK);
  return take_text(out);
}

// --- Tests ---

// Every kind's text is the documented layout, of the documented size; a key's checksum is the
// fingerprint nemb_public_key_fingerprint gives; every text reads back, checked.
TEST(CheckedArmorAbi, EveryKindHasTheDocumentedLayoutAndRoundTrips) {
  const Samples& s = samples();
  const Bytes largest_challenge = pattern(NEMB_MAX_CHALLENGE_BYTES);
  const Bytes smallest_challenge = pattern(NEMB_MIN_CHALLENGE_BYTES);
  struct Case {
    const char* name;
    uint32_t kind;
    std::string header;
    std::string label;
    Bytes data;
    size_t size;  // 0: not a documented constant
  };
  const Case cases[] = {
      {"recipient key", NEMB_ARMOR_RECIPIENT_KEY, "nemb-public-key:",
       "NEMB/1.0 recipient fingerprint", s.recipient_key, NEMB_ARMOR_RECIPIENT_KEY_TEXT_BYTES},
      {"signature key", NEMB_ARMOR_SIGNATURE_KEY, "nemb-signature-key:", "NEMB/0.6 device id",
       s.signature_key, NEMB_ARMOR_SIGNATURE_KEY_TEXT_BYTES},
      {"signature", NEMB_ARMOR_SIGNATURE, "nemb-signature:", "NEMB/1.0 armor checksum", s.signature,
       NEMB_ARMOR_SIGNATURE_TEXT_BYTES},
      {"challenge answer", NEMB_ARMOR_CHALLENGE_ANSWER, "nemb-challenge-answer:",
       "NEMB/1.0 armor checksum", s.answer, NEMB_ARMOR_CHALLENGE_ANSWER_TEXT_BYTES},
      {"challenge", NEMB_ARMOR_CHALLENGE, "nemb-challenge:", "NEMB/1.0 armor checksum", s.challenge,
       0},
      {"smallest challenge", NEMB_ARMOR_CHALLENGE, "nemb-challenge:", "NEMB/1.0 armor checksum",
       smallest_challenge, 0},
      {"largest challenge", NEMB_ARMOR_CHALLENGE, "nemb-challenge:", "NEMB/1.0 armor checksum",
       largest_challenge, NEMB_ARMOR_MAX_CHALLENGE_TEXT_BYTES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = armor(c.kind, c.data);
    EXPECT_EQ(text, documented_armor(c.header, c.label, c.data));
    if (c.size != 0) {
      EXPECT_EQ(text.size(), c.size);
    }
    const Read read = dearmor(text, c.kind);
    ASSERT_EQ(read.code, NEMB_OK);
    EXPECT_EQ(read.data, c.data);
    EXPECT_EQ(read.checked, 1u);
    EXPECT_EQ(read.detail.reason, NEMB_REASON_NONE);
  }
  EXPECT_EQ(armor(NEMB_ARMOR_RECIPIENT_KEY, s.recipient_key).substr(17, 79),
            fingerprint(s.recipient_key));
  EXPECT_EQ(armor(NEMB_ARMOR_SIGNATURE_KEY, s.signature_key).substr(20, 79),
            fingerprint(s.signature_key));
}

// The old armor reads as unchecked, and the old reader reads the checked armor of a recipient
// key.
TEST(CheckedArmorAbi, OldArmorAndOldReaderStillWork) {
  const Bytes& key = samples().recipient_key;
  NembBuffer out = nemb_buffer_empty();
  ASSERT_EQ(nemb_public_key_armor(key.data(), key.size(), &out), NEMB_OK);
  const std::string old_text = take_text(out);
  EXPECT_EQ(old_text.size(), static_cast<size_t>(NEMB_ARMOR_BYTES));
  const Read read = dearmor(old_text, NEMB_ARMOR_RECIPIENT_KEY);
  ASSERT_EQ(read.code, NEMB_OK);
  EXPECT_EQ(read.data, key);
  EXPECT_EQ(read.checked, 0u);

  const std::string checked = armor(NEMB_ARMOR_RECIPIENT_KEY, key);
  ASSERT_EQ(nemb_public_key_dearmor(checked.c_str(), &out), NEMB_OK);
  EXPECT_EQ(take(out), key);
  // Without its header line the checked armor is the bare Base64: read, but unchecked.
  const Read bare = dearmor(checked.substr(checked.find('\n') + 1), NEMB_ARMOR_RECIPIENT_KEY);
  ASSERT_EQ(bare.code, NEMB_OK);
  EXPECT_EQ(bare.checked, 0u);
  // A null out_checked is allowed.
  ASSERT_EQ(nemb_dearmor(checked.c_str(), NEMB_ARMOR_RECIPIENT_KEY, &out, nullptr, nullptr),
            NEMB_OK);
  nemb_buffer_free(&out);
}

// One changed character of a pasted key is refused with its own reason, and so is a text of
// another kind, which the detail names; lenient reading still takes a quoted CRLF copy.
TEST(CheckedArmorAbi, DamageAndOtherKindsAreRefusedWithTheirReasons) {
  const Samples& s = samples();
  const std::string key_text = armor(NEMB_ARMOR_SIGNATURE_KEY, s.signature_key);
  const size_t body = key_text.find('\n') + 1;
  std::string one_changed = key_text;
  one_changed[body + 100] = one_changed[body + 100] == 'Q' ? 'R' : 'Q';
  std::string quoted_crlf;
  for (size_t start = 0; start < key_text.size();) {
    const size_t end = key_text.find('\n', start);
    quoted_crlf += "> " + key_text.substr(start, end - start) + "\r\n";
    start = end + 1;
  }
  struct Case {
    const char* name;
    std::string text;
    uint32_t kind;
    int32_t code;
    uint32_t reason;
    uint64_t position;
  };
  const Case cases[] = {
      {"one character changed", one_changed, NEMB_ARMOR_SIGNATURE_KEY, NEMB_ERR_MALFORMED,
       NEMB_REASON_ARMOR_CHECKSUM_MISMATCH, 0},
      {"a line lost", key_text.substr(0, body) + key_text.substr(body + 65),
       NEMB_ARMOR_SIGNATURE_KEY, NEMB_ERR_MALFORMED, NEMB_REASON_ARMOR_CHECKSUM_MISMATCH, 0},
      {"a signature where a key is asked for", armor(NEMB_ARMOR_SIGNATURE, s.signature),
       NEMB_ARMOR_SIGNATURE_KEY, NEMB_ERR_MALFORMED, NEMB_REASON_ARMOR_IS_SIGNATURE,
       NEMB_ARMOR_SIGNATURE},
      {"an answer where a signature is asked for", armor(NEMB_ARMOR_CHALLENGE_ANSWER, s.answer),
       NEMB_ARMOR_SIGNATURE, NEMB_ERR_MALFORMED, NEMB_REASON_ARMOR_IS_CHALLENGE_ANSWER,
       NEMB_ARMOR_CHALLENGE_ANSWER},
      {"a recipient key where a signature key is asked for",
       armor(NEMB_ARMOR_RECIPIENT_KEY, s.recipient_key), NEMB_ARMOR_SIGNATURE_KEY,
       NEMB_ERR_MALFORMED, NEMB_REASON_ARMOR_IS_RECIPIENT_KEY, NEMB_ARMOR_RECIPIENT_KEY},
      {"a signature key where a recipient key is asked for", key_text, NEMB_ARMOR_RECIPIENT_KEY,
       NEMB_ERR_MALFORMED, NEMB_REASON_ARMOR_IS_SIGNATURE_KEY, NEMB_ARMOR_SIGNATURE_KEY},
      {"a challenge where an answer is asked for", armor(NEMB_ARMOR_CHALLENGE, s.challenge),
       NEMB_ARMOR_CHALLENGE_ANSWER, NEMB_ERR_MALFORMED, NEMB_REASON_ARMOR_IS_CHALLENGE,
       NEMB_ARMOR_CHALLENGE},
      {"an unknown header", "nemb-secret-key: " + key_text.substr(20), NEMB_ARMOR_SIGNATURE_KEY,
       NEMB_ERR_MALFORMED, NEMB_REASON_ARMOR_UNKNOWN_HEADER, 0},
      {"a checksum cut short", key_text.substr(0, 40), NEMB_ARMOR_SIGNATURE_KEY, NEMB_ERR_MALFORMED,
       NEMB_REASON_ARMOR_MALFORMED_CHECKSUM, 0},
      {"not Base64", "nemb-signature-key:\n%%%%\n", NEMB_ARMOR_SIGNATURE_KEY, NEMB_ERR_MALFORMED,
       NEMB_REASON_ARMOR_NOT_BASE64, 0},
      {"a bare recipient key where a signature key is asked for", base64(s.recipient_key),
       NEMB_ARMOR_SIGNATURE_KEY, NEMB_ERR_MALFORMED, NEMB_REASON_ARMOR_WRONG_LENGTH, 1216},
      {"a quoted CRLF copy", quoted_crlf, NEMB_ARMOR_SIGNATURE_KEY, NEMB_OK, NEMB_REASON_NONE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = dearmor(c.text, c.kind);
    EXPECT_EQ(read.code, c.code);
    EXPECT_EQ(read.detail.reason, c.reason);
    EXPECT_EQ(read.detail.position, c.position);
  }
}

TEST(CheckedArmorAbi, BadArgumentsTouchNothing) {
  const Bytes& key = samples().recipient_key;
  struct ArmorCase {
    const char* name;
    uint32_t kind;
    const uint8_t* data;
    size_t data_len;
    bool null_out;
  };
  const Bytes long_challenge(NEMB_MAX_CHALLENGE_BYTES + 1, 1);
  const ArmorCase armor_cases[] = {
      {"kind 0", 0, key.data(), key.size(), false},
      {"kind 6", 6, key.data(), key.size(), false},
      {"one byte short", NEMB_ARMOR_RECIPIENT_KEY, key.data(), key.size() - 1, false},
      {"a recipient key as a signature key", NEMB_ARMOR_SIGNATURE_KEY, key.data(), key.size(),
       false},
      {"a challenge too short", NEMB_ARMOR_CHALLENGE, key.data(), NEMB_MIN_CHALLENGE_BYTES - 1,
       false},
      {"a challenge too long", NEMB_ARMOR_CHALLENGE, long_challenge.data(), long_challenge.size(),
       false},
      {"null data", NEMB_ARMOR_RECIPIENT_KEY, nullptr, key.size(), false},
      {"null out_text", NEMB_ARMOR_RECIPIENT_KEY, key.data(), key.size(), true},
  };
  for (const ArmorCase& c : armor_cases) {
    SCOPED_TRACE(c.name);
    NembBuffer out = sentinel();
    NembDetail detail{};
    EXPECT_EQ(nemb_armor(c.kind, c.data, c.data_len, c.null_out ? nullptr : &out, &detail),
              NEMB_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(is_sentinel(out));
    EXPECT_EQ(detail.reason, NEMB_REASON_ARGUMENT);
  }
  const std::string text = armor(NEMB_ARMOR_RECIPIENT_KEY, key);
  const std::string not_utf8 = text + "\xff";
  struct DearmorCase {
    const char* name;
    const char* text;
    uint32_t kind;
    bool null_out;
  };
  const DearmorCase dearmor_cases[] = {
      {"null text", nullptr, NEMB_ARMOR_RECIPIENT_KEY, false},
      {"text that is not UTF-8", not_utf8.c_str(), NEMB_ARMOR_RECIPIENT_KEY, false},
      {"kind 0", text.c_str(), 0, false},
      {"kind 6", text.c_str(), 6, false},
      {"null out_data", text.c_str(), NEMB_ARMOR_RECIPIENT_KEY, true},
  };
  for (const DearmorCase& c : dearmor_cases) {
    SCOPED_TRACE(c.name);
    NembBuffer out = sentinel();
    uint32_t checked = 7;
    NembDetail detail{};
    EXPECT_EQ(nemb_dearmor(c.text, c.kind, c.null_out ? nullptr : &out, &checked, &detail),
              NEMB_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(is_sentinel(out));
    EXPECT_EQ(checked, 7u);
    EXPECT_EQ(detail.reason, NEMB_REASON_ARGUMENT);
  }
}

TEST(ArmorReasons, HaveTheirOwnTexts) {
  std::set<std::string> texts;
  for (uint32_t reason = NEMB_REASON_ARMOR_CHECKSUM_MISMATCH;
       reason <= NEMB_REASON_ARMOR_IS_CHALLENGE; ++reason) {
    SCOPED_TRACE(reason);
    const std::string text = nemb_reason_message(reason);
    EXPECT_NE(text, "unknown reason");
    EXPECT_TRUE(texts.insert(text).second);
  }
  EXPECT_STREQ(nemb_reason_message(NEMB_REASON_ARMOR_CHECKSUM_MISMATCH),
               "the text was changed on its way: its checksum does not match");
}

}  // namespace
