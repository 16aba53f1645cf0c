//! The error type: a result code, what it means for the arguments, and the caller's own error
//! that stopped a stream.

use std::ffi::CStr;
use std::fmt;
use std::io;

use nemb_sys as sys;

/// The kind of failure: one per result code of the library.
#[derive(Debug, Clone, Copy, PartialEq, Eq, Hash)]
#[non_exhaustive]
pub enum ErrorKind {
    /// A null pointer, a size limit, a wrong fixed length or a bad string.
    InvalidArgument,
    /// A wrong passphrase, or a modified key file.
    BadPassphrase,
    /// Not a key file; also a signature public key that does not parse.
    NotKeyFile,
    /// A signature, proof, checkpoint or ciphertext did not verify.
    Authentication,
    /// The key is not among a container's recipients.
    NoRecipient,
    /// Malformed or corrupt input.
    Malformed,
    /// The input is too large.
    TooLarge,
    /// The challenge expired before it was answered.
    ChallengeExpired,
    /// The challenge was already answered.
    ChallengeReplayed,
    /// An internal fault was caught inside the library, which stays usable.
    Panic,
    /// A failure of the environment (the random source), or of the caller's reader or writer.
    Internal,
}

impl ErrorKind {
    const ALL: [(ErrorKind, i32); 11] = [
        (ErrorKind::InvalidArgument, sys::NEMB_ERR_INVALID_ARGUMENT),
        (ErrorKind::BadPassphrase, sys::NEMB_ERR_BAD_PASSPHRASE),
        (ErrorKind::NotKeyFile, sys::NEMB_ERR_NOT_KEY_FILE),
        (ErrorKind::Authentication, sys::NEMB_ERR_AUTHENTICATION),
        (ErrorKind::NoRecipient, sys::NEMB_ERR_NO_RECIPIENT),
        (ErrorKind::Malformed, sys::NEMB_ERR_MALFORMED),
        (ErrorKind::TooLarge, sys::NEMB_ERR_TOO_LARGE),
        (ErrorKind::ChallengeExpired, sys::NEMB_ERR_CHALLENGE_EXPIRED),
        (ErrorKind::ChallengeReplayed, sys::NEMB_ERR_CHALLENGE_REPLAYED),
        (ErrorKind::Panic, sys::NEMB_ERR_PANIC),
        (ErrorKind::Internal, sys::NEMB_ERR_INTERNAL),
    ];

    /// The kind of a failed result code; a value the binding does not know is `Internal`.
    pub fn from_code(code: i32) -> ErrorKind {
        Self::ALL.iter().find(|(_, c)| *c == code).map_or(ErrorKind::Internal, |(k, _)| *k)
    }

    /// The library's result code of this kind.
    pub fn code(self) -> i32 {
        Self::ALL
            .iter()
            .find(|(k, _)| *k == self)
            .map(|(_, c)| *c)
            .unwrap_or(sys::NEMB_ERR_INTERNAL)
    }

    /// The library's fixed message of this kind, such as "authentication failed; the data was
    /// altered".
    pub fn message(self) -> &'static str {
        code_message(self.code())
    }
}

/// The library's fixed message of any result code ("internal error" for one it does not know).
pub(crate) fn code_message(code: i32) -> &'static str {
    // SAFETY: the library returns a static NUL-terminated ASCII string for every value.
    unsafe { CStr::from_ptr(sys::nemb_error_message(code)) }.to_str().unwrap_or("internal error")
}

/// A failure reason: what a failed call found wrong, in more detail than its kind; its constants
/// are the header's `NEMB_REASON_` values without the prefix. Later versions of the library may
/// report reasons this binding has no name for; their text still comes from [`Reason::message`].
#[derive(Debug, Clone, Copy, PartialEq, Eq, Hash)]
pub struct Reason(pub u32);

