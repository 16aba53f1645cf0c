// Reading arbitrary tlog-proof texts: a text that parses re-encodes to exactly itself, with at
// most 64 hashes, extra data of 1 to 4096 bytes when present and a non-empty checkpoint part.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nemb-base/fault.h"
#include "nemb-transparency/tlog_proof.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace tr = nemb::transparency;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto proof = tr::parse_tlog_proof(text);
  if (!proof) {
    nemb::check(proof.error().kind == tr::TransparencyErrorKind::MalformedProof,
                "a proof text fails only as malformed");
    return 0;
  }
  nemb::check(proof->hashes.size() <= tr::kMaxProofHashes, "at most 64 hashes");
  nemb::check(
      !proof->extra || (!proof->extra->empty() && proof->extra->size() <= tr::kMaxProofExtraSize),
      "extra data of 1 to 4096 bytes");
  nemb::check(!proof->checkpoint.empty(), "a checkpoint part");
  nemb::check(tr::encode_tlog_proof(*proof) == text, "a parsed proof re-encodes to its text");
  return 0;
}
