//! The header against the binding: every constant mirrored with its value, every export declared
//! and called.

use std::collections::BTreeMap;

use nemb::sys;

mod common;

/// The header's numeric constants: decimal, UINT64_C(decimal) and UINT64_MAX.
fn header_constants() -> BTreeMap<String, u64> {
    let mut constants = BTreeMap::new();
    for line in common::header().lines() {
        let parts: Vec<&str> = line.split_whitespace().collect();
        if parts.len() != 3 || parts[0] != "#define" || !parts[1].starts_with("NEMB_") {
            continue;
        }
        let value = parts[2]
            .strip_prefix("UINT64_C(")
            .and_then(|v| v.strip_suffix(')'))
            .unwrap_or(parts[2]);
        let value = if value == "UINT64_MAX" { Some(u64::MAX) } else { value.parse().ok() };
        if let Some(value) = value {
            constants.insert(parts[1].to_string(), value);
        }
    }
    constants
}

#[test]
fn every_constant_of_the_header_is_mirrored_in_the_sys_crate() {
    let header = header_constants();
    assert!(header.len() >= 180, "only {} constants read from the header", header.len());
    let mirrored: BTreeMap<String, u64> =
        sys::CONSTANTS.iter().map(|(n, v)| (n.to_string(), *v)).collect();
    assert_eq!(mirrored, header);
}

