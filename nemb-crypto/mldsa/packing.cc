#include "nemb-crypto/mldsa/packing.h"

#include <cstring>

#include "nemb-base/fault.h"

namespace nemb::crypto::mldsa65 {
namespace {

// pack_bits writes value(a_i) ∈ [0, 2^kBits) for every coefficient, least significant bit first
// (BitsToBytes of the concatenated IntegerToBits, FIPS 204, Algorithms 16 and 17). The loop
// structure depends on kBits only.
template <size_t kBits, typename Value>
void pack_bits(std::span<uint8_t, 32 * kBits> out, const Poly& a, Value value) {
  uint64_t acc = 0;
  size_t filled = 0;
  size_t o = 0;
  for (const int32_t x : a) {
    acc |= static_cast<uint64_t>(static_cast<uint32_t>(value(x))) << filled;
    filled += kBits;
    while (filled >= 8) {
      out[o++] = static_cast<uint8_t>(acc);
      acc >>= 8;
      filled -= 8;
    }
  }
}

// unpack_bits reads the kBits-bit fields f_i and sets a_i = value(f_i) (FIPS 204, Algorithms 18
// and 19).
template <size_t kBits, typename Value>
void unpack_bits(Poly& a, FixedView<32 * kBits> in, Value value) {
  constexpr uint64_t kMask = (uint64_t{1} << kBits) - 1;
  uint64_t acc = 0;
  size_t filled = 0;
  size_t i = 0;
  for (const uint8_t b : in) {
    acc |= static_cast<uint64_t>(b) << filled;
    filled += 8;
    while (filled >= kBits) {
      a[i++] = value(static_cast<int32_t>(acc & kMask));
      acc >>= kBits;
      filled -= kBits;
    }
  }
}

constexpr int32_t kT0Offset = 1 << (kD - 1);

// Slicing helpers for the fixed layouts.
template <size_t N>
std::span<uint8_t, N> out_slice(std::span<uint8_t> out, size_t offset) {
  return out.subspan(offset).template first<N>();
}
template <size_t N>
FixedView<N> in_slice(ByteView in, size_t offset) {
  return in.subspan(offset).template first<N>();
}

}  // namespace

void pack_t1(std::span<uint8_t, kPolyT1Size> out, const Poly& t1) {
  pack_bits<kT1Bits>(out, t1, [](int32_t x) { return x; });
}

void unpack_t1(Poly& t1, FixedView<kPolyT1Size> in) {
  unpack_bits<kT1Bits>(t1, in, [](int32_t f) { return f; });
}

void pack_t0(std::span<uint8_t, kPolyT0Size> out, const Poly& t0) {
  pack_bits<kT0Bits>(out, t0, [](int32_t x) { return kT0Offset - x; });
}

void unpack_t0(Poly& t0, FixedView<kPolyT0Size> in) {
  unpack_bits<kT0Bits>(t0, in, [](int32_t f) { return kT0Offset - f; });
}

void pack_eta(std::span<uint8_t, kPolyEtaSize> out, const Poly& s) {
  pack_bits<kEtaBits>(out, s, [](int32_t x) { return kEta - x; });
}

uint32_t unpack_eta(Poly& s, FixedView<kPolyEtaSize> in) {
  // A field f > 2η would decode to η − f < −η; (2η − f) is then negative.
  int32_t bad = 0;
  unpack_bits<kEtaBits>(s, in, [&bad](int32_t f) {
    bad |= 2 * kEta - f;
    return kEta - f;
  });
  return 1 ^ (static_cast<uint32_t>(bad) >> 31);
}

void pack_z(std::span<uint8_t, kPolyZSize> out, const Poly& z) {
  pack_bits<kZBits>(out, z, [](int32_t x) { return kGamma1 - x; });
}

void unpack_z(Poly& z, FixedView<kPolyZSize> in) {
  unpack_bits<kZBits>(z, in, [](int32_t f) { return kGamma1 - f; });
}

void pack_w1(std::span<uint8_t, kPolyW1Size> out, const Poly& w1) {
  pack_bits<kW1Bits>(out, w1, [](int32_t x) { return x; });
}

void w1_encode(std::span<uint8_t, kW1EncodedSize> out, const PolyVecK& w1) {
  for (size_t i = 0; i < kK; ++i) {
    pack_w1(out_slice<kPolyW1Size>(out, i * kPolyW1Size), w1[i]);
  }
}

void pk_encode(std::span<uint8_t, kPublicKeySize> out, FixedView<kSeedSize> rho, const PolyVecK& t1,
               PackT1 pack) {
  // pk = ρ ‖ SimpleBitPack(t1[0], 2^10 − 1) ‖ … ‖ SimpleBitPack(t1[k − 1], 2^10 − 1)
  std::memcpy(out.data(), rho.data(), kSeedSize);
  for (size_t i = 0; i < kK; ++i) {
    pack(out_slice<kPolyT1Size>(out, kSeedSize + i * kPolyT1Size), t1[i]);
  }
}

void pk_decode(std::array<uint8_t, kSeedSize>& rho, PolyVecK& t1, FixedView<kPublicKeySize> pk,
               UnpackT1 unpack) {
  std::memcpy(rho.data(), pk.data(), kSeedSize);
  for (size_t i = 0; i < kK; ++i) {
    unpack(t1[i], in_slice<kPolyT1Size>(pk, kSeedSize + i * kPolyT1Size));
  }
}

namespace {
constexpr size_t kSkS1Offset = 2 * kSeedSize + kTrSize;
constexpr size_t kSkS2Offset = kSkS1Offset + kL * kPolyEtaSize;
constexpr size_t kSkT0Offset = kSkS2Offset + kK * kPolyEtaSize;
static_assert(kSkT0Offset + kK * kPolyT0Size == kSecretKeySize);
}  // namespace

void sk_encode(std::span<uint8_t, kSecretKeySize> out, const SecretKeyParts& parts) {
  // sk = ρ ‖ K ‖ tr ‖ BitPack(s1[i], η, η)… ‖ BitPack(s2[i], η, η)… ‖ BitPack(t0[i], 2^12 − 1,
  // 2^12)…
  std::memcpy(out.data(), parts.rho.data(), kSeedSize);
  std::memcpy(out.data() + kSeedSize, parts.key.data(), kSeedSize);
  std::memcpy(out.data() + 2 * kSeedSize, parts.tr.data(), kTrSize);
  for (size_t i = 0; i < kL; ++i) {
    pack_eta(out_slice<kPolyEtaSize>(out, kSkS1Offset + i * kPolyEtaSize), parts.s1[i]);
  }
  for (size_t i = 0; i < kK; ++i) {
    pack_eta(out_slice<kPolyEtaSize>(out, kSkS2Offset + i * kPolyEtaSize), parts.s2[i]);
  }
  for (size_t i = 0; i < kK; ++i) {
    pack_t0(out_slice<kPolyT0Size>(out, kSkT0Offset + i * kPolyT0Size), parts.t0[i]);
  }
}

uint32_t sk_decode(SecretKeyParts& parts, FixedView<kSecretKeySize> sk) {
  std::memcpy(parts.rho.data(), sk.data(), kSeedSize);
  std::memcpy(parts.key.data(), sk.data() + kSeedSize, kSeedSize);
  std::memcpy(parts.tr.data(), sk.data() + 2 * kSeedSize, kTrSize);
  uint32_t ok = 1;
  for (size_t i = 0; i < kL; ++i) {
    ok &= unpack_eta(parts.s1[i], in_slice<kPolyEtaSize>(sk, kSkS1Offset + i * kPolyEtaSize));
  }
  for (size_t i = 0; i < kK; ++i) {
    ok &= unpack_eta(parts.s2[i], in_slice<kPolyEtaSize>(sk, kSkS2Offset + i * kPolyEtaSize));
  }
  for (size_t i = 0; i < kK; ++i) {
    unpack_t0(parts.t0[i], in_slice<kPolyT0Size>(sk, kSkT0Offset + i * kPolyT0Size));
  }
  return ok;
}

uint32_t hint_count(const PolyVecK& h) {
  uint32_t count = 0;
  for (const Poly& p : h) {
    for (const int32_t x : p) {
      count += static_cast<uint32_t>(x);
    }
  }
  return count;
}

namespace {
constexpr size_t kSigZOffset = kCTildeSize;
constexpr size_t kSigHintOffset = kSigZOffset + kL * kPolyZSize;
static_assert(kSigHintOffset + kOmega + kK == kSignatureSize);
}  // namespace

void sig_encode(std::span<uint8_t, kSignatureSize> out, const SignatureParts& parts, PackZ pack) {
  // σ = c̃ ‖ BitPack(z[i], γ1 − 1, γ1)… ‖ HintBitPack(h)
  std::memcpy(out.data(), parts.c_tilde.data(), kCTildeSize);
  for (size_t i = 0; i < kL; ++i) {
    pack(out_slice<kPolyZSize>(out, kSigZOffset + i * kPolyZSize), parts.z[i]);
  }
  // HintBitPack (FIPS 204, Algorithm 20): the indices of the 1s of each polynomial in turn, then
  // for each polynomial the running count of indices written so far.
  const std::span<uint8_t> y = out.subspan(kSigHintOffset, kOmega + kK);
  std::memset(y.data(), 0, y.size());
  size_t index = 0;
  for (size_t i = 0; i < kK; ++i) {
    for (size_t j = 0; j < kN; ++j) {
      if (parts.h[i][j] != 0) {
        check(index < kOmega, "ML-DSA hint has more than omega ones");
        y[index++] = static_cast<uint8_t>(j);
      }
    }
    y[kOmega + i] = static_cast<uint8_t>(index);
  }
}

bool sig_decode(SignatureParts& parts, FixedView<kSignatureSize> sig, UnpackZ unpack) {
  std::memcpy(parts.c_tilde.data(), sig.data(), kCTildeSize);
  for (size_t i = 0; i < kL; ++i) {
    unpack(parts.z[i], in_slice<kPolyZSize>(sig, kSigZOffset + i * kPolyZSize));
  }
  // HintBitUnpack (FIPS 204, Algorithm 21).
  const ByteView y = sig.subspan(kSigHintOffset, kOmega + kK);
  size_t index = 0;
  for (size_t i = 0; i < kK; ++i) {
    parts.h[i].fill(0);
    const size_t limit = y[kOmega + i];
    if (limit < index || limit > kOmega) {
      return false;
    }
    const size_t first = index;
    while (index < limit) {
      if (index > first && y[index - 1] >= y[index]) {
        return false;
      }
      parts.h[i][y[index]] = 1;
      ++index;
    }
  }
  for (size_t i = index; i < kOmega; ++i) {
    if (y[i] != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace nemb::crypto::mldsa65
