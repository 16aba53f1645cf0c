// The SHA-256 compression function (FIPS 180-4, Section 6.2.2), on the processor's SHA extensions
// where it has them and in plain C++ elsewhere. Internal to nemb-crypto: wrap/sha2.h builds
// SHA-256, HMAC-SHA-256 and HKDF-SHA256 on it.
//
// Both variants give the same state for the same blocks. Neither branches on, or indexes memory
// by, the state or the message: the rounds are a fixed sequence of additions, rotations and
// bitwise functions (or the SHA instructions, whose timing does not depend on their operands),
// so SHA-256 of a secret, and HMAC under a secret key, run in constant time. Only the number of
// blocks, which is public, decides how long they take.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nemb::crypto::sha2 {

constexpr size_t kBlockSize = 64;

// State is H(i): the eight 32-bit working values between blocks.
using State = std::array<uint32_t, 8>;

// kInitialState is H(0) (FIPS 180-4, Section 5.3.3).
inline constexpr State kInitialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// kRoundConstants is K(0) … K(63) (FIPS 180-4, Section 4.2.2).
inline constexpr std::array<uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// compress_blocks runs the compression function over `count` consecutive 64-byte blocks at
// `blocks`, with the SHA extensions when sha_extensions_supported() (isa.h) and in plain C++
// otherwise.
void compress_blocks(State& h, const uint8_t* blocks, size_t count) noexcept;

// compress_blocks_portable is the plain C++ variant, for any processor.
void compress_blocks_portable(State& h, const uint8_t* blocks, size_t count) noexcept;

// compress_blocks_sha_ni is the variant on the SHA extensions (SHA256RNDS2, SHA256MSG1,
// SHA256MSG2, with AVX2 for the byte order, the state layout and VZEROUPPER); it may only be
// called when sha_extensions_supported().
void compress_blocks_sha_ni(State& h, const uint8_t* blocks, size_t count) noexcept;

}  // namespace nemb::crypto::sha2
