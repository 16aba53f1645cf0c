// The Keccak sponge (FIPS 202, Section 4) and the SHA-3 and SHAKE functions built on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "nemb-base/bytes.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/keccak/keccak_f1600.h"

namespace nemb::crypto::keccak {

constexpr size_t kSha3_256Size = 32;
constexpr size_t kSha3_512Size = 64;
// Rates r / 8 in bytes: 1600 - 2 · (security strength) bits (FIPS 202, Sections 6.1 and 6.2).
constexpr size_t kSha3_256Rate = 136;
constexpr size_t kSha3_512Rate = 72;
constexpr size_t kShake128Rate = 168;
constexpr size_t kShake256Rate = 136;

// The bytes that end a message (FIPS 202, Section B.2): the domain suffix followed by the first 1
// of pad10*1 (01 for SHA-3, 1111 for SHAKE) at the byte after the message, and the final 1 of
// pad10*1 at the last byte of the block. Both may fall into the same byte.
constexpr uint8_t kSha3Suffix = 0x06;
constexpr uint8_t kShakeSuffix = 0x1f;
constexpr uint8_t kPadLast = 0x80;

// Input says whether a sponge may absorb secret input. The permutations keep working copies of
// the state in their stack frames, which no wiping type owns; a sponge for secret input (the
// default) wipes that stack when it is destroyed, after it wipes its own state. Sponges that
// only ever see public data (matrix expansion, hashes of public keys, verification) skip it.
enum class Input : uint8_t { kSecret, kPublic };

// kPermutationStackBytes is how deep below the caller of a permutation its frames reach, with a
// margin: the dispatch and the single-state permutation take under 800 bytes (-fstack-usage).
constexpr size_t kPermutationStackBytes = 1024;

// Sponge is SPONGE[Keccak-f[1600], pad10*1, r] (FIPS 202, Sections 4 and 5) with the domain
// suffix of one of the four functions. It is used in three phases: absorb any number of pieces,
// finalize once (which appends the suffix and the padding), then squeeze any number of pieces.
// The output is the same however the input and output are split. The state is wiped on
// destruction, since it may hold secret input, and so is the stack the permutations used unless
// the sponge was made for public input.
class Sponge {
 public:
  // SHA3-256 and SHA3-512 (FIPS 202, Section 6.1): suffix 01. isa picks the permutation's
  // variant (see keccak_f1600); every variant gives the same output.
  static Sponge sha3_256(Isa isa = best_isa(), Input input = Input::kSecret) {
    return Sponge(kSha3_256Rate, kSha3Suffix, isa, input);
  }
  static Sponge sha3_512(Isa isa = best_isa(), Input input = Input::kSecret) {
    return Sponge(kSha3_512Rate, kSha3Suffix, isa, input);
  }
  // SHAKE128 and SHAKE256 (FIPS 202, Section 6.2): suffix 1111.
  static Sponge shake128(Isa isa = best_isa(), Input input = Input::kSecret) {
    return Sponge(kShake128Rate, kShakeSuffix, isa, input);
  }
  static Sponge shake256(Isa isa = best_isa(), Input input = Input::kSecret) {
    return Sponge(kShake256Rate, kShakeSuffix, isa, input);
  }

  ~Sponge();
  Sponge(const Sponge&) = delete;
  Sponge& operator=(const Sponge&) = delete;
  Sponge(Sponge&& other) noexcept;
  Sponge& operator=(Sponge&&) = delete;

  size_t rate() const { return rate_; }

  // absorb feeds input into the sponge. It faults after finalize.
  void absorb(ByteView input);
  // finalize pads the absorbed input (suffix, then pad10*1) and switches to squeezing. It faults
  // when called twice.
  void finalize();
  // squeeze writes the next out.size() output bytes. It faults before finalize.
  void squeeze(std::span<uint8_t> out);

 private:
  Sponge(size_t rate, uint8_t suffix, Isa isa, Input input)
      : rate_(rate), suffix_(suffix), isa_(isa), input_(input) {}
  void permute() noexcept {
    keccak_f1600(state_, isa_);
    permuted_ = true;
  }

  KeccakState state_{};
  size_t rate_;
  // While absorbing: the bytes of the current block already absorbed (always below rate_).
  // While squeezing: the bytes of the current block already output (up to rate_).
  size_t position_ = 0;
  uint8_t suffix_;
  Isa isa_;
  Input input_;
  bool squeezing_ = false;
  // Whether a permutation has run since construction, so that there is stack to wipe.
  bool permuted_ = false;
};

// sha3_256 returns SHA3-256 (FIPS 202, Section 6.1) of the input. `kind` says whether the input
// may be secret (see Input).
std::array<uint8_t, kSha3_256Size> sha3_256(ByteView input, Isa isa = best_isa(),
                                            Input kind = Input::kSecret);
// sha3_512 returns SHA3-512 (FIPS 202, Section 6.1) of the input.
std::array<uint8_t, kSha3_512Size> sha3_512(ByteView input, Isa isa = best_isa(),
                                            Input kind = Input::kSecret);
// shake128 fills out with SHAKE128(input, 8 · out.size()) (FIPS 202, Section 6.2).
void shake128(ByteView input, std::span<uint8_t> out, Isa isa = best_isa(),
              Input kind = Input::kSecret);
// shake256 fills out with SHAKE256(input, 8 · out.size()) (FIPS 202, Section 6.2).
void shake256(ByteView input, std::span<uint8_t> out, Isa isa = best_isa(),
              Input kind = Input::kSecret);

}  // namespace nemb::crypto::keccak
