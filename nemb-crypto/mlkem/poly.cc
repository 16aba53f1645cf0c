#include "nemb-crypto/mlkem/poly.h"

#include "nemb-crypto/mlkem/field.h"
#include "nemb-crypto/mlkem/ntt.h"

namespace nemb::crypto::mlkem768 {
namespace {

// compress_is_exact checks the multiply-and-shift Compress_d against the definition
// round((2^d / q) · x) = floor((2^(d+1) x + q) / (2q)) for every x in [0, q).
template <unsigned kD>
constexpr bool compress_is_exact() {
  for (uint32_t x = 0; x < static_cast<uint32_t>(kQ); ++x) {
    const uint32_t expected = (((x << (kD + 1)) + kQ) / (2 * kQ)) % (uint32_t{1} << kD);
    if (compress<kD>(static_cast<uint16_t>(x)) != expected) {
      return false;
    }
  }
  return true;
}
static_assert(compress_is_exact<1>() && compress_is_exact<kDu>() && compress_is_exact<kDv>());

// Decompress_d(y) lies in [0, q) for every y < 2^d.
static_assert(decompress<kDu>((1u << kDu) - 1) < kQ && decompress<kDv>((1u << kDv) - 1) < kQ);

}  // namespace

void poly_add(Poly& r, const Poly& a) {
  for (size_t i = 0; i < kN; ++i) {
    r.coeffs[i] = static_cast<int16_t>(r.coeffs[i] + a.coeffs[i]);
  }
}

void poly_sub_from(Poly& r, const Poly& a) {
  for (size_t i = 0; i < kN; ++i) {
    r.coeffs[i] = static_cast<int16_t>(a.coeffs[i] - r.coeffs[i]);
  }
}

void poly_reduce(Poly& r) {
  for (int16_t& c : r.coeffs) {
    c = barrett_reduce(c);
  }
}

void poly_normalize(Poly& r) {
  for (int16_t& c : r.coeffs) {
    c = to_unsigned(barrett_reduce(c));
  }
}

void poly_to_mont_add(Poly& r, const Poly& e) {
  for (int16_t& c : r.coeffs) {
    c = fqmul(c, kMontgomeryR2);
  }
  poly_add(r, e);
}

void poly_ntt(Poly& f) {
  ntt(f.coeffs);
  poly_reduce(f);
}

void poly_inv_ntt(Poly& f) { inv_ntt(f.coeffs); }

void byte_encode12(std::span<uint8_t, kPolyBytes> out, const Poly& f) {
  // Two 12-bit values fill three bytes, low bits first.
  for (size_t i = 0; i < kN / 2; ++i) {
    const auto t0 = static_cast<uint16_t>(to_unsigned(f.coeffs[2 * i]));
    const auto t1 = static_cast<uint16_t>(to_unsigned(f.coeffs[2 * i + 1]));
    out[3 * i] = static_cast<uint8_t>(t0);
    out[3 * i + 1] = static_cast<uint8_t>((t0 >> 8) | (t1 << 4));
    out[3 * i + 2] = static_cast<uint8_t>(t1 >> 4);
  }
}

uint32_t byte_decode12(Poly& f, FixedView<kPolyBytes> b) {
  uint32_t out_of_range = 0;
  for (size_t i = 0; i < kN / 2; ++i) {
    const uint32_t b0 = b[3 * i];
    const uint32_t b1 = b[3 * i + 1];
    const uint32_t b2 = b[3 * i + 2];
    const uint32_t values[2] = {b0 | ((b1 & 0x0f) << 8), (b1 >> 4) | (b2 << 4)};
    for (size_t k = 0; k < 2; ++k) {
      // d = value - q is negative exactly when the value is in range; then add q back.
      const auto d = static_cast<int32_t>(values[k]) - kQ;
      out_of_range |= static_cast<uint32_t>(~d) >> 31;
      f.coeffs[2 * i + k] = static_cast<int16_t>(d + ((d >> 31) & kQ));
    }
  }
  return out_of_range ^ 1;
}

void compress_encode_du(std::span<uint8_t, kPolyCompressedBytesDu> out, const Poly& f) {
  static_assert(kDu == 10);
  // Four 10-bit values fill five bytes, low bits first.
  for (size_t i = 0; i < kN / 4; ++i) {
    uint64_t t[4];
    for (size_t k = 0; k < 4; ++k) {
      t[k] = compress<kDu>(static_cast<uint16_t>(f.coeffs[4 * i + k]));
    }
    const uint64_t packed = t[0] | (t[1] << 10) | (t[2] << 20) | (t[3] << 30);
    for (size_t k = 0; k < 5; ++k) {
      out[5 * i + k] = static_cast<uint8_t>(packed >> (8 * k));
    }
  }
}

void compress_encode_dv(std::span<uint8_t, kPolyCompressedBytesDv> out, const Poly& f) {
  static_assert(kDv == 4);
  for (size_t i = 0; i < kN / 2; ++i) {
    const uint16_t t0 = compress<kDv>(static_cast<uint16_t>(f.coeffs[2 * i]));
    const uint16_t t1 = compress<kDv>(static_cast<uint16_t>(f.coeffs[2 * i + 1]));
    out[i] = static_cast<uint8_t>(t0 | (t1 << 4));
  }
}

void decode_decompress_du(Poly& f, FixedView<kPolyCompressedBytesDu> b) {
  for (size_t i = 0; i < kN / 4; ++i) {
    uint64_t packed = 0;
    for (size_t k = 0; k < 5; ++k) {
      packed |= static_cast<uint64_t>(b[5 * i + k]) << (8 * k);
    }
    for (size_t k = 0; k < 4; ++k) {
      f.coeffs[4 * i + k] = decompress<kDu>(static_cast<uint16_t>((packed >> (10 * k)) & 0x3ff));
    }
  }
}

void decode_decompress_dv(Poly& f, FixedView<kPolyCompressedBytesDv> b) {
  for (size_t i = 0; i < kN / 2; ++i) {
    f.coeffs[2 * i] = decompress<kDv>(static_cast<uint16_t>(b[i] & 0x0f));
    f.coeffs[2 * i + 1] = decompress<kDv>(static_cast<uint16_t>(b[i] >> 4));
  }
}

void poly_from_message(Poly& f, FixedView<kSymBytes> m) {
  // Decompress_1(bit) = bit · round(q / 2) = bit · 1665, as a mask instead of a branch.
  constexpr int16_t kHalfQ = (kQ + 1) / 2;
  for (size_t i = 0; i < kSymBytes; ++i) {
    for (size_t j = 0; j < 8; ++j) {
      const auto bit = static_cast<int16_t>((m[i] >> j) & 1);
      f.coeffs[8 * i + j] = static_cast<int16_t>(-bit & kHalfQ);
    }
  }
}

void poly_to_message(std::span<uint8_t, kSymBytes> m, const Poly& w) {
  for (size_t i = 0; i < kSymBytes; ++i) {
    uint32_t byte = 0;
    for (size_t j = 0; j < 8; ++j) {
      byte |= static_cast<uint32_t>(compress<1>(static_cast<uint16_t>(w.coeffs[8 * i + j]))) << j;
    }
    m[i] = static_cast<uint8_t>(byte);
  }
}

}  // namespace nemb::crypto::mlkem768
