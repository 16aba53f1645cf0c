#include "nemb-crypto/mlkem/backend.h"

#include <algorithm>
#include <span>

#include "nemb-base/fault.h"
#include "nemb-crypto/bounds.h"
#include "nemb-crypto/mlkem/kernels_avx2.h"
#include "nemb-crypto/mlkem/kernels_avx512.h"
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

// The AVX-512 kernels, with the Backend signatures as for AVX2.
namespace avx512_entry {

void ntt(Poly& f) { avx512::ntt(f.coeffs.data()); }
void inv_ntt(Poly& f) { avx512::inv_ntt(f.coeffs.data()); }
void mul_cache(std::array<int16_t, kN>& cache, const Poly& b_hat) {
  avx512::mul_cache(cache.data(), b_hat.coeffs.data());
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
  avx512::dot3(r.coeffs.data(), a, b, cache);
}
size_t reject_uniform(RejectionBuffer& accepted, size_t count, ByteView bytes) {
  if (avx512_vbmi2_supported()) {
    return avx512::reject_uniform(accepted.data(), count, bytes.data(), bytes.size());
  }
  return avx2::reject_uniform(accepted.data(), count, bytes.data(), bytes.size());
}

}  // namespace avx512_entry

// With AVX-512: the transforms and the products on thirty-two lanes, and the rejection sampling
// on VBMI2 where the processor has it; the other entries (encodings, CBD sampling) are the AVX2
// code, their AVX-512 forms not tried (see bench/README.md). backend.isa also selects the
// eight-way Keccak.
constexpr Backend make_avx512() {
  Backend backend = kAvx2;
  backend.isa = Isa::kAvx512;
#if defined(NEMB_CT_TESTING)
  // valgrind, which runs the constant-time check, executes no AVX-512 (see isa.cc): that build
  // checks the rest of the AVX-512 variant with the AVX2 arithmetic. The AVX-512 kernels are
  // straight-line code over all coefficients with constant indices, as the AVX2 ones.
  return backend;
#endif
  backend.ntt = avx512_entry::ntt;
  backend.inv_ntt = avx512_entry::inv_ntt;
  backend.mul_cache = avx512_entry::mul_cache;
  backend.dot = avx512_entry::dot;
  backend.reject_uniform = avx512_entry::reject_uniform;
  return backend;
}
constexpr Backend kAvx512 = make_avx512();

#ifdef NEMB_CHECK_BOUNDS
// Checked wraps the entries of table kInner with checks of the ranges that backend.h states for
// their inputs and outputs (bounds.h). backend_for hands out these tables in builds with
// assertions, so every call into either implementation is checked at its boundary.
template <const Backend& kInner>
struct Checked {
  static constexpr int64_t kQ1 = kQ - 1;

