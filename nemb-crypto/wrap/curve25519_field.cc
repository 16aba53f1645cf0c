#include "nemb-crypto/wrap/curve25519_field.h"

#include "nemb-base/endian.h"

namespace nemb::crypto {
namespace {

__extension__ typedef unsigned __int128 Uint128;

constexpr uint64_t kMask51 = (uint64_t{1} << 51) - 1;

// Fe is h = v[0] + v[1] 2^51 + v[2] 2^102 + v[3] 2^153 + v[4] 2^204 mod p. The operations take
// limbs below 2^52 and return limbs below 2^52.
struct Fe {
  uint64_t v[5];
};

// carry reduces five 128-bit column sums, each below 2^112, to limbs below 2^52: one pass up,
// the carry out of the top limb (below 2^61) folded back as 19 times itself (2^255 = 19 mod p),
// and one more carry out of the bottom limb.
Fe carry(const Uint128 (&t)[5]) {
  Fe h;
  Uint128 c = 0;
  for (int i = 0; i < 5; ++i) {
    const Uint128 x = t[i] + c;
    h.v[i] = static_cast<uint64_t>(x) & kMask51;
    c = x >> 51;
  }
  const Uint128 low = Uint128{h.v[0]} + c * 19;
  h.v[0] = static_cast<uint64_t>(low) & kMask51;
  h.v[1] += static_cast<uint64_t>(low >> 51);
  return h;
}

Fe mul(const Fe& a, const Fe& b) {
  const uint64_t b1 = 19 * b.v[1];
  const uint64_t b2 = 19 * b.v[2];
  const uint64_t b3 = 19 * b.v[3];
  const uint64_t b4 = 19 * b.v[4];
  auto m = [](uint64_t x, uint64_t y) { return Uint128{x} * y; };
  const Uint128 t[5] = {
      m(a.v[0], b.v[0]) + m(a.v[1], b4) + m(a.v[2], b3) + m(a.v[3], b2) + m(a.v[4], b1),
      m(a.v[0], b.v[1]) + m(a.v[1], b.v[0]) + m(a.v[2], b4) + m(a.v[3], b3) + m(a.v[4], b2),
      m(a.v[0], b.v[2]) + m(a.v[1], b.v[1]) + m(a.v[2], b.v[0]) + m(a.v[3], b4) + m(a.v[4], b3),
      m(a.v[0], b.v[3]) + m(a.v[1], b.v[2]) + m(a.v[2], b.v[1]) + m(a.v[3], b.v[0]) + m(a.v[4], b4),
      m(a.v[0], b.v[4]) + m(a.v[1], b.v[3]) + m(a.v[2], b.v[2]) + m(a.v[3], b.v[1]) +
          m(a.v[4], b.v[0]),
  };
  return carry(t);
}

Fe square_n(Fe a, int n) {
  for (int i = 0; i < n; ++i) {
    a = mul(a, a);
  }
  return a;
}

// invert returns z^(p - 2) = 1 / z for z ≠ 0, by the usual chain of 254 squarings and 11
// multiplications (p - 2 = 2^255 - 21).
Fe invert(const Fe& z) {
  const Fe z2 = mul(z, z);
  const Fe z9 = mul(square_n(z2, 2), z);
  const Fe z11 = mul(z9, z2);
  const Fe z_5_0 = mul(mul(z11, z11), z9);  // z^(2^5 - 1)
  const Fe z_10_0 = mul(square_n(z_5_0, 5), z_5_0);
  const Fe z_20_0 = mul(square_n(z_10_0, 10), z_10_0);
  const Fe z_40_0 = mul(square_n(z_20_0, 20), z_20_0);
  const Fe z_50_0 = mul(square_n(z_40_0, 10), z_10_0);
  const Fe z_100_0 = mul(square_n(z_50_0, 50), z_50_0);
  const Fe z_200_0 = mul(square_n(z_100_0, 100), z_100_0);
  const Fe z_250_0 = mul(square_n(z_200_0, 50), z_50_0);
  return mul(square_n(z_250_0, 5), z11);  // z^(2^255 - 2^5 + 11)
}

// to_bytes writes the representative in [0, p), little-endian, without a branch: after one more
// carry pass h < 2^255 + 2^14, and h ≥ p exactly when h + 19 carries out of bit 255.
std::array<uint8_t, 32> to_bytes(Fe h) {
  for (int i = 0; i < 4; ++i) {
    h.v[i + 1] += h.v[i] >> 51;
    h.v[i] &= kMask51;
  }
  h.v[0] += 19 * (h.v[4] >> 51);
  h.v[4] &= kMask51;
  h.v[1] += h.v[0] >> 51;
  h.v[0] &= kMask51;
  uint64_t q = (h.v[0] + 19) >> 51;
  for (int i = 1; i < 5; ++i) {
    q = (h.v[i] + q) >> 51;
  }
  // Subtract p = 2^255 - 19 q times: add 19 q and drop bit 255.
  h.v[0] += 19 * q;
  for (int i = 0; i < 4; ++i) {
    h.v[i + 1] += h.v[i] >> 51;
    h.v[i] &= kMask51;
  }
  h.v[4] &= kMask51;
  const uint64_t w0 = h.v[0] | (h.v[1] << 51);
  const uint64_t w1 = (h.v[1] >> 13) | (h.v[2] << 38);
  const uint64_t w2 = (h.v[2] >> 26) | (h.v[3] << 25);
  const uint64_t w3 = (h.v[3] >> 39) | (h.v[4] << 12);
  std::array<uint8_t, 32> out;
  store_le64(out.data(), w0);
  store_le64(out.data() + 8, w1);
  store_le64(out.data() + 16, w2);
  store_le64(out.data() + 24, w3);
  return out;
}

}  // namespace

std::array<uint8_t, 32> montgomery_u_from_edwards(FixedView<32> edwards_point) {
  // The point is a public key, so nothing here needs wiping. y: the low 255 bits (bit 255 is
  // the sign of x).
  const uint64_t w0 = load_le64(edwards_point.data());
  const uint64_t w1 = load_le64(edwards_point.data() + 8);
  const uint64_t w2 = load_le64(edwards_point.data() + 16);
  const uint64_t w3 = load_le64(edwards_point.data() + 24);
  const Fe y{{w0 & kMask51, ((w0 >> 51) | (w1 << 13)) & kMask51,
              ((w1 >> 38) | (w2 << 26)) & kMask51, ((w2 >> 25) | (w3 << 39)) & kMask51,
              (w3 >> 12) & kMask51}};
  // 1 + y, and 1 - y computed as 2p + 1 - y so that no limb goes negative.
  Fe one_plus_y = y;
  one_plus_y.v[0] += 1;
  Fe one_minus_y;
  one_minus_y.v[0] = 2 * (kMask51 - 18) + 1 - y.v[0];
  for (int i = 1; i < 5; ++i) {
    one_minus_y.v[i] = 2 * kMask51 - y.v[i];
  }
  return to_bytes(mul(one_plus_y, invert(one_minus_y)));
}

}  // namespace nemb::crypto