/// The safe crate's names for the constants: the sizes without the prefix, the codes as error
/// kinds, the reasons, kinds and states as their types. Success is `Ok`.
#[test]
fn every_constant_of_the_header_has_a_safe_name() {
    use nemb::*;
    let safe: BTreeMap<&str, u64> = [
        ("NEMB_RECIPIENT_PUBLIC_KEY_BYTES", RECIPIENT_PUBLIC_KEY_BYTES as u64),
        ("NEMB_HYBRID_PUBLIC_KEY_BYTES", HYBRID_PUBLIC_KEY_BYTES as u64),
        ("NEMB_HYBRID_SIGNATURE_BYTES", HYBRID_SIGNATURE_BYTES as u64),
        ("NEMB_SEED_BYTES", SEED_BYTES as u64),
        ("NEMB_KEY_FILE_BYTES", KEY_FILE_BYTES as u64),
        ("NEMB_ARMOR_BYTES", ARMOR_BYTES as u64),
        ("NEMB_MIN_PASSPHRASE_CHARACTERS", MIN_PASSPHRASE_CHARACTERS as u64),
        ("NEMB_MAX_KEY_ARGUMENT_BYTES", MAX_KEY_ARGUMENT_BYTES as u64),
        ("NEMB_MAX_CONTEXT_BYTES", MAX_CONTEXT_BYTES as u64),
        ("NEMB_MAX_MESSAGE_BYTES", MAX_MESSAGE_BYTES as u64),
        ("NEMB_MAX_CHALLENGE_BYTES", MAX_CHALLENGE_BYTES as u64),
        ("NEMB_MAX_LOG_BYTES", MAX_LOG_BYTES as u64),
        ("NEMB_HASH_BYTES", HASH_BYTES as u64),
        ("NEMB_RECOVERY_BINDING_BYTES", RECOVERY_BINDING_BYTES as u64),
        ("NEMB_EPOCH_BINDING_BYTES", EPOCH_BINDING_BYTES as u64),
        ("NEMB_MAX_CHECKPOINT_BYTES", MAX_CHECKPOINT_BYTES as u64),
        ("NEMB_MAX_PROOF_BYTES", MAX_PROOF_BYTES as u64),
        ("NEMB_MAX_RECIPIENTS", MAX_RECIPIENTS as u64),
        ("NEMB_MAX_OBJECT_BYTES", MAX_OBJECT_BYTES as u64),
        ("NEMB_MAX_CONTAINER_BYTES", MAX_CONTAINER_BYTES as u64),
        ("NEMB_MAX_STREAM_PLAINTEXT_BYTES", MAX_STREAM_PLAINTEXT_BYTES),
        ("NEMB_MAX_STREAM_CONTAINER_BYTES", MAX_STREAM_CONTAINER_BYTES),
        ("NEMB_LENGTH_UNKNOWN", LENGTH_UNKNOWN),
        ("NEMB_FINGERPRINT_TEXT_BYTES", FINGERPRINT_TEXT_BYTES as u64),
        ("NEMB_OK", 0),
        ("NEMB_ERR_INVALID_ARGUMENT", ErrorKind::InvalidArgument.code() as u64),
        ("NEMB_ERR_BAD_PASSPHRASE", ErrorKind::BadPassphrase.code() as u64),
        ("NEMB_ERR_NOT_KEY_FILE", ErrorKind::NotKeyFile.code() as u64),
        ("NEMB_ERR_AUTHENTICATION", ErrorKind::Authentication.code() as u64),
        ("NEMB_ERR_NO_RECIPIENT", ErrorKind::NoRecipient.code() as u64),
        ("NEMB_ERR_MALFORMED", ErrorKind::Malformed.code() as u64),
        ("NEMB_ERR_TOO_LARGE", ErrorKind::TooLarge.code() as u64),
        ("NEMB_ERR_CHALLENGE_EXPIRED", ErrorKind::ChallengeExpired.code() as u64),
        ("NEMB_ERR_CHALLENGE_REPLAYED", ErrorKind::ChallengeReplayed.code() as u64),
        ("NEMB_ERR_PANIC", ErrorKind::Panic.code() as u64),
        ("NEMB_ERR_INTERNAL", ErrorKind::Internal.code() as u64),
        ("NEMB_REASON_NONE", Reason::NONE.0 as u64),
        ("NEMB_REASON_ARGUMENT", Reason::ARGUMENT.0 as u64),
        ("NEMB_REASON_READ_FAILED", Reason::READ_FAILED.0 as u64),
        ("NEMB_REASON_WRITE_FAILED", Reason::WRITE_FAILED.0 as u64),
        ("NEMB_REASON_REWIND_FAILED", Reason::REWIND_FAILED.0 as u64),
        ("NEMB_REASON_RANDOM_FAILED", Reason::RANDOM_FAILED.0 as u64),
        ("NEMB_REASON_INTERNAL_FAULT", Reason::INTERNAL_FAULT.0 as u64),
        ("NEMB_KEY_FILE_IDENTITY", KeyFileKind::Identity.value() as u64),
        ("NEMB_KEY_FILE_RECIPIENT", KeyFileKind::Recipient.value() as u64),
        ("NEMB_PAYLOAD_COMPLETE", PayloadState::Complete.value() as u64),
        ("NEMB_PAYLOAD_CUT_SHORT", PayloadState::CutShort.value() as u64),
        ("NEMB_PAYLOAD_MALFORMED", PayloadState::Malformed.value() as u64),
        ("NEMB_REASON_INPUT_CHANGED", Reason::INPUT_CHANGED.0 as u64),
        ("NEMB_ARMOR_RECIPIENT_KEY", ArmorKind::RecipientKey.value() as u64),
        ("NEMB_ARMOR_SIGNATURE_KEY", ArmorKind::SignatureKey.value() as u64),
        ("NEMB_ARMOR_SIGNATURE", ArmorKind::Signature.value() as u64),
        ("NEMB_ARMOR_CHALLENGE_ANSWER", ArmorKind::ChallengeAnswer.value() as u64),
        ("NEMB_ARMOR_CHALLENGE", ArmorKind::Challenge.value() as u64),
        ("NEMB_ARMOR_LINE_CHARACTERS", ARMOR_LINE_CHARACTERS as u64),
        ("NEMB_ARMOR_CHECKSUM_TEXT_BYTES", ARMOR_CHECKSUM_TEXT_BYTES as u64),
        ("NEMB_MIN_CHALLENGE_BYTES", MIN_CHALLENGE_BYTES as u64),
        ("NEMB_ARMOR_RECIPIENT_KEY_TEXT_BYTES", ARMOR_RECIPIENT_KEY_TEXT_BYTES as u64),
        ("NEMB_ARMOR_SIGNATURE_KEY_TEXT_BYTES", ARMOR_SIGNATURE_KEY_TEXT_BYTES as u64),
        ("NEMB_ARMOR_SIGNATURE_TEXT_BYTES", ARMOR_SIGNATURE_TEXT_BYTES as u64),
        ("NEMB_ARMOR_CHALLENGE_ANSWER_TEXT_BYTES", ARMOR_CHALLENGE_ANSWER_TEXT_BYTES as u64),
        ("NEMB_ARMOR_MAX_CHALLENGE_TEXT_BYTES", ARMOR_MAX_CHALLENGE_TEXT_BYTES as u64),
        ("NEMB_REASON_ARMOR_CHECKSUM_MISMATCH", Reason::ARMOR_CHECKSUM_MISMATCH.0 as u64),
        ("NEMB_REASON_ARMOR_NOT_BASE64", Reason::ARMOR_NOT_BASE64.0 as u64),
        ("NEMB_REASON_ARMOR_WRONG_LENGTH", Reason::ARMOR_WRONG_LENGTH.0 as u64),
        ("NEMB_REASON_ARMOR_UNKNOWN_HEADER", Reason::ARMOR_UNKNOWN_HEADER.0 as u64),
        ("NEMB_REASON_ARMOR_MALFORMED_CHECKSUM", Reason::ARMOR_MALFORMED_CHECKSUM.0 as u64),
        ("NEMB_REASON_ARMOR_IS_RECIPIENT_KEY", Reason::ARMOR_IS_RECIPIENT_KEY.0 as u64),
        ("NEMB_REASON_ARMOR_IS_SIGNATURE_KEY", Reason::ARMOR_IS_SIGNATURE_KEY.0 as u64),
        ("NEMB_REASON_ARMOR_IS_SIGNATURE", Reason::ARMOR_IS_SIGNATURE.0 as u64),
        ("NEMB_REASON_ARMOR_IS_CHALLENGE_ANSWER", Reason::ARMOR_IS_CHALLENGE_ANSWER.0 as u64),
        ("NEMB_REASON_ARMOR_IS_CHALLENGE", Reason::ARMOR_IS_CHALLENGE.0 as u64),
        ("NEMB_REASON_NOT_KEY_FILE", Reason::NOT_KEY_FILE.0 as u64),
        ("NEMB_REASON_NOT_KEY_FILE_OR_SEED", Reason::NOT_KEY_FILE_OR_SEED.0 as u64),
        ("NEMB_REASON_KEY_FILE_VERSION", Reason::KEY_FILE_VERSION.0 as u64),
        ("NEMB_REASON_KEY_FILE_DAMAGED", Reason::KEY_FILE_DAMAGED.0 as u64),
        ("NEMB_REASON_KEY_FILE_COSTS", Reason::KEY_FILE_COSTS.0 as u64),
        ("NEMB_REASON_WRONG_PASSPHRASE", Reason::WRONG_PASSPHRASE.0 as u64),
        ("NEMB_REASON_PASSPHRASE_NEEDED", Reason::PASSPHRASE_NEEDED.0 as u64),
        ("NEMB_REASON_PASSPHRASE_TOO_SHORT", Reason::PASSPHRASE_TOO_SHORT.0 as u64),
        ("NEMB_REASON_PASSPHRASE_NOT_UTF8", Reason::PASSPHRASE_NOT_UTF8.0 as u64),
        ("NEMB_REASON_RECIPIENT_KEY_FILE", Reason::RECIPIENT_KEY_FILE.0 as u64),
        ("NEMB_REASON_NOT_A_CONTAINER", Reason::NOT_A_CONTAINER.0 as u64),
        ("NEMB_REASON_HEADER_CUT_SHORT", Reason::HEADER_CUT_SHORT.0 as u64),
        ("NEMB_REASON_HEADER_MALFORMED", Reason::HEADER_MALFORMED.0 as u64),
        ("NEMB_REASON_NO_RECIPIENT", Reason::NO_RECIPIENT.0 as u64),
        ("NEMB_REASON_METADATA_CHANGED", Reason::METADATA_CHANGED.0 as u64),
        ("NEMB_REASON_METADATA_MALFORMED", Reason::METADATA_MALFORMED.0 as u64),
        ("NEMB_REASON_CUT_SHORT", Reason::CUT_SHORT.0 as u64),
        ("NEMB_REASON_BAD_CHUNK", Reason::BAD_CHUNK.0 as u64),
        ("NEMB_REASON_CHUNK_CHANGED", Reason::CHUNK_CHANGED.0 as u64),
        ("NEMB_REASON_TRAILING_DATA", Reason::TRAILING_DATA.0 as u64),
        ("NEMB_REASON_TOO_MANY_CHUNKS", Reason::TOO_MANY_CHUNKS.0 as u64),
        ("NEMB_REASON_SENDER_SIGNATURE_INVALID", Reason::SENDER_SIGNATURE_INVALID.0 as u64),
        ("NEMB_REASON_SENDER_SIGNATURE_TWICE", Reason::SENDER_SIGNATURE_TWICE.0 as u64),
        ("NEMB_REASON_SENDER_SIGNATURE_UNEXPECTED", Reason::SENDER_SIGNATURE_UNEXPECTED.0 as u64),
        ("NEMB_REASON_SENDER_SIGNATURE_MISSING", Reason::SENDER_SIGNATURE_MISSING.0 as u64),
        ("NEMB_REASON_SENDER_MISMATCH", Reason::SENDER_MISMATCH.0 as u64),
        ("NEMB_REASON_NOT_SIGNED", Reason::NOT_SIGNED.0 as u64),
        ("NEMB_REASON_LENGTH_MISMATCH", Reason::LENGTH_MISMATCH.0 as u64),
        ("NEMB_REASON_FILE_NAME_REFUSED", Reason::FILE_NAME_REFUSED.0 as u64),
        ("NEMB_REASON_LABEL_REFUSED", Reason::LABEL_REFUSED.0 as u64),
        ("NEMB_REASON_RECIPIENT_KEY_REFUSED", Reason::RECIPIENT_KEY_REFUSED.0 as u64),
        ("NEMB_REASON_RECIPIENT_COUNT", Reason::RECIPIENT_COUNT.0 as u64),
        ("NEMB_REASON_WRAP_FAILED", Reason::WRAP_FAILED.0 as u64),
        ("NEMB_REASON_EXPECTED_SENDER_KEY", Reason::EXPECTED_SENDER_KEY.0 as u64),
        ("NEMB_TLOG_TILE_WIDTH", TLOG_TILE_WIDTH as u64),
        ("NEMB_TLOG_FULL_TILE_BYTES", TLOG_FULL_TILE_BYTES as u64),
        ("NEMB_MAX_TLOG_ENTRY_BYTES", MAX_TLOG_ENTRY_BYTES as u64),
        ("NEMB_MAX_TLOG_BUNDLE_BYTES", MAX_TLOG_BUNDLE_BYTES as u64),
        ("NEMB_MAX_TLOG_TILE_LEVEL", MAX_TLOG_TILE_LEVEL as u64),
        ("NEMB_MAX_TLOG_PROOF_EXTRA_BYTES", MAX_TLOG_PROOF_EXTRA_BYTES as u64),
        ("NEMB_MAX_TLOG_PROOF_BYTES", MAX_TLOG_PROOF_BYTES as u64),
        ("NEMB_TLOG_IDENTITY_HEAD_BYTES", TLOG_IDENTITY_HEAD_BYTES as u64),
        ("NEMB_MAX_VERIFIER_KEY_BYTES", MAX_VERIFIER_KEY_BYTES as u64),
        ("NEMB_TILE_HASHES", transparency::TileKind::Hashes.value() as u64),
        ("NEMB_TILE_ENTRIES", transparency::TileKind::Entries.value() as u64),
        ("NEMB_CHECKPOINT_ED25519", transparency::CheckpointFlags::ED25519.0 as u64),
        ("NEMB_NOTE_KEY_ED25519", transparency::NoteKeyType::Ed25519.value() as u64),
        ("NEMB_NOTE_KEY_HYBRID", transparency::NoteKeyType::Hybrid.value() as u64),
        ("NEMB_REASON_CHECKPOINT_MALFORMED", Reason::CHECKPOINT_MALFORMED.0 as u64),
        ("NEMB_REASON_CHECKPOINT_ORIGIN", Reason::CHECKPOINT_ORIGIN.0 as u64),
        ("NEMB_REASON_CHECKPOINT_UNSIGNED", Reason::CHECKPOINT_UNSIGNED.0 as u64),
        ("NEMB_REASON_CHECKPOINT_SIGNATURE", Reason::CHECKPOINT_SIGNATURE.0 as u64),
        ("NEMB_REASON_LOG_KEY", Reason::LOG_KEY.0 as u64),
        ("NEMB_REASON_PROOF_INDEX", Reason::PROOF_INDEX.0 as u64),
        ("NEMB_REASON_PROOF_SIZES", Reason::PROOF_SIZES.0 as u64),
        ("NEMB_REASON_PROOF_MISMATCH", Reason::PROOF_MISMATCH.0 as u64),
        ("NEMB_REASON_LOG_ORIGIN", Reason::LOG_ORIGIN.0 as u64),
        ("NEMB_REASON_LOG_SIZE", Reason::LOG_SIZE.0 as u64),
        ("NEMB_REASON_LOG_ENTRY_SIZE", Reason::LOG_ENTRY_SIZE.0 as u64),
        ("NEMB_REASON_TILE_SIZE", Reason::TILE_SIZE.0 as u64),
        ("NEMB_REASON_BUNDLE_MALFORMED", Reason::BUNDLE_MALFORMED.0 as u64),
        ("NEMB_REASON_BUNDLE_MISMATCH", Reason::BUNDLE_MISMATCH.0 as u64),
        ("NEMB_REASON_TILE_MISMATCH", Reason::TILE_MISMATCH.0 as u64),
        ("NEMB_REASON_ROOT_MISMATCH", Reason::ROOT_MISMATCH.0 as u64),
        ("NEMB_REASON_TLOG_PROOF_MALFORMED", Reason::TLOG_PROOF_MALFORMED.0 as u64),
        ("NEMB_REASON_IDENTITY_HEAD_MALFORMED", Reason::IDENTITY_HEAD_MALFORMED.0 as u64),
        ("NEMB_REASON_IDENTITY_HEAD_EPOCHS", Reason::IDENTITY_HEAD_EPOCHS.0 as u64),
        ("NEMB_REASON_VERIFIER_KEY_MALFORMED", Reason::VERIFIER_KEY_MALFORMED.0 as u64),
        ("NEMB_REASON_RESERVED_CONTEXT", Reason::RESERVED_CONTEXT.0 as u64),
        ("NEMB_REASON_SIGNATURE_KEY_INVALID", Reason::SIGNATURE_KEY_INVALID.0 as u64),
        ("NEMB_REASON_SIGNATURE_INVALID", Reason::SIGNATURE_INVALID.0 as u64),
        ("NEMB_REASON_CHALLENGE_MALFORMED", Reason::CHALLENGE_MALFORMED.0 as u64),
        ("NEMB_REASON_IDENTITY_MALFORMED_LOG", Reason::IDENTITY_MALFORMED_LOG.0 as u64),
        ("NEMB_REASON_IDENTITY_TOO_MANY_ENTRIES", Reason::IDENTITY_TOO_MANY_ENTRIES.0 as u64),
        ("NEMB_REASON_IDENTITY_LABEL_TOO_LONG", Reason::IDENTITY_LABEL_TOO_LONG.0 as u64),
        (
            "NEMB_REASON_IDENTITY_MALFORMED_RECOVERY_BINDING",
            Reason::IDENTITY_MALFORMED_RECOVERY_BINDING.0 as u64,
        ),
        (
            "NEMB_REASON_IDENTITY_INVALID_RECOVERY_KEY",
            Reason::IDENTITY_INVALID_RECOVERY_KEY.0 as u64,
        ),
        ("NEMB_REASON_IDENTITY_EMPTY_LOG", Reason::IDENTITY_EMPTY_LOG.0 as u64),
        ("NEMB_REASON_IDENTITY_FIRST_NOT_CREATE", Reason::IDENTITY_FIRST_NOT_CREATE.0 as u64),
        ("NEMB_REASON_IDENTITY_LATER_CREATE", Reason::IDENTITY_LATER_CREATE.0 as u64),
        ("NEMB_REASON_IDENTITY_SEQUENCE_MISMATCH", Reason::IDENTITY_SEQUENCE_MISMATCH.0 as u64),
        ("NEMB_REASON_IDENTITY_LINK_MISMATCH", Reason::IDENTITY_LINK_MISMATCH.0 as u64),
        ("NEMB_REASON_IDENTITY_UNKNOWN_SIGNER", Reason::IDENTITY_UNKNOWN_SIGNER.0 as u64),
        ("NEMB_REASON_IDENTITY_BAD_ENTRY_SIGNATURE", Reason::IDENTITY_BAD_ENTRY_SIGNATURE.0 as u64),
        ("NEMB_REASON_IDENTITY_KEY_PAYLOAD_SIZE", Reason::IDENTITY_KEY_PAYLOAD_SIZE.0 as u64),
        (
            "NEMB_REASON_IDENTITY_DEVICE_ALREADY_TRUSTED",
            Reason::IDENTITY_DEVICE_ALREADY_TRUSTED.0 as u64,
        ),
        ("NEMB_REASON_IDENTITY_UNKNOWN_DEVICE", Reason::IDENTITY_UNKNOWN_DEVICE.0 as u64),
        ("NEMB_REASON_IDENTITY_LAST_DEVICE", Reason::IDENTITY_LAST_DEVICE.0 as u64),
        ("NEMB_REASON_IDENTITY_MISMATCH", Reason::IDENTITY_MISMATCH.0 as u64),
        ("NEMB_REASON_IDENTITY_BAD_BINDING", Reason::IDENTITY_BAD_BINDING.0 as u64),
        ("NEMB_REASON_EPOCH_NOT_BOUND", Reason::EPOCH_NOT_BOUND.0 as u64),
        ("NEMB_REASON_EPOCH_MALFORMED_BINDING", Reason::EPOCH_MALFORMED_BINDING.0 as u64),
        ("NEMB_REASON_EPOCH_MALFORMED_CHAIN", Reason::EPOCH_MALFORMED_CHAIN.0 as u64),
        ("NEMB_REASON_EPOCH_TOO_MANY", Reason::EPOCH_TOO_MANY.0 as u64),
        ("NEMB_REASON_EPOCH_INDEX_MISMATCH", Reason::EPOCH_INDEX_MISMATCH.0 as u64),
        ("NEMB_REASON_EPOCH_KEY_LENGTH", Reason::EPOCH_KEY_LENGTH.0 as u64),
        ("NEMB_REASON_EPOCH_HASH_MISMATCH", Reason::EPOCH_HASH_MISMATCH.0 as u64),
        ("NEMB_REASON_IDENTITY_STALE_HEAD", Reason::IDENTITY_STALE_HEAD.0 as u64),
        ("NEMB_REASON_IDENTITY_LOG_TOO_LARGE", Reason::IDENTITY_LOG_TOO_LARGE.0 as u64),
        ("NEMB_REASON_IDENTITY_NOT_CREATOR", Reason::IDENTITY_NOT_CREATOR.0 as u64),
        ("NEMB_REASON_IDENTITY_MALFORMED_REQUEST", Reason::IDENTITY_MALFORMED_REQUEST.0 as u64),
        (
            "NEMB_REASON_IDENTITY_BAD_REQUEST_SIGNATURE",
            Reason::IDENTITY_BAD_REQUEST_SIGNATURE.0 as u64,
        ),
        (
            "NEMB_REASON_IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY",
            Reason::IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY.0 as u64,
        ),
        ("NEMB_MAX_DEVICE_LABEL_BYTES", MAX_DEVICE_LABEL_BYTES as u64),
        ("NEMB_MAX_LOG_ENTRIES", MAX_LOG_ENTRIES as u64),
        ("NEMB_MIN_ENROLMENT_REQUEST_BYTES", MIN_ENROLMENT_REQUEST_BYTES as u64),
        ("NEMB_MAX_ENROLMENT_REQUEST_BYTES", MAX_ENROLMENT_REQUEST_BYTES as u64),
        ("NEMB_IDENTITY_EVENT_CREATE", identity::Event::Create.value() as u64),
        ("NEMB_IDENTITY_EVENT_ADD_DEVICE", identity::Event::AddDevice.value() as u64),
        ("NEMB_IDENTITY_EVENT_REMOVE_DEVICE", identity::Event::RemoveDevice.value() as u64),
        ("NEMB_IDENTITY_EVENT_RECOVER", identity::Event::Recover.value() as u64),
        ("NEMB_IDENTITY_SUMMARY_BYTES", IDENTITY_SUMMARY_BYTES as u64),
        ("NEMB_DEVICE_BYTES", DEVICE_BYTES as u64),
        ("NEMB_HISTORY_ENTRY_BYTES", HISTORY_ENTRY_BYTES as u64),
        ("NEMB_ENROLMENT_REQUEST_INFO_BYTES", ENROLMENT_REQUEST_INFO_BYTES as u64),
        ("NEMB_MAX_EPOCHS", MAX_EPOCHS),
        ("NEMB_MAX_IDENTITY_CARD_PROOF_BYTES", MAX_IDENTITY_CARD_PROOF_BYTES as u64),
        ("NEMB_MAX_IDENTITY_CARD_BYTES", MAX_IDENTITY_CARD_BYTES as u64),
        ("NEMB_REASON_EPOCH_KEY_REFUSED", Reason::EPOCH_KEY_REFUSED.0 as u64),
        ("NEMB_REASON_EPOCH_CHAIN_TOO_LARGE", Reason::EPOCH_CHAIN_TOO_LARGE.0 as u64),
        ("NEMB_REASON_EPOCH_CHAIN_EMPTY", Reason::EPOCH_CHAIN_EMPTY.0 as u64),
        ("NEMB_REASON_EPOCH_UNTRUSTED_SIGNER", Reason::EPOCH_UNTRUSTED_SIGNER.0 as u64),
        ("NEMB_REASON_IDENTITY_INVALID_DEVICE_KEY", Reason::IDENTITY_INVALID_DEVICE_KEY.0 as u64),
        ("NEMB_REASON_IDENTITY_CARD_MALFORMED", Reason::IDENTITY_CARD_MALFORMED.0 as u64),
        ("NEMB_REASON_IDENTITY_CARD_VERSION", Reason::IDENTITY_CARD_VERSION.0 as u64),
        ("NEMB_REASON_IDENTITY_CARD_PIECE_SIZE", Reason::IDENTITY_CARD_PIECE_SIZE.0 as u64),
    ]
    .into_iter()
    .collect();
    let header = header_constants();
    assert_eq!(
        safe.keys().collect::<Vec<_>>(),
        header.keys().map(|k| k.as_str()).collect::<Vec<_>>().iter().collect::<Vec<_>>()
    );
    for (name, value) in &header {
        assert_eq!(safe[name.as_str()], *value, "{name}");
    }
    // Every failing code maps to its own kind, and back.
    for (name, value) in header.iter().filter(|(n, _)| n.starts_with("NEMB_ERR_")) {
        assert_eq!(ErrorKind::from_code(*value as i32).code() as u64, *value, "{name}");
    }
}