impl Reason {
    pub const NONE: Reason = Reason(sys::NEMB_REASON_NONE);
    pub const ARGUMENT: Reason = Reason(sys::NEMB_REASON_ARGUMENT);
    pub const READ_FAILED: Reason = Reason(sys::NEMB_REASON_READ_FAILED);
    pub const WRITE_FAILED: Reason = Reason(sys::NEMB_REASON_WRITE_FAILED);
    pub const REWIND_FAILED: Reason = Reason(sys::NEMB_REASON_REWIND_FAILED);
    pub const RANDOM_FAILED: Reason = Reason(sys::NEMB_REASON_RANDOM_FAILED);
    pub const INTERNAL_FAULT: Reason = Reason(sys::NEMB_REASON_INTERNAL_FAULT);
    pub const INPUT_CHANGED: Reason = Reason(sys::NEMB_REASON_INPUT_CHANGED);
    pub const ARMOR_CHECKSUM_MISMATCH: Reason = Reason(sys::NEMB_REASON_ARMOR_CHECKSUM_MISMATCH);
    pub const ARMOR_NOT_BASE64: Reason = Reason(sys::NEMB_REASON_ARMOR_NOT_BASE64);
    pub const ARMOR_WRONG_LENGTH: Reason = Reason(sys::NEMB_REASON_ARMOR_WRONG_LENGTH);
    pub const ARMOR_UNKNOWN_HEADER: Reason = Reason(sys::NEMB_REASON_ARMOR_UNKNOWN_HEADER);
    pub const ARMOR_MALFORMED_CHECKSUM: Reason = Reason(sys::NEMB_REASON_ARMOR_MALFORMED_CHECKSUM);
    pub const ARMOR_IS_RECIPIENT_KEY: Reason = Reason(sys::NEMB_REASON_ARMOR_IS_RECIPIENT_KEY);
    pub const ARMOR_IS_SIGNATURE_KEY: Reason = Reason(sys::NEMB_REASON_ARMOR_IS_SIGNATURE_KEY);
    pub const ARMOR_IS_SIGNATURE: Reason = Reason(sys::NEMB_REASON_ARMOR_IS_SIGNATURE);
    pub const ARMOR_IS_CHALLENGE_ANSWER: Reason =
        Reason(sys::NEMB_REASON_ARMOR_IS_CHALLENGE_ANSWER);
    pub const ARMOR_IS_CHALLENGE: Reason = Reason(sys::NEMB_REASON_ARMOR_IS_CHALLENGE);
    pub const NOT_KEY_FILE: Reason = Reason(sys::NEMB_REASON_NOT_KEY_FILE);
    pub const NOT_KEY_FILE_OR_SEED: Reason = Reason(sys::NEMB_REASON_NOT_KEY_FILE_OR_SEED);
    pub const KEY_FILE_VERSION: Reason = Reason(sys::NEMB_REASON_KEY_FILE_VERSION);
    pub const KEY_FILE_DAMAGED: Reason = Reason(sys::NEMB_REASON_KEY_FILE_DAMAGED);
    pub const KEY_FILE_COSTS: Reason = Reason(sys::NEMB_REASON_KEY_FILE_COSTS);
    pub const WRONG_PASSPHRASE: Reason = Reason(sys::NEMB_REASON_WRONG_PASSPHRASE);
    pub const PASSPHRASE_NEEDED: Reason = Reason(sys::NEMB_REASON_PASSPHRASE_NEEDED);
    pub const PASSPHRASE_TOO_SHORT: Reason = Reason(sys::NEMB_REASON_PASSPHRASE_TOO_SHORT);
    pub const PASSPHRASE_NOT_UTF8: Reason = Reason(sys::NEMB_REASON_PASSPHRASE_NOT_UTF8);
    pub const RECIPIENT_KEY_FILE: Reason = Reason(sys::NEMB_REASON_RECIPIENT_KEY_FILE);
    pub const NOT_A_CONTAINER: Reason = Reason(sys::NEMB_REASON_NOT_A_CONTAINER);
    pub const HEADER_CUT_SHORT: Reason = Reason(sys::NEMB_REASON_HEADER_CUT_SHORT);
    pub const HEADER_MALFORMED: Reason = Reason(sys::NEMB_REASON_HEADER_MALFORMED);
    pub const NO_RECIPIENT: Reason = Reason(sys::NEMB_REASON_NO_RECIPIENT);
    pub const METADATA_CHANGED: Reason = Reason(sys::NEMB_REASON_METADATA_CHANGED);
    pub const METADATA_MALFORMED: Reason = Reason(sys::NEMB_REASON_METADATA_MALFORMED);
    pub const CUT_SHORT: Reason = Reason(sys::NEMB_REASON_CUT_SHORT);
    pub const BAD_CHUNK: Reason = Reason(sys::NEMB_REASON_BAD_CHUNK);
    pub const CHUNK_CHANGED: Reason = Reason(sys::NEMB_REASON_CHUNK_CHANGED);
    pub const TRAILING_DATA: Reason = Reason(sys::NEMB_REASON_TRAILING_DATA);
    pub const TOO_MANY_CHUNKS: Reason = Reason(sys::NEMB_REASON_TOO_MANY_CHUNKS);
    pub const SENDER_SIGNATURE_INVALID: Reason = Reason(sys::NEMB_REASON_SENDER_SIGNATURE_INVALID);
    pub const SENDER_SIGNATURE_TWICE: Reason = Reason(sys::NEMB_REASON_SENDER_SIGNATURE_TWICE);
    pub const SENDER_SIGNATURE_UNEXPECTED: Reason =
        Reason(sys::NEMB_REASON_SENDER_SIGNATURE_UNEXPECTED);
    pub const SENDER_SIGNATURE_MISSING: Reason = Reason(sys::NEMB_REASON_SENDER_SIGNATURE_MISSING);
    pub const SENDER_MISMATCH: Reason = Reason(sys::NEMB_REASON_SENDER_MISMATCH);
    pub const NOT_SIGNED: Reason = Reason(sys::NEMB_REASON_NOT_SIGNED);
    pub const LENGTH_MISMATCH: Reason = Reason(sys::NEMB_REASON_LENGTH_MISMATCH);
    pub const FILE_NAME_REFUSED: Reason = Reason(sys::NEMB_REASON_FILE_NAME_REFUSED);
    pub const LABEL_REFUSED: Reason = Reason(sys::NEMB_REASON_LABEL_REFUSED);
    pub const RECIPIENT_KEY_REFUSED: Reason = Reason(sys::NEMB_REASON_RECIPIENT_KEY_REFUSED);
    pub const RECIPIENT_COUNT: Reason = Reason(sys::NEMB_REASON_RECIPIENT_COUNT);
    pub const WRAP_FAILED: Reason = Reason(sys::NEMB_REASON_WRAP_FAILED);
    pub const EXPECTED_SENDER_KEY: Reason = Reason(sys::NEMB_REASON_EXPECTED_SENDER_KEY);
    pub const CHECKPOINT_MALFORMED: Reason = Reason(sys::NEMB_REASON_CHECKPOINT_MALFORMED);
    pub const CHECKPOINT_ORIGIN: Reason = Reason(sys::NEMB_REASON_CHECKPOINT_ORIGIN);
    pub const CHECKPOINT_UNSIGNED: Reason = Reason(sys::NEMB_REASON_CHECKPOINT_UNSIGNED);
    pub const CHECKPOINT_SIGNATURE: Reason = Reason(sys::NEMB_REASON_CHECKPOINT_SIGNATURE);
    pub const LOG_KEY: Reason = Reason(sys::NEMB_REASON_LOG_KEY);
    pub const PROOF_INDEX: Reason = Reason(sys::NEMB_REASON_PROOF_INDEX);
    pub const PROOF_SIZES: Reason = Reason(sys::NEMB_REASON_PROOF_SIZES);
    pub const PROOF_MISMATCH: Reason = Reason(sys::NEMB_REASON_PROOF_MISMATCH);
    pub const LOG_ORIGIN: Reason = Reason(sys::NEMB_REASON_LOG_ORIGIN);
    pub const LOG_SIZE: Reason = Reason(sys::NEMB_REASON_LOG_SIZE);
    pub const LOG_ENTRY_SIZE: Reason = Reason(sys::NEMB_REASON_LOG_ENTRY_SIZE);
    pub const TILE_SIZE: Reason = Reason(sys::NEMB_REASON_TILE_SIZE);
    pub const BUNDLE_MALFORMED: Reason = Reason(sys::NEMB_REASON_BUNDLE_MALFORMED);
    pub const BUNDLE_MISMATCH: Reason = Reason(sys::NEMB_REASON_BUNDLE_MISMATCH);
    pub const TILE_MISMATCH: Reason = Reason(sys::NEMB_REASON_TILE_MISMATCH);
    pub const ROOT_MISMATCH: Reason = Reason(sys::NEMB_REASON_ROOT_MISMATCH);
    pub const TLOG_PROOF_MALFORMED: Reason = Reason(sys::NEMB_REASON_TLOG_PROOF_MALFORMED);
    pub const IDENTITY_HEAD_MALFORMED: Reason = Reason(sys::NEMB_REASON_IDENTITY_HEAD_MALFORMED);
    pub const IDENTITY_HEAD_EPOCHS: Reason = Reason(sys::NEMB_REASON_IDENTITY_HEAD_EPOCHS);
    pub const VERIFIER_KEY_MALFORMED: Reason = Reason(sys::NEMB_REASON_VERIFIER_KEY_MALFORMED);
    pub const RESERVED_CONTEXT: Reason = Reason(sys::NEMB_REASON_RESERVED_CONTEXT);
    pub const SIGNATURE_KEY_INVALID: Reason = Reason(sys::NEMB_REASON_SIGNATURE_KEY_INVALID);
    pub const SIGNATURE_INVALID: Reason = Reason(sys::NEMB_REASON_SIGNATURE_INVALID);
    pub const CHALLENGE_MALFORMED: Reason = Reason(sys::NEMB_REASON_CHALLENGE_MALFORMED);
    pub const IDENTITY_MALFORMED_LOG: Reason = Reason(sys::NEMB_REASON_IDENTITY_MALFORMED_LOG);
    pub const IDENTITY_TOO_MANY_ENTRIES: Reason =
        Reason(sys::NEMB_REASON_IDENTITY_TOO_MANY_ENTRIES);
    pub const IDENTITY_LABEL_TOO_LONG: Reason = Reason(sys::NEMB_REASON_IDENTITY_LABEL_TOO_LONG);
    pub const IDENTITY_MALFORMED_RECOVERY_BINDING: Reason =
        Reason(sys::NEMB_REASON_IDENTITY_MALFORMED_RECOVERY_BINDING);
    pub const IDENTITY_INVALID_RECOVERY_KEY: Reason =
        Reason(sys::NEMB_REASON_IDENTITY_INVALID_RECOVERY_KEY);
    pub const IDENTITY_INVALID_DEVICE_KEY: Reason =
        Reason(sys::NEMB_REASON_IDENTITY_INVALID_DEVICE_KEY);
    pub const IDENTITY_EMPTY_LOG: Reason = Reason(sys::NEMB_REASON_IDENTITY_EMPTY_LOG);
    pub const IDENTITY_FIRST_NOT_CREATE: Reason =
        Reason(sys::NEMB_REASON_IDENTITY_FIRST_NOT_CREATE);
    pub const IDENTITY_LATER_CREATE: Reason = Reason(sys::NEMB_REASON_IDENTITY_LATER_CREATE);
    pub const IDENTITY_SEQUENCE_MISMATCH: Reason =
        Reason(sys::NEMB_REASON_IDENTITY_SEQUENCE_MISMATCH);
    pub const IDENTITY_LINK_MISMATCH: Reason = Reason(sys::NEMB_REASON_IDENTITY_LINK_MISMATCH);
    pub const IDENTITY_UNKNOWN_SIGNER: Reason = Reason(sys::NEMB_REASON_IDENTITY_UNKNOWN_SIGNER);
    pub const IDENTITY_BAD_ENTRY_SIGNATURE: Reason =
        Reason(sys::NEMB_REASON_IDENTITY_BAD_ENTRY_SIGNATURE);
    pub const IDENTITY_KEY_PAYLOAD_SIZE: Reason =
        Reason(sys::NEMB_REASON_IDENTITY_KEY_PAYLOAD_SIZE);
    pub const IDENTITY_DEVICE_ALREADY_TRUSTED: Reason =
        Reason(sys::NEMB_REASON_IDENTITY_DEVICE_ALREADY_TRUSTED);
    pub const IDENTITY_UNKNOWN_DEVICE: Reason = Reason(sys::NEMB_REASON_IDENTITY_UNKNOWN_DEVICE);
    pub const IDENTITY_LAST_DEVICE: Reason = Reason(sys::NEMB_REASON_IDENTITY_LAST_DEVICE);
    pub const IDENTITY_MISMATCH: Reason = Reason(sys::NEMB_REASON_IDENTITY_MISMATCH);
    pub const IDENTITY_BAD_BINDING: Reason = Reason(sys::NEMB_REASON_IDENTITY_BAD_BINDING);
    pub const EPOCH_NOT_BOUND: Reason = Reason(sys::NEMB_REASON_EPOCH_NOT_BOUND);
    pub const EPOCH_MALFORMED_BINDING: Reason = Reason(sys::NEMB_REASON_EPOCH_MALFORMED_BINDING);
    pub const EPOCH_MALFORMED_CHAIN: Reason = Reason(sys::NEMB_REASON_EPOCH_MALFORMED_CHAIN);
    pub const EPOCH_TOO_MANY: Reason = Reason(sys::NEMB_REASON_EPOCH_TOO_MANY);
    pub const EPOCH_INDEX_MISMATCH: Reason = Reason(sys::NEMB_REASON_EPOCH_INDEX_MISMATCH);
    pub const EPOCH_KEY_LENGTH: Reason = Reason(sys::NEMB_REASON_EPOCH_KEY_LENGTH);
    pub const EPOCH_HASH_MISMATCH: Reason = Reason(sys::NEMB_REASON_EPOCH_HASH_MISMATCH);
    pub const EPOCH_KEY_REFUSED: Reason = Reason(sys::NEMB_REASON_EPOCH_KEY_REFUSED);
    pub const EPOCH_CHAIN_TOO_LARGE: Reason = Reason(sys::NEMB_REASON_EPOCH_CHAIN_TOO_LARGE);
    pub const EPOCH_CHAIN_EMPTY: Reason = Reason(sys::NEMB_REASON_EPOCH_CHAIN_EMPTY);
    pub const EPOCH_UNTRUSTED_SIGNER: Reason = Reason(sys::NEMB_REASON_EPOCH_UNTRUSTED_SIGNER);
    pub const IDENTITY_CARD_MALFORMED: Reason = Reason(sys::NEMB_REASON_IDENTITY_CARD_MALFORMED);
    pub const IDENTITY_CARD_VERSION: Reason = Reason(sys::NEMB_REASON_IDENTITY_CARD_VERSION);
    pub const IDENTITY_CARD_PIECE_SIZE: Reason = Reason(sys::NEMB_REASON_IDENTITY_CARD_PIECE_SIZE);
    pub const IDENTITY_STALE_HEAD: Reason = Reason(sys::NEMB_REASON_IDENTITY_STALE_HEAD);
    pub const IDENTITY_LOG_TOO_LARGE: Reason = Reason(sys::NEMB_REASON_IDENTITY_LOG_TOO_LARGE);
    pub const IDENTITY_NOT_CREATOR: Reason = Reason(sys::NEMB_REASON_IDENTITY_NOT_CREATOR);
    pub const IDENTITY_MALFORMED_REQUEST: Reason =
        Reason(sys::NEMB_REASON_IDENTITY_MALFORMED_REQUEST);
    pub const IDENTITY_BAD_REQUEST_SIGNATURE: Reason =
        Reason(sys::NEMB_REASON_IDENTITY_BAD_REQUEST_SIGNATURE);
    pub const IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY: Reason =
        Reason(sys::NEMB_REASON_IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY);

