// The container up to the payload: the keys derived from the object key for the metadata and the
// header MAC, the sealed metadata, the header MAC and hash, and the writing and reading of
// prefix ‖ outer header around the records of nemb-format.
//
//   metadata key    = HKDF-SHA256(salt S, ikm K, "NEMB/0.1 metadata")
//   header MAC key  = HKDF-SHA256(salt S, ikm K, "NEMB/0.1 header-mac")
//   encrypted_metadata = ChaCha20-Poly1305(metadata key, nonce 0^12,
//                                          aad "NEMB/0.1 metadata" ‖ S ‖ 00 01, record)
//   header MAC      = HMAC-SHA256(header MAC key, prefix ‖ I)
//   header hash H   = SHA-256(I)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "nemb-base/bytes.h"
#include "nemb-base/result.h"
#include "nemb-base/secret.h"
#include "nemb-crypto/wrap/aead.h"
#include "nemb-format/container_records.h"
#include "nemb-keyring/recipient_key.h"
#include "nemb-object/chunk_stream.h"
#include "nemb-object/object_error.h"
#include "nemb-object/object_keys.h"
#include "nemb-object/recipient_wrap.h"
#include "nemb-object/stream.h"

namespace nemb::object {

constexpr std::string_view kMetadataInfo = "NEMB/0.1 metadata";
constexpr std::string_view kHeaderMacInfo = "NEMB/0.1 header-mac";
constexpr size_t kMetadataAadSize = kMetadataInfo.size() + format::kHeaderSaltSize + 2;
static_assert(kMetadataAadSize == 51);

using HeaderMac = std::array<uint8_t, format::kHeaderMacSize>;

// derive_metadata_key and derive_header_mac_key return HKDF-SHA256 with salt S, input keying
// material K and their label as info, 32 bytes each; derive_header_keys returns both, from the
// one HKDF-Extract(S, K) they share.
struct HeaderKeys {
  MetadataKey metadata_key;
  HeaderMacKey mac_key;
};
HeaderKeys derive_header_keys(const ObjectKey& object_key, HeaderSaltView header_salt);
MetadataKey derive_metadata_key(const ObjectKey& object_key, HeaderSaltView header_salt);
HeaderMacKey derive_header_mac_key(const ObjectKey& object_key, HeaderSaltView header_salt);

// metadata_aad returns "NEMB/0.1 metadata" ‖ S ‖ 00 01.
std::array<uint8_t, kMetadataAadSize> metadata_aad(HeaderSaltView header_salt);

// seal_metadata returns the sealed metadata record (ciphertext ‖ tag) under the zero nonce.
Bytes seal_metadata(const MetadataKey& metadata_key, HeaderSaltView header_salt, ByteView record);

// open_metadata returns the metadata record of `encrypted_metadata`, in wiping storage. Fails with
// the Crypto variant (AuthenticationFailed) when the tag does not match.
Result<SecretBytes, ObjectError> open_metadata(const MetadataKey& metadata_key,
                                               HeaderSaltView header_salt,
                                               ByteView encrypted_metadata);

// compute_header_mac returns HMAC-SHA256 under the header MAC key over `prefix_and_header`, the
// 16 prefix bytes followed by I.
HeaderMac compute_header_mac(const HeaderMacKey& mac_key, ByteView prefix_and_header);

// check_header_mac compares the MAC of `prefix_and_header` with `expected` in constant time and
// returns the verdict, which is public.
[[nodiscard]] bool check_header_mac(const HeaderMacKey& mac_key, ByteView prefix_and_header,
                                    FixedView<format::kHeaderMacSize> expected);

// header_hash returns SHA-256 of the header bytes I alone.
HeaderHash header_hash(ByteView header);

// WrittenHeader is prefix ‖ outer header, ready to be followed by the payload salt, and the
// header hash that binds the chunks to it.
struct WrittenHeader {
  Bytes bytes;
  HeaderHash hash{};
};

// write_header seals the metadata (with its signer, if any) into `header`, encodes I, builds the
// prefix with `prefix.version` and `prefix.flags` and the outer header's length, and appends the
// header MAC over prefix ‖ I. `header` brings the header salt S, the recipient entries, the
// signers and the extension fields. The library itself writes version 1, flags 0, no signers and
// no extensions. Fails with the Format variant when a record refuses its value. The metadata
// key, the MAC key and the plaintext record are wiped.
Result<WrittenHeader, ObjectError> write_header(format::ContainerPrefix prefix,
                                                format::ContainerHeader header,
                                                const format::ObjectMetadata& metadata,
                                                const ObjectKey& object_key);

// DecodedHeader is what a container shows before any key is used: its prefix as read and parsed,
// the decoded header record, and the outer header (I as a view into the container, and the MAC).
struct DecodedHeader {
  format::PrefixBytes prefix_bytes{};
  format::ContainerPrefix prefix;
  format::ContainerHeader header;
  format::OuterHeader outer;
  // The offset of the payload salt: 16 + L.
  size_t header_end = 0;
};

// decode_container_header reads a container up to the payload salt without a key, in this order:
// fewer than 16 bytes is ShortInput; a bad prefix is Format; fewer than L bytes after it
// ShortInput; the outer header and I are decoded strictly (Format); format 0.5 allows no header
// extension and only type-1 entries (Format). Nothing is authenticated.
Result<DecodedHeader, ObjectError> decode_container_header(ByteView container);

// OpenedHeader is everything decryption learns before the payload salt.
struct OpenedHeader {
  format::PrefixBytes prefix_bytes{};
  format::ContainerPrefix prefix;
  format::ContainerHeader header;
  format::ObjectMetadata metadata;
  ObjectKey object_key;
  HeaderHash hash{};
  // The offset of the payload salt: 16 + L.
  size_t header_end = 0;
};

// read_header reads and authenticates a container up to the payload salt: decode_container_header
// (ShortInput, Format), then the recipient search with `key` finds the object key whose header
// MAC over the prefix as read ‖ I matches (else NoMatchingRecipient); the metadata opens (else
// Crypto) and decodes strictly (Format); format 0.5 allows no metadata extension (Format).
Result<OpenedHeader, ObjectError> read_header(ByteView container, const keyring::RecipientKey& key);

// ContainerSummary is what inspect_container reports.
struct ContainerSummary {
  format::ContainerPrefix prefix;
  size_t recipient_count = 0;
  uint64_t header_size = 0;   // 16 + L
  uint64_t payload_size = 0;  // everything after the outer header: the payload salt and chunks
  uint64_t chunk_count = 0;
  uint64_t plaintext_size = 0;  // the plaintext the well-formed chunk heads announce
  PayloadState payload_state = PayloadState::Complete;
};

// inspect_container describes a container without a key, opening and authenticating nothing. A
// container cut short inside its outer header is summarised from its prefix alone, with
// CutShort. Errors: ShortInput (fewer than 16 bytes), Format (a bad prefix, an outer header or
// header record that does not decode strictly, or one that breaks the format 0.5 rules).
Result<ContainerSummary, ObjectError> inspect_container(ByteView container);

// inspect_container is the same description of a container read through `input`, at the offsets
// it needs: the prefix, the outer header (at most 1 MiB), then each chunk's 5-byte head, passing
// over the sealed bytes without reading them, so that a container of any size is described in
// constant memory. Besides the errors above, ReadFailed from the input.
Result<ContainerSummary, ObjectError> inspect_container(PositionedInput& input);

}  // namespace nemb::object