/// The records the header lays out: each struct whose comment gives its fields' offsets
/// ("Offsets: added 0, device_id 8, ..."), with the size its sizeof constant gives.
fn header_records() -> BTreeMap<String, (u64, BTreeMap<String, usize>)> {
    let header = common::header();
    let constants = header_constants();
    let mut records = BTreeMap::new();
    for (at, _) in header.match_indices("typedef struct ") {
        let name: String = header[at + "typedef struct ".len()..]
            .chars()
            .take_while(|c| c.is_ascii_alphanumeric() || *c == '_')
            .collect();
        // The comment right above the struct, if it has one.
        let comment_start = header[..at].rfind("/**").unwrap();
        if !header[comment_start..at].trim_end().ends_with("*/") {
            continue;
        }
        let comment = header[comment_start..at].replace("\n *", " ");
        let comment = comment.split_whitespace().collect::<Vec<_>>().join(" ");
        let Some(offsets) = comment.split("Offsets: ").nth(1) else { continue };
        let offsets = &offsets[..offsets.find('.').unwrap()];
        let fields = offsets
            .split(", ")
            .map(|field| {
                let (field, offset) = field.split_once(' ').unwrap();
                (field.to_string(), offset.parse().unwrap_or_else(|_| panic!("{name}: {field}")))
            })
            .collect();
        // "/** sizeof(NembDevice) ... */" above "#define NEMB_DEVICE_BYTES ..."
        let sizeof = format!("sizeof({name})");
        let size = header
            .find(&sizeof)
            .and_then(|at| header[at..].split("#define ").nth(1))
            .and_then(|define| define.split_whitespace().next())
            .and_then(|constant| constants.get(constant))
            .unwrap_or_else(|| panic!("{name} has no sizeof constant"));
        records.insert(name, (*size, fields));
    }
    records
}

