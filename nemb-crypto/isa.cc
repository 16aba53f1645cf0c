#include "nemb-crypto/isa.h"

#include <array>

namespace nemb::crypto {
namespace {

bool cpu_has_avx2() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // __builtin_cpu_supports("avx2") also requires that the operating system saves the YMM
  // registers (XGETBV), so a positive answer means the instructions may run.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
#else
  return false;
#endif
}

struct IsaList {
  std::array<Isa, 2> items;
  size_t count;
};

const IsaList& isa_list() {
  // A function-local static: initialised once, thread-safe, immutable afterwards.
  static const IsaList list = cpu_has_avx2() ? IsaList{{Isa::kPortable, Isa::kAvx2}, 2}
                                             : IsaList{{Isa::kPortable, Isa::kPortable}, 1};
  return list;
}

}  // namespace

bool isa_supported(Isa isa) {
  switch (isa) {
    case Isa::kPortable:
      return true;
    case Isa::kAvx2:
      return isa_list().count == 2;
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

const char* isa_name(Isa isa) {
  switch (isa) {
    case Isa::kPortable:
      return "portable";
    case Isa::kAvx2:
      return "avx2";
  }
  return "unknown";
}

}  // namespace nemb::crypto