    /// Whether the reason names a position: whether [`Error::position`] is something (an entry's
    /// seq, a chunk's or an epoch's index, a count, a size) for it. For the other reasons the
    /// position is 0 and means nothing.
    pub fn names_position(self) -> bool {
        self.position_words(0).is_some()
    }

    /// The position in words that follow the reason's text, for a reason that names one. A test
    /// holds these reasons to the header's descriptions.
    pub(crate) fn position_words(self, position: u64) -> Option<String> {
        let words = match self {
            Reason::ARMOR_WRONG_LENGTH => format!("it decodes to {position} bytes"),
            Reason::KEY_FILE_VERSION | Reason::IDENTITY_CARD_VERSION => {
                format!("version {position}")
            }
            Reason::CUT_SHORT => format!("after {position} whole chunks"),
            Reason::BAD_CHUNK | Reason::CHUNK_CHANGED => format!("at chunk {position}"),
            Reason::TRAILING_DATA => format!("after chunk {position}, the final one"),
            Reason::RECIPIENT_KEY_REFUSED => format!("recipient {position}, counted from 0"),
            Reason::RECIPIENT_COUNT => format!("{position} given"),
            Reason::IDENTITY_TOO_MANY_ENTRIES => format!("{position} entries"),
            Reason::IDENTITY_LOG_TOO_LARGE | Reason::EPOCH_CHAIN_TOO_LARGE => {
                format!("it would have {position} bytes")
            }
            Reason::IDENTITY_LATER_CREATE
            | Reason::IDENTITY_SEQUENCE_MISMATCH
            | Reason::IDENTITY_LINK_MISMATCH
            | Reason::IDENTITY_UNKNOWN_SIGNER
            | Reason::IDENTITY_BAD_ENTRY_SIGNATURE
            | Reason::IDENTITY_KEY_PAYLOAD_SIZE
            | Reason::IDENTITY_DEVICE_ALREADY_TRUSTED
            | Reason::IDENTITY_UNKNOWN_DEVICE
            | Reason::IDENTITY_LAST_DEVICE => format!("at entry {position}"),
            Reason::EPOCH_TOO_MANY => format!("{position} epochs"),
            Reason::EPOCH_INDEX_MISMATCH
            | Reason::EPOCH_KEY_LENGTH
            | Reason::EPOCH_HASH_MISMATCH
            | Reason::EPOCH_KEY_REFUSED => format!("at epoch {position}"),
            Reason::IDENTITY_CARD_PIECE_SIZE => format!("piece {position}"),
            Reason::PROOF_INDEX => format!("index {position}"),
            Reason::LOG_SIZE => format!("{position} refused"),
            Reason::LOG_ENTRY_SIZE => format!("entry {position} of the batch, counted from 0"),
            Reason::TILE_SIZE | Reason::TILE_MISMATCH => format!("at tile {position}"),
            Reason::BUNDLE_MALFORMED => format!("at bundle {position}"),
            Reason::BUNDLE_MISMATCH => format!("at entry {position} of the log"),
            _ => return None,
        };
        Some(words)
    }