/// The records the identity exports write are read with the header's layout: every record it
/// lays out, its size and each field's offset (a label's among them).
#[test]
fn records_have_the_headers_layout() {
    use std::mem::{offset_of, size_of};
    use sys::{NembDevice, NembEnrolmentRequestInfo, NembHistoryEntry, NembIdentitySummary};
    let bound: BTreeMap<&str, (usize, Vec<(&str, usize)>)> = [
        (
            "NembIdentitySummary",
            size_of::<NembIdentitySummary>(),
            vec![
                ("identity_id", offset_of!(NembIdentitySummary, identity_id)),
                ("head", offset_of!(NembIdentitySummary, head)),
                ("entry_count", offset_of!(NembIdentitySummary, entry_count)),
                ("device_count", offset_of!(NembIdentitySummary, device_count)),
            ],
        ),
        (
            "NembDevice",
            size_of::<NembDevice>(),
            vec![
                ("added", offset_of!(NembDevice, added)),
                ("device_id", offset_of!(NembDevice, device_id)),
                ("public_key", offset_of!(NembDevice, public_key)),
                ("label_len", offset_of!(NembDevice, label_len)),
                ("label", offset_of!(NembDevice, label)),
            ],
        ),
        (
            "NembHistoryEntry",
            size_of::<NembHistoryEntry>(),
            vec![
                ("seq", offset_of!(NembHistoryEntry, seq)),
                ("event", offset_of!(NembHistoryEntry, event)),
                ("device_id", offset_of!(NembHistoryEntry, device_id)),
                ("signer_id", offset_of!(NembHistoryEntry, signer_id)),
                ("label_len", offset_of!(NembHistoryEntry, label_len)),
                ("label", offset_of!(NembHistoryEntry, label)),
            ],
        ),
        (
            "NembEnrolmentRequestInfo",
            size_of::<NembEnrolmentRequestInfo>(),
            vec![
                ("identity_id", offset_of!(NembEnrolmentRequestInfo, identity_id)),
                ("device_id", offset_of!(NembEnrolmentRequestInfo, device_id)),
                ("public_key", offset_of!(NembEnrolmentRequestInfo, public_key)),
                ("label_len", offset_of!(NembEnrolmentRequestInfo, label_len)),
                ("label", offset_of!(NembEnrolmentRequestInfo, label)),
            ],
        ),
    ]
    .into_iter()
    .map(|(name, size, fields)| (name, (size, fields)))
    .collect();
    let header = header_records();
    assert!(header.len() >= 4, "only {} records read from the header", header.len());
    for (name, (size, fields)) in &header {
        let (bound_size, bound_fields) =
            bound.get(name.as_str()).unwrap_or_else(|| panic!("{name} is not read by the binding"));
        assert_eq!(*bound_size as u64, *size, "the size of {name}");
        let bound_fields: BTreeMap<String, usize> =
            bound_fields.iter().map(|(f, o)| (f.to_string(), *o)).collect();
        assert_eq!(&bound_fields, fields, "the fields of {name}");
    }
}

