#include "nemb-crypto/isa.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

namespace nemb::crypto {
namespace {

struct CpuFeatures {
  bool avx2 = false;
  bool avx512 = false;
  bool sha = false;
  bool vbmi2 = false;
};

CpuFeatures cpu_features() {
  CpuFeatures features;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // __builtin_cpu_supports also requires that the operating system saves the registers the
  // instructions use (XGETBV: the YMM state for AVX2, the opmask and ZMM states for AVX-512), so
  // a positive answer means the instructions may run.
  __builtin_cpu_init();
  features.avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                  __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  features.avx512 = features.avx2 && __builtin_cpu_supports("avx512f") &&
                    __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                    __builtin_cpu_supports("avx512vl");
  // The SHA extensions (CPUID leaf 7, EBX bit 29) work on the XMM state, which every x86-64
  // operating system saves; not every compiler's __builtin_cpu_supports knows them.
  unsigned int eax = 0;
  unsigned int ebx = 0;
  unsigned int ecx = 0;
  unsigned int edx = 0;
  features.sha = features.avx2 && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 &&
                 ((ebx >> 29) & 1) != 0;
  features.vbmi2 = features.avx512 && __builtin_cpu_supports("avx512vbmi2");
#if defined(NEMB_CT_TESTING)
  // The constant-time check runs under valgrind, which executes no AVX-512 instruction and hides
  // it from CPUID. In that build the AVX-512 variant replaces its one AVX-512 kernel, the
  // eight-way Keccak permutation, by two four-way AVX2 permutations (keccak/parallel.cc), so that
  // everything else it does (the eight-way batches, its backends) is checked on every AVX2
  // machine. VBMI2 is reported absent, so ML-KEM's sampling keeps its AVX2 code there.
  features.avx512 = features.avx2;
  features.vbmi2 = false;
#endif
#endif
  return features;
}

struct IsaList {
  std::array<Isa, 3> items;
  size_t count;
  bool sha;
  bool vbmi2;
};

IsaList make_isa_list() {
  const CpuFeatures features = cpu_features();
  IsaList list{{Isa::kPortable, Isa::kPortable, Isa::kPortable}, 1, features.sha, features.vbmi2};
  if (features.avx2) {
    list.items[list.count++] = Isa::kAvx2;
  }
  if (features.avx512) {
    list.items[list.count++] = Isa::kAvx512;
  }
  return list;
}

const IsaList& isa_list() {
  // A function-local static: initialised once, thread-safe, immutable afterwards.
  static const IsaList list = make_isa_list();
  return list;
}

}  // namespace

bool isa_supported(Isa isa) {
  for (const Isa supported : supported_isas()) {
    if (supported == isa) {
      return true;
    }
  }
  return false;
}

Isa best_isa() {
  const IsaList& list = isa_list();
  return list.items[list.count - 1];
}

std::span<const Isa> supported_isas() {
  const IsaList& list = isa_list();
  return std::span<const Isa>(list.items.data(), list.count);
}

bool sha_extensions_supported() { return isa_list().sha; }

bool avx512_vbmi2_supported() { return isa_list().vbmi2; }

const char* isa_name(Isa isa) {
  switch (isa) {
    case Isa::kPortable:
      return "portable";
    case Isa::kAvx2:
      return "avx2";
    case Isa::kAvx512:
      return "avx512";
  }
  return "unknown";
}

}  // namespace nemb::crypto
