// Exports of the checked armor: every kind of binary value people pass around as text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nemb.h"

#include "nemb-ffi/arguments.h"
#include "nemb-ffi/armor_kinds.h"
#include "nemb-ffi/buffer.h"
#include "nemb-ffi/detail.h"
#include "nemb-ffi/result_codes.h"
#include "nemb-keyring/armor.h"

using nemb::ffi::ArgumentChecks;
using nemb::ffi::Outcome;
using nemb::ffi::OutputBuffer;

extern "C" int32_t nemb_armor(uint32_t kind, const uint8_t* data, size_t data_len,
                              NembBuffer* out_text, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const std::optional<size_t> index = nemb::ffi::armor_kind_index(kind);
    const nemb::ByteView bytes = args.required_bytes(data, data_len);
    args.required(out_text);
    if (args.failed() || !index) {
      return nemb::ffi::kArgumentFailed;
    }
    const nemb::keyring::ArmorFormat& format = nemb::ffi::kArmorKinds[*index].format;
    if (bytes.size() < format.min_size || bytes.size() > format.max_size) {
      return nemb::ffi::kArgumentFailed;
    }
    const std::string text = nemb::keyring::armor_checked(format, bytes);
    OutputBuffer buffer = OutputBuffer::copy_of(nemb::as_bytes(text));
    nemb::ffi::commit(out_text, std::move(buffer));
    return nemb::ffi::kSucceeded;
  });
}

extern "C" int32_t nemb_dearmor(const char* text, uint32_t expected_kind, NembBuffer* out_data,
                                uint32_t* out_checked, NembDetail* out_detail) noexcept {
  return nemb::ffi::guarded_detail(out_detail, [&]() -> Outcome {
    ArgumentChecks args;
    const std::string_view armored = args.utf8(text);
    const std::optional<size_t> index = nemb::ffi::armor_kind_index(expected_kind);
    args.required(out_data);
    if (args.failed() || !index) {
      return nemb::ffi::kArgumentFailed;
    }
    static constexpr auto kFormats = nemb::ffi::armor_formats();
    auto read = nemb::keyring::dearmor_checked(armored, kFormats, *index);
    if (!read) {
      return nemb::ffi::outcome_for(read.error());
    }
    OutputBuffer buffer = OutputBuffer::copy_of(read->data);
    nemb::ffi::commit(out_data, std::move(buffer));
    if (out_checked != nullptr) {
      *out_checked = read->checked ? 1 : 0;
    }
    return nemb::ffi::kSucceeded;
  });
}