/// The header documents, for each reason whose position means something, what it is ("the
/// position is its seq", "`position` is that size"); the armor kinds' reasons give the kind their
/// text already names. Those and only those name a position in the binding, so a reason that
/// starts to name one, or stops, fails here until the binding follows.
#[test]
fn every_reason_that_names_a_position_is_explained() {
    let header = common::header();
    let constants = header_constants();
    let mut named = BTreeMap::new();
    for (at, _) in header.match_indices("#define NEMB_REASON_") {
        let name: String = header[at + "#define ".len()..]
            .chars()
            .take_while(|c| c.is_ascii_alphanumeric() || *c == '_')
            .collect();
        // The comment right above the define.
        let above = header[..at].trim_end();
        let Some(text) = above.strip_suffix("*/") else { continue };
        let text = &text[text.rfind("/**").unwrap()..];
        let text = text.replace('*', " ").split_whitespace().collect::<Vec<_>>().join(" ");
        let names_one = text.match_indices("position").any(|(i, _)| {
            let rest = text[i + "position".len()..].trim_start_matches('`');
            rest.starts_with(" is ") && !rest[" is ".len()..].starts_with("NEMB_")
        });
        if names_one {
            named.insert(name.clone(), constants[&name]);
        }
    }
    assert!(named.len() >= 30, "only {} reasons that name a position read", named.len());
    for (name, value) in &constants {
        if name.starts_with("NEMB_REASON_") {
            let reason = nemb::Reason(*value as u32);
            assert_eq!(reason.names_position(), named.contains_key(name), "{name}");
        }
    }
}

