// The instruction sets the Keccak, ML-KEM, ML-DSA and X-Wing code can run on, and the choice
// between them.
//
// Every Keccak routine with a vectorised variant, and every function that makes an ML-KEM,
// ML-DSA or X-Wing key, takes an Isa argument (defaulting to best_isa()); a key runs the code it
// was made for. The tests can thus run each known-answer vector through every variant the
// machine supports, and no process-wide switch is needed. All variants produce the same bytes.
#pragma once

#include <cstdint>
#include <span>

namespace nemb::crypto {

// Each variant includes the instructions of the ones before it.
enum class Isa : uint8_t {
  kPortable,  // plain C++, any 64-bit machine
  kAvx2,      // x86-64 with AVX2, BMI1, BMI2 and POPCNT (Haswell, Zen and later)
  kAvx512,    // and AVX-512 F, BW, DQ and VL (Skylake-SP, Ice Lake, Zen 4 and later)
};

// isa_supported returns whether this machine can run code for `isa`. kPortable is always
// supported; the CPU is asked once.
bool isa_supported(Isa isa);

// best_isa returns the fastest supported variant. It is computed once and never changes.
Isa best_isa();

// supported_isas lists every variant this machine can run, kPortable first.
std::span<const Isa> supported_isas();

// isa_name returns "portable", "avx2" or "avx512".
const char* isa_name(Isa isa);

// sha_extensions_supported returns whether this machine has the SHA-256 instructions and the AVX2
// variant (Isa::kAvx2), which SHA-256 then uses (sha2/sha256_block.h). They are not part of the
// Isa chain: Zen has them from the first generation, Intel's server cores only from Ice Lake.
// valgrind hides them from CPUID, so the constant-time check runs the portable compression.
bool sha_extensions_supported();

// avx512_vbmi2_supported returns whether this machine runs Isa::kAvx512 and AVX-512 VBMI2 as well
// (Ice Lake, Zen 4 and later; not Skylake-SP), whose VPCOMPRESSW ML-KEM's rejection sampling uses
// in the AVX-512 variant. Always false in the constant-time build (see isa.cc).
bool avx512_vbmi2_supported();

}  // namespace nemb::crypto
