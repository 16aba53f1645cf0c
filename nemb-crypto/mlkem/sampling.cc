#include "nemb-crypto/mlkem/sampling.h"

#include <algorithm>
#include <array>

#include "nemb-base/endian.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/keccak/parallel.h"
#include "nemb-crypto/keccak/sponge.h"
#include "nemb-crypto/mlkem/backend.h"

namespace nemb::crypto::mlkem768 {
namespace {

// The first squeeze takes three SHAKE128 blocks: 168 candidates of which about 81% are below
// q, so 256 coefficients usually need no second squeeze.
constexpr size_t kXofRate = keccak::kShake128Rate;
constexpr size_t kFirstSqueezeBlocks = 3;
static_assert(kXofRate % 3 == 0, "candidates never straddle a squeeze");

// RejectionState is SampleNTT's loop state for one polynomial: the coefficients accepted so far.
struct RejectionState {
  RejectionBuffer accepted;
  size_t count = 0;
};

// reject_uniform runs the backend's candidate loop over the XOF bytes in buffer, a multiple of 3
// long, until it has 256 coefficients or the bytes run out.
void reject_uniform(RejectionState& st, ByteView buffer, const Backend& backend) {
  st.count = backend.reject_uniform(st.accepted, st.count, buffer);
}

void finish(Poly& a_hat, const RejectionState& st) {
  std::copy(st.accepted.begin(), st.accepted.begin() + kN, a_hat.coeffs.begin());
}

}  // namespace

size_t reject_uniform_coefficients(RejectionBuffer& accepted, size_t count, ByteView bytes) {
  const uint8_t* b = bytes.data();
  for (size_t pos = 0; pos < bytes.size() && count < kN; pos += 3) {
    // d1 = C[0] + 256 · (C[1] mod 16); d2 = floor(C[1] / 16) + 16 · C[2]; each is kept if it is
    // below q. Every candidate is written and the count advances only when it is accepted,
    // which avoids a hard-to-predict branch per candidate. Once 256 are kept, any further value
    // lands in the slack and is dropped, as FIPS 203's "j < 256" test drops it.
    const auto d1 = static_cast<int16_t>(b[pos] | ((b[pos + 1] & 0x0f) << 8));
    const auto d2 = static_cast<int16_t>((b[pos + 1] >> 4) | (b[pos + 2] << 4));
    accepted[count] = d1;
    count += static_cast<size_t>(d1 < kQ);
    accepted[count] = d2;
    count += static_cast<size_t>(d2 < kQ);
  }
  return count;
}

void cbd2(Poly& f, FixedView<kCbdBytes> prf) {
  // Coefficient i is (b[4i] + b[4i+1]) - (b[4i+2] + b[4i+3]) over the bits b of the PRF output.
  // Adding each even bit to its odd neighbour gives all the pair sums of a 32-bit word at once.
  for (size_t w = 0; w < kCbdBytes / 4; ++w) {
    const uint32_t t = load_le32(prf.data() + 4 * w);
    const uint32_t sums = (t & 0x55555555) + ((t >> 1) & 0x55555555);
    for (size_t k = 0; k < 8; ++k) {
      const auto x = static_cast<int16_t>((sums >> (4 * k)) & 3);
      const auto y = static_cast<int16_t>((sums >> (4 * k + 2)) & 3);
      f.coeffs[8 * w + k] = static_cast<int16_t>(x - y);
    }
  }
}

void sample_ntt_vartime(Poly& a_hat, FixedView<kSymBytes> rho, uint8_t j, uint8_t i,
                        const Backend& backend) {
  keccak::Sponge xof = keccak::Sponge::shake128(backend.isa, keccak::Input::kPublic);
  xof.absorb(rho);
  const uint8_t indices[2] = {j, i};
  xof.absorb(indices);
  xof.finalize();

  std::array<uint8_t, kFirstSqueezeBlocks * kXofRate> buffer;
  xof.squeeze(buffer);
  RejectionState st;
  reject_uniform(st, buffer, backend);
  while (st.count < kN) {
    // More bytes, as many times as needed: FIPS 203 bounds nothing here.
    const std::span<uint8_t> block = std::span<uint8_t>(buffer).first<kXofRate>();
    xof.squeeze(block);
    reject_uniform(st, block, backend);
  }
  finish(a_hat, st);
}

void expand_matrix_vartime(Matrix& a_hat, FixedView<kSymBytes> rho, const Backend& backend) {
  // Entries in row-major order: entry e is Â[e / k, e % k]. Whole batches of parallel_ways
  // entries share one parallel sponge; what is left (one entry of the nine, with four or eight
  // ways) takes a sponge of its own.
  constexpr size_t kEntries = kK * kK;
  const size_t ways = keccak::parallel_ways(backend.isa);
  auto entry = [&](size_t e) -> Poly& { return a_hat.rows[e / kK].polys[e % kK]; };
  size_t first = 0;
  for (; first + ways <= kEntries; first += ways) {
    keccak::ParallelSponge xof =
        keccak::ParallelSponge::shake128(backend.isa, keccak::Input::kPublic);
    std::array<std::array<uint8_t, kSymBytes + 2>, keccak::kMaxWays> inputs;
    std::array<ByteView, keccak::kMaxWays> input_views;
    for (size_t s = 0; s < ways; ++s) {
      // rho ‖ j ‖ i for Â[i, j].
      std::copy(rho.begin(), rho.end(), inputs[s].begin());
      inputs[s][kSymBytes] = static_cast<uint8_t>((first + s) % kK);
      inputs[s][kSymBytes + 1] = static_cast<uint8_t>((first + s) / kK);
      input_views[s] = inputs[s];
    }
    xof.absorb(std::span<const ByteView>(input_views).first(ways));
    xof.finalize();
    std::array<std::array<uint8_t, kFirstSqueezeBlocks * kXofRate>, keccak::kMaxWays> buffers;
    std::array<std::span<uint8_t>, keccak::kMaxWays> outputs;
    for (size_t s = 0; s < ways; ++s) {
      outputs[s] = buffers[s];
    }
    xof.squeeze(std::span<const std::span<uint8_t>>(outputs).first(ways));
    std::array<RejectionState, keccak::kMaxWays> states;
    for (size_t s = 0; s < ways; ++s) {
      reject_uniform(states[s], buffers[s], backend);
    }
    auto done = [&] {
      return std::all_of(states.begin(), states.begin() + static_cast<std::ptrdiff_t>(ways),
                         [](const RejectionState& st) { return st.count >= kN; });
    };
    while (!done()) {
      for (size_t s = 0; s < ways; ++s) {
        outputs[s] = std::span<uint8_t>(buffers[s]).first<kXofRate>();
      }
      xof.squeeze(std::span<const std::span<uint8_t>>(outputs).first(ways));
      for (size_t s = 0; s < ways; ++s) {
        reject_uniform(states[s], outputs[s], backend);
      }
    }
    for (size_t s = 0; s < ways; ++s) {
      finish(entry(first + s), states[s]);
    }
  }
  for (; first < kEntries; ++first) {
    sample_ntt_vartime(entry(first), rho, static_cast<uint8_t>(first % kK),
                       static_cast<uint8_t>(first / kK), backend);
  }
}

void expand_matrix_and_hash_vartime(Matrix& a_hat, std::array<uint8_t, kSymBytes>& h,
                                    FixedView<kEncapsulationKeySize> ek, const Backend& backend) {
  // State 0 absorbs ek block by block for SHA3-256 (rate 136); the other parallel_ways − 1
  // states each run SampleNTT for one matrix entry after another (SHAKE128, rate 168, the input
  // rho ‖ j ‖ i fitting in the first block).
  constexpr size_t kHashRate = keccak::kSha3_256Rate;
  constexpr size_t kHashBlocks = kEncapsulationKeySize / kHashRate + 1;
  constexpr size_t kEntries = kK * kK;
  const FixedView<kSymBytes> rho = ek.last<kSymBytes>();
  auto entry = [&](size_t e) -> Poly& { return a_hat.rows[e / kK].polys[e % kK]; };

  const size_t ways = keccak::parallel_ways(backend.isa);
  keccak::ParallelState state{};
  struct Lane {
    size_t entry = kEntries;  // kEntries: idle
    RejectionState sampled;
  };
  std::array<Lane, keccak::kMaxWays> lanes;
  size_t hash_block = 0;
  size_t next_entry = 0;
  std::array<uint8_t, kXofRate> block;
  for (;;) {
    if (hash_block < kHashBlocks) {
      const ByteView rest = ByteView(ek).subspan(hash_block * kHashRate);
      if (rest.size() >= kHashRate) {
        keccak::xor_into_state(state, 0, 0, rest.first(kHashRate));
      } else {
        // M ‖ 01 ‖ pad10*1: the last block.
        keccak::xor_into_state(state, 0, 0, rest);
        const uint8_t suffix = keccak::kSha3Suffix;
        const uint8_t last = keccak::kPadLast;
        keccak::xor_into_state(state, 0, rest.size(), FixedView<1>(&suffix, 1));
        keccak::xor_into_state(state, 0, kHashRate - 1, FixedView<1>(&last, 1));
      }
    }
    bool sampling = false;
    for (size_t s = 1; s < ways; ++s) {
      Lane& lane = lanes[s];
      if (lane.entry == kEntries && next_entry < kEntries) {
        lane.entry = next_entry++;
        lane.sampled.count = 0;
        // rho ‖ j ‖ i for Â[i, j], then 1111 ‖ pad10*1.
        keccak::clear_state(state, s);
        keccak::xor_into_state(state, s, 0, rho);
        const uint8_t tail[3] = {static_cast<uint8_t>(lane.entry % kK),
                                 static_cast<uint8_t>(lane.entry / kK), keccak::kShakeSuffix};
        keccak::xor_into_state(state, s, kSymBytes, tail);
        const uint8_t last = keccak::kPadLast;
        keccak::xor_into_state(state, s, kXofRate - 1, FixedView<1>(&last, 1));
      }
      sampling = sampling || lane.entry != kEntries;
    }
    if (!sampling && hash_block == kHashBlocks) {
      break;
    }
    keccak::keccak_f1600_parallel(state, ways, backend.isa);
    if (hash_block < kHashBlocks && ++hash_block == kHashBlocks) {
      keccak::read_from_state(state, 0, 0, h);
    }
    for (size_t s = 1; s < ways; ++s) {
      Lane& lane = lanes[s];
      if (lane.entry == kEntries) {
        continue;
      }
      keccak::read_from_state(state, s, 0, block);
      reject_uniform(lane.sampled, block, backend);
      if (lane.sampled.count >= kN) {
        finish(entry(lane.entry), lane.sampled);
        lane.entry = kEntries;
      }
    }
  }
}

void sample_poly_cbd(Poly& f, FixedView<kSymBytes> seed, uint8_t n, const Backend& backend) {
  Wiped<std::array<uint8_t, kCbdBytes>> prf;
  {
    keccak::Sponge shake = keccak::Sponge::shake256(backend.isa);
    shake.absorb(seed);
    shake.absorb(FixedView<1>(&n, 1));
    shake.finalize();
    shake.squeeze(*prf);
  }
  backend.cbd2(f, *prf);
}

void sample_poly_cbd_batch(std::span<Poly* const> f, FixedView<kSymBytes> seed, uint8_t first_n,
                           const Backend& backend) {
  const size_t ways = keccak::parallel_ways(backend.isa);
  check(f.size() <= keccak::kMaxWays, "sample_poly_cbd_batch with more polynomials than lanes");
  for (size_t first = 0; first < f.size(); first += ways) {
    Wiped<std::array<std::array<uint8_t, kSymBytes + 1>, keccak::kMaxWays>> inputs;
    Wiped<std::array<std::array<uint8_t, kCbdBytes>, keccak::kMaxWays>> prf;
    std::array<ByteView, keccak::kMaxWays> input_views;
    std::array<std::span<uint8_t>, keccak::kMaxWays> outputs;
    for (size_t s = 0; s < ways; ++s) {
      // s ‖ b with b = first_n + first + s (a lane past the end of f computes one more PRF
      // output, which is dropped).
      std::copy(seed.begin(), seed.end(), (*inputs)[s].begin());
      (*inputs)[s][kSymBytes] = static_cast<uint8_t>(first_n + first + s);
      input_views[s] = (*inputs)[s];
      outputs[s] = (*prf)[s];
    }
    keccak::shake256_parallel(std::span<const ByteView>(input_views).first(ways),
                              std::span<const std::span<uint8_t>>(outputs).first(ways),
                              backend.isa);
    for (size_t s = 0; s < ways && first + s < f.size(); ++s) {
      backend.cbd2(*f[first + s], (*prf)[s]);
    }
  }
}

}  // namespace nemb::crypto::mlkem768
