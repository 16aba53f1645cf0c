// Reading arbitrary entry bundles: the first byte gives the width (1 to 256), the rest is the
// bundle. A bundle that parses holds exactly that many entries of 1 to 65535 bytes, and writing
// them out again as be16(length) ‖ entry gives exactly the input.
#include <cstddef>
#include <cstdint>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "nemb-transparency/tiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace tr = nemb::transparency;
  if (size == 0) {
    return 0;
  }
  const uint32_t width = uint32_t{data[0]} + 1;
  const nemb::ByteView bundle(data + 1, size - 1);
  const auto entries = tr::parse_bundle(bundle, width, 7);
  if (!entries) {
    nemb::check(entries.error().kind == tr::TransparencyErrorKind::MalformedBundle &&
                    entries.error().first == 7,
                "a bundle fails only as malformed, naming its index");
    return 0;
  }
  nemb::check(entries->size() == width, "a parsed bundle has its width of entries");
  nemb::ByteWriter out;
  for (const nemb::ByteView entry : *entries) {
    nemb::check(!entry.empty() && entry.size() <= tr::kMaxEntrySize,
                "a parsed entry has 1 to 65535 bytes");
    out.append_be16(static_cast<uint16_t>(entry.size()));
    out.append(entry);
  }
  nemb::check(std::equal(out.view().begin(), out.view().end(), bundle.begin(), bundle.end()),
              "a parsed bundle re-encodes to its input");
  return 0;
}
