#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nemb-base/fault.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/keccak/parallel.h"
#include "nemb-crypto/keccak/sponge.h"
#include "testing/hex.h"
#include "testing/isa_test.h"

namespace nemb::crypto::keccak {
namespace {

using test::from_hex;
using test::Hex;

// Every test below runs once per permutation variant the machine supports.
class KeccakIsa : public ::testing::TestWithParam<Isa> {};

INSTANTIATE_TEST_SUITE_P(Isas, KeccakIsa, ::testing::ValuesIn(supported_isas()),
                         test::isa_test_name);

// The stack below the caller, seen through a local array of a function called at the same depth
// as the sponge functions were: unsigned bytes, read through a volatile pointer that the
// compiler cannot trace back to the array, so that it neither keeps the array out of memory nor
// reasons about its (indeterminate) contents.
constexpr size_t kStackView = 16384;

[[gnu::noinline]] void paint_stack() {
  volatile uint8_t below[kStackView];
  for (size_t i = 0; i < kStackView; ++i) {
    below[i] = 0xa5;
  }
  static_cast<void>(below[0]);
}

// lanes_left_on_stack counts the 8-byte groups of `lanes` found anywhere in that view.
[[gnu::noinline]] size_t lanes_left_on_stack(ByteView lanes) {
  uint8_t frame[kStackView];
  const volatile uint8_t* below = frame;
  __asm__("" : "+r"(below));
  size_t found = 0;
  for (size_t lane = 0; lane + 8 <= lanes.size(); lane += 8) {
    for (size_t i = 0; i + 8 <= kStackView; ++i) {
      size_t j = 0;
      while (j < 8 && below[i + j] == lanes[lane + j]) {
        ++j;
      }
      found += j == 8 ? 1 : 0;
    }
  }
  return found;
}

std::array<uint8_t, 32> g_digest;
std::array<std::array<uint8_t, 64>, kMaxWays> g_outputs;

[[gnu::noinline]] void hash_on_stack(Isa isa, Input input) {
  std::array<uint8_t, 48> secret{};
  secret.fill(0x3c);
  Sponge sponge = Sponge::sha3_256(isa, input);
  sponge.absorb(secret);
  sponge.finalize();
  sponge.squeeze(g_digest);
}

[[gnu::noinline]] void hash_parallel_on_stack(Isa isa, Input input) {
  std::array<std::array<uint8_t, 40>, kMaxWays> secrets{};
  std::array<ByteView, kMaxWays> inputs;
  std::array<std::span<uint8_t>, kMaxWays> outputs;
  for (size_t s = 0; s < kMaxWays; ++s) {
    secrets[s].fill(static_cast<uint8_t>(0x51 + s));
    inputs[s] = secrets[s];
    outputs[s] = g_outputs[s];
  }
  const size_t ways = parallel_ways(isa);
  shake256_parallel(std::span<const ByteView>(inputs).first(ways),
                    std::span<const std::span<uint8_t>>(outputs).first(ways), isa, input);
}

[[gnu::noinline]] void hash_scheduled_on_stack(Isa isa, Input input) {
  std::array<std::array<uint8_t, 40>, kMaxWays> secrets{};
  SpongeScheduler keccak(isa);
  std::vector<std::unique_ptr<SpongeJob>> jobs;
  for (size_t s = 0; s < kMaxWays; ++s) {
    secrets[s].fill(static_cast<uint8_t>(0x93 + s));
    jobs.push_back(
        std::make_unique<SpongeJob>(keccak::Function::kShake256, secrets[s], g_outputs[s], input));
    keccak.add(*jobs.back());
  }
  for (const auto& job : jobs) {
    keccak.finish(*job);
  }
}

// A sponge for secret input leaves no copy of its final state on the stack: the digest is the
// first lanes of that state, which the permutations held in their frames. A sponge for public
// input, which skips the wipe, shows that the view does reach those frames (where it finds
// nothing even then, the variant keeps no such copy and the test has nothing to check).
TEST_P(KeccakIsa, SecretSpongesLeaveNoStateOnTheStack) {
  const Isa isa = GetParam();
  paint_stack();
  hash_on_stack(isa, Input::kPublic);
  const size_t public_copies = lanes_left_on_stack(g_digest);
  paint_stack();
  hash_parallel_on_stack(isa, Input::kPublic);
  size_t public_parallel_copies = 0;
  for (size_t s = 0; s < parallel_ways(isa); ++s) {
    public_parallel_copies += lanes_left_on_stack(g_outputs[s]);
  }
  paint_stack();
  hash_scheduled_on_stack(isa, Input::kPublic);
  size_t public_scheduled_copies = 0;
  for (size_t s = 0; s < kMaxWays; ++s) {
    public_scheduled_copies += lanes_left_on_stack(g_outputs[s]);
  }
  if (public_copies + public_parallel_copies + public_scheduled_copies == 0) {
    GTEST_SKIP() << "no copy of the state found even without the wipe";
  }
  paint_stack();
  hash_on_stack(isa, Input::kSecret);
  EXPECT_EQ(lanes_left_on_stack(g_digest), 0u);
  paint_stack();
  hash_parallel_on_stack(isa, Input::kSecret);
  for (size_t s = 0; s < parallel_ways(isa); ++s) {
    EXPECT_EQ(lanes_left_on_stack(g_outputs[s]), 0u);
  }
  paint_stack();
  hash_scheduled_on_stack(isa, Input::kSecret);
  for (size_t s = 0; s < kMaxWays; ++s) {
    EXPECT_EQ(lanes_left_on_stack(g_outputs[s]), 0u) << "scheduled sponge " << s;
  }
}

// Well-known FIPS 202 digests (the NIST example values for the empty message and "abc").
TEST_P(KeccakIsa, KnownAnswers) {
  const Isa isa = GetParam();
  EXPECT_EQ(Hex(sha3_256(as_bytes(""), isa)),
            Hex(from_hex("a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a")));
  EXPECT_EQ(Hex(sha3_256(as_bytes("abc"), isa)),
            Hex(from_hex("3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532")));
  EXPECT_EQ(Hex(sha3_512(as_bytes(""), isa)),
            Hex(from_hex("a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
                         "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26")));
  EXPECT_EQ(Hex(sha3_512(as_bytes("abc"), isa)),
            Hex(from_hex("b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
                         "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0")));

  std::array<uint8_t, 32> shake128_out;
  shake128(as_bytes(""), shake128_out, isa);
  EXPECT_EQ(Hex(shake128_out),
            Hex(from_hex("7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26")));
  std::array<uint8_t, 64> shake256_out;
  shake256(as_bytes(""), shake256_out, isa);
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

struct NamedFunction {
  const char* name;
  Sponge (*make)(Isa, Input);
  keccak::Function function;
};

const NamedFunction kFunctions[] = {
    {"SHA3-256", &Sponge::sha3_256, keccak::Function::kSha3_256},
    {"SHA3-512", &Sponge::sha3_512, keccak::Function::kSha3_512},
    {"SHAKE128", &Sponge::shake128, keccak::Function::kShake128},
    {"SHAKE256", &Sponge::shake256, keccak::Function::kShake256},
};

std::vector<uint8_t> one_shot(const NamedFunction& f, ByteView input, size_t out_size,
                              Isa isa = Isa::kPortable) {
  Sponge sponge = f.make(isa, Input::kSecret);
  sponge.absorb(input);
  sponge.finalize();
  std::vector<uint8_t> out(out_size);
  sponge.squeeze(out);
  return out;
}

// Absorbing in pieces and squeezing in pieces give the one-shot output, for input lengths
// around the rate and its multiples (the padding byte then lands at the block's end or starts a
// block of its own) and for piece sizes that cross lane and block boundaries.
TEST_P(KeccakIsa, PiecesMatchOneShot) {
  const Isa isa = GetParam();
  std::vector<uint8_t> message(3 * 168 + 9);
  for (size_t i = 0; i < message.size(); ++i) {
    message[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  for (const NamedFunction& f : kFunctions) {
    SCOPED_TRACE(f.name);
    const size_t rate = f.make(isa, Input::kSecret).rate();
    for (const size_t length : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, rate - 1, rate,
                                rate + 1, 2 * rate, 2 * rate + 5, size_t{3 * 168 + 9}}) {
      SCOPED_TRACE(length);
      const ByteView input = ByteView(message).first(length);
      const std::vector<uint8_t> expected = one_shot(f, input, 3 * rate + 11, isa);
      for (const size_t piece : {size_t{1}, size_t{3}, size_t{8}, size_t{13}, rate + 1}) {
        SCOPED_TRACE(piece);
        Sponge sponge = f.make(isa, Input::kSecret);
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

// pseudo_random_state fills a state from a simple generator, different for each seed.
KeccakState pseudo_random_state(uint64_t seed) {
  KeccakState state;
  uint64_t x = seed * 0x9e3779b97f4a7c15 + 1;
  for (uint64_t& lane : state) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    lane = x;
  }
  return state;
}

// The permutation's variants agree on arbitrary states (not only on the sparse states padding
// produces), and the parallel permutation is the one-state permutation on each of its states,
// whether it is asked for the first `ways` states or for a set of them (one state, states in
// both halves, the last one).
TEST_P(KeccakIsa, PermutationsAgree) {
  const Isa isa = GetParam();
  const size_t ways = parallel_ways(isa);
  const uint32_t all = (uint32_t{1} << ways) - 1;
  for (uint64_t round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    ParallelState parallel;
    std::array<KeccakState, kMaxWays> expected;
    for (size_t s = 0; s < kMaxWays; ++s) {
      expected[s] = pseudo_random_state(kMaxWays * round + s);
      for (size_t i = 0; i < kLanes; ++i) {
        parallel.lanes[kMaxWays * i + s] = expected[s][i];
      }
      KeccakState one = expected[s];
      keccak_f1600(expected[s], Isa::kPortable);
      keccak_f1600(one, isa);
      EXPECT_EQ(one, expected[s]);
    }
    const ParallelState before = parallel;
    keccak_f1600_parallel(parallel, ways, isa);
    for (size_t s = 0; s < ways; ++s) {
      for (size_t i = 0; i < kLanes; ++i) {
        EXPECT_EQ(parallel.lanes[kMaxWays * i + s], expected[s][i])
            << "state " << s << " lane " << i;
      }
    }
    for (const uint32_t states : {uint32_t{1}, uint32_t{0x12}, uint32_t{0x81}, all}) {
      SCOPED_TRACE(states);
      ParallelState some = before;
      keccak_f1600_states(some, states & all, isa);
      for (size_t s = 0; s < ways; ++s) {
        if (((states >> s) & 1) != 0) {
          for (size_t i = 0; i < kLanes; ++i) {
            EXPECT_EQ(some.lanes[kMaxWays * i + s], expected[s][i])
                << "state " << s << " lane " << i;
          }
        }
      }
    }
  }
}

// pieces returns the views [at, at + n) of each of the first `ways` messages.
std::array<ByteView, kMaxWays> pieces(const std::array<std::vector<uint8_t>, kMaxWays>& messages,
                                      size_t ways, size_t at, size_t n) {
  std::array<ByteView, kMaxWays> out;
  for (size_t s = 0; s < ways; ++s) {
    out[s] = ByteView(messages[s]).subspan(at, n);
  }
  return out;
}

// Each of the parallel sponges gives exactly the one-sponge output of its own input, for input
// lengths around the rate (the padding then falls at a block's end or starts a block) and outputs
// squeezed in pieces that cross lane and block boundaries. The inputs differ, so a mix-up of
// states or lanes shows.
TEST_P(KeccakIsa, ParallelMatchesOneSponge) {
  const Isa isa = GetParam();
  const size_t ways = parallel_ways(isa);
  struct ParallelFunction {
    const char* name;
    ParallelSponge (*make)(Isa, Input);
    Sponge (*make_one)(Isa, Input);
  };
  const ParallelFunction functions[] = {{"SHAKE128", &ParallelSponge::shake128, &Sponge::shake128},
                                        {"SHAKE256", &ParallelSponge::shake256, &Sponge::shake256}};
  std::array<std::vector<uint8_t>, kMaxWays> messages;
  for (size_t s = 0; s < kMaxWays; ++s) {
    messages[s].resize(2 * 168 + 9);
    for (size_t i = 0; i < messages[s].size(); ++i) {
      messages[s][i] = static_cast<uint8_t>(i * 7 + 3 + 61 * s);
    }
  }
  for (const ParallelFunction& f : functions) {
    SCOPED_TRACE(f.name);
    const size_t rate = f.make(isa, Input::kSecret).rate();
    EXPECT_EQ(f.make(isa, Input::kSecret).ways(), ways);
    for (const size_t length :
         {size_t{0}, size_t{1}, size_t{33}, size_t{34}, rate - 1, rate, rate + 1, 2 * rate + 5}) {
      SCOPED_TRACE(length);
      for (const size_t piece : {size_t{5}, size_t{8}, rate, 3 * rate}) {
        SCOPED_TRACE(piece);
        ParallelSponge sponge = f.make(isa, Input::kSecret);
        for (size_t at = 0; at < length; at += piece) {
          const size_t n = std::min(piece, length - at);
          const auto in = pieces(messages, ways, at, n);
          sponge.absorb(std::span<const ByteView>(in).first(ways));
        }
        sponge.finalize();
        const size_t out_size = 3 * rate + 11;
        std::array<std::vector<uint8_t>, kMaxWays> out;
        for (std::vector<uint8_t>& o : out) {
          o.resize(out_size);
        }
        for (size_t at = 0; at < out_size; at += piece) {
          const size_t n = std::min(piece, out_size - at);
          std::array<std::span<uint8_t>, kMaxWays> pieces_out;
          for (size_t s = 0; s < ways; ++s) {
            pieces_out[s] = std::span<uint8_t>(out[s]).subspan(at, n);
          }
          sponge.squeeze(std::span<const std::span<uint8_t>>(pieces_out).first(ways));
        }
        for (size_t s = 0; s < ways; ++s) {
          Sponge one = f.make_one(Isa::kPortable, Input::kSecret);
          one.absorb(ByteView(messages[s]).first(length));
          one.finalize();
          std::vector<uint8_t> expected(out_size);
          one.squeeze(expected);
          EXPECT_EQ(Hex(ByteView(out[s])), Hex(ByteView(expected))) << "sponge " << s;
        }
      }
    }
  }
}

// The one-shot helpers are the sponge's three phases; SHAKE128("") and SHAKE256("") are the
// FIPS 202 example values.
TEST_P(KeccakIsa, ParallelOneShot) {
  const Isa isa = GetParam();
  const size_t ways = parallel_ways(isa);
  const std::array<ByteView, kMaxWays> empty{};
  std::array<std::array<uint8_t, 32>, kMaxWays> out128;
  std::array<std::array<uint8_t, 64>, kMaxWays> out256;
  std::array<std::span<uint8_t>, kMaxWays> outputs128;
  std::array<std::span<uint8_t>, kMaxWays> outputs256;
  for (size_t s = 0; s < kMaxWays; ++s) {
    outputs128[s] = out128[s];
    outputs256[s] = out256[s];
  }
  shake128_parallel(std::span<const ByteView>(empty).first(ways),
                    std::span<const std::span<uint8_t>>(outputs128).first(ways), isa);
  shake256_parallel(std::span<const ByteView>(empty).first(ways),
                    std::span<const std::span<uint8_t>>(outputs256).first(ways), isa);
  for (size_t s = 0; s < ways; ++s) {
    EXPECT_EQ(Hex(out128[s]),
              Hex(from_hex("7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26")));
    EXPECT_EQ(Hex(out256[s]),
              Hex(from_hex("46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f"
                           "d75dc4ddd8c0f200cb05019d67b592f6fc821c49479ab48640292eacb3b7c4be")));
  }
}

// Byte access to single states: SHAKE128 run by hand in state s (the message written in two
// pieces, the second at an unaligned offset, then padding, the permutation and an unaligned
// read), while the other states hold other data, gives Sponge's output.
TEST_P(KeccakIsa, SingleStateAccess) {
  const Isa isa = GetParam();
  const size_t ways = parallel_ways(isa);
  std::array<uint8_t, 45> message;
  for (size_t i = 0; i < message.size(); ++i) {
    message[i] = static_cast<uint8_t>(3 * i + 1);
  }
  std::array<uint8_t, 168> expected;
  shake128(message, expected, Isa::kPortable);
  for (size_t s = 0; s < ways; ++s) {
    SCOPED_TRACE(s);
    ParallelState state{};
    state.lanes.fill(0x0123456789abcdef);
    clear_state(state, s);
    xor_into_state(state, s, 0, ByteView(message).first(13));
    xor_into_state(state, s, 13, ByteView(message).subspan(13));
    std::array<uint8_t, 45> back;
    read_from_state(state, s, 0, back);
    EXPECT_EQ(Hex(back), Hex(message));
    const uint8_t suffix = 0x1f;
    const uint8_t last = 0x80;
    xor_into_state(state, s, message.size(), FixedView<1>(&suffix, 1));
    xor_into_state(state, s, 167, FixedView<1>(&last, 1));
    keccak_f1600_parallel(state, ways, isa);
    std::array<uint8_t, 165> out;
    read_from_state(state, s, 3, out);
    EXPECT_EQ(Hex(out), Hex(ByteView(expected).subspan(3)));
    EXPECT_THROW(read_from_state(state, s, 190, out), InternalFault);
  }
}

// Pieces of different lengths or of the wrong number, and calls out of phase, are invariant
// violations of the callers.
TEST_P(KeccakIsa, ParallelMisuseFaults) {
  const Isa isa = GetParam();
  const size_t ways = parallel_ways(isa);
  std::array<uint8_t, 8> a{};
  std::array<uint8_t, 7> b{};
  std::array<ByteView, kMaxWays> same;
  same.fill(ByteView(a));
  std::array<ByteView, kMaxWays> uneven = same;
  uneven[ways - 1] = ByteView(b);
  std::array<std::span<uint8_t>, kMaxWays> outputs;
  outputs.fill(std::span<uint8_t>(a));
  ParallelSponge sponge = ParallelSponge::shake128(isa);
  EXPECT_THROW(sponge.absorb(std::span<const ByteView>(uneven).first(ways)), InternalFault);
  EXPECT_THROW(sponge.absorb(std::span<const ByteView>(same).first(ways - 1)), InternalFault);
  EXPECT_THROW(sponge.squeeze(std::span<const std::span<uint8_t>>(outputs).first(ways)),
               InternalFault);
  sponge.finalize();
  outputs[0] = b;
  EXPECT_THROW(sponge.squeeze(std::span<const std::span<uint8_t>>(outputs).first(ways)),
               InternalFault);
  EXPECT_THROW(sponge.absorb(std::span<const ByteView>(same).first(ways)), InternalFault);
  EXPECT_THROW(sponge.finalize(), InternalFault);
}

// Collect takes `blocks` output blocks of its sponge, one after another: a job that squeezes
// more than one block, set up after its buffer exists.
class Collect : public SpongeJob {
 public:
  Collect(keccak::Function function, ByteView message, size_t rate, size_t blocks)
      : block_(rate), blocks_(blocks) {
    set_up(function, message, block_, Input::kSecret);
  }
  const std::vector<uint8_t>& output() const { return output_; }

 private:
  bool squeezed() override {
    output_.insert(output_.end(), block_.begin(), block_.end());
    return output_.size() < blocks_ * block_.size();
  }
  std::vector<uint8_t> block_;
  size_t blocks_;
  std::vector<uint8_t> output_;
};

// message_for returns a message of `length` bytes that differs from job to job.
std::vector<uint8_t> message_for(size_t job, size_t length) {
  std::vector<uint8_t> message(length);
  for (size_t i = 0; i < length; ++i) {
    message[i] = static_cast<uint8_t>(i * 5 + 11 * job + 1);
  }
  return message;
}

// Many more jobs than states, of all four functions (rates side by side in one permutation),
// with message lengths around the rate (the padding alone in a block, or in the block's last
// byte) and one or three output blocks, each give Sponge's output over their own message. States
// are reused as jobs end, and the jobs are waited for out of order.
TEST_P(KeccakIsa, ScheduledSpongesMatchSponge) {
  const Isa isa = GetParam();
  SpongeScheduler keccak(isa);
  struct Case {
    const NamedFunction* f;
    size_t length;
    size_t blocks;
    std::vector<uint8_t> message;
    std::unique_ptr<Collect> job;
  };
  std::vector<Case> cases;
  for (const NamedFunction& f : kFunctions) {
    const size_t rate = f.make(isa, Input::kSecret).rate();
    for (const size_t length : {size_t{0}, size_t{1}, rate - 1, rate, rate + 1, 2 * rate + 5}) {
      for (const size_t blocks : {size_t{1}, size_t{3}}) {
        cases.push_back({&f, length, blocks, message_for(cases.size(), length), nullptr});
      }
    }
  }
  for (Case& c : cases) {
    c.job = std::make_unique<Collect>(c.f->function, c.message,
                                      c.f->make(isa, Input::kSecret).rate(), c.blocks);
    keccak.add(*c.job);
  }
  for (auto c = cases.rbegin(); c != cases.rend(); ++c) {
    keccak.finish(*c->job);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f->name) + " length " + std::to_string(c.length) + " blocks " +
                 std::to_string(c.blocks));
    EXPECT_TRUE(c.job->done());
    EXPECT_EQ(Hex(ByteView(c.job->output())),
              Hex(ByteView(one_shot(*c.f, c.message, c.job->output().size()))));
  }
}

// A job over a GrowingMessage waits for its bytes: it sits out the permutations that other jobs
// run while its next block is missing, and absorbs the last block, with its padding, only once
// the message is complete. The pieces are written between waits for other jobs, in sizes below,
// at and across the rate; the message lengths end inside a block and at a block's end (the
// padding then alone in the last block).
TEST_P(KeccakIsa, GrowingMessageWaitsForItsBytes) {
  const Isa isa = GetParam();
  for (const size_t length : {size_t{3 * kSha3_256Rate + 17}, size_t{2 * kSha3_256Rate}}) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> message = message_for(0, length);
    std::vector<uint8_t> buffer(length);
    GrowingMessage growing(buffer);
    SpongeScheduler keccak(isa);
    std::array<uint8_t, kSha3_256Size> h{};
    SpongeJob hash(keccak::Function::kSha3_256, growing, h, Input::kPublic);
    keccak.add(hash);
    // A long stream that keeps permutations going.
    const std::vector<uint8_t> long_message = message_for(1, 40);
    Collect stream(keccak::Function::kShake128, long_message, kShake128Rate, 12);
    keccak.add(stream);
    std::vector<std::unique_ptr<Collect>> others;
    std::vector<size_t> others_length;
    size_t written = 0;
    for (const size_t piece :
         {size_t{0}, size_t{5}, size_t{200}, size_t{3}, kSha3_256Rate, size_t{1}, length}) {
      const size_t n = std::min(piece, length - written);
      growing.append(ByteView(message).subspan(written, n));
      written += n;
      // Waiting for a job queued now runs at least one permutation.
      others.push_back(std::make_unique<Collect>(
          keccak::Function::kShake256, ByteView(message).first(written), kShake256Rate, 1));
      others_length.push_back(written);
      keccak.add(*others.back());
      keccak.finish(*others.back());
      if (written < length) {
        EXPECT_FALSE(hash.done());
      }
    }
    keccak.finish(hash);
    keccak.finish(stream);
    EXPECT_EQ(Hex(h), Hex(sha3_256(message, Isa::kPortable)));
    EXPECT_EQ(Hex(ByteView(stream.output())),
              Hex(ByteView(one_shot(kFunctions[2], long_message, 12 * kShake128Rate))));
    for (size_t i = 0; i < others.size(); ++i) {
      EXPECT_EQ(Hex(ByteView(others[i]->output())),
                Hex(ByteView(one_shot(kFunctions[3], ByteView(message).first(others_length[i]),
                                      kShake256Rate))));
    }
  }
}

// Adding a job twice, waiting for one never added or for a message that stays short, an output
// block longer than the rate and writing past a GrowingMessage's end are faults of the callers.
TEST_P(KeccakIsa, SchedulerMisuseFaults) {
  const Isa isa = GetParam();
  std::array<uint8_t, 16> message{};
  std::array<uint8_t, 32> out{};
  SpongeScheduler keccak(isa);
  SpongeJob job(keccak::Function::kShake128, message, out);
  EXPECT_THROW(keccak.finish(job), InternalFault);
  keccak.add(job);
  EXPECT_THROW(keccak.add(job), InternalFault);
  keccak.finish(job);
  EXPECT_TRUE(job.done());

  std::array<uint8_t, 8> buffer{};
  GrowingMessage growing(buffer);
  SpongeJob waiting(keccak::Function::kSha3_256, growing, out);
  keccak.add(waiting);
  EXPECT_THROW(keccak.finish(waiting), InternalFault);
  EXPECT_THROW(growing.extend(9), InternalFault);

  std::array<uint8_t, kSha3_512Rate + 1> long_out{};
  EXPECT_THROW(SpongeJob(keccak::Function::kSha3_512, message, long_out), InternalFault);
}

}  // namespace
}  // namespace nemb::crypto::keccak
