#include "nemb-format/extension_field.h"

#include "nemb-base/secret.h"

namespace nemb::format {
namespace {

// WipedOnExit wipes the values of the fields still in `fields` when it goes out of scope. The
// values may be decrypted metadata: a read that fails part-way, or throws, wipes what it has
// copied so far before it is freed. A successful read hands the fields over, leaving nothing.
class WipedOnExit {
 public:
  explicit WipedOnExit(std::vector<ExtensionField>& fields) : fields_(fields) {}
  ~WipedOnExit() {
    for (ExtensionField& field : fields_) {
      secure_wipe(field.value);
    }
  }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  std::vector<ExtensionField>& fields_;
};

}  // namespace

Result<std::vector<ExtensionField>, DecodeFailure> read_extensions(CborReader& reader,
                                                                   uint64_t count,
                                                                   uint64_t last_key) {
  // The count comes from the input, so nothing is reserved from it: a map that promises more
  // entries than the bytes hold runs out of input and fails on the first missing key.
  std::vector<ExtensionField> fields;
  const WipedOnExit wiped(fields);
  uint64_t previous = last_key;
  for (uint64_t i = 0; i < count; ++i) {
    const auto key = reader.read_u64();
    if (!key) {
      return fail(DecodeFailure::Malformed);
    }
    if (*key <= previous) {
      return fail(DecodeFailure::Malformed);
    }
    if (*key < kMinExtensionKey) {
      return fail(DecodeFailure::UnsupportedField);
    }
    if (*key > kMaxExtensionKey) {
      return fail(DecodeFailure::Malformed);
    }
    const auto value = reader.read_bytes();
    if (!value || value->size() > kMaxExtensionValueSize) {
      return fail(DecodeFailure::Malformed);
    }
    fields.push_back(
        ExtensionField{static_cast<uint16_t>(*key), Bytes(value->begin(), value->end())});
    previous = *key;
  }
  return fields;
}

bool extensions_are_valid(std::span<const ExtensionField> fields, uint64_t last_key,
                          size_t max_count) {
  if (fields.size() > max_count) {
    return false;
  }
  uint64_t previous = last_key;
  for (const ExtensionField& field : fields) {
    if (field.key < kMinExtensionKey || field.key <= previous ||
        field.value.size() > kMaxExtensionValueSize) {
      return false;
    }
    previous = field.key;
  }
  return true;
}

}  // namespace nemb::format
