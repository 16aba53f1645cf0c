#include "nemb-object/container.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

#include "nemb-base/ct.h"
#include "nemb-base/fault.h"
#include "nemb-crypto/wrap/sha2.h"

namespace nemb::object {
namespace {

// header_prk returns PRK = HKDF-Extract(salt S, ikm K), prepared for expanding, which the metadata
// key and the header MAC key share.
crypto::HmacSha256Key header_prk(const ObjectKey& object_key, HeaderSaltView header_salt) {
  return crypto::HmacSha256Key(crypto::hkdf_sha256_extract(header_salt, object_key.view()).view());
}

// expand_key returns HKDF-Expand(prk, info, 32) as a key of the role Key.
template <typename Key>
Key expand_key(const crypto::HmacSha256Key& prk, std::string_view info) {
  Key key;
  check(crypto::hkdf_sha256_expand(prk, {as_bytes(info)}, key.span()).ok(),
        "HKDF-SHA256 refused a 32-byte output");
  return key;
}

// header_mac_over returns HMAC-SHA256 under the header MAC key over the concatenated pieces.
SecretArray<crypto::kSha256Size> header_mac_over(const HeaderMacKey& mac_key,
                                                 std::initializer_list<ByteView> pieces) {
  return crypto::HmacSha256Key(mac_key.view()).mac(pieces);
}

// header_mac_of is header_mac_over as the MAC field's bytes, which are public.
HeaderMac header_mac_of(const HeaderMacKey& mac_key, std::initializer_list<ByteView> pieces) {
  const SecretArray<crypto::kSha256Size> mac = header_mac_over(mac_key, pieces);
  HeaderMac out{};
  std::copy(mac.view().begin(), mac.view().end(), out.begin());
  return out;
}

// The metadata is the only message sealed under its key, so the nonce is fixed.
constexpr std::array<uint8_t, crypto::kAeadNonceSize> kMetadataNonce{};

// MacAuthenticator checks candidate object keys against the header MAC of one container. It keeps
// the metadata key of the object key it accepted, derived with the MAC key from one HKDF-Extract.
class MacAuthenticator final : public HeaderAuthenticator {
 public:
  MacAuthenticator(HeaderSaltView header_salt, FixedView<format::kPrefixSize> prefix,
                   ByteView header, FixedView<format::kHeaderMacSize> expected)
      : header_salt_(header_salt), prefix_(prefix), header_(header), expected_(expected) {}

  bool authenticates(const ObjectKey& object_key) const override {
    HeaderKeys keys = derive_header_keys(object_key, header_salt_);
    const SecretArray<crypto::kSha256Size> mac = header_mac_over(keys.mac_key, {prefix_, header_});
    // The verdict is public: it decides which entry's key the search accepts, and whether any
    // does, which the caller learns from the result. The MAC bytes themselves stay secret.
    if (!ct::declassify_value(ct_equal(mac.view(), expected_))) {
      return false;
    }
    accepted_metadata_key_.emplace(std::move(keys.metadata_key));
    return true;
  }

  // take_metadata_key returns the metadata key of the accepted object key.
  MetadataKey take_metadata_key() {
    check(accepted_metadata_key_.has_value(), "no object key was accepted");
    MetadataKey key = std::move(*accepted_metadata_key_);
    accepted_metadata_key_.reset();
    return key;
  }