    /// The library's fixed text of the reason, a short clause such as "the input could not be
    /// read" ("unknown reason" for a value it does not know).
    pub fn message(self) -> &'static str {
        // SAFETY: the library returns a static NUL-terminated ASCII string for every value.
        unsafe { CStr::from_ptr(sys::nemb_reason_message(self.0)) }
            .to_str()
            .unwrap_or("unknown reason")
    }
}

impl fmt::Display for Reason {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(self.message())
    }
}

/// A failed call: the operation, its [`ErrorKind`] and result code, what the code means for the
/// arguments where the binding can tell, the failure reason and position where they are known,
/// and, when a stream stopped at the caller's reader or writer, that [`io::Error`] as its source.
#[derive(Debug)]
pub struct Error {
    op: &'static str,
    code: i32,
    detail: Option<String>,
    detail_alone: bool,
    reason: Reason,
    position: u64,
    source: Option<io::Error>,
    refused_sender: Option<Vec<u8>>,
}

/// The result of every fallible call of this crate.
pub type Result<T> = std::result::Result<T, Error>;

impl Error {
    pub(crate) fn new(op: &'static str, code: i32) -> Error {
        Error {
            op,
            code,
            detail: None,
            detail_alone: false,
            reason: Reason::NONE,
            position: 0,
            source: None,
            refused_sender: None,
        }
    }

