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

/// A failure reason: what a failed call found wrong, in more detail than its kind. Later versions
/// of the library may report reasons this binding has no name for; their text still comes from
/// [`Reason::message`].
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

    /// The entry, epoch, chunk or index the reason names; else 0.
    pub fn position(&self) -> u64 {
        self.position
    }
}

impl fmt::Display for Error {
    /// "<op>: <detail or reason>[: <caller's error>] (<library message>)".
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        let mut what = match (&self.detail, self.reason) {
            (Some(detail), _) => detail.clone(),
            (None, Reason::NONE) => String::new(),
            (None, reason) if self.position != 0 => format!("{reason} (at {})", self.position),
            (None, reason) => reason.message().to_string(),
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
