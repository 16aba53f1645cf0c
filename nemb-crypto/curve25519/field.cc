#include "nemb-crypto/curve25519/field.h"

#include "nemb-base/endian.h"

namespace nemb::crypto::curve25519 {

namespace {

// PowerChain holds z^(2^250 - 1) and z^11, from which both exponentiations below finish.
struct PowerChain {
  Fe e250;
  Fe z11;
};

// power_chain runs the addition chain that z^(p - 2) and z^((p - 5) / 8) share.
PowerChain power_chain(const Fe& z) {
  const Fe z2 = fe_square(z);                                  // 2
  const Fe z9 = fe_mul(fe_square_n(z2, 2), z);                 // 9
  const Fe z11 = fe_mul(z9, z2);                               // 11
  const Fe e5 = fe_mul(fe_square(z11), z9);                    // 2^5 - 1
  const Fe e10 = fe_mul(fe_square_n(e5, 5), e5);               // 2^10 - 1
  const Fe e20 = fe_mul(fe_square_n(e10, 10), e10);            // 2^20 - 1
  const Fe e40 = fe_mul(fe_square_n(e20, 20), e20);            // 2^40 - 1
  const Fe e50 = fe_mul(fe_square_n(e40, 10), e10);            // 2^50 - 1
  const Fe e100 = fe_mul(fe_square_n(e50, 50), e50);           // 2^100 - 1
  const Fe e200 = fe_mul(fe_square_n(e100, 100), e100);        // 2^200 - 1
  return PowerChain{fe_mul(fe_square_n(e200, 50), e50), z11};  // 2^250 - 1
}

}  // namespace

Fe fe_invert(const Fe& z) {
  const PowerChain chain = power_chain(z);
  return fe_mul(fe_square_n(chain.e250, 5), chain.z11);  // 2^255 - 21 = p - 2
}

Fe fe_pow22523(const Fe& a) {
  return fe_mul(fe_square_n(power_chain(a).e250, 2), a);  // 2^252 - 3
}

Fe fe_from_bytes(FixedView<32> s) {
  const uint64_t w0 = load_le64(s.data());
  const uint64_t w1 = load_le64(s.data() + 8);
  const uint64_t w2 = load_le64(s.data() + 16);
  const uint64_t w3 = load_le64(s.data() + 24) & 0x7fffffffffffffff;
  return Fe{{w0 & kMask51, ((w0 >> 51) | (w1 << 13)) & kMask51, ((w1 >> 38) | (w2 << 26)) & kMask51,
             ((w2 >> 25) | (w3 << 39)) & kMask51, w3 >> 12}};
}

std::optional<Fe> fe_from_bytes_vartime(FixedView<32> s) {
  // The low 255 bits are ≥ p exactly when bits 5..254 are all ones and the lowest byte is at
  // least 0xed.
  bool top_all_ones = (s[31] & 0x7f) == 0x7f;
  for (size_t i = 1; i < 31 && top_all_ones; ++i) {
    top_all_ones = s[i] == 0xff;
  }
  if (top_all_ones && s[0] >= 0xed) {
    return std::nullopt;
  }
  return fe_from_bytes(s);
}

std::array<uint8_t, 32> fe_to_bytes(const Fe& a) {
  // After one more carry pass h < 2^255 + 38 < 2p, so at most one p is subtracted: the carry
  // chain computes q = floor((h + 19) / 2^255), which is 1 exactly when h ≥ p, and adding 19 q
  // and dropping bit 255 subtracts q p.
  Fe h = fe_carry(a);
  uint64_t q = (h.v[0] + 19) >> 51;
  for (size_t i = 1; i < 5; ++i) {
    q = (h.v[i] + q) >> 51;
  }
  h.v[0] += 19 * q;
  for (size_t i = 0; i < 4; ++i) {
    h.v[i + 1] += h.v[i] >> 51;
    h.v[i] &= kMask51;
  }
  h.v[4] &= kMask51;
  std::array<uint8_t, 32> out;
  store_le64(out.data(), h.v[0] | (h.v[1] << 51));
  store_le64(out.data() + 8, (h.v[1] >> 13) | (h.v[2] << 38));
  store_le64(out.data() + 16, (h.v[2] >> 26) | (h.v[3] << 25));
  store_le64(out.data() + 24, (h.v[3] >> 39) | (h.v[4] << 12));
  return out;
}

uint64_t fe_is_zero(const Fe& h) {
  const std::array<uint8_t, 32> bytes = fe_to_bytes(h);
  uint64_t any = 0;
  for (const uint8_t b : bytes) {
    any |= b;
  }
  // any is below 256: any - 1 wraps to a number with the top bit set exactly when any = 0.
  return (any - 1) >> 63;
}

uint64_t fe_is_negative(const Fe& h) { return fe_to_bytes(h)[0] & 1; }

}  // namespace nemb::crypto::curve25519