    /// A refusal by the binding of an argument the library would refuse too, or could not take.
    pub(crate) fn argument(op: &'static str, detail: impl Into<String>) -> Error {
        let mut e = Error::new(op, sys::NEMB_ERR_INVALID_ARGUMENT);
        e.detail = Some(detail.into());
        e.reason = Reason::ARGUMENT;
        e
    }

    pub(crate) fn with_detail(mut self, detail: Option<Detail>) -> Error {
        if let Some(detail) = detail {
            self.detail_alone = detail.alone;
            self.detail = Some(detail.text);
        }
        self
    }

    pub(crate) fn with_reason(mut self, reason: Reason, position: u64) -> Error {
        self.reason = reason;
        self.position = position;
        self
    }

    pub(crate) fn with_refused_sender(mut self, sender: Vec<u8>) -> Error {
        self.refused_sender = Some(sender);
        self
    }

    pub(crate) fn with_source(mut self, reason: Reason, source: io::Error) -> Error {
        self.reason = reason;
        self.source = Some(source);
        self.detail = None;
        self
    }

    /// The kind of failure.
    pub fn kind(&self) -> ErrorKind {
        ErrorKind::from_code(self.code)
    }

    /// The library's result code.
    pub fn code(&self) -> i32 {
        self.code
    }

