// Reading arbitrary text as checked armor. The first byte, modulo 5, picks the kind asked for
// (its NEMB_ARMOR_* value less one); the rest up to the first NUL is the text (the export sees a
// C string).
// Checks:
//  - the reader ends in data or an error kind, never a crash;
//  - accepted data has a size of its kind, and its checked armor reads back to the same data,
//    checked;
//  - a text refused as another kind names a kind other than the one asked for;
//  - a recipient key accepted with a checksum is read by the old reader too when the text is
//    its checked armor exactly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nemb-base/fault.h"
#include "nemb-ffi/armor_kinds.h"
#include "nemb-keyring/armor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  static constexpr auto kFormats = nemb::ffi::armor_formats();
  const size_t expected = data[0] % kFormats.size();
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view text(input.c_str());

  const auto read = nemb::keyring::dearmor_checked(text, kFormats, expected);
  if (!read) {
    if (read.error().kind == nemb::keyring::CheckedArmorErrorKind::OtherKind) {
      nemb::check(read.error().other != expected && read.error().other < kFormats.size(),
                  "another kind is another kind");
    }
    return 0;
  }
  const nemb::keyring::ArmorFormat& format = kFormats[expected];
  nemb::check(read->data.size() >= format.min_size && read->data.size() <= format.max_size,
              "accepted data has a size of its kind");
  const std::string armored = nemb::keyring::armor_checked(format, read->data);
  const auto again = nemb::keyring::dearmor_checked(armored, kFormats, expected);
  nemb::check(again.ok() && again->checked && again->data == read->data,
              "checked armor of accepted data round-trips");
  if (expected == 0 && text == armored) {
    const auto old = nemb::keyring::dearmor_public_key(text);
    nemb::check(old.ok() && std::equal(old->begin(), old->end(), read->data.begin()),
                "the old reader reads a recipient key's checked armor");
  }
  return 0;
}
