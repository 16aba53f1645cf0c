// The records of an encrypted container, from the first byte to the payload salt:
//
//   container    = prefix (16) ‖ outer header (L) ‖ payload salt (16) ‖ chunk stream
//   prefix       = magic (8) ‖ 0x00 ‖ format version ‖ 0x01 ‖ flags ‖ be32(L)
//   outer header = [ bstr I, bstr MAC (32) ]            (CBOR array of two)
//   I            = ContainerHeader                      (CBOR map, keys 1..5 and extensions)
//
// Every record is read with decode_strict, so each accepted value has exactly one byte form, and
// every writer refuses the values its reader would reject, so the library never writes a
// container it cannot read. The cryptography over these records (metadata sealing, header MAC,
// header hash) lives with the object operations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-base/secret.h"
#include "nemb-format/decode_failure.h"
#include "nemb-format/extension_field.h"

namespace nemb::format {

// Prefix.
inline constexpr size_t kPrefixSize = 16;
inline constexpr std::array<uint8_t, 8> kContainerMagic = {0x4E, 0x45, 0x4D, 0x42,
                                                           0x0D, 0x0A, 0x1A, 0x0A};
// The version byte the library writes (format 1.0); 0x02 selects format 0.5 on reading, every
// other non-zero value format 1.0.
inline constexpr uint8_t kFormatVersionWritten = 0x01;
inline constexpr uint8_t kFormatVersion05 = 0x02;
inline constexpr uint8_t kPrefixFixedByte = 0x01;
// Flags bit 0: the container carries a sender signature.
inline constexpr uint8_t kFlagSigned = 0x01;
inline constexpr uint32_t kMaxOuterHeaderSize = 1048576;

// Outer header and header record.
inline constexpr size_t kHeaderMacSize = 32;
inline constexpr size_t kHeaderSaltSize = 32;
inline constexpr size_t kMaxHeaderSize = 1048576;
inline constexpr size_t kMinRecipients = 1;
inline constexpr size_t kMaxRecipients = 64;
inline constexpr size_t kMinEncryptedMetadataSize = 16;
inline constexpr size_t kMaxEncryptedMetadataSize = 262160;
inline constexpr size_t kMaxSigners = 1;
inline constexpr size_t kMaxHeaderExtensions = 16;

// Recipient entries.
inline constexpr uint16_t kXWingRecipientType = 1;
inline constexpr size_t kEncapsulationSize = 1120;
inline constexpr size_t kWrappedCekSize = 48;
inline constexpr size_t kMaxOtherRecipientFields = 7;
inline constexpr size_t kMaxOtherRecipientFieldSize = 65536;

// Signer entries: algorithm 1 is the hybrid Ed25519 and ML-DSA-65 signature.
inline constexpr uint64_t kHybridSignerAlgorithm = 1;
inline constexpr size_t kSignerVerifyingKeySize = 1984;
inline constexpr size_t kSignerSignatureSize = 3373;

// Metadata record.
inline constexpr size_t kMaxMetadataSize = 262144;
inline constexpr size_t kMaxMetadataTextSize = 255;
inline constexpr size_t kMaxMetadataExtensions = 16;

// FormatErrorKind says which rule a container record broke.
//   Codec: a record failed to decode (FormatError::codec says how).
//   Prefix: the prefix breaks one of its fixed rules.
//   Refused: a writer refused a value its reader would reject (a limit, an extension field).
//   Restricted: a format 0.5 container uses something that format does not allow.
//   FileNameRefused, LabelRefused: the metadata writer refused a file name that is not portable,
//     or a label that is not 1 to 255 printable ASCII characters.
enum class FormatErrorKind : uint8_t {
  Codec,
  Prefix,
  Refused,
  Restricted,
  FileNameRefused,
  LabelRefused,
};

// FormatError is the failure of a container record codec. It converts from DecodeFailure so that
// the record readers run under decode_strict. The detail never reaches a C caller.
struct FormatError {
  FormatErrorKind kind = FormatErrorKind::Codec;
  DecodeFailure codec = DecodeFailure::Malformed;