    /// The operation that failed, such as "decrypt".
    pub fn op(&self) -> &'static str {
        self.op
    }

    /// The library's fixed message of the code.
    pub fn message(&self) -> &'static str {
        code_message(self.code)
    }

    /// What the code means for the arguments, where the binding can tell.
    pub fn detail(&self) -> Option<&str> {
        self.detail.as_deref()
    }

    /// The failure reason, [`Reason::NONE`] where it is not known.
    pub fn reason(&self) -> Reason {
        self.reason
    }

    /// What the reason says the position is, for a reason that [names one](Reason::names_position):
    /// an entry's seq, a chunk's or an epoch's index, a count, a size; else 0, which then means
    /// nothing.
    pub fn position(&self) -> u64 {
        self.position
    }

    /// The container's verified signer when a decryption refused it ([`Reason::SENDER_MISMATCH`],
    /// or [`Reason::NOT_SIGNED`] with an empty key), to name in the refusal; else `None`.
    pub fn refused_sender(&self) -> Option<&[u8]> {
        self.refused_sender.as_deref()
    }
}

impl fmt::Display for Error {
    /// `<op>: <detail or reason>[: <caller's error>] (<library message>)`.
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        let mut what = match (&self.detail, self.reason) {
            (Some(detail), _) => detail.clone(),
            (None, Reason::NONE) => String::new(),
            (None, reason) => match reason.position_words(self.position) {
                Some(words) => format!("{reason} ({words})"),
                None => reason.message().to_string(),
            },
        };
        if let Some(source) = &self.source {
            if !what.is_empty() {
                what.push_str(": ");
            }
            what.push_str(&source.to_string());
        }
        match what.is_empty() {
            true => write!(f, "{}: {}", self.op, self.message()),
            false if self.detail_alone && self.source.is_none() => write!(f, "{}: {what}", self.op),
            false => write!(f, "{}: {what} ({})", self.op, self.message()),
        }
    }
}

