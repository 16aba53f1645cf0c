// Fuzz target for the metadata record. Checks:
//  - a record that decodes encodes back to exactly the input (signer included) and decodes again
//    to the same value;
//  - its texts keep their rules (a portable file name, a printable ASCII label);
//  - the encoding without the signer, which the sender-signature transcripts use, is itself a
//    record that decodes to the same value minus its signer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "nemb-base/bytes.h"
#include "nemb-format/container_records.h"

namespace {

namespace format = nemb::format;
using nemb::ByteView;

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool same_bytes(ByteView a, ByteView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView input(data, size);
  const auto metadata = format::decode_metadata(input);
  if (!metadata) {
    return 0;
  }
  require(!metadata->file_name || format::is_portable_file_name(*metadata->file_name));
  require(!metadata->label || format::is_valid_label(*metadata->label));
  require(metadata->extensions.size() <= format::kMaxMetadataExtensions);

  const auto encoded = format::encode_metadata(*metadata, format::SignerField::Include);
  require(encoded && same_bytes(input, *encoded));
  const auto twice = format::decode_metadata(*encoded);
  require(twice && *twice == *metadata);

  const auto without_signer = format::encode_metadata(*metadata, format::SignerField::Omit);
  require(without_signer.ok());
  const auto unsigned_record = format::decode_metadata(*without_signer);
  require(unsigned_record.ok());
  format::ObjectMetadata expected = *metadata;
  expected.signer.reset();
  require(*unsigned_record == expected);
  return 0;
}
