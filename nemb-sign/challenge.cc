#include "nemb-sign/challenge.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "nemb-base/fault.h"
#include "nemb-base/utf8.h"

namespace nemb::sign {

Result<Challenge, crypto::CryptoError> new_challenge(crypto::RandomSource& random,
                                                     std::string_view purpose, uint64_t issued_at,
                                                     uint64_t lifetime) {
  check(is_valid_utf8(as_bytes(purpose)), "challenge purpose is not UTF-8");
  Challenge challenge{{}, std::string(purpose), issued_at, lifetime};
  const auto drawn = random.fill(challenge.nonce);
  if (!drawn) {
    return fail(drawn.error());
  }
  return challenge;
}

Bytes encode_challenge(const Challenge& challenge) {
  // nonce ‖ be64(n) ‖ purpose ‖ be64(issued_at) ‖ be64(lifetime)
  ByteWriter out(checked_add(kChallengeOverhead, challenge.purpose.size()));
  out.append(challenge.nonce);
  out.append_be64(static_cast<uint64_t>(challenge.purpose.size()));
  out.append(challenge.purpose);
  out.append_be64(challenge.issued_at);
  out.append_be64(challenge.lifetime);
  return std::move(out).take();
}

Result<Challenge, SignError> decode_challenge(ByteView bytes) {
  ByteReader reader(bytes);
  const auto nonce = reader.take<kChallengeNonceSize>();
  const auto purpose_size = reader.read_be64();
  if (!nonce || !purpose_size) {
    return fail(SignError::malformed_challenge());
  }
  // After offset 40 exactly n + 16 bytes must remain. Compared as n == remaining − 16 in 64
  // bits, so that an n near 2^64 cannot wrap around to a match.
  const uint64_t remaining = reader.remaining();
  if (remaining < 16 || *purpose_size != remaining - 16) {
    return fail(SignError::malformed_challenge());
  }
  const ByteView purpose = *reader.take(static_cast<size_t>(*purpose_size));
  const uint64_t issued_at = *reader.read_be64();
  const uint64_t lifetime = *reader.read_be64();
  check(reader.at_end(), "challenge decoding left bytes behind");
  if (!is_valid_utf8(purpose)) {
    return fail(SignError::malformed_challenge());
  }
  return Challenge{to_array(*nonce), std::string(as_text(purpose)), issued_at, lifetime};
}

uint64_t expires_at(const Challenge& challenge) {
  uint64_t sum = 0;
  if (__builtin_add_overflow(challenge.issued_at, challenge.lifetime, &sum)) {
    return std::numeric_limits<uint64_t>::max();
  }
  return sum;
}

HybridSignature answer_challenge(const HybridSigningKey& signing_key, const Challenge& challenge) {
  return sign(signing_key, as_bytes(kChallengeContext), encode_challenge(challenge));
}

std::vector<SpentNonce> SpentNonces::entries() const {
  std::vector<std::pair<uint64_t, SpentNonce>> numbered;
  numbered.reserve(by_nonce_.size());
  for (const auto& [nonce, remembered] : by_nonce_) {
    numbered.push_back({remembered.order, SpentNonce{nonce, remembered.expires_at}});
  }
  std::sort(numbered.begin(), numbered.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SpentNonce> out;
  out.reserve(numbered.size());
  for (const auto& [order, entry] : numbered) {
    out.push_back(entry);
  }
  return out;
}

void SpentNonces::purge(uint64_t now) {
  // The heap's front is the earliest expiry; every entry that must go is taken from there.
  while (!by_expiry_.empty() && by_expiry_.front().expires_at < now) {
    by_nonce_.erase(by_expiry_.front().nonce);
    std::pop_heap(by_expiry_.begin(), by_expiry_.end(), later_expiry);
    by_expiry_.pop_back();
  }
  if (by_expiry_.size() < by_expiry_.capacity() / 4) {
    by_expiry_.shrink_to_fit();
  }
}

bool SpentNonces::contains(const ChallengeNonce& nonce) const { return by_nonce_.contains(nonce); }

void SpentNonces::add(const ChallengeNonce& nonce, uint64_t expires_at) {
  check(!by_nonce_.contains(nonce), "a spent nonce added twice");
  // The heap slot first: if the map's allocation then fails, the slot is taken back and the set
  // is as it was.
  by_expiry_.push_back(Expiry{expires_at, nonce});
  try {
    by_nonce_.emplace(nonce, Remembered{expires_at, next_order_});
  } catch (...) {
    by_expiry_.pop_back();
    throw;
  }
  std::push_heap(by_expiry_.begin(), by_expiry_.end(), later_expiry);
  ++next_order_;
}

Status<ChallengeRejection> accept_answer(SpentNonces& spent, const Challenge& challenge,
                                         const HybridVerifyingKey& key, ByteView signature,
                                         uint64_t now) {
  const uint64_t expiry = expires_at(challenge);
  if (now > expiry) {
    return fail(ChallengeRejection::Expired);
  }
  if (!verify(key, as_bytes(kChallengeContext), encode_challenge(challenge), signature)) {
    return fail(ChallengeRejection::InvalidAnswer);
  }
  spent.purge(now);
  if (spent.contains(challenge.nonce)) {
    return fail(ChallengeRejection::Replayed);
  }
  spent.add(challenge.nonce, expiry);
  return ok_status();
}

}  // namespace nemb::sign
