//! Hybrid post-quantum encryption and signatures: containers encrypted to up to
//! [`MAX_RECIPIENTS`] recipients with X-Wing (ML-KEM-768 with X25519), optionally signed by their
//! sender, and signatures made with Ed25519 and ML-DSA-65 together, valid only when both halves
//! are; with passphrase-protected key files, challenge-response, identity logs, epoch chains,
//! identity cards and transparency-log proofs and checkpoints.
//!
//! Secret keys and signing identities ([`SecretKey`], [`SigningIdentity`]) are held by the
//! library, which wipes them when they are dropped; they are `Send` and `Sync`. Decrypted
//! plaintext comes back as [`SecretBytes`], wiped when dropped; everything public is a `Vec<u8>`.
//! Every fallible call returns [`Result`], whose [`Error`] has a [`kind`](Error::kind) per result
//! code and says what the failure means for the arguments. Objects of any size stream between a
//! [`std::io::Read`] and a [`std::io::Write`] in constant memory ([`Encryptor::encrypt_stream`],
//! [`decrypt_stream`]), and are signed and verified the same way ([`SigningIdentity::sign_stream`],
//! [`verify_stream`]); [`inspect_container_at`] describes a container in a file from its heads
//! alone. Identity logs are made and extended by their devices ([`identity::create`],
//! [`identity::add_device`] ...), identity cards from a log and its epochs ([`epoch::append`],
//! [`epoch::create_binding`], [`card::make`]), which senders open against the pinned identity id
//! ([`card::open`]); and transparency logs run over the caller's [`transparency::TileStore`]
//! ([`transparency::append`], [`transparency::sign_checkpoint`], [`transparency::make_proof`]
//! ...).
//!
//! ```
//! let (key, public) = nemb::SecretKey::generate()?;
//! let container = nemb::Encryptor::new([&public]).label("greeting").encrypt(b"hello")?;
//! let opened = nemb::decrypt(&container, &key)?;
//! assert_eq!(&*opened.plaintext, b"hello");
//! assert_eq!(opened.label.as_deref(), Some("greeting"));
//! # Ok::<(), nemb::Error>(())
//! ```
//!
//! The crate links the nemb C library through `nemb-sys`, which finds it with pkg-config.

mod armor;
mod buffer;
pub mod card;
mod challenges;
pub mod epoch;
mod error;
mod frame;
pub mod identity;
mod key_files;
mod keys;
mod objects;
mod signatures;
mod streams;
mod tlog;
pub mod transparency;

pub use armor::{armor_as, dearmor_as, ArmorKind, Dearmored};
pub use buffer::SecretBytes;
pub use challenges::{inspect_challenge, new_challenge, ChallengeInfo, SpentNonces};
pub use error::{Error, ErrorKind, Reason, Result};
pub use frame::{test_panic, version};
pub use key_files::{
    change_passphrase, check_passphrase, generate_identity, inspect_key_file, is_key_file,
    KeyFileInfo, KeyFileKind,
};
pub use keys::{armor, dearmor, fingerprint, SecretKey};
pub use objects::{
    decrypt, decrypt_verified, inspect_container, inspect_container_at, ContainerInfo, Decrypted,
    Encryptor, PayloadState,
};
pub use signatures::{verify, verify_stream, SigningIdentity};
pub use streams::{decrypt_stream, StreamDecrypted};

/// The raw declarations this crate is built on.
pub use nemb_sys as sys;

// Sizes and limits, in bytes unless said otherwise.
pub const RECIPIENT_PUBLIC_KEY_BYTES: usize = sys::NEMB_RECIPIENT_PUBLIC_KEY_BYTES;
pub const HYBRID_PUBLIC_KEY_BYTES: usize = sys::NEMB_HYBRID_PUBLIC_KEY_BYTES;
pub const HYBRID_SIGNATURE_BYTES: usize = sys::NEMB_HYBRID_SIGNATURE_BYTES;
pub const SEED_BYTES: usize = sys::NEMB_SEED_BYTES;
pub const KEY_FILE_BYTES: usize = sys::NEMB_KEY_FILE_BYTES;
pub const ARMOR_BYTES: usize = sys::NEMB_ARMOR_BYTES;
pub const MIN_PASSPHRASE_CHARACTERS: usize = sys::NEMB_MIN_PASSPHRASE_CHARACTERS;
pub const MAX_KEY_ARGUMENT_BYTES: usize = sys::NEMB_MAX_KEY_ARGUMENT_BYTES;
pub const MAX_CONTEXT_BYTES: usize = sys::NEMB_MAX_CONTEXT_BYTES;
pub const MAX_MESSAGE_BYTES: usize = sys::NEMB_MAX_MESSAGE_BYTES;
pub const MAX_CHALLENGE_BYTES: usize = sys::NEMB_MAX_CHALLENGE_BYTES;
pub const MAX_LOG_BYTES: usize = sys::NEMB_MAX_LOG_BYTES;
pub const HASH_BYTES: usize = sys::NEMB_HASH_BYTES;
pub const RECOVERY_BINDING_BYTES: usize = sys::NEMB_RECOVERY_BINDING_BYTES;
pub const EPOCH_BINDING_BYTES: usize = sys::NEMB_EPOCH_BINDING_BYTES;
pub const MAX_CHECKPOINT_BYTES: usize = sys::NEMB_MAX_CHECKPOINT_BYTES;
pub const MAX_PROOF_BYTES: usize = sys::NEMB_MAX_PROOF_BYTES;
pub const MAX_RECIPIENTS: usize = sys::NEMB_MAX_RECIPIENTS;
pub const MAX_OBJECT_BYTES: usize = sys::NEMB_MAX_OBJECT_BYTES;
pub const MAX_CONTAINER_BYTES: usize = sys::NEMB_MAX_CONTAINER_BYTES;
pub const MAX_STREAM_PLAINTEXT_BYTES: u64 = sys::NEMB_MAX_STREAM_PLAINTEXT_BYTES;
pub const MAX_STREAM_CONTAINER_BYTES: u64 = sys::NEMB_MAX_STREAM_CONTAINER_BYTES;
/// The length of a stream input whose length is not known.
pub const LENGTH_UNKNOWN: u64 = sys::NEMB_LENGTH_UNKNOWN;
pub const FINGERPRINT_TEXT_BYTES: usize = sys::NEMB_FINGERPRINT_TEXT_BYTES;

