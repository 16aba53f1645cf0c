#include "nemb-transparency/tlog_proof.h"

#include <algorithm>

#include "nemb-base/fault.h"
#include "nemb-transparency/checkpoint.h"
#include "nemb-transparency/tile_log.h"

namespace nemb::transparency {
namespace {

TransparencyError malformed_proof() {
  return TransparencyError::of(TransparencyErrorKind::MalformedProof);
}

// parse_index reads a plain decimal number: digits only, no leading zero but in "0" itself, at
// most 2^64 - 1.
std::optional<uint64_t> parse_index(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    if (__builtin_mul_overflow(value, uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<uint64_t>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

// LineReader takes LF-ended lines off the front of a text.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  // next returns the next line without its LF, or nothing when no LF is left.
  std::optional<std::string_view> next() {
    const size_t end = rest_.find('\n');
    if (end == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view line = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    return line;
  }
  std::optional<std::string_view> peek() const {
    const size_t end = rest_.find('\n');
    if (end == std::string_view::npos) {
      return std::nullopt;
    }
    return rest_.substr(0, end);
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

}  // namespace

std::string encode_tlog_proof(const TlogProof& proof) {
  check(!proof.extra || (!proof.extra->empty() && proof.extra->size() <= kMaxProofExtraSize),
        "tlog-proof extra data of 0 or more than 4096 bytes");
  check(proof.hashes.size() <= kMaxProofHashes, "tlog-proof with more than 64 hashes");
  std::string out(kTlogProofHeader);
  out.push_back('\n');
  if (proof.extra) {
    out.append(kTlogProofExtraPrefix);
    out.append(base64_encode(*proof.extra));
    out.push_back('\n');
  }
  out.append(kTlogProofIndexPrefix);
  out.append(std::to_string(proof.index));
  out.push_back('\n');
  for (const Hash& hash : proof.hashes) {
    out.append(base64_encode(hash));
    out.push_back('\n');
  }
  out.push_back('\n');
  out.append(proof.checkpoint);
  return out;
}

Result<TlogProof, TransparencyError> parse_tlog_proof(std::string_view text) {
  if (text.size() > kMaxTlogProofSize) {
    return fail(malformed_proof());
  }
  LineReader lines(text);
  if (lines.next() != kTlogProofHeader) {
    return fail(malformed_proof());
  }
  TlogProof proof;
  const auto second = lines.peek();
  if (second && second->starts_with(kTlogProofExtraPrefix)) {
    auto extra = base64_decode_strict(second->substr(kTlogProofExtraPrefix.size()));
    if (!extra || extra->empty() || extra->size() > kMaxProofExtraSize) {
      return fail(malformed_proof());
    }
    proof.extra = std::move(*extra);
    static_cast<void>(lines.next());
  }
  const auto index_line = lines.next();
  if (!index_line || !index_line->starts_with(kTlogProofIndexPrefix)) {
    return fail(malformed_proof());
  }
  const auto index = parse_index(index_line->substr(kTlogProofIndexPrefix.size()));
  if (!index) {
    return fail(malformed_proof());
  }
  proof.index = *index;
  while (true) {
    const auto line = lines.next();
    if (!line) {
      return fail(malformed_proof());
    }
    if (line->empty()) {
      break;
    }
    const auto hash = base64_decode_strict(*line);
    if (proof.hashes.size() == kMaxProofHashes || !hash || hash->size() != kHashSize) {
      return fail(malformed_proof());
    }
    Hash& h = proof.hashes.emplace_back();
    std::copy(hash->begin(), hash->end(), h.begin());
  }
  if (lines.rest().empty()) {
    return fail(malformed_proof());
  }
  proof.checkpoint = std::string(lines.rest());
  return proof;
}

Result<VerifiedProof, TransparencyError> verify_tlog_proof(std::string_view text, ByteView entry,
                                                           std::string_view origin,
                                                           const sign::HybridVerifyingKey& key) {
  auto proof = parse_tlog_proof(text);
  if (!proof) {
    return fail(proof.error());
  }
  const auto checkpoint = verify_checkpoint(proof->checkpoint, origin, key);
  if (!checkpoint) {
    return fail(checkpoint.error());
  }
  const auto included = verify_inclusion(proof->hashes, proof->index, checkpoint->tree_size,
                                         leaf_hash(entry), checkpoint->root_hash);
  if (!included) {
    return fail(included.error());
  }
  return VerifiedProof{proof->index, checkpoint->tree_size, std::move(proof->extra)};
}

Result<std::string, TransparencyError> make_tlog_proof(
    TileSource& source, std::string_view checkpoint, std::string_view origin,
    const sign::HybridVerifyingKey& key, uint64_t index, std::optional<ByteView> extra) {
  const auto head = verify_checkpoint(checkpoint, origin, key);
  if (!head) {
    return fail(head.error());
  }
  if (index >= head->tree_size) {
    return fail(TransparencyError::of(TransparencyErrorKind::SizeOutOfRange, index));
  }
  auto inclusion = prove_inclusion(source, head->tree_size, index, head->tree_size);
  if (!inclusion) {
    return fail(inclusion.error());
  }
  if (!verify_inclusion(inclusion->hashes, index, head->tree_size, inclusion->leaf_hash,
                        head->root_hash)) {
    return fail(TransparencyError::of(TransparencyErrorKind::RootMismatch));
  }
  TlogProof proof;
  if (extra) {
    proof.extra = Bytes(extra->begin(), extra->end());
  }
  proof.index = index;
  proof.hashes = std::move(inclusion->hashes);
  proof.checkpoint = std::string(checkpoint);
  return encode_tlog_proof(proof);
}

}  // namespace nemb::transparency