  FormatError(DecodeFailure failure) : codec(failure) {}  // NOLINT: implicit by design
  explicit FormatError(FormatErrorKind k) : kind(k) {}

  static FormatError prefix() { return FormatError(FormatErrorKind::Prefix); }
  static FormatError refused() { return FormatError(FormatErrorKind::Refused); }
  static FormatError restricted() { return FormatError(FormatErrorKind::Restricted); }
  static FormatError file_name_refused() { return FormatError(FormatErrorKind::FileNameRefused); }
  static FormatError label_refused() { return FormatError(FormatErrorKind::LabelRefused); }

  bool operator==(const FormatError&) const = default;
};

// ContainerPrefix holds the variable fields of the 16-byte prefix.
struct ContainerPrefix {
  uint8_t version = kFormatVersionWritten;
  uint8_t flags = 0;
  uint32_t header_length = 0;

  // is_format_05 reports the version byte 0x02.
  bool is_format_05() const { return version == kFormatVersion05; }
  // signature_required: format 0.5 always, format 1.0 when flags bit 0 is set.
  bool signature_required() const { return is_format_05() || (flags & kFlagSigned) != 0; }

  bool operator==(const ContainerPrefix&) const = default;
};

using PrefixBytes = std::array<uint8_t, kPrefixSize>;

// build_prefix returns magic ‖ 0x00 ‖ version ‖ 0x01 ‖ flags ‖ be32(header_length). It writes
// whatever it is given; the container writer passes version 1, flags 0 and a checked length.
PrefixBytes build_prefix(const ContainerPrefix& prefix);

// parse_prefix reads the prefix. A wrong magic, a reserved byte other than 0, a version byte 0, a
// fixed byte other than 1, flags above 1, flags set with version 2, and a header length of 0 or
// above 1048576 are all Prefix failures.
Result<ContainerPrefix, FormatError> parse_prefix(FixedView<kPrefixSize> bytes);

// OuterHeader is the decoded outer header: a view of the header bytes I inside the input and the
// header MAC.
struct OuterHeader {
  ByteView header;
  std::array<uint8_t, kHeaderMacSize> mac{};
};

// outer_header_size returns the encoded length of [bstr I, bstr MAC] for an I of
// `header_size` bytes; the MAC's value does not change it.
size_t outer_header_size(size_t header_size);

// encode_outer_header writes the array head 0x82, I as a byte string with the shortest length
// argument, then 0x58 0x20 and the MAC. Refused if the result would be longer than 1048576 bytes.
Result<Bytes, FormatError> encode_outer_header(ByteView header, FixedView<kHeaderMacSize> mac);

// decode_outer_header reads exactly the L bytes of an outer header strictly (1 to 1048576 bytes;
// an array of two, a byte string, a byte string of exactly 32 bytes). The header view points into
// `bytes`.
Result<OuterHeader, FormatError> decode_outer_header(ByteView bytes);

// RecipientEntry is one element of the header's recipient list: its type and the byte strings
// after it. Type 1 (X-Wing) has exactly two: the encapsulation (1120 bytes) and the wrapped object
// key (48 bytes). Types 2 to 65535 carry 0 to 7 byte strings of at most 65536 bytes each, kept
// without interpretation.
struct RecipientEntry {
  uint16_t type = kXWingRecipientType;
  std::vector<Bytes> fields;

  bool operator==(const RecipientEntry&) const = default;
};

// SignerEntry is [1, verifying_key (1984), signature (3373)], in the header or in the metadata.
struct SignerEntry {
  std::array<uint8_t, kSignerVerifyingKeySize> verifying_key{};
  std::array<uint8_t, kSignerSignatureSize> signature{};

