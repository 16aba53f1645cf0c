// Extension fields: the unknown keys 64..65535 that an extensible keyed record carries after its
// own fields, kept in order and written back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-format/cbor_reader.h"
#include "nemb-format/decode_failure.h"

namespace nemb::format {

// Keys 0..63 belong to the records' own fields; extension keys are 64..65535.
inline constexpr uint64_t kMinExtensionKey = 64;
inline constexpr uint64_t kMaxExtensionKey = 65535;
inline constexpr size_t kMaxExtensionValueSize = 65536;

// ExtensionField is one map entry the record does not interpret: an unsigned key and a byte
// string value.
struct ExtensionField {
  uint16_t key = 0;
  Bytes value;

  bool operator==(const ExtensionField&) const = default;
};

// read_extensions reads `count` further map entries as extension fields, in order. `last_key` is
// the last key the record read itself (0 if none); keys must rise strictly from it. Returns
// UnsupportedField for a key below 64 (an own field this reader does not know) and Malformed for a
// reader failure, a key not above the previous one, a key above 65535, or a value longer than
// 65536 bytes. The values are copied out of the input; on a failure the values read so far are
// wiped before they are freed, since a record's values may be decrypted metadata.
Result<std::vector<ExtensionField>, DecodeFailure> read_extensions(CborReader& reader,
                                                                   uint64_t count,
                                                                   uint64_t last_key);

// extensions_are_valid is the writer's check: at most `max_count` fields, keys strictly ascending
// above `last_key` and at least 64, values at most 65536 bytes. A record writer refuses a value
// whose extensions fail it, since the strict reader would not accept what it wrote.
[[nodiscard]] bool extensions_are_valid(std::span<const ExtensionField> fields, uint64_t last_key,
                                        size_t max_count);

}  // namespace nemb::format
