#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

#include "nemb-base/fault.h"
#include "nemb-crypto/keccak/sponge.h"
#include "testing/hex.h"

namespace nemb::crypto::keccak {
namespace {

using test::from_hex;
using test::Hex;

// Well-known FIPS 202 digests (the NIST example values for the empty message and "abc").
TEST(Keccak, KnownAnswers) {
  EXPECT_EQ(Hex(sha3_256(as_bytes(""))),
            Hex(from_hex("a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a")));
  EXPECT_EQ(Hex(sha3_256(as_bytes("abc"))),
            Hex(from_hex("3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532")));
  EXPECT_EQ(Hex(sha3_512(as_bytes(""))),
            Hex(from_hex("a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
                         "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26")));
  EXPECT_EQ(Hex(sha3_512(as_bytes("abc"))),
            Hex(from_hex("b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
                         "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0")));

  std::array<uint8_t, 32> shake128_out;
  shake128(as_bytes(""), shake128_out);
  EXPECT_EQ(Hex(shake128_out),
            Hex(from_hex("7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26")));
  std::array<uint8_t, 64> shake256_out;
  shake256(as_bytes(""), shake256_out);
  EXPECT_EQ(Hex(shake256_out),
            Hex(from_hex("46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f"
                         "d75dc4ddd8c0f200cb05019d67b592f6fc821c49479ab48640292eacb3b7c4be")));
}

// A prefix of a longer SHAKE output is the shorter output: squeezing never depends on the
// requested length.
TEST(Keccak, ShakeOutputIsAPrefixStream) {
  std::vector<uint8_t> long_out(1000), short_out(33);
  shake256(as_bytes("prefix"), long_out);
  shake256(as_bytes("prefix"), short_out);
  EXPECT_EQ(Hex(ByteView(long_out).first(33)), Hex(ByteView(short_out)));
}

struct Function {
  const char* name;
  Sponge (*make)();
};

const Function kFunctions[] = {
    {"SHA3-256", &Sponge::sha3_256},
    {"SHA3-512", &Sponge::sha3_512},
    {"SHAKE128", &Sponge::shake128},
    {"SHAKE256", &Sponge::shake256},
};

std::vector<uint8_t> one_shot(const Function& f, ByteView input, size_t out_size) {
  Sponge sponge = f.make();
  sponge.absorb(input);
  sponge.finalize();
  std::vector<uint8_t> out(out_size);
  sponge.squeeze(out);
  return out;
}

// Absorbing in pieces and squeezing in pieces give the one-shot output, for input lengths
// around the rate and its multiples (the padding byte then lands at the block's end or starts a
// block of its own) and for piece sizes that cross lane and block boundaries.
TEST(Keccak, PiecesMatchOneShot) {
  std::vector<uint8_t> message(3 * 168 + 9);
  for (size_t i = 0; i < message.size(); ++i) {
    message[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  for (const Function& f : kFunctions) {
    SCOPED_TRACE(f.name);
    const size_t rate = f.make().rate();
    for (const size_t length : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, rate - 1, rate,
                                rate + 1, 2 * rate, 2 * rate + 5, size_t{3 * 168 + 9}}) {
      SCOPED_TRACE(length);
      const ByteView input = ByteView(message).first(length);
      const std::vector<uint8_t> expected = one_shot(f, input, 3 * rate + 11);
      for (const size_t piece : {size_t{1}, size_t{3}, size_t{8}, size_t{13}, rate + 1}) {
        SCOPED_TRACE(piece);
        Sponge sponge = f.make();
        for (size_t at = 0; at < length; at += piece) {
          sponge.absorb(input.subspan(at, std::min(piece, length - at)));
        }
        sponge.absorb({});
        sponge.finalize();
        std::vector<uint8_t> out(expected.size());
        for (size_t at = 0; at < out.size(); at += piece) {
          sponge.squeeze(std::span<uint8_t>(out).subspan(at, std::min(piece, out.size() - at)));
        }
        EXPECT_EQ(Hex(ByteView(out)), Hex(ByteView(expected)));
      }
    }
  }
}

// The three phases are an invariant of the callers: any other order is a fault.
TEST(Keccak, PhaseMisuseFaults) {
  Sponge absorbing = Sponge::shake128();
  std::array<uint8_t, 4> out{};
  EXPECT_THROW(absorbing.squeeze(out), InternalFault);
  absorbing.finalize();
  EXPECT_THROW(absorbing.absorb(out), InternalFault);
  EXPECT_THROW(absorbing.finalize(), InternalFault);
}

}  // namespace
}  // namespace nemb::crypto::keccak
