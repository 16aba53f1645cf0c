//! Raw declarations of the exports of the nemb C library (`nemb.h`): its functions, structures,
//! handles, callback types and `NEMB_` constants, under their C names. The safe API is the `nemb`
//! crate; this one only links the library, through pkg-config.
//!
//! The declarations are grouped by family as the header groups them, one module per family, all
//! re-exported here.
#![no_std]
#![allow(non_camel_case_types)]

mod challenges;
mod epochs;
mod frame;
mod identity;
mod key_files;
mod keys;
mod objects;
mod signatures;
mod streams;
mod transparency;

pub use challenges::*;
pub use epochs::*;
pub use frame::*;
pub use identity::*;
pub use key_files::*;
pub use keys::*;
pub use objects::*;
pub use signatures::*;
pub use streams::*;
pub use transparency::*;

/// Declares each constant and lists them all in [`CONSTANTS`], by name and value as `u64`, so
/// that a test can compare every one with the header.
macro_rules! constants {
    ($($(#[$doc:meta])* $name:ident: $type:ty = $value:expr;)*) => {
        $($(#[$doc])* pub const $name: $type = $value;)*
        /// Every `NEMB_` constant of the header, by name, with its value as `u64`.
        pub const CONSTANTS: &[(&str, u64)] = &[$((stringify!($name), $name as u64)),*];
    };
}

constants! {
    NEMB_OK: i32 = 0;
    NEMB_ERR_INVALID_ARGUMENT: i32 = 1;
    NEMB_ERR_BAD_PASSPHRASE: i32 = 2;
    NEMB_ERR_NOT_KEY_FILE: i32 = 3;
    NEMB_ERR_AUTHENTICATION: i32 = 4;
    NEMB_ERR_NO_RECIPIENT: i32 = 5;
    NEMB_ERR_MALFORMED: i32 = 6;
    NEMB_ERR_TOO_LARGE: i32 = 7;
    NEMB_ERR_CHALLENGE_EXPIRED: i32 = 8;
    NEMB_ERR_CHALLENGE_REPLAYED: i32 = 9;
    NEMB_ERR_PANIC: i32 = 98;
    NEMB_ERR_INTERNAL: i32 = 99;

    NEMB_RECIPIENT_PUBLIC_KEY_BYTES: usize = 1216;
    NEMB_HYBRID_PUBLIC_KEY_BYTES: usize = 1984;
    NEMB_HYBRID_SIGNATURE_BYTES: usize = 3373;
    NEMB_SEED_BYTES: usize = 32;
    NEMB_KEY_FILE_BYTES: usize = 95;
    NEMB_ARMOR_BYTES: usize = 1667;
    NEMB_MIN_PASSPHRASE_CHARACTERS: usize = 8;
    NEMB_MAX_KEY_ARGUMENT_BYTES: usize = 4096;
    NEMB_MAX_CONTEXT_BYTES: usize = 4096;
    NEMB_MAX_MESSAGE_BYTES: usize = 1073741824;
    NEMB_MAX_CHALLENGE_BYTES: usize = 4096;
    NEMB_MAX_LOG_BYTES: usize = 16777216;
    NEMB_HASH_BYTES: usize = 32;
    NEMB_RECOVERY_BINDING_BYTES: usize = 5389;
    NEMB_EPOCH_BINDING_BYTES: usize = 3509;
    NEMB_MAX_CHECKPOINT_BYTES: usize = 196608;
    NEMB_MAX_PROOF_BYTES: usize = 2048;
    NEMB_MAX_RECIPIENTS: usize = 64;
    NEMB_MAX_OBJECT_BYTES: usize = 1073741824;
    NEMB_MAX_CONTAINER_BYTES: usize = 1075134496;
    NEMB_MAX_STREAM_PLAINTEXT_BYTES: u64 = 281474976710656;
    NEMB_MAX_STREAM_CONTAINER_BYTES: u64 = 281565172072480;
    NEMB_LENGTH_UNKNOWN: u64 = u64::MAX;
    NEMB_FINGERPRINT_TEXT_BYTES: usize = 79;

    NEMB_REASON_NONE: u32 = 0;
    NEMB_REASON_ARGUMENT: u32 = 1;
    NEMB_REASON_READ_FAILED: u32 = 2;
    NEMB_REASON_WRITE_FAILED: u32 = 3;
    NEMB_REASON_REWIND_FAILED: u32 = 4;
    NEMB_REASON_RANDOM_FAILED: u32 = 5;
    NEMB_REASON_INTERNAL_FAULT: u32 = 6;

    NEMB_KEY_FILE_IDENTITY: u32 = 1;
    NEMB_KEY_FILE_RECIPIENT: u32 = 2;

    NEMB_PAYLOAD_COMPLETE: u32 = 0;
    NEMB_PAYLOAD_CUT_SHORT: u32 = 1;
    NEMB_PAYLOAD_MALFORMED: u32 = 2;
}

/// Declares an opaque handle type: it can only be used behind a pointer, and is neither `Send`,
/// `Sync` nor `Unpin`.
macro_rules! opaque {
    ($($(#[$doc:meta])* $name:ident;)*) => {
        $($(#[$doc])* #[repr(C)]
        pub struct $name {
            _data: [u8; 0],
            _marker: core::marker::PhantomData<(*mut u8, core::marker::PhantomPinned)>,
        })*
    };
}

opaque! {
    /// A recipient's secret key, released with [`nemb_secret_key_free`].
    NembSecretKey;
    /// An opened signing identity, released with [`nemb_signing_identity_free`].
    NembSigningIdentity;
    /// The set of challenge nonces already accepted, released with [`nemb_spent_nonces_free`].
    NembSpentNonces;
}