  bool operator==(const SignerEntry&) const = default;
};

// ContainerHeader is the header record I. Its version (key 1) is always 1 and is not stored.
//   1  version             1
//   2  header_salt         32 bytes
//   3  recipients          1 to 64 entries
//   4  encrypted_metadata  16 to 262160 bytes
//   5  signers             0 or 1 entries
//   64..65535              at most 16 extension fields
struct ContainerHeader {
  std::array<uint8_t, kHeaderSaltSize> header_salt{};
  std::vector<RecipientEntry> recipients;
  Bytes encrypted_metadata;
  std::vector<SignerEntry> signers;
  std::vector<ExtensionField> extensions;

  bool operator==(const ContainerHeader&) const = default;
};

// encode_header writes I, or refuses a value that breaks the record's limits: a recipient count
// outside 1 to 64, an entry of type 0, a type-1 entry without exactly 1120 and 48 bytes, another
// type with more than 7 fields or a field above 65536 bytes, a metadata ciphertext outside 16 to
// 262160 bytes, more than one signer, invalid or more than 16 extension fields, and a record longer
// than 1048576 bytes.
Result<Bytes, FormatError> encode_header(const ContainerHeader& header);

// decode_header reads I strictly (1 to 1048576 bytes). A version other than 1 is
// UnsupportedVersion and an unknown key from 6 to 63 UnsupportedField; every other departure is
// Malformed or NonCanonical.
Result<ContainerHeader, FormatError> decode_header(ByteView bytes);

// ObjectMetadata is the metadata record, sealed into encrypted_metadata. Every field is optional:
//   1  file_name  a portable file name (see is_portable_file_name), 1 to 255 bytes
//   2  label      1 to 255 bytes of printable ASCII (0x20 to 0x7E)
//   3  signer     a signer entry, when a sender signature travels inside the metadata
//   64..65535     at most 16 extension fields
// The texts are kept as UTF-8 bytes in wiping storage, and the extension values and the signer are
// wiped when the record is destroyed or assigned over: an opened record is a secret of its
// container.
struct ObjectMetadata {
  std::optional<SecretBytes> file_name;
  std::optional<SecretBytes> label;
  std::optional<SignerEntry> signer;
  std::vector<ExtensionField> extensions;

  ObjectMetadata() = default;
  ObjectMetadata(const ObjectMetadata&) = default;
  ObjectMetadata(ObjectMetadata&&) = default;
  ObjectMetadata& operator=(const ObjectMetadata& other);
  ObjectMetadata& operator=(ObjectMetadata&& other) noexcept;
  ~ObjectMetadata();

  bool operator==(const ObjectMetadata&) const = default;
};

// SignerField says whether encode_metadata writes the metadata's signer. The sender-signature
// transcripts use the encoding without it.
enum class SignerField : uint8_t { Include, Omit };

// secret_text copies a text into wiping storage, for ObjectMetadata's fields.
SecretBytes secret_text(std::string_view text);

// is_portable_file_name checks the file-name rules: valid UTF-8 of 1 to 255 bytes; not "." or
// ".."; not ending in a space or a full stop; no character below U+0020 or in U+007F to U+009F;
// none of < > : " / \ | ? *; and a stem (the part before the first full stop) that is not CON,
// PRN, AUX, NUL, COM1 to COM9 or LPT1 to LPT9 in any ASCII letter case.
[[nodiscard]] bool is_portable_file_name(ByteView name);

// is_valid_label checks 1 to 255 bytes, each in 0x20 to 0x7E.
[[nodiscard]] bool is_valid_label(ByteView label);

// encode_metadata writes the metadata record, with or without its signer, into wiping storage.
// FileNameRefused or LabelRefused if a text breaks its rule (the file name is checked first);
// Refused if the extension fields are invalid or more than 16, or the record is longer than
// 262144 bytes.
Result<SecretBytes, FormatError> encode_metadata(const ObjectMetadata& metadata,
                                                 SignerField signer_field);

// decode_metadata reads a metadata record strictly (at most 262144 bytes), signer included.
// Keys 4 to 63 are UnsupportedField, a signer entry of another shape or algorithm too; every
// other departure is Malformed or NonCanonical (which covers the file-name and label rules, since
// the record is re-encoded).
Result<ObjectMetadata, FormatError> decode_metadata(ByteView bytes);

}  // namespace nemb::format
