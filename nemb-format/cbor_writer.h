// CborWriter: the writing half of the canonical CBOR profile. Every head uses the shortest
// argument encoding (RFC 8949 Section 4.2.1, "preferred serialization" of integers and lengths),
// so what it writes is the one form that decode_strict accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "nemb-base/bytes.h"
#include "nemb-base/fault.h"
#include "nemb-base/secret.h"
#include "nemb-base/utf8.h"
#include "nemb-format/cbor_major_type.h"
#include "nemb-format/extension_field.h"

namespace nemb::format {

// BasicCborWriter appends items to a growable buffer it owns until take() hands it over. No
// operation fails except by running out of memory. It does not track item structure: the record
// writer writes each array or map header with the exact number of entries that follow.
// CborWriter owns a Bytes; SecretCborWriter owns SecretBytes, for records that hold secrets (the
// buffer is then wiped whenever it grows or is released).
template <typename Vector>
class BasicCborWriter {
 public:
  BasicCborWriter() = default;
  explicit BasicCborWriter(size_t reserve) : out_(reserve) {}

  // write_uint writes major type 0 with the shortest argument.
  void write_uint(uint64_t value) { write_head(MajorType::Unsigned, value); }

  // write_bytes writes major type 2: the shortest length argument, then the bytes.
  void write_bytes(ByteView bytes) {
    write_head(MajorType::Bytes, bytes.size());
    out_.append(bytes);
  }

  // write_text writes major type 3: the shortest length argument, then the UTF-8 bytes. Text that
  // is not valid UTF-8 is a fault: record writers validate text before they get here, and the
  // writer must never produce an item that its own reader rejects.
  void write_text(std::string_view text) {
    check(is_valid_utf8(as_bytes(text)), "CBOR text is not valid UTF-8");
    write_head(MajorType::Text, text.size());
    out_.append(as_bytes(text));
  }

  // write_array_header and write_map_header write major type 4 or 5 with a definite count.
  void write_array_header(uint64_t count) { write_head(MajorType::Array, count); }
  void write_map_header(uint64_t count) { write_head(MajorType::Map, count); }

  // write_extensions writes each field in the given order as write_uint(key), write_bytes(value).
  // The record writer has checked them with extensions_are_valid.
  void write_extensions(std::span<const ExtensionField> fields) {
    for (const ExtensionField& field : fields) {
      write_uint(field.key);
      write_bytes(field.value);
    }
  }

  size_t size() const { return out_.size(); }
  ByteView view() const { return out_.view(); }
  Vector take() && { return std::move(out_).take(); }

 private:
  // Shortest-form head: the value in the initial byte below 24, otherwise additional information
  // 24, 25, 26 or 27 followed by 1, 2, 4 or 8 bytes big-endian, whichever is the first that fits.
  void write_head(MajorType major, uint64_t value) {
    const auto initial = static_cast<uint8_t>(static_cast<uint8_t>(major) << 5);
    if (value < kInfoOneByte) {
      out_.append_u8(static_cast<uint8_t>(initial | value));
    } else if (value <= 0xFF) {
      out_.append_u8(static_cast<uint8_t>(initial | kInfoOneByte));
      out_.append_u8(static_cast<uint8_t>(value));
    } else if (value <= 0xFFFF) {
      out_.append_u8(static_cast<uint8_t>(initial | kInfoTwoBytes));
      out_.append_be16(static_cast<uint16_t>(value));
    } else if (value <= 0xFFFFFFFF) {
      out_.append_u8(static_cast<uint8_t>(initial | kInfoFourBytes));
      out_.append_be32(static_cast<uint32_t>(value));
    } else {
      out_.append_u8(static_cast<uint8_t>(initial | kInfoEightBytes));
      out_.append_be64(value);
    }
  }

  BasicByteWriter<Vector> out_;
};

extern template class BasicCborWriter<Bytes>;
extern template class BasicCborWriter<SecretBytes>;

using CborWriter = BasicCborWriter<Bytes>;
using SecretCborWriter = BasicCborWriter<SecretBytes>;

}  // namespace nemb::format
