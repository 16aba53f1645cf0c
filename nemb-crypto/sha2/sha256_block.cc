#include "nemb-crypto/sha2/sha256_block.h"

#include "nemb-base/endian.h"
#include "nemb-crypto/isa.h"
#include "nemb-crypto/stack_wipe.h"

namespace nemb::crypto::sha2 {
namespace {

// kPortableStackBytes is how deep below compress_blocks the portable compression reaches, with a
// margin: under 300 bytes in an optimised build (its frame, the saved registers and the return
// address).
constexpr size_t kPortableStackBytes = 512;

constexpr uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The functions of FIPS 180-4, Section 4.1.2. Ch and Maj are written with bitwise operations
// only, as everything here is.
constexpr uint32_t ch(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (~x & z); }
constexpr uint32_t maj(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (x & z) ^ (y & z); }
constexpr uint32_t big_sigma0(uint32_t x) { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
constexpr uint32_t big_sigma1(uint32_t x) { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
constexpr uint32_t small_sigma0(uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
constexpr uint32_t small_sigma1(uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }

// compress_one is the computation of FIPS 180-4, Section 6.2.2, steps 1 to 4, for one block, with
// the message schedule W kept as a ring of sixteen words in `w`.
inline void compress_one(State& h, const uint8_t* block, uint32_t (&w)[16]) noexcept {
  for (size_t t = 0; t < 16; ++t) {
    w[t] = load_be32(block + 4 * t);
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
#pragma GCC unroll 64
  for (size_t t = 0; t < 64; ++t) {
    if (t >= 16) {
      // W_t = σ1(W_t-2) + W_t-7 + σ0(W_t-15) + W_t-16
      w[t % 16] += small_sigma1(w[(t - 2) % 16]) + w[(t - 7) % 16] + small_sigma0(w[(t - 15) % 16]);
    }
    const uint32_t t1 = hh + big_sigma1(e) + ch(e, f, g) + kRoundConstants[t] + w[t % 16];
    const uint32_t t2 = big_sigma0(a) + maj(a, b, c);
    hh = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += hh;
}

}  // namespace

// Not inlined, so that its frame lies below compress_blocks' frame, where wipe_stack reaches.
[[gnu::noinline]] void compress_blocks_portable(State& h, const uint8_t* blocks,
                                                size_t count) noexcept {
  uint32_t w[16];
  for (size_t i = 0; i < count; ++i) {
    compress_one(h, blocks + kBlockSize * i, w);
  }
}

void compress_blocks(State& h, const uint8_t* blocks, size_t count) noexcept {
  if (sha_extensions_supported()) {
    // It keeps everything in registers and has no stack frame.
    compress_blocks_sha_ni(h, blocks, count);
    return;
  }
  compress_blocks_portable(h, blocks, count);
  // The portable code's frame held the message schedule and spilled working variables, which
  // are key material under HMAC: wiped, as the Keccak permutations' frames are.
  wipe_stack(kPortableStackBytes);
}

}  // namespace nemb::crypto::sha2
