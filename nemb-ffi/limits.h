// The size limits of the exports' arguments, each named after what it bounds, and the checks that
// the sizes and limits nemb.h publishes agree with the library's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nemb.h"

#include "nemb-base/base64.h"
#include "nemb-base/fingerprint.h"
#include "nemb-format/container_records.h"
#include "nemb-identity/enrolment_request.h"
#include "nemb-identity/epoch_binding.h"
#include "nemb-identity/epoch_chain.h"
#include "nemb-identity/identity_card.h"
#include "nemb-identity/identity_log.h"
#include "nemb-identity/recovery_binding.h"
#include "nemb-keyring/armor.h"
#include "nemb-keyring/key_file.h"
#include "nemb-keyring/recipient_key.h"
#include "nemb-object/chunk_stream.h"
#include "nemb-object/decrypt.h"
#include "nemb-object/encrypt.h"
#include "nemb-sign/challenge.h"
#include "nemb-sign/device_id.h"
#include "nemb-sign/hybrid_signature.h"
#include "nemb-transparency/checkpoint_signer.h"
#include "nemb-transparency/identity_head.h"
#include "nemb-transparency/merkle_proof.h"
#include "nemb-transparency/signed_note.h"
#include "nemb-transparency/tiles.h"
#include "nemb-transparency/tlog_proof.h"

