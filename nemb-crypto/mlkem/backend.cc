#include "nemb-crypto/mlkem/backend.h"

#include "nemb-base/fault.h"
#include "nemb-crypto/mlkem/kernels_avx2.h"
#include "nemb-crypto/mlkem/sampling.h"

namespace nemb::crypto::mlkem768 {
namespace {

constexpr Backend kPortable = {
    .isa = Isa::kPortable,
    .ntt = poly_ntt,
    .inv_ntt = poly_inv_ntt,
    .normalize = poly_normalize,
    .to_mont_add = poly_to_mont_add,
    .mul_cache = poly_mul_cache,
    .dot = poly_dot_ntt,
    .reject_uniform = reject_uniform_coefficients,
    .cbd2 = cbd2,
    .decode12 = byte_decode12,
    .encode12 = byte_encode12,
    .compress_du = compress_encode_du,
    .compress_dv = compress_encode_dv,
    .decompress_du = decode_decompress_du,
    .decompress_dv = decode_decompress_dv,
    .from_message = poly_from_message,
    .to_message = poly_to_message,
};

// The AVX2 kernels work on raw coefficient arrays (kernels_avx2.h explains why); these adapters,
// compiled for any processor, give them the Backend signatures.
namespace avx2_entry {

void ntt(Poly& f) { avx2::ntt(f.coeffs.data()); }
void inv_ntt(Poly& f) { avx2::inv_ntt(f.coeffs.data()); }
void normalize(Poly& f) { avx2::normalize(f.coeffs.data()); }
void to_mont_add(Poly& r, const Poly& e) { avx2::to_mont_add(r.coeffs.data(), e.coeffs.data()); }
void mul_cache(std::array<int16_t, kN>& cache, const Poly& b_hat) {
  avx2::mul_cache(cache.data(), b_hat.coeffs.data());
}
void dot(Poly& r, const std::array<const Poly*, kK>& a_hat, const PolyVec& b_hat,
         const MulCache& b_cache) {
  const int16_t* a[kK];
  const int16_t* b[kK];
  const int16_t* cache[kK];
  for (size_t j = 0; j < kK; ++j) {
    a[j] = a_hat[j]->coeffs.data();
    b[j] = b_hat.polys[j].coeffs.data();
    cache[j] = b_cache.b_gamma[j].data();
  }
  avx2::dot3(r.coeffs.data(), a, b, cache);
}
size_t reject_uniform(RejectionBuffer& accepted, size_t count, ByteView bytes) {
  return avx2::reject_uniform(accepted.data(), count, bytes.data(), bytes.size());
}
void cbd2(Poly& f, FixedView<kCbdBytes> prf) { avx2::cbd2(f.coeffs.data(), prf.data()); }
uint32_t decode12(Poly& f, FixedView<kPolyBytes> b) {
  return avx2::decode12(f.coeffs.data(), b.data());
}
void encode12(std::span<uint8_t, kPolyBytes> out, const Poly& f) {
  avx2::encode12(out.data(), f.coeffs.data());
}
void compress_du(std::span<uint8_t, kPolyCompressedBytesDu> out, const Poly& f) {
  avx2::compress_du(out.data(), f.coeffs.data());
}
void compress_dv(std::span<uint8_t, kPolyCompressedBytesDv> out, const Poly& f) {
  avx2::compress_dv(out.data(), f.coeffs.data());
}
void decompress_du(Poly& f, FixedView<kPolyCompressedBytesDu> b) {
  avx2::decompress_du(f.coeffs.data(), b.data());
}
void decompress_dv(Poly& f, FixedView<kPolyCompressedBytesDv> b) {
  avx2::decompress_dv(f.coeffs.data(), b.data());
}
void from_message(Poly& f, FixedView<kSymBytes> m) {
  avx2::from_message(f.coeffs.data(), m.data());
}
void to_message(std::span<uint8_t, kSymBytes> m, const Poly& w) {
  avx2::to_message(m.data(), w.coeffs.data());
}

}  // namespace avx2_entry

constexpr Backend kAvx2 = {
    .isa = Isa::kAvx2,
    .ntt = avx2_entry::ntt,
    .inv_ntt = avx2_entry::inv_ntt,
    .normalize = avx2_entry::normalize,
    .to_mont_add = avx2_entry::to_mont_add,
    .mul_cache = avx2_entry::mul_cache,
    .dot = avx2_entry::dot,
    .reject_uniform = avx2_entry::reject_uniform,
    .cbd2 = avx2_entry::cbd2,
    .decode12 = avx2_entry::decode12,
    .encode12 = avx2_entry::encode12,
    .compress_du = avx2_entry::compress_du,
    .compress_dv = avx2_entry::compress_dv,
    .decompress_du = avx2_entry::decompress_du,
    .decompress_dv = avx2_entry::decompress_dv,
    .from_message = avx2_entry::from_message,
    .to_message = avx2_entry::to_message,
};

}  // namespace

const Backend& backend_for(Isa isa) {
  check(isa_supported(isa), "ML-KEM-768 backend for an instruction set this processor lacks");
  switch (isa) {
    case Isa::kPortable:
      return kPortable;
    case Isa::kAvx2:
      return kAvx2;
  }
  fault("ML-KEM-768 backend for an unknown instruction set");
}

}  // namespace nemb::crypto::mlkem768