// Checked armor.
pub const ARMOR_LINE_CHARACTERS: usize = sys::NEMB_ARMOR_LINE_CHARACTERS;
pub const ARMOR_CHECKSUM_TEXT_BYTES: usize = sys::NEMB_ARMOR_CHECKSUM_TEXT_BYTES;
pub const MIN_CHALLENGE_BYTES: usize = sys::NEMB_MIN_CHALLENGE_BYTES;
pub const ARMOR_RECIPIENT_KEY_TEXT_BYTES: usize = sys::NEMB_ARMOR_RECIPIENT_KEY_TEXT_BYTES;
pub const ARMOR_SIGNATURE_KEY_TEXT_BYTES: usize = sys::NEMB_ARMOR_SIGNATURE_KEY_TEXT_BYTES;
pub const ARMOR_SIGNATURE_TEXT_BYTES: usize = sys::NEMB_ARMOR_SIGNATURE_TEXT_BYTES;
pub const ARMOR_CHALLENGE_ANSWER_TEXT_BYTES: usize = sys::NEMB_ARMOR_CHALLENGE_ANSWER_TEXT_BYTES;
pub const ARMOR_MAX_CHALLENGE_TEXT_BYTES: usize = sys::NEMB_ARMOR_MAX_CHALLENGE_TEXT_BYTES;

// Identity logs.
pub const MAX_DEVICE_LABEL_BYTES: usize = sys::NEMB_MAX_DEVICE_LABEL_BYTES;
pub const MAX_LOG_ENTRIES: usize = sys::NEMB_MAX_LOG_ENTRIES;
pub const MIN_ENROLMENT_REQUEST_BYTES: usize = sys::NEMB_MIN_ENROLMENT_REQUEST_BYTES;
pub const MAX_ENROLMENT_REQUEST_BYTES: usize = sys::NEMB_MAX_ENROLMENT_REQUEST_BYTES;
// The records the identity listings are made of (`sys::NembDevice` ...).
pub const IDENTITY_SUMMARY_BYTES: usize = sys::NEMB_IDENTITY_SUMMARY_BYTES;
pub const DEVICE_BYTES: usize = sys::NEMB_DEVICE_BYTES;
pub const HISTORY_ENTRY_BYTES: usize = sys::NEMB_HISTORY_ENTRY_BYTES;
pub const ENROLMENT_REQUEST_INFO_BYTES: usize = sys::NEMB_ENROLMENT_REQUEST_INFO_BYTES;

// Epochs and identity cards.
pub const MAX_EPOCHS: u64 = sys::NEMB_MAX_EPOCHS;
pub const MAX_IDENTITY_CARD_BYTES: usize = sys::NEMB_MAX_IDENTITY_CARD_BYTES;
pub const MAX_IDENTITY_CARD_PROOF_BYTES: usize = sys::NEMB_MAX_IDENTITY_CARD_PROOF_BYTES;

// Transparency logs.
pub const TLOG_TILE_WIDTH: usize = sys::NEMB_TLOG_TILE_WIDTH;
pub const TLOG_FULL_TILE_BYTES: usize = sys::NEMB_TLOG_FULL_TILE_BYTES;
pub const MAX_TLOG_ENTRY_BYTES: usize = sys::NEMB_MAX_TLOG_ENTRY_BYTES;
pub const MAX_TLOG_BUNDLE_BYTES: usize = sys::NEMB_MAX_TLOG_BUNDLE_BYTES;
pub const MAX_TLOG_TILE_LEVEL: u32 = sys::NEMB_MAX_TLOG_TILE_LEVEL;
pub const MAX_TLOG_PROOF_EXTRA_BYTES: usize = sys::NEMB_MAX_TLOG_PROOF_EXTRA_BYTES;
pub const MAX_TLOG_PROOF_BYTES: usize = sys::NEMB_MAX_TLOG_PROOF_BYTES;
pub const TLOG_IDENTITY_HEAD_BYTES: usize = sys::NEMB_TLOG_IDENTITY_HEAD_BYTES;
pub const MAX_VERIFIER_KEY_BYTES: usize = sys::NEMB_MAX_VERIFIER_KEY_BYTES;