fn header_exports() -> Vec<String> {
    let mut text = common::header();
    while let Some(start) = text.find("/*") {
        let end = text[start..].find("*/").map_or(text.len(), |e| start + e + 2);
        text.replace_range(start..end, " ");
    }
    let mut names = Vec::new();
    for declaration in text.split("NEMB_EXPORT").skip(1) {
        let declaration = &declaration[..declaration.find(';').unwrap_or(declaration.len())];
        if let Some(at) = declaration.find("nemb_") {
            let name: String = declaration[at..]
                .chars()
                .take_while(|c| c.is_ascii_alphanumeric() || *c == '_')
                .collect();
            if declaration[at + name.len()..].trim_start().starts_with('(') {
                names.push(name);
            }
        }
    }
    names.sort();
    names
}

fn sources(folder: &str) -> String {
    let dir = std::path::Path::new(env!("CARGO_MANIFEST_DIR")).join(folder);
    let mut text = String::new();
    for entry in std::fs::read_dir(&dir).unwrap() {
        let path = entry.unwrap().path();
        if path.extension().is_some_and(|e| e == "rs") {
            for line in std::fs::read_to_string(&path).unwrap().lines() {
                if !line.trim_start().starts_with("//") {
                    text.push_str(line);
                    text.push('\n');
                }
            }
        }
    }
    text
}

