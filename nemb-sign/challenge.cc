#include "nemb-sign/challenge.h"

#include <algorithm>
#include <limits>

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

void SpentNonces::purge(uint64_t now) {
  std::erase_if(entries_, [now](const SpentNonce& entry) { return entry.expires_at < now; });
}

bool SpentNonces::contains(const ChallengeNonce& nonce) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&nonce](const SpentNonce& entry) { return entry.nonce == nonce; });
}

void SpentNonces::add(const ChallengeNonce& nonce, uint64_t expires_at) {
  entries_.push_back(SpentNonce{nonce, expires_at});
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
