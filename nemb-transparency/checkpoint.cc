#include "nemb-transparency/checkpoint.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "nemb-base/base64.h"
#include "nemb-crypto/wrap/sha2.h"

namespace nemb::transparency {
namespace {

// parse_decimal reads an unsigned 64-bit decimal number: at most one leading `+`, then one or more
// digits, no overflow. Leading zeros and the sign are refused later by the canonical check.
std::optional<uint64_t> parse_decimal(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<uint64_t>(c - '0');
    if (__builtin_mul_overflow(value, uint64_t{10}, &value) ||
        __builtin_add_overflow(value, digit, &value)) {
      return std::nullopt;
    }
  }
  return value;
}

}  // namespace

Result<Checkpoint, TransparencyError> parse_checkpoint_body(std::string_view body) {
  // Split at each LF; the body must end in LF and hold exactly three lines.
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < body.size()) {
    const size_t end = body.find('\n', start);
    if (end == std::string_view::npos) {
      return fail(TransparencyError::malformed());
    }
    lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() != 3) {
    return fail(TransparencyError::malformed());
  }
  if (!is_valid_key_name(lines[0])) {
    return fail(TransparencyError::malformed());
  }
  const auto tree_size = parse_decimal(lines[1]);
  if (!tree_size) {
    return fail(TransparencyError::malformed());
  }
  const auto root = base64_decode_strict(lines[2]);
  if (!root || root->size() != kHashSize) {
    return fail(TransparencyError::malformed());
  }
  Checkpoint checkpoint;
  checkpoint.origin = std::string(lines[0]);
  checkpoint.tree_size = *tree_size;
  std::copy(root->begin(), root->end(), checkpoint.root_hash.begin());
  if (encode_checkpoint_body(checkpoint) != body) {
    return fail(TransparencyError::malformed());
  }
  return checkpoint;
}

std::string encode_checkpoint_body(const Checkpoint& checkpoint) {
  std::string out = checkpoint.origin;
  out.push_back('\n');
  out.append(std::to_string(checkpoint.tree_size));
  out.push_back('\n');
  out.append(base64_encode(checkpoint.root_hash));
  out.push_back('\n');
  return out;
}

Result<SignedCheckpoint, TransparencyError> parse_signed_checkpoint(std::string_view text) {
  auto note = parse_note(text);
  if (!note) {
    return fail(std::move(note).error());
  }
  auto checkpoint = parse_checkpoint_body(note->body);
  if (!checkpoint) {
    return fail(std::move(checkpoint).error());
  }
  return SignedCheckpoint{std::move(note).value(), std::move(checkpoint).value()};
}

KeyId compute_key_id(std::string_view key_name, ByteView public_key_encoding) {
  crypto::Sha256 hash;
  hash.update(as_bytes(key_name));
  const uint8_t separator[] = {0x0A, kSignatureType};
  hash.update(separator);
  hash.update(as_bytes(kSignatureTypeIdentifier));
  hash.update(public_key_encoding);
  const auto digest = hash.finish();
  KeyId id;
  std::copy_n(digest.begin(), kKeyIdSize, id.begin());
  return id;
}

Result<sign::HybridVerifyingKey, TransparencyError> parse_log_key(ByteView bytes) {
  auto key = sign::parse_verifying_key(bytes);
  if (!key) {
    return fail(TransparencyError::of(TransparencyErrorKind::InvalidPublicKey));
  }
  return std::move(*key);
}

Result<Checkpoint, TransparencyError> verify_checkpoint(std::string_view text,
                                                        std::string_view key_name,
                                                        const sign::HybridVerifyingKey& key) {
  auto parsed = parse_signed_checkpoint(text);
  if (!parsed) {
    return fail(std::move(parsed).error());
  }
  SignedCheckpoint& signed_checkpoint = *parsed;
  if (signed_checkpoint.checkpoint.origin != key_name) {
    return fail(TransparencyError::origin_mismatch(signed_checkpoint.checkpoint.origin));
  }
  const KeyId expected_id = compute_key_id(key_name, sign::encode_verifying_key(key));
  // The signed message is the body as it stands: three lines, each with its LF, without the
  // blank separator line.
  const ByteView body = as_bytes(signed_checkpoint.note.body);
  size_t verified_count = 0;
  for (const SignatureEntry& entry : signed_checkpoint.note.signatures) {
    if (entry.key_name != key_name || entry.key_id != expected_id) {
      continue;
    }
    if (entry.signature.size() != sign::kHybridSignatureSize ||
        !sign::verify(key, as_bytes(kCheckpointContext), body, entry.signature)) {
      return fail(TransparencyError::bad_signature());
    }
    ++verified_count;
  }
  if (verified_count == 0) {
    return fail(TransparencyError::missing_signature());
  }
  return std::move(signed_checkpoint.checkpoint);
}

}  // namespace nemb::transparency
