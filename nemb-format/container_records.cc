#include "nemb-format/container_records.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "nemb-base/endian.h"
#include "nemb-base/utf8.h"
#include "nemb-format/cbor_reader.h"
#include "nemb-format/cbor_writer.h"
#include "nemb-format/decode_strict.h"

namespace nemb::format {
namespace {

constexpr DecodeLimits kOuterHeaderLimits{1, kMaxOuterHeaderSize};
constexpr DecodeLimits kHeaderLimits{1, kMaxHeaderSize};
constexpr DecodeLimits kMetadataLimits{1, kMaxMetadataSize};

// The header record's own keys, all mandatory and in this order.
constexpr uint8_t kKeyVersion = 1;
constexpr uint8_t kKeyHeaderSalt = 2;
constexpr uint8_t kKeyRecipients = 3;
constexpr uint8_t kKeyEncryptedMetadata = 4;
constexpr uint8_t kKeySigners = 5;
constexpr uint64_t kHeaderOwnKeys = 5;
constexpr uint16_t kHeaderVersion = 1;

// The metadata record's own keys, all optional.
constexpr uint64_t kKeyFileName = 1;
constexpr uint64_t kKeyLabel = 2;
constexpr uint64_t kKeySigner = 3;
constexpr uint64_t kMetadataOwnKeys = 3;

// A recipient entry is an array of its type and at most 7 byte strings.
constexpr uint64_t kMaxRecipientEntryItems = 1 + kMaxOtherRecipientFields;
constexpr uint64_t kSignerEntryItems = 3;

template <typename T>
using Decoded = Result<T, DecodeFailure>;

// --- Signer entries ---

template <typename Vector>
void write_signer(BasicCborWriter<Vector>& w, const SignerEntry& signer) {
  w.write_array_header(kSignerEntryItems);
  w.write_uint(kHybridSignerAlgorithm);
  w.write_bytes(signer.verifying_key);
  w.write_bytes(signer.signature);
}

// read_signer reads [1, bstr 1984, bstr 3373]. Another array length or algorithm is an
// unsupported field; a wrong type or size is malformed.
Decoded<SignerEntry> read_signer(CborReader& r) {
  const auto items = r.read_array_header();
  if (!items || items->indefinite) {
    return fail(DecodeFailure::Malformed);
  }
  if (items->count != kSignerEntryItems) {
    return fail(DecodeFailure::UnsupportedField);
  }
  const auto algorithm = r.read_u64();
  if (!algorithm) {
    return fail(DecodeFailure::Malformed);
  }
  if (*algorithm != kHybridSignerAlgorithm) {
    return fail(DecodeFailure::UnsupportedField);
  }
  const auto verifying_key = r.read_bytes();
  if (!verifying_key || verifying_key->size() != kSignerVerifyingKeySize) {
    return fail(DecodeFailure::Malformed);
  }
  const auto signature = r.read_bytes();
  if (!signature || signature->size() != kSignerSignatureSize) {
    return fail(DecodeFailure::Malformed);
  }
  SignerEntry signer;
  std::copy(verifying_key->begin(), verifying_key->end(), signer.verifying_key.begin());
  std::copy(signature->begin(), signature->end(), signer.signature.begin());
  return signer;
}

// --- Recipient entries ---

bool recipient_is_valid(const RecipientEntry& entry) {
  if (entry.type == 0) {
    return false;
  }
  if (entry.type == kXWingRecipientType) {
    return entry.fields.size() == 2 && entry.fields[0].size() == kEncapsulationSize &&
           entry.fields[1].size() == kWrappedCekSize;
  }
  return entry.fields.size() <= kMaxOtherRecipientFields &&
         std::all_of(entry.fields.begin(), entry.fields.end(), [](const Bytes& field) {
           return field.size() <= kMaxOtherRecipientFieldSize;
         });
}

// read_recipient reads [type, bstr...]: type 1 with exactly the two sizes of an X-Wing entry,
// types 2 to 65535 with 0 to 7 byte strings of at most 65536 bytes. Everything else is malformed.
Decoded<RecipientEntry> read_recipient(CborReader& r) {
  const auto items = r.read_array_header();
  if (!items || items->indefinite || items->count < 1 || items->count > kMaxRecipientEntryItems) {
    return fail(DecodeFailure::Malformed);
  }
  const auto type = r.read_u16();
  if (!type || *type == 0) {
    return fail(DecodeFailure::Malformed);
  }
  if (*type == kXWingRecipientType && items->count != 3) {
    return fail(DecodeFailure::Malformed);
  }
  RecipientEntry entry;
  entry.type = *type;
  entry.fields.reserve(static_cast<size_t>(items->count - 1));
  for (uint64_t i = 1; i < items->count; ++i) {
    const auto field = r.read_bytes();
    if (!field || field->size() > kMaxOtherRecipientFieldSize) {
      return fail(DecodeFailure::Malformed);
    }
    entry.fields.emplace_back(field->begin(), field->end());
  }
  if (!recipient_is_valid(entry)) {
    return fail(DecodeFailure::Malformed);
  }
  return entry;
}

// --- Header record ---

Decoded<ContainerHeader> read_header(CborReader& r) {
  const auto entries = r.read_map_header();
  if (!entries || entries->indefinite || entries->count < kHeaderOwnKeys ||
      entries->count > kHeaderOwnKeys + kMaxHeaderExtensions) {
    return fail(DecodeFailure::Malformed);
  }
  ContainerHeader header;

  if (!r.expect_key(kKeyVersion)) {
    return fail(DecodeFailure::Malformed);
  }
  const auto version = r.read_u16();
  if (!version) {
    return fail(DecodeFailure::Malformed);
  }
  if (*version != kHeaderVersion) {
    return fail(DecodeFailure::UnsupportedVersion);
  }

  if (!r.expect_key(kKeyHeaderSalt)) {
    return fail(DecodeFailure::Malformed);
  }
  const auto salt = r.read_bytes();
  if (!salt || salt->size() != kHeaderSaltSize) {
    return fail(DecodeFailure::Malformed);
  }
  std::copy(salt->begin(), salt->end(), header.header_salt.begin());

  if (!r.expect_key(kKeyRecipients)) {
    return fail(DecodeFailure::Malformed);
  }
  const auto recipient_count = r.read_array_header();
  if (!recipient_count || recipient_count->indefinite || recipient_count->count < kMinRecipients ||
      recipient_count->count > kMaxRecipients) {
    return fail(DecodeFailure::Malformed);
  }
  header.recipients.reserve(static_cast<size_t>(recipient_count->count));
  for (uint64_t i = 0; i < recipient_count->count; ++i) {
    auto entry = read_recipient(r);
    if (!entry) {
      return fail(entry.error());
    }
    header.recipients.push_back(std::move(*entry));
  }

  if (!r.expect_key(kKeyEncryptedMetadata)) {
    return fail(DecodeFailure::Malformed);
  }
  const auto metadata = r.read_bytes();
  if (!metadata || metadata->size() < kMinEncryptedMetadataSize ||
      metadata->size() > kMaxEncryptedMetadataSize) {
    return fail(DecodeFailure::Malformed);
  }
  header.encrypted_metadata.assign(metadata->begin(), metadata->end());

  if (!r.expect_key(kKeySigners)) {
    return fail(DecodeFailure::Malformed);
  }
  const auto signer_count = r.read_array_header();
  if (!signer_count || signer_count->indefinite || signer_count->count > kMaxSigners) {
    return fail(DecodeFailure::Malformed);
  }
  for (uint64_t i = 0; i < signer_count->count; ++i) {
    auto signer = read_signer(r);
    if (!signer) {
      return fail(signer.error());
    }
    header.signers.push_back(*signer);
  }

  auto extensions = read_extensions(r, entries->count - kHeaderOwnKeys, kKeySigners);
  if (!extensions) {
    return fail(extensions.error());
  }
  header.extensions = std::move(*extensions);
  return header;
}

// --- Metadata record ---

// The nine characters that some file systems do not allow in a name.
constexpr std::string_view kForbiddenNameCharacters = "<>:\"/\\|?*";

char ascii_upper(uint8_t c) {
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
}

// is_reserved_stem: CON, PRN, AUX, NUL, and COM or LPT followed by one digit 1 to 9, compared
// with ASCII letters in capitals.
bool is_reserved_stem(ByteView stem) {
  char upper[4] = {};
  if (stem.size() != 3 && stem.size() != 4) {
    return false;
  }
  for (size_t i = 0; i < stem.size(); ++i) {
    upper[i] = ascii_upper(stem[i]);
  }
  const std::string_view three(upper, 3);
  if (stem.size() == 3) {
    return three == "CON" || three == "PRN" || three == "AUX" || three == "NUL";
  }
  return (three == "COM" || three == "LPT") && upper[3] >= '1' && upper[3] <= '9';
}

template <typename Vector>
void write_metadata(BasicCborWriter<Vector>& w, const ObjectMetadata& metadata, bool include_signer,
                    uint64_t count) {
  w.write_map_header(count);
  if (metadata.file_name) {
    w.write_uint(kKeyFileName);
    w.write_text(as_text(*metadata.file_name));
  }
  if (metadata.label) {
    w.write_uint(kKeyLabel);
    w.write_text(as_text(*metadata.label));
  }
  if (include_signer && metadata.signer) {
    w.write_uint(kKeySigner);
    write_signer(w, *metadata.signer);
  }
  w.write_extensions(metadata.extensions);
}

Decoded<ObjectMetadata> read_metadata(CborReader& r) {
  const auto entries = r.read_map_header();
  if (!entries || entries->indefinite ||
      entries->count > kMetadataOwnKeys + kMaxMetadataExtensions) {
    return fail(DecodeFailure::Malformed);
  }
  uint64_t remaining = entries->count;
  uint64_t last_key = 0;
  // next_key_is tells the record's next own key from the first extension key without reading it.
  const auto next_key_is = [&](uint64_t key) {
    if (remaining == 0) {
      return false;
    }
    const auto next = r.peek_u64();
    return next && *next == key;
  };
  const auto read_text_field = [&]() -> std::optional<SecretBytes> {
    (void)r.read_u64();
    const auto text = r.read_text();
    if (!text || text->empty() || text->size() > kMaxMetadataTextSize) {
      return std::nullopt;
    }
    return secret_text(*text);
  };

  ObjectMetadata metadata;
  if (next_key_is(kKeyFileName)) {
    metadata.file_name = read_text_field();
    if (!metadata.file_name) {
      return fail(DecodeFailure::Malformed);
    }
    last_key = kKeyFileName;
    --remaining;
  }
  if (next_key_is(kKeyLabel)) {
    metadata.label = read_text_field();
    if (!metadata.label) {
      return fail(DecodeFailure::Malformed);
    }
    last_key = kKeyLabel;
    --remaining;
  }
  if (next_key_is(kKeySigner)) {
    (void)r.read_u64();
    const auto signer = read_signer(r);
    if (!signer) {
      return fail(signer.error());
    }
    metadata.signer = *signer;
    last_key = kKeySigner;
    --remaining;
  }
  if (remaining > kMaxMetadataExtensions) {
    return fail(DecodeFailure::Malformed);
  }
  auto extensions = read_extensions(r, remaining, last_key);
  if (!extensions) {
    return fail(extensions.error());
  }
  metadata.extensions = std::move(*extensions);
  return metadata;
}

}  // namespace

// --- Prefix ---

PrefixBytes build_prefix(const ContainerPrefix& prefix) {
  PrefixBytes out{};
  std::copy(kContainerMagic.begin(), kContainerMagic.end(), out.begin());
  out[8] = 0x00;
  out[9] = prefix.version;
  out[10] = kPrefixFixedByte;
  out[11] = prefix.flags;
  store_be32(out.data() + 12, prefix.header_length);
  return out;
}

Result<ContainerPrefix, FormatError> parse_prefix(FixedView<kPrefixSize> bytes) {
  if (!std::equal(kContainerMagic.begin(), kContainerMagic.end(), bytes.begin())) {
    return fail(FormatError::prefix());
  }
  ContainerPrefix prefix;
  prefix.version = bytes[9];
  prefix.flags = bytes[11];
  prefix.header_length = load_be32(bytes.data() + 12);
  if (bytes[8] != 0x00 || prefix.version == 0x00 || bytes[10] != kPrefixFixedByte ||
      prefix.flags > kFlagSigned || (prefix.is_format_05() && prefix.flags != 0) ||
      prefix.header_length == 0 || prefix.header_length > kMaxOuterHeaderSize) {
    return fail(FormatError::prefix());
  }
  return prefix;
}

// --- Outer header ---

size_t outer_header_size(size_t header_size) {
  // 0x82 ‖ head(len(I)) ‖ I ‖ 0x58 0x20 ‖ MAC, where the shortest head is 1, 2, 3, 5 or 9 bytes.
  size_t head = 9;
  if (header_size < 24) {
    head = 1;
  } else if (header_size <= 0xFF) {
    head = 2;
  } else if (header_size <= 0xFFFF) {
    head = 3;
  } else if (header_size <= 0xFFFFFFFF) {
    head = 5;
  }
  return checked_add(header_size, 1 + head + 2 + kHeaderMacSize);
}

Result<Bytes, FormatError> encode_outer_header(ByteView header, FixedView<kHeaderMacSize> mac) {
  if (outer_header_size(header.size()) > kMaxOuterHeaderSize) {
    return fail(FormatError::refused());
  }
  CborWriter w(outer_header_size(header.size()));
  w.write_array_header(2);
  w.write_bytes(header);
  w.write_bytes(mac);
  return std::move(w).take();
}

Result<OuterHeader, FormatError> decode_outer_header(ByteView bytes) {
  const auto read = [](CborReader& r) -> Decoded<OuterHeader> {
    const auto items = r.read_array_header();
    if (!items || items->indefinite || items->count != 2) {
      return fail(DecodeFailure::Malformed);
    }
    const auto header = r.read_bytes();
    if (!header) {
      return fail(DecodeFailure::Malformed);
    }
    const auto mac = r.read_bytes();
    if (!mac || mac->size() != kHeaderMacSize) {
      return fail(DecodeFailure::Malformed);
    }
    OuterHeader outer;
    outer.header = *header;
    std::copy(mac->begin(), mac->end(), outer.mac.begin());
    return outer;
  };
  const auto encode = [](const OuterHeader& outer) {
    return encode_outer_header(outer.header, outer.mac);
  };
  auto decoded = decode_strict(bytes, kOuterHeaderLimits, read, encode);
  if (!decoded) {
    return fail(decoded.error());
  }
  return *decoded;
}

// --- Header record ---

Result<Bytes, FormatError> encode_header(const ContainerHeader& header) {
  if (header.recipients.size() < kMinRecipients || header.recipients.size() > kMaxRecipients ||
      !std::all_of(header.recipients.begin(), header.recipients.end(), recipient_is_valid) ||
      header.encrypted_metadata.size() < kMinEncryptedMetadataSize ||
      header.encrypted_metadata.size() > kMaxEncryptedMetadataSize ||
      header.signers.size() > kMaxSigners ||
      !extensions_are_valid(header.extensions, kKeySigners, kMaxHeaderExtensions)) {
    return fail(FormatError::refused());
  }
  CborWriter w;
  w.write_map_header(kHeaderOwnKeys + header.extensions.size());
  w.write_uint(kKeyVersion);
  w.write_uint(kHeaderVersion);
  w.write_uint(kKeyHeaderSalt);
  w.write_bytes(header.header_salt);
  w.write_uint(kKeyRecipients);
  w.write_array_header(header.recipients.size());
  for (const RecipientEntry& entry : header.recipients) {
    w.write_array_header(1 + entry.fields.size());
    w.write_uint(entry.type);
    for (const Bytes& field : entry.fields) {
      w.write_bytes(field);
    }
  }
  w.write_uint(kKeyEncryptedMetadata);
  w.write_bytes(header.encrypted_metadata);
  w.write_uint(kKeySigners);
  w.write_array_header(header.signers.size());
  for (const SignerEntry& signer : header.signers) {
    write_signer(w, signer);
  }
  w.write_extensions(header.extensions);
  if (w.size() > kMaxHeaderSize) {
    return fail(FormatError::refused());
  }
  return std::move(w).take();
}

Result<ContainerHeader, FormatError> decode_header(ByteView bytes) {
  auto decoded = decode_strict(bytes, kHeaderLimits, read_header, encode_header);
  if (!decoded) {
    return fail(decoded.error());
  }
  return std::move(*decoded);
}

// --- Metadata record ---

namespace {

// wipe_metadata wipes what an ObjectMetadata holds outside wiping storage: the extension values and
// the signer entry.
void wipe_metadata(ObjectMetadata& metadata) noexcept {
  for (ExtensionField& field : metadata.extensions) {
    secure_wipe(field.value);
  }
  if (metadata.signer) {
    secure_wipe(metadata.signer->verifying_key);
    secure_wipe(metadata.signer->signature);
  }
}

}  // namespace

ObjectMetadata& ObjectMetadata::operator=(const ObjectMetadata& other) {
  ObjectMetadata copy(other);
  return *this = std::move(copy);
}

ObjectMetadata& ObjectMetadata::operator=(ObjectMetadata&& other) noexcept {
  if (this != &other) {
    wipe_metadata(*this);
    file_name = std::move(other.file_name);
    label = std::move(other.label);
    signer = other.signer;
    extensions = std::move(other.extensions);
  }
  return *this;
}

ObjectMetadata::~ObjectMetadata() { wipe_metadata(*this); }

SecretBytes secret_text(std::string_view text) {
  const ByteView bytes = as_bytes(text);
  return SecretBytes(bytes.begin(), bytes.end());
}

bool is_portable_file_name(ByteView name) {
  if (name.empty() || name.size() > kMaxMetadataTextSize || !is_valid_utf8(name)) {
    return false;
  }
  const std::string_view text = as_text(name);
  if (text == "." || text == "..") {
    return false;
  }
  if (name.back() == ' ' || name.back() == '.') {
    return false;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    const uint8_t c = name[i];
    if (c < 0x20 || c == 0x7F ||
        kForbiddenNameCharacters.find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8; 0xC2 is never a continuation byte.
    if (c == 0xC2 && i + 1 < name.size() && name[i + 1] <= 0x9F) {
      return false;
    }
  }
  const size_t stem_end = text.find('.');
  const ByteView stem = name.first(stem_end == std::string_view::npos ? name.size() : stem_end);
  return !is_reserved_stem(stem);
}

bool is_valid_label(ByteView label) {
  return !label.empty() && label.size() <= kMaxMetadataTextSize &&
         std::all_of(label.begin(), label.end(), [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

Result<SecretBytes, FormatError> encode_metadata(const ObjectMetadata& metadata,
                                                 SignerField signer_field) {
  const bool include_signer = signer_field == SignerField::Include && metadata.signer.has_value();
  if (metadata.file_name && !is_portable_file_name(*metadata.file_name)) {
    return fail(FormatError::file_name_refused());
  }
  if (metadata.label && !is_valid_label(*metadata.label)) {
    return fail(FormatError::label_refused());
  }
  uint64_t count = 0;
  uint64_t last_key = 0;
  if (metadata.file_name) {
    ++count;
    last_key = kKeyFileName;
  }
  if (metadata.label) {
    ++count;
    last_key = kKeyLabel;
  }
  if (include_signer) {
    ++count;
    last_key = kKeySigner;
  }
  if (!extensions_are_valid(metadata.extensions, last_key, kMaxMetadataExtensions)) {
    return fail(FormatError::refused());
  }
  count += metadata.extensions.size();

  SecretCborWriter w;
  write_metadata(w, metadata, include_signer, count);
  if (w.size() > kMaxMetadataSize) {
    return fail(FormatError::refused());
  }
  return std::move(w).take();
}

Result<ObjectMetadata, FormatError> decode_metadata(ByteView bytes) {
  const auto encode = [](const ObjectMetadata& metadata) {
    return encode_metadata(metadata, SignerField::Include);
  };
  auto decoded = decode_strict(bytes, kMetadataLimits, read_metadata, encode);
  if (!decoded) {
    return fail(decoded.error());
  }
  return std::move(*decoded);
}

}  // namespace nemb::format