  static void ntt(Poly& f) {
    check_bounds(f.coeffs, -kQ1, kQ1, "ML-KEM ntt: input outside (-q, q)");
    kInner.ntt(f);
    check_bounds(f.coeffs, -kQ1 / 2, kQ1 / 2, "ML-KEM ntt: output outside [-(q-1)/2, (q-1)/2]");
  }
  static void inv_ntt(Poly& f) {
    check_bounds(f.coeffs, -(1 << 14) + 1, (1 << 14) - 1,
                 "ML-KEM inv_ntt: input outside (-2^14, 2^14)");
    kInner.inv_ntt(f);
    check_bounds(f.coeffs, -kQ1, kQ1, "ML-KEM inv_ntt: output outside (-q, q)");
  }
  static void normalize(Poly& f) {
    kInner.normalize(f);
    check_bounds(f.coeffs, 0, kQ1, "ML-KEM normalize: output outside [0, q)");
  }
  static void to_mont_add(Poly& r, const Poly& e) {
    check_bounds(e.coeffs, -(32768 - kQ) + 1, 32768 - kQ - 1,
                 "ML-KEM to_mont_add: e outside (-(2^15 - q), 2^15 - q)");
    kInner.to_mont_add(r, e);
  }
  static void mul_cache(std::array<int16_t, kN>& cache, const Poly& b_hat) {
    check_bounds(b_hat.coeffs, -kQ1, kQ1, "ML-KEM mul_cache: input outside (-q, q)");
    kInner.mul_cache(cache, b_hat);
    check_bounds(cache, -kQ1, kQ1, "ML-KEM mul_cache: output outside (-q, q)");
  }
  static void dot(Poly& r, const std::array<const Poly*, kK>& a_hat, const PolyVec& b_hat,
                  const MulCache& b_cache) {
    for (size_t j = 0; j < kK; ++j) {
      check_bounds(a_hat[j]->coeffs, -kQ, kQ, "ML-KEM dot: â outside [-q, q]");
      check_bounds(b_hat.polys[j].coeffs, -kQ, kQ, "ML-KEM dot: b̂ outside [-q, q]");
      check_bounds(b_cache.b_gamma[j], -kQ1, kQ1, "ML-KEM dot: cache outside (-q, q)");
    }
    kInner.dot(r, a_hat, b_hat, b_cache);
    check_bounds(r.coeffs, -kQ1, kQ1, "ML-KEM dot: output outside (-q, q)");
  }
  static size_t reject_uniform(RejectionBuffer& accepted, size_t count, ByteView bytes) {
    check(count < kN + 16 && bytes.size() % 3 == 0, "ML-KEM reject_uniform: bad arguments");
    const size_t new_count = kInner.reject_uniform(accepted, count, bytes);
    check(new_count >= count && new_count < kN + 16,
          "ML-KEM reject_uniform: count outside [count, 256 + 15]");
    check_bounds(std::span<const int16_t>(accepted).first(std::min(new_count, kN)), 0, kQ1,
                 "ML-KEM reject_uniform: a coefficient outside [0, q)");
    return new_count;
  }
  static void cbd2(Poly& f, FixedView<kCbdBytes> prf) {
    kInner.cbd2(f, prf);
    check_bounds(f.coeffs, -2, 2, "ML-KEM cbd2: output outside [-2, 2]");
  }
  static uint32_t decode12(Poly& f, FixedView<kPolyBytes> b) {
    const uint32_t in_range = kInner.decode12(f, b);
    check_bounds(f.coeffs, 0, kQ1, "ML-KEM decode12: output outside [0, q)");
    return in_range;
  }
  static void encode12(std::span<uint8_t, kPolyBytes> out, const Poly& f) {
    check_bounds(f.coeffs, -kQ1, kQ1, "ML-KEM encode12: input outside (-q, q)");
    kInner.encode12(out, f);
  }
  static void compress_du(std::span<uint8_t, kPolyCompressedBytesDu> out, const Poly& f) {
    check_bounds(f.coeffs, 0, kQ1, "ML-KEM compress_du: input outside [0, q)");
    kInner.compress_du(out, f);
  }
  static void compress_dv(std::span<uint8_t, kPolyCompressedBytesDv> out, const Poly& f) {
    check_bounds(f.coeffs, 0, kQ1, "ML-KEM compress_dv: input outside [0, q)");
    kInner.compress_dv(out, f);
  }
  static void decompress_du(Poly& f, FixedView<kPolyCompressedBytesDu> b) {
    kInner.decompress_du(f, b);
    check_bounds(f.coeffs, 0, kQ1, "ML-KEM decompress_du: output outside [0, q)");
  }
  static void decompress_dv(Poly& f, FixedView<kPolyCompressedBytesDv> b) {
    kInner.decompress_dv(f, b);
    check_bounds(f.coeffs, 0, kQ1, "ML-KEM decompress_dv: output outside [0, q)");
  }
  static void from_message(Poly& f, FixedView<kSymBytes> m) {
    kInner.from_message(f, m);
    check_bounds(f.coeffs, 0, kQ1, "ML-KEM from_message: output outside [0, q)");
  }
  static void to_message(std::span<uint8_t, kSymBytes> m, const Poly& w) {
    check_bounds(w.coeffs, 0, kQ1, "ML-KEM to_message: input outside [0, q)");
    kInner.to_message(m, w);
  }

  static constexpr Backend kTable = {
      .isa = kInner.isa,
      .ntt = ntt,
      .inv_ntt = inv_ntt,
      .normalize = normalize,
      .to_mont_add = to_mont_add,
      .mul_cache = mul_cache,
      .dot = dot,
      .reject_uniform = reject_uniform,
      .cbd2 = cbd2,
      .decode12 = decode12,
      .encode12 = encode12,
      .compress_du = compress_du,
      .compress_dv = compress_dv,
      .decompress_du = decompress_du,
      .decompress_dv = decompress_dv,
      .from_message = from_message,
      .to_message = to_message,
  };
};

constexpr const Backend& kPortableTable = Checked<kPortable>::kTable;
constexpr const Backend& kAvx2Table = Checked<kAvx2>::kTable;
constexpr const Backend& kAvx512Table = Checked<kAvx512>::kTable;
#else
constexpr const Backend& kPortableTable = kPortable;
constexpr const Backend& kAvx2Table = kAvx2;
constexpr const Backend& kAvx512Table = kAvx512;
#endif

}  // namespace

const Backend& backend_for(Isa isa) {
  check(isa_supported(isa), "ML-KEM-768 backend for an instruction set this processor lacks");
  switch (isa) {
    case Isa::kPortable:
      return kPortableTable;
    case Isa::kAvx2:
      return kAvx2Table;
    case Isa::kAvx512:
      return kAvx512Table;
  }
  fault("ML-KEM-768 backend for an unknown instruction set");
}

}  // namespace nemb::crypto::mlkem768
