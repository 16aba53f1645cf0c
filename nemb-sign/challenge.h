// Challenge-response: a verifier issues a challenge (a fresh nonce, a purpose and a validity
// window), the holder of a signing identity answers it by signing its bytes, and the verifier
// accepts each answer once while the challenge is valid. Times are the caller's own unsigned
// 64-bit values; the library never reads a clock.
//
//   challenge = nonce (32) ‖ be64(n) ‖ purpose (n bytes, UTF-8) ‖ be64(issued_at) ‖ be64(lifetime)
//   answer    = sign(identity key, "NEMB/0.5 challenge", challenge)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-crypto/crypto_error.h"
#include "nemb-crypto/random/random_source.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-sign/sign_error.h"

namespace nemb::sign {

constexpr size_t kChallengeNonceSize = 32;
// Bytes of a challenge besides its purpose: nonce, purpose length, issue time and lifetime.
constexpr size_t kChallengeOverhead = kChallengeNonceSize + 3 * 8;
static_assert(kChallengeOverhead == 56);
// Answering and accepting refuse challenge arguments above this size (inclusive limit).
constexpr size_t kMaxChallengeSize = 4096;
// The context of every answer; callers cannot sign under it (it begins with "NEMB/").
constexpr std::string_view kChallengeContext = "NEMB/0.5 challenge";

using ChallengeNonce = std::array<uint8_t, kChallengeNonceSize>;

// Challenge is one decoded challenge. `purpose` is valid UTF-8.
struct Challenge {
  ChallengeNonce nonce{};
  std::string purpose;
  uint64_t issued_at = 0;
  uint64_t lifetime = 0;
};

// new_challenge draws a fresh nonce from `random` for the given purpose and times. The purpose
// must be valid UTF-8 (checked by the caller; a fault otherwise). Fails with RandomnessFailed
// when the source fails.
[[nodiscard]] Result<Challenge, crypto::CryptoError> new_challenge(crypto::RandomSource& random,
                                                                   std::string_view purpose,
                                                                   uint64_t issued_at,
                                                                   uint64_t lifetime);

// encode_challenge returns the 56 + n bytes of a challenge.
Bytes encode_challenge(const Challenge& challenge);

// decode_challenge accepts exactly the encoding: at least 40 bytes, then exactly n + 16 bytes
// after offset 40 for the n read at offset 32, and a purpose that is valid UTF-8. The length test
// compares n with (remaining − 16), never adds to n, so no n can wrap around to a match. Anything
// else fails with MalformedChallenge. Encoding the result reproduces the input.
[[nodiscard]] Result<Challenge, SignError> decode_challenge(ByteView bytes);

// expires_at returns issued_at + lifetime, saturating at 2^64 − 1 (such a challenge never
// expires).
uint64_t expires_at(const Challenge& challenge);

// answer_challenge signs the challenge's encoding under kChallengeContext.
HybridSignature answer_challenge(const HybridSigningKey& signing_key, const Challenge& challenge);

// SpentNonce records one accepted answer until its challenge expires.
struct SpentNonce {
  ChallengeNonce nonce;
  uint64_t expires_at;
};

// SpentNonces is the list of accepted nonces, in the order they were accepted. It has no size
// limit: it grows by one entry per accepted answer and shrinks only by purge. Nonces are public
// and not wiped. Not safe for concurrent use.
//
// The entries are kept twice over, so that acceptance costs O(log n) for n entries (amortised: a
// purge that removes k entries costs O(k log n)): a map from nonce to expiry and acceptance number
// for contains, and a min-heap on the expiry for purge. That takes 136 to 256 bytes per entry: a
// 96-byte map node (with the allocator's header) and a 40-byte heap slot, in storage that grows by
// doubling and is given back once a purge leaves it less than a quarter full.
class SpentNonces {
 public:
  // entries returns the entries in the order they were accepted.
  std::vector<SpentNonce> entries() const;
  size_t size() const noexcept { return by_nonce_.size(); }

  // purge removes every entry whose expires_at is less than `now`, keeping the order of the rest
  // (an entry that expires exactly at `now` stays).
  void purge(uint64_t now);
  // contains returns whether an entry holds `nonce` (all 32 bytes).
  bool contains(const ChallengeNonce& nonce) const;
  // add appends an entry at the end. The nonce must not be in the set (a fault otherwise).
  void add(const ChallengeNonce& nonce, uint64_t expires_at);

 private:
  struct Remembered {
    uint64_t expires_at;
    uint64_t order;  // acceptance number, for entries()
  };
  struct Expiry {
    uint64_t expires_at;
    ChallengeNonce nonce;
  };
  // later_expiry orders the heap so that the earliest expiry is at its front.
  static bool later_expiry(const Expiry& a, const Expiry& b) { return a.expires_at > b.expires_at; }
  std::map<ChallengeNonce, Remembered> by_nonce_;
  // A min-heap on expires_at: every entry of by_nonce_ has exactly one slot here.
  std::vector<Expiry> by_expiry_;
  uint64_t next_order_ = 0;
};

// ChallengeRejection says why accept_answer refused an answer.
enum class ChallengeRejection {
  Expired,        // now is past the challenge's expiry
  InvalidAnswer,  // the signature is not a valid answer to this challenge by this key
  Replayed,       // the nonce was accepted before and is still remembered
};

// accept_answer accepts an answer once. In this order, the first failing step deciding:
//   1. Expired if now > expires_at(challenge) (the bound is inclusive; there is no lower bound);
//   2. InvalidAnswer unless verify(key, kChallengeContext, encoding, signature) succeeds;
//   3. purge(now) on the spent set;
//   4. Replayed if the challenge's nonce is still in the set;
//   5. the nonce is appended with its expiry.
// So a refused answer leaves the set as it was, except that Replayed comes after the purge.
[[nodiscard]] Status<ChallengeRejection> accept_answer(SpentNonces& spent,
                                                       const Challenge& challenge,
                                                       const HybridVerifyingKey& key,
                                                       ByteView signature, uint64_t now);

}  // namespace nemb::sign