 private:
  HeaderSaltView header_salt_;
  FixedView<format::kPrefixSize> prefix_;
  ByteView header_;
  FixedView<format::kHeaderMacSize> expected_;
  mutable std::optional<MetadataKey> accepted_metadata_key_;
};

bool has_only_xwing_entries(const format::ContainerHeader& header) {
  return std::all_of(header.recipients.begin(), header.recipients.end(),
                     [](const format::RecipientEntry& entry) {
                       return entry.type == format::kXWingRecipientType;
                     });
}

}  // namespace

HeaderKeys derive_header_keys(const ObjectKey& object_key, HeaderSaltView header_salt) {
  const crypto::HmacSha256Key prk = header_prk(object_key, header_salt);
  return HeaderKeys{expand_key<MetadataKey>(prk, kMetadataInfo),
                    expand_key<HeaderMacKey>(prk, kHeaderMacInfo)};
}

MetadataKey derive_metadata_key(const ObjectKey& object_key, HeaderSaltView header_salt) {
  return expand_key<MetadataKey>(header_prk(object_key, header_salt), kMetadataInfo);
}

HeaderMacKey derive_header_mac_key(const ObjectKey& object_key, HeaderSaltView header_salt) {
  return expand_key<HeaderMacKey>(header_prk(object_key, header_salt), kHeaderMacInfo);
}

std::array<uint8_t, kMetadataAadSize> metadata_aad(HeaderSaltView header_salt) {
  // aad = "NEMB/0.1 metadata" ‖ S ‖ 0x00 0x01
  std::array<uint8_t, kMetadataAadSize> aad{};
  uint8_t* p = std::copy(kMetadataInfo.begin(), kMetadataInfo.end(), aad.data());
  p = std::copy(header_salt.begin(), header_salt.end(), p);
  p[0] = 0x00;
  p[1] = 0x01;
  return aad;
}

Bytes seal_metadata(const MetadataKey& metadata_key, HeaderSaltView header_salt, ByteView record) {
  Bytes sealed(checked_add(record.size(), crypto::kAeadTagSize));
  crypto::aead_seal(metadata_key.view(), kMetadataNonce, metadata_aad(header_salt), record, sealed);
  return sealed;
}

Result<SecretBytes, ObjectError> open_metadata(const MetadataKey& metadata_key,
                                               HeaderSaltView header_salt,
                                               ByteView encrypted_metadata) {
  if (encrypted_metadata.size() < crypto::kAeadTagSize) {
    return fail(ObjectError(crypto::CryptoError::authentication_failed()).at(ObjectPart::Metadata));
  }
  SecretBytes record(encrypted_metadata.size() - crypto::kAeadTagSize);
  auto opened = crypto::aead_open(metadata_key.view(), kMetadataNonce, metadata_aad(header_salt),
                                  encrypted_metadata, record);
  if (!opened) {
    return fail(ObjectError(std::move(opened).error()).at(ObjectPart::Metadata));
  }
  return record;
}

HeaderMac compute_header_mac(const HeaderMacKey& mac_key, ByteView prefix_and_header) {
  return header_mac_of(mac_key, {prefix_and_header});
}

bool check_header_mac(const HeaderMacKey& mac_key, ByteView prefix_and_header,
                      FixedView<format::kHeaderMacSize> expected) {
  const SecretArray<crypto::kSha256Size> mac = header_mac_over(mac_key, {prefix_and_header});
  // The verdict is public: it decides which entry's key the search accepts, and whether any
  // does, which the caller learns from the result. The MAC bytes themselves stay secret.
  return ct::declassify_value(ct_equal(mac.view(), expected));
}

HeaderHash header_hash(ByteView header) { return crypto::sha256(header); }

Result<WrittenHeader, ObjectError> write_header(format::ContainerPrefix prefix,
                                                format::ContainerHeader header,
                                                const format::ObjectMetadata& metadata,
                                                const ObjectKey& object_key) {
  const HeaderSaltView header_salt(header.header_salt);
  const HeaderKeys keys = derive_header_keys(object_key, header_salt);
  {
    auto record = format::encode_metadata(metadata, format::SignerField::Include);
    if (!record) {
      return fail(ObjectError(record.error()).at(ObjectPart::Metadata));
    }
    header.encrypted_metadata = seal_metadata(keys.metadata_key, header_salt, *record);
  }
  auto encoded = format::encode_header(header);
  if (!encoded) {
    return fail(ObjectError(encoded.error()).at(ObjectPart::Header));
  }
  // The outer header's length does not depend on the MAC's value.
  const size_t outer_size = format::outer_header_size(encoded->size());
  if (outer_size > format::kMaxOuterHeaderSize) {
    return fail(ObjectError(format::FormatError::refused()).at(ObjectPart::Header));
  }
  prefix.header_length = static_cast<uint32_t>(outer_size);
  const format::PrefixBytes prefix_bytes = format::build_prefix(prefix);

  // MAC over prefix ‖ I
  const HeaderMac mac = header_mac_of(keys.mac_key, {prefix_bytes, *encoded});

  auto outer = format::encode_outer_header(*encoded, mac);
  if (!outer) {
    return fail(ObjectError(outer.error()).at(ObjectPart::Header));
  }
  WrittenHeader written;
  written.bytes.resize(format::kPrefixSize + outer->size());
  std::copy(prefix_bytes.begin(), prefix_bytes.end(), written.bytes.begin());
  std::copy(outer->begin(), outer->end(), written.bytes.begin() + format::kPrefixSize);
  written.hash = header_hash(*encoded);
  return written;
}

Result<DecodedHeader, ObjectError> decode_container_header(ByteView container) {
  ByteReader in(container);
  const auto prefix_view = in.take<format::kPrefixSize>();
  if (!prefix_view) {
    return fail(ObjectError(ObjectErrorKind::ShortInput));
  }
  const auto prefix = format::parse_prefix(*prefix_view);
  if (!prefix) {
    return fail(ObjectError(prefix.error()).at(ObjectPart::Prefix));
  }
  // L is at most 1 MiB here, and nothing is copied or parsed before the bytes are known to be
  // present.
  const auto outer_view = in.take(prefix->header_length);
  if (!outer_view) {
    return fail(ObjectError(ObjectErrorKind::ShortInput));
  }
  const auto outer = format::decode_outer_header(*outer_view);
  if (!outer) {
    return fail(ObjectError(outer.error()).at(ObjectPart::Header));
  }
  auto header = format::decode_header(outer->header);
  if (!header) {
    return fail(ObjectError(header.error()).at(ObjectPart::Header));
  }
  if (prefix->is_format_05() && (!header->extensions.empty() || !has_only_xwing_entries(*header))) {
    return fail(ObjectError(format::FormatError::restricted()).at(ObjectPart::Header));
  }
  DecodedHeader decoded;
  std::copy(prefix_view->begin(), prefix_view->end(), decoded.prefix_bytes.begin());
  decoded.prefix = *prefix;
  decoded.header = std::move(*header);
  decoded.outer = *outer;
  decoded.header_end = in.position();
  return decoded;
}

Result<OpenedHeader, ObjectError> read_header(ByteView container,
                                              const keyring::RecipientKey& key) {
  auto decoded = decode_container_header(container);
  if (!decoded) {
    return fail(std::move(decoded).error());
  }
  // The MAC covers the 16 prefix bytes as read, then I.
  const HeaderSaltView header_salt(decoded->header.header_salt);
  MacAuthenticator authenticator(header_salt, decoded->prefix_bytes, decoded->outer.header,
                                 decoded->outer.mac);
  auto object_key = find_object_key(key, decoded->header.recipients, header_salt, authenticator);
  if (!object_key) {
    return fail(std::move(object_key).error());
  }

  format::ObjectMetadata metadata;
  {
    const MetadataKey metadata_key = authenticator.take_metadata_key();
    auto record = open_metadata(metadata_key, header_salt, decoded->header.encrypted_metadata);
    if (!record) {
      return fail(std::move(record).error());
    }
    auto decoded_metadata = format::decode_metadata(*record);
    if (!decoded_metadata) {
      return fail(ObjectError(decoded_metadata.error()).at(ObjectPart::Metadata));
    }
    metadata = std::move(*decoded_metadata);
  }
  if (decoded->prefix.is_format_05() && !metadata.extensions.empty()) {
    return fail(ObjectError(format::FormatError::restricted()).at(ObjectPart::Metadata));
  }

  OpenedHeader opened;
  opened.prefix_bytes = decoded->prefix_bytes;
  opened.prefix = decoded->prefix;
  opened.hash = header_hash(decoded->outer.header);
  opened.header = std::move(decoded->header);
  opened.metadata = std::move(metadata);
  opened.object_key = std::move(*object_key);
  opened.header_end = decoded->header_end;
  return opened;
}

namespace {

// BufferPositioned reads a container in memory at any offset.
class BufferPositioned final : public PositionedInput {
 public:
  explicit BufferPositioned(ByteView bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  Status<ObjectError> read_at(uint64_t offset, MutableByteView buffer) override {
    check(offset <= bytes_.size() && buffer.size() <= bytes_.size() - offset,
          "read past the end of a buffer");
    const ByteView piece = bytes_.subspan(static_cast<size_t>(offset), buffer.size());
    std::copy(piece.begin(), piece.end(), buffer.begin());
    return ok_status();
  }

 private:
  ByteView bytes_;
};

// read_start reads what decode_container_header looks at: the 16 prefix bytes and, when they
// parse, the L bytes of the outer header after them, or as many of them as the input holds.
Result<Bytes, ObjectError> read_start(PositionedInput& input) {
  const uint64_t size = input.size();
  Bytes start(static_cast<size_t>(std::min<uint64_t>(size, format::kPrefixSize)));
  if (auto read = input.read_at(0, start); !read) {
    return fail(std::move(read).error());
  }
  if (start.size() < format::kPrefixSize) {
    return start;
  }
  const auto prefix = format::parse_prefix(ByteView(start).first<format::kPrefixSize>());
  if (!prefix) {
    return start;
  }
  // L is at most 1 MiB once the prefix parses.
  const uint64_t header_end = format::kPrefixSize + uint64_t{prefix->header_length};
  start.resize(static_cast<size_t>(std::min(size, header_end)));
  const MutableByteView outer = MutableByteView(start).subspan(format::kPrefixSize);
  if (auto read = input.read_at(format::kPrefixSize, outer); !read) {
    return fail(std::move(read).error());
  }
  return start;
}

}  // namespace

Result<ContainerSummary, ObjectError> inspect_container(ByteView container) {
  BufferPositioned input(container);
  return inspect_container(input);
}

Result<ContainerSummary, ObjectError> inspect_container(PositionedInput& input) {
  auto start = read_start(input);
  if (!start) {
    return fail(std::move(start).error());
  }
  ContainerSummary summary;
  auto decoded = decode_container_header(*start);
  if (!decoded) {
    // A valid prefix followed by too few bytes is a container cut short.
    if (decoded.error().kind != ObjectErrorKind::ShortInput ||
        start->size() < format::kPrefixSize) {
      return fail(std::move(decoded).error());
    }
    const auto prefix = format::parse_prefix(ByteView(*start).first<format::kPrefixSize>());
    check(prefix.ok(), "a prefix that parsed once no longer parses");
    summary.prefix = *prefix;
    summary.header_size = format::kPrefixSize + uint64_t{prefix->header_length};
    summary.payload_state = PayloadState::CutShort;
    return summary;
  }
  summary.prefix = decoded->prefix;
  summary.recipient_count = decoded->header.recipients.size();
  summary.header_size = decoded->header_end;
  summary.payload_size = input.size() - decoded->header_end;
  if (summary.payload_size < kPayloadSaltSize) {
    summary.payload_state = PayloadState::CutShort;
    return summary;
  }
  PositionedChunkInput chunks(input, decoded->header_end + kPayloadSaltSize);
  auto walk = walk_payload(chunks);
  if (!walk) {
    return fail(std::move(walk).error());
  }
  summary.chunk_count = walk->chunk_count;
  summary.plaintext_size = walk->plaintext_size;
  summary.payload_state = walk->state;
  return summary;
}

}  // namespace nemb::object