/// For each export that the header says a detailed export stands in for ("nemb_x_detailed is
/// nemb_x with a failure detail"), that detailed export.
fn detailed_twins() -> BTreeMap<String, String> {
    let header = common::header();
    let mut twins = BTreeMap::new();
    for (at, _) in header.match_indices("_detailed is nemb_") {
        let start =
            header[..at].rfind(|c: char| !(c.is_ascii_alphanumeric() || c == '_')).unwrap() + 1;
        let detailed = format!("{}_detailed", &header[start..at]);
        let rest = &header[at + "_detailed is ".len()..];
        // "nemb_x" or "nemb_x, or nemb_y when ..."
        let word = |text: &str| -> String {
            text.chars().take_while(|c| c.is_ascii_alphanumeric() || *c == '_').collect()
        };
        let plain = word(rest);
        twins.insert(plain.clone(), detailed.clone());
        if let Some(other) = rest[plain.len()..].strip_prefix(", or nemb_") {
            twins.insert(format!("nemb_{}", word(other)), detailed);
        }
    }
    twins
}

/// Every export is declared in the sys crate and called by the safe one, so an export added to
/// the header fails here until it is bound. An export the header describes as a detailed export
/// without its detail is bound through that detailed export, whose errors say more.
#[test]
fn every_export_is_declared_and_called() {
    let exports = header_exports();
    assert!(exports.len() >= 80, "only {} exports read from the header", exports.len());
    let twins = detailed_twins();
    assert!(
        twins.len() >= 7,
        "only {} detailed exports read from the header: {twins:?}",
        twins.len()
    );
    let declared = sources("../nemb-sys/src");
    let called = sources("src");
    let is_called = |name: &str| called.contains(&format!("sys::{name}("));
    for name in &exports {
        assert!(
            declared.contains(&format!("pub fn {name}(")),
            "{name} is not declared in nemb-sys"
        );
        let bound = match twins.get(name) {
            Some(twin) if !is_called(name) => twin,
            _ => name,
        };
        assert!(is_called(bound), "{bound} is not called by nemb");
    }
}

/// The README's Rust example is the crate's first documentation example, which `cargo test` runs.
#[test]
fn the_readme_shows_the_documented_example() {
    let root = std::path::Path::new(env!("CARGO_MANIFEST_DIR"));
    let Ok(readme) = std::fs::read_to_string(root.join("../../../README.md")) else { return };
    let block = |text: &str, prefix: &str| -> Vec<String> {
        let lines: Vec<String> =
            text.lines().map(|l| l.trim().trim_start_matches(prefix).trim().to_string()).collect();
        let start =
            lines.iter().position(|l| l == "```rust" || l == "```").expect("no example") + 1;
        lines[start..]
            .iter()
            .take_while(|l| *l != "```")
            .filter(|l| !l.starts_with('#'))
            .cloned()
            .collect()
    };
    let readme_start = readme.find("```rust").expect("the README has no Rust example");
    let documented = std::fs::read_to_string(root.join("src/lib.rs")).unwrap();
    assert_eq!(block(&readme[readme_start..], ""), block(&documented, "//!"));
}
