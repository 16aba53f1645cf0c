// The SHA-256 compression function on the SHA extensions. Compiled with -msha -mavx2 on x86-64 (so
// that everything but the SHA instructions themselves is VEX-encoded) and included in no other
// file, so no code built for these instructions can be linked into a path that runs without them.
//
// SHA256RNDS2 runs two rounds on the state held as two registers, ABEF and CDGH (the words of
// H(i) in that order, highest lane first), taking W_t + K_t for both rounds from the low half of
// its third operand. SHA256MSG1 and SHA256MSG2 compute the message schedule four words at a time:
// for W_t..t+3 = σ1(W_t-2) + W_t-7 + σ0(W_t-15) + W_t-16, MSG1 adds σ0 of the words twelve to
// fifteen places back, the caller adds the words seven back, and MSG2 adds σ1 of the words two
// back (feeding the first two results into the last two).
#include "nemb-crypto/sha2/sha256_block.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace nemb::crypto::sha2 {
namespace {

inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

}  // namespace

void compress_blocks_sha_ni(State& h, const uint8_t* blocks, size_t count) noexcept {
  // Code that ran before (libcrypto's ChaCha20-Poly1305, say) may have left the upper halves of
  // the vector registers in use, and the SHA instructions, which exist only in the legacy SSE
  // encoding, then run at half speed. VZEROUPPER clears them.
  _mm256_zeroupper();
  // Byte order: each 32-bit word of the message is big-endian.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // H(i) = A B C D | E F G H in memory; the instructions want ABEF and CDGH.
  const __m128i dcba = load(h.data());
  const __m128i hgfe = load(h.data() + 4);
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);

  for (size_t i = 0; i < count; ++i) {
    const uint8_t* const block = blocks + kBlockSize * i;
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    // w[j % 4] holds W_4j..4j+3 while rounds 4j to 4j + 3 run.
    // Unrolled, so that w lives in registers and every branch below is decided at compile time.
    __m128i w[4];
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) {
      if (j < 4) {
        w[j] = _mm_shuffle_epi8(load(block + 16 * j), byte_swap);
      }
      __m128i wk = _mm_add_epi32(w[j % 4], load(kRoundConstants.data() + 4 * j));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      if (j >= 3 && j < 15) {
        // W_4(j+1).. from the words held: + W_t-7 (the middle of the last two groups), then
        // MSG2's σ1 terms.
        __m128i& next = w[(j + 1) % 4];
        next = _mm_add_epi32(next, _mm_alignr_epi8(w[j % 4], w[(j + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, w[j % 4]);
      }
      wk = _mm_shuffle_epi32(wk, 0x0e);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
      if (j >= 1 && j < 13) {
        // The σ0 terms of W_4(j+3).. from the group before this one and this one.
        w[(j + 3) % 4] = _mm_sha256msg1_epu32(w[(j + 3) % 4], w[j % 4]);
      }
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }

  // Back to A B C D | E F G H.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h.data()), _mm_blend_epi16(feba, dchg, 0xf0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h.data() + 4), _mm_alignr_epi8(dchg, feba, 8));
}

}  // namespace nemb::crypto::sha2

#else

namespace nemb::crypto::sha2 {

// Not an x86-64 build: sha_extensions_supported() is false and this is never called.
void compress_blocks_sha_ni(State&, const uint8_t*, size_t) noexcept { __builtin_trap(); }

}  // namespace nemb::crypto::sha2

#endif