impl std::error::Error for Error {
    fn source(&self) -> Option<&(dyn std::error::Error + 'static)> {
        self.source.as_ref().map(|e| e as &(dyn std::error::Error + 'static))
    }
}

impl From<Error> for io::Error {
    /// An error of the caller's reader or writer comes back as it was; the others as
    /// `InvalidInput` (arguments), `InvalidData` (inputs that do not verify or parse) or `Other`.
    fn from(error: Error) -> io::Error {
        let kind = match error.kind() {
            ErrorKind::InvalidArgument => io::ErrorKind::InvalidInput,
            ErrorKind::Internal | ErrorKind::Panic => match error.source {
                Some(source) => return source,
                None => io::ErrorKind::Other,
            },
            _ => io::ErrorKind::InvalidData,
        };
        io::Error::new(kind, error)
    }
}

/// What a code means for the arguments of one call.
pub(crate) struct Detail {
    pub(crate) text: String,
    /// The text replaces the library's message, which would be untrue of the inputs.
    pub(crate) alone: bool,
}

impl<T: Into<String>> From<T> for Detail {
    fn from(text: T) -> Detail {
        Detail { text: text.into(), alone: false }
    }
}

/// A detail that replaces the library's message.
pub(crate) fn instead(text: impl Into<String>) -> Detail {
    Detail { text: text.into(), alone: true }
}
