// The comparison of the stream verifier with the strict one-shot verifier on the Ed25519 vector
// files, shared by the unit and the slow tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-crypto/wrap/ed25519.h"
#include "testing/vector_file.h"

namespace nemb::crypto::test_util {

// stream_verify runs Ed25519StreamVerifier over `message` in pieces of `piece` bytes; a key or
// signature of the wrong length is invalid.
inline bool stream_verify(ByteView public_key, ByteView message, ByteView signature,
                          size_t piece = 97) {
  if (public_key.size() != 32 || signature.size() != 64) {
    return false;
  }
  Ed25519StreamVerifier verifier(public_key.first<32>(), signature.first<64>());
  for (size_t at = 0; at < message.size(); at += piece) {
    verifier.update(message.subspan(at, std::min(piece, message.size() - at)));
  }
  return verifier.finish();
}

inline bool strict_verify(ByteView public_key, ByteView message, ByteView signature) {
  if (public_key.size() != 32 || signature.size() != 64) {
    return false;
  }
  return ed25519_verify_strict(public_key.first<32>(), message, signature.first<64>());
}

// compare_changed compares the two verifiers on a vector with each signature byte changed in its
// lowest bit and in its highest, and with the message changed in its first byte (or a byte
// appended to an empty one).
inline void compare_changed(const Bytes& pk, const Bytes& message, const Bytes& signature) {
  const auto agree = [&](const Bytes& m, const Bytes& sig, const std::string& what) {
    EXPECT_EQ(stream_verify(pk, m, sig), strict_verify(pk, m, sig)) << what;
  };
  for (size_t i = 0; i < signature.size(); ++i) {
    for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
      Bytes changed = signature;
      changed[i] ^= flip;
      agree(message, changed, "signature byte " + std::to_string(i) + " ^ " + std::to_string(flip));
    }
  }
  Bytes other_message = message;
  if (other_message.empty()) {
    other_message.push_back(0);
  } else {
    other_message[0] ^= 1;
  }
  agree(other_message, signature, "message changed");
}

// VectorFile names an Ed25519 vector file, the field with this project's verdict where the file
// has one, and the fields the comparison does not read.
struct VectorFile {
  const char* name;
  const char* expected_field;
  std::vector<std::string_view> ignored;
  bool many;  // the 914 CCTV vectors
};

inline const std::vector<VectorFile> kEd25519VectorFiles = {
    {"ed25519_rfc8032.txt", nullptr, {"name", "sk"}, false},
    {"ed25519_wycheproof.txt",
     nullptr,
     {"tc_id", "result", "strict_expected", "strict_reason", "flags", "comment"},
     false},
    {"ed25519_speccheck.txt",
     "expected",
     {"index", "s_range", "a_order", "r_order", "source_cofactored", "source_cofactorless",
      "strict_reason", "comment"},
     false},
    {"ed25519_cctv.txt", "expected", {"number", "flags", "strict_reason"}, true},
};

// compare_verifiers runs both verifiers on every vector of `file` as given (and checks the
// file's own verdict where it has one), and with compare_changed when `changed` is set.
inline void compare_verifiers(const VectorFile& file, bool changed) {
  size_t valid_count = 0;
  for (auto& v : test::read_vectors(file.name)) {
    SCOPED_TRACE(v.where());
    const Bytes pk = v.bytes("pk");
    const Bytes message = v.bytes("message");
    const Bytes signature = v.bytes("signature");
    const bool stream = stream_verify(pk, message, signature);
    EXPECT_EQ(stream, strict_verify(pk, message, signature));
    if (file.expected_field != nullptr) {
      EXPECT_EQ(stream, v.word(file.expected_field) == "valid");
    }
    valid_count += stream ? 1 : 0;
    if (changed) {
      compare_changed(pk, message, signature);
    }
    for (const std::string_view name : file.ignored) {
      v.ignore({name});
    }
  }
  EXPECT_GT(valid_count, 0u) << file.name;
}

}  // namespace nemb::crypto::test_util
