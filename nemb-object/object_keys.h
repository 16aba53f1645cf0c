// The keys of one container: the object key K, drawn for it alone, and the three keys derived
// from K, each with one use. Each is its own type, so a key cannot stand in for another: the
// derivations in container.h and chunk_stream.h are the only way from K to the others.
//
//   metadata key   = HKDF-SHA256(salt S, ikm K, "NEMB/0.1 metadata")       seals the metadata
//   header MAC key = HKDF-SHA256(salt S, ikm K, "NEMB/0.1 header-mac")     MACs prefix ‖ I
//   payload key    = HKDF-SHA256(salt P, ikm K, "NEMB/0.1 payload" ‖ S)    seals the chunks
#pragma once

#include <cstddef>

#include "nemb-base/secret.h"

namespace nemb::object {

constexpr size_t kObjectKeySize = 32;
constexpr size_t kPayloadKeySize = 32;
constexpr size_t kMetadataKeySize = 32;
constexpr size_t kHeaderMacKeySize = 32;

// ObjectKey is K, which every recipient entry wraps.
struct ObjectKeyRole;
using ObjectKey = RoleSecret<ObjectKeyRole, kObjectKeySize>;

// PayloadKey seals and opens the chunks.
struct PayloadKeyRole;
using PayloadKey = RoleSecret<PayloadKeyRole, kPayloadKeySize>;

// MetadataKey seals and opens the metadata record.
struct MetadataKeyRole;
using MetadataKey = RoleSecret<MetadataKeyRole, kMetadataKeySize>;

// HeaderMacKey computes and checks the header MAC.
struct HeaderMacKeyRole;
using HeaderMacKey = RoleSecret<HeaderMacKeyRole, kHeaderMacKeySize>;

}  // namespace nemb::object