namespace nemb::ffi {

// Every limit is inclusive: an argument of exactly the limit is accepted.

// A key, key file or seed argument before its exact size is checked or it is parsed: hybrid
// public keys (1984 bytes), key files (95 bytes) and raw seeds (32 bytes).
constexpr size_t kMaxKeyArgument = 4096;
// An identity log or an epoch chain (16 MiB).
constexpr size_t kMaxLogArgument = identity::kMaxLogSize;
// A recovery binding: it has a fixed size, so a longer one is an argument error.
constexpr size_t kMaxRecoveryBindingArgument = identity::kRecoveryBindingSize;
// An identity card, and the tlog proof that nemb_identity_card_make puts in one.
constexpr size_t kMaxIdentityCardArgument = identity::kMaxIdentityCardSize;
constexpr size_t kMaxCardProofArgument = identity::kMaxCardProofSize;
// An enrolment request: a longer one is an argument error, a shorter or other one malformed.
constexpr size_t kMaxEnrolmentRequestArgument = identity::kMaxEnrolmentRequestSize;
// The context and the message of a message signature.
constexpr size_t kMaxContextArgument = 4096;
constexpr size_t kMaxMessageArgument = size_t{1} << 30;
// A challenge or a challenge answer's challenge.
constexpr size_t kMaxChallengeArgument = sign::kMaxChallengeSize;
// A checkpoint text, and a Merkle proof.
constexpr size_t kMaxCheckpointArgument = transparency::kMaxNoteSize;
constexpr size_t kMaxProofArgument = transparency::kMaxProofSize;

// The plaintext of the whole-buffer encryption exports.
constexpr size_t kMaxObjectArgument = object::kMaxObjectSize;
// The container of the whole-buffer decryption exports: the largest a writer produces for the
// largest object, signed or not.
constexpr size_t kMaxContainerArgument = object::kMaxContainerSize;
// The container nemb_inspect_container describes: the largest the stream exports write.
constexpr uint64_t kMaxStreamContainerArgument = object::kMaxStreamContainerSize;

static_assert(NEMB_RECIPIENT_PUBLIC_KEY_BYTES == keyring::kRecipientPublicKeySize);
static_assert(NEMB_SEED_BYTES == keyring::kRecipientSeedSize);
static_assert(NEMB_KEY_FILE_BYTES == keyring::kKeyFileV2Size);
static_assert(NEMB_ARMOR_BYTES == keyring::kArmorSize);
static_assert(NEMB_MIN_PASSPHRASE_CHARACTERS == keyring::kMinPassphraseCharacters);
static_assert(NEMB_MAX_KEY_ARGUMENT_BYTES == kMaxKeyArgument);
static_assert(NEMB_MAX_CONTEXT_BYTES == kMaxContextArgument);
static_assert(NEMB_MAX_MESSAGE_BYTES == kMaxMessageArgument);
static_assert(NEMB_MAX_CHALLENGE_BYTES == kMaxChallengeArgument);
static_assert(NEMB_MAX_LOG_BYTES == kMaxLogArgument);
static_assert(NEMB_HASH_BYTES == identity::kLinkHashSize &&
              NEMB_HASH_BYTES == transparency::kHashSize && NEMB_HASH_BYTES == sign::kDeviceIdSize);
static_assert(NEMB_RECOVERY_BINDING_BYTES == identity::kRecoveryBindingSize);
static_assert(NEMB_EPOCH_BINDING_BYTES == identity::kEpochBindingSize);
static_assert(NEMB_MAX_CHECKPOINT_BYTES == kMaxCheckpointArgument);
static_assert(NEMB_MAX_PROOF_BYTES == kMaxProofArgument);
static_assert(NEMB_HYBRID_PUBLIC_KEY_BYTES == sign::kHybridPublicKeySize);
static_assert(NEMB_HYBRID_SIGNATURE_BYTES == sign::kHybridSignatureSize);
static_assert(NEMB_MAX_RECIPIENTS == format::kMaxRecipients);
static_assert(NEMB_MAX_OBJECT_BYTES == kMaxObjectArgument);
static_assert(NEMB_MAX_CONTAINER_BYTES == kMaxContainerArgument);
static_assert(NEMB_MAX_STREAM_PLAINTEXT_BYTES == object::kMaxPayloadSize);
static_assert(NEMB_MAX_STREAM_CONTAINER_BYTES == kMaxStreamContainerArgument);
static_assert(NEMB_FINGERPRINT_TEXT_BYTES == kFingerprintTextSize);
static_assert(NEMB_MAX_DEVICE_LABEL_BYTES == identity::kMaxLabelSize);
static_assert(NEMB_MAX_LOG_ENTRIES == identity::kMaxLogEntries);
static_assert(NEMB_MIN_ENROLMENT_REQUEST_BYTES == identity::kMinEnrolmentRequestSize);
static_assert(NEMB_MAX_ENROLMENT_REQUEST_BYTES == kMaxEnrolmentRequestArgument);
static_assert(NEMB_MAX_EPOCHS == identity::kMaxEpochs);
static_assert(identity::kMaxChainSize == kMaxLogArgument);
static_assert(NEMB_MAX_IDENTITY_CARD_PROOF_BYTES == kMaxCardProofArgument &&
              kMaxCardProofArgument == transparency::kMaxTlogProofSize);
static_assert(NEMB_MAX_IDENTITY_CARD_BYTES == kMaxIdentityCardArgument);
static_assert(NEMB_IDENTITY_EVENT_CREATE == static_cast<int>(identity::EventKind::Create) &&
              NEMB_IDENTITY_EVENT_ADD_DEVICE == static_cast<int>(identity::EventKind::AddDevice) &&
              NEMB_IDENTITY_EVENT_REMOVE_DEVICE ==
                  static_cast<int>(identity::EventKind::RemoveDevice) &&
              NEMB_IDENTITY_EVENT_RECOVER == static_cast<int>(identity::EventKind::Recover));

// A verifier key text: the longest name, two "+", the hex key ID and the Base64 of a typed
// hybrid key.
constexpr size_t kMaxVerifierKeyArgument =
    transparency::kMaxKeyNameSize + 2 + transparency::kVerifierKeyIdDigits +
    base64_encoded_size(1 + transparency::kSignatureTypeIdentifier.size() +
                        sign::kHybridPublicKeySize);
// A tlog-proof text, and its extra data.
constexpr size_t kMaxTlogProofArgument = transparency::kMaxTlogProofSize;
constexpr size_t kMaxTlogProofExtraArgument = transparency::kMaxProofExtraSize;

static_assert(NEMB_TLOG_TILE_WIDTH == transparency::kTileWidth);
static_assert(NEMB_TLOG_FULL_TILE_BYTES == transparency::kFullTileSize);
static_assert(NEMB_MAX_TLOG_ENTRY_BYTES == transparency::kMaxEntrySize);
static_assert(NEMB_MAX_TLOG_BUNDLE_BYTES == transparency::kMaxBundleSize);
static_assert(NEMB_MAX_TLOG_TILE_LEVEL == transparency::kMaxTileLevel);
static_assert(NEMB_MAX_TLOG_PROOF_EXTRA_BYTES == kMaxTlogProofExtraArgument);
static_assert(NEMB_MAX_TLOG_PROOF_BYTES == kMaxTlogProofArgument);
static_assert(NEMB_TLOG_IDENTITY_HEAD_BYTES == transparency::kIdentityHeadSize);
static_assert(NEMB_MAX_VERIFIER_KEY_BYTES == kMaxVerifierKeyArgument);
static_assert(NEMB_NOTE_KEY_ED25519 == static_cast<uint8_t>(transparency::NoteKeyType::Ed25519));
static_assert(NEMB_NOTE_KEY_HYBRID == static_cast<uint8_t>(transparency::NoteKeyType::Hybrid));

}  // namespace nemb::ffi
