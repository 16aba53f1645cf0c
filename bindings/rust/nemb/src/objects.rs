use std::ffi::{c_void, CString};
use std::io::{self, Read, Seek, SeekFrom};
use std::ptr;

use nemb_sys as sys;

use crate::buffer::{
    c_optional, c_text, check, check_detail, ptr_of, size_problem, OutBuffer, SecretBytes,
};
use crate::error::Detail;
use crate::streams::{finish, Failure};
use crate::{
    Error, Reason, Result, SecretKey, SigningIdentity, HASH_BYTES, HYBRID_PUBLIC_KEY_BYTES,
    MAX_CONTAINER_BYTES, MAX_OBJECT_BYTES, MAX_RECIPIENTS, MAX_STREAM_CONTAINER_BYTES,
    RECIPIENT_PUBLIC_KEY_BYTES,
};

/// Encrypts objects to a set of recipients, with an optional file name, label and sender:
///
/// ```no_run
/// # fn f(alice: &[u8], bob: &[u8], me: &nemb::SigningIdentity) -> nemb::Result<()> {
/// let container = nemb::Encryptor::new([alice, bob]).file_name("notes.txt").sender(me).encrypt(b"...")?;
/// # Ok(()) }
/// ```
#[derive(Debug, Clone)]
pub struct Encryptor<'a> {
    pub(crate) recipients: Vec<&'a [u8]>,
    pub(crate) file_name: Option<&'a str>,
    pub(crate) label: Option<&'a str>,
    pub(crate) sender: Option<&'a SigningIdentity>,
    pub(crate) length: Option<u64>,
}

/// The arguments of one encryption as the library takes them.
pub(crate) struct Prepared {
    pub(crate) joined: Vec<u8>,
    pub(crate) count: usize,
    pub(crate) file_name: Option<CString>,
    pub(crate) label: Option<CString>,
}

impl<'a> Encryptor<'a> {
    /// Encrypts to 1 to [`MAX_RECIPIENTS`] recipients, each given by its public key:
    /// `Encryptor::new([&alice, &bob])`, or `Encryptor::new(&keys)` for a `Vec` of keys.
    pub fn new<I, K>(recipients: I) -> Encryptor<'a>
    where
        I: IntoIterator<Item = &'a K>,
        K: AsRef<[u8]> + ?Sized + 'a,
    {
        Encryptor {
            recipients: recipients.into_iter().map(|k| k.as_ref()).collect(),
            file_name: None,
            label: None,
            sender: None,
            length: None,
        }
    }

    /// Stores a file name, encrypted: a portable name of 1 to 255 bytes.
    pub fn file_name(mut self, file_name: &'a str) -> Self {
        self.file_name = Some(file_name);
        self
    }

    /// Stores a label, encrypted: 1 to 255 printable ASCII characters.
    pub fn label(mut self, label: &'a str) -> Self {
        self.label = Some(label);
        self
    }

    /// Signs the container, so that each recipient learns and can check who sent it.
    pub fn sender(mut self, sender: &'a SigningIdentity) -> Self {
        self.sender = Some(sender);
        self
    }

    /// The length of a stream's input when it is known: the input must then give exactly that
    /// many bytes. Whole-buffer encryption ignores it.
    pub fn length(mut self, length: u64) -> Self {
        self.length = Some(length);
        self
    }

    pub(crate) fn prepare(&self, op: &'static str) -> Result<Prepared> {
        let mut joined = Vec::with_capacity(self.recipients.len() * RECIPIENT_PUBLIC_KEY_BYTES);
        for (i, key) in self.recipients.iter().enumerate() {
            if key.len() != RECIPIENT_PUBLIC_KEY_BYTES {
                return Err(Error::argument(
                    op,
                    format!(
                        "a recipient public key has {RECIPIENT_PUBLIC_KEY_BYTES} bytes, not {} (recipient {})",
                        key.len(),
                        i + 1
                    ),
                ));
            }
            joined.extend_from_slice(key);
        }
        let file_name = self.file_name.map(|n| c_text(op, "the file name", n)).transpose()?;
        let label = self.label.map(|l| c_text(op, "the label", l)).transpose()?;
        Ok(Prepared { joined, count: self.recipients.len(), file_name, label })
    }

    /// What an encryption's failure means where its reason alone does not say it: which
    /// recipient was refused, what a portable file name is, and which argument is refused
    /// (`other` is the plaintext's problem when the recipients are fine).
    pub(crate) fn meaning(&self, detail: &sys::NembDetail, other: String) -> Option<Detail> {
        match Reason(detail.reason) {
            Reason::RECIPIENT_KEY_REFUSED => Some(
                format!("recipient {} is not a usable X-Wing public key", detail.position + 1)
                    .into(),
            ),
            Reason::FILE_NAME_REFUSED => Some(
                "the file name must be a portable file name: 1 to 255 bytes, no / \\ : * ? \" < > | \
                 or control characters, not ending in a dot or space, not a reserved device name \
                 such as CON"
                    .into(),
            ),
            Reason::RECIPIENT_COUNT => Some(
                format!("a container has 1 to {MAX_RECIPIENTS} recipients, not {}", detail.position)
                    .into(),
            ),
            Reason::ARGUMENT => (!other.is_empty()).then(|| other.into()),
            _ => None,
        }
    }

    /// Encrypts `plaintext` (at most [`MAX_OBJECT_BYTES`]) and returns the container.
    pub fn encrypt(&self, plaintext: &[u8]) -> Result<Vec<u8>> {
        const OP: &str = "encrypt";
        let prepared = self.prepare(OP)?;
        let mut container = OutBuffer::new();
        let mut detail = sys::NembDetail::default();
        // SAFETY: valid inputs, NUL-terminated texts or null, a valid handle or null and valid
        // out-parameters.
        let code = unsafe {
            sys::nemb_encrypt_detailed(
                ptr_of(plaintext),
                plaintext.len(),
                ptr_of(&prepared.joined),
                prepared.count,
                c_optional(&prepared.file_name),
                c_optional(&prepared.label),
                self.sender.map_or(ptr::null(), |s| s.as_ptr()),
                container.as_mut_ptr(),
                &mut detail,
            )
        };
        check_detail(OP, code, &detail, |_| {
            let other = match plaintext.len() > MAX_OBJECT_BYTES {
                true => format!(
                    "the plaintext has {} bytes, more than the {MAX_OBJECT_BYTES} of an object \
                     (encrypt larger ones as streams)",
                    plaintext.len()
                ),
                false => String::new(),
            };
            self.meaning(&detail, other)
        })?;
        Ok(container.to_vec())
    }
}

/// What a decryption gives.
#[derive(Debug)]
pub struct Decrypted {
    /// The object's data, wiped when dropped.
    pub plaintext: SecretBytes,
    pub file_name: Option<String>,
    pub label: Option<String>,
    /// The verified sender's signature public key: `None` for an unsigned container, and from
    /// [`decrypt`], which does not report it.
    pub sender: Option<Vec<u8>>,
}

/// What a decryption's codes mean; `container` is `None` for a stream, whose bytes are gone by
/// the time the code is known. With the detail of a detailed export, only an argument needs more
/// than the reason's text.
pub(crate) fn decryption_meaning(
    expected_sender: Option<&[u8]>,
    container: Option<&[u8]>,
    detail: Option<&sys::NembDetail>,
    code: i32,
) -> Option<Detail> {
    let argument = || {
        container.and_then(|c| size_problem("the container", c, MAX_CONTAINER_BYTES)).or_else(
            || {
                expected_sender.map(|e| match detail {
                    Some(_) => format!(
                        "an expected sender is its key of {HYBRID_PUBLIC_KEY_BYTES} bytes or its \
                         device id of {HASH_BYTES}, not {} bytes",
                        e.len()
                    )
                    .into(),
                    None => format!(
                        "an expected sender has {} bytes, not {HYBRID_PUBLIC_KEY_BYTES}",
                        e.len()
                    )
                    .into(),
                })
            },
        )
    };
    if let Some(detail) = detail {
        return (Reason(detail.reason) == Reason::ARGUMENT).then(argument).flatten();
    }
    let changed = "a chunk or the metadata was changed after the container was made";
    match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => argument(),
        sys::NEMB_ERR_NOT_KEY_FILE => Some("the expected sender is not a signature public key".into()),
        sys::NEMB_ERR_AUTHENTICATION if expected_sender.is_some() => {
            Some(format!("the container is not signed by the expected sender, or {changed}").into())
        }
        sys::NEMB_ERR_AUTHENTICATION => Some(changed.into()),
        sys::NEMB_ERR_NO_RECIPIENT => Some("the header was changed or this key is not a recipient".into()),
        sys::NEMB_ERR_MALFORMED => Some(match container {
            Some(container) => container_problem(container).into(),
            None => "the container is cut short, extended or damaged, or its sender signature is invalid".into(),
        }),
        _ => None,
    }
}

/// Adds to the error of a detailed decryption the verified signer it refused.
pub(crate) fn refused_sender(error: Error, detail: &sys::NembDetail, sender: &OutBuffer) -> Error {
    match Reason(detail.reason) {
        Reason::SENDER_MISMATCH | Reason::NOT_SIGNED => error.with_refused_sender(sender.to_vec()),
        _ => error,
    }
}

fn container_problem(container: &[u8]) -> &'static str {
    match inspect_container(container) {
        Err(_) => "not a nemb container",
        Ok(info) if info.payload_state == PayloadState::CutShort => "the container is cut short",
        Ok(info) if info.payload_state == PayloadState::Malformed => {
            "the container is damaged: its chunks break the format, or bytes follow its end"
        }
        Ok(_) => {
            "its sender signature is invalid, missing or not allowed, or its metadata is damaged"
        }
    }
}

/// Decrypts a container (at most [`MAX_CONTAINER_BYTES`]; larger ones decrypt as streams) with a
/// recipient key. The whole container is checked before anything is returned, a sender
/// signature included, but the sender is not reported: [`decrypt_verified`] learns or requires
/// it.
pub fn decrypt(container: &[u8], key: &SecretKey) -> Result<Decrypted> {
    let (mut plaintext, mut file_name, mut label) =
        (OutBuffer::new(), OutBuffer::new(), OutBuffer::new());
    // SAFETY: a valid input, handle and out-parameters.
    let code = unsafe {
        sys::nemb_decrypt(
            ptr_of(container),
            container.len(),
            key.as_ptr(),
            plaintext.as_mut_ptr(),
            file_name.as_mut_ptr(),
            label.as_mut_ptr(),
        )
    };
    check("decrypt", code, |code| decryption_meaning(None, Some(container), None, code))?;
    Ok(Decrypted {
        file_name: file_name.to_optional_text(),
        label: label.to_optional_text(),
        plaintext: SecretBytes::new(plaintext),
        sender: None,
    })
}

/// Decrypts as [`decrypt`] does and reports the verified sender. A signature alone does not say
/// who sent a container (any recipient can sign one): with an `expected_sender`, anything not
/// signed by exactly that sender fails with an error of kind `Authentication`, whose
/// [`refused_sender`](Error::refused_sender) is the key that did sign it. The sender is given by
/// its signature public key ([`HYBRID_PUBLIC_KEY_BYTES`], such as a device key from a verified
/// identity log) or by its device id ([`HASH_BYTES`], a [`crate::identity::Device`]'s `id`; its
/// signing fingerprint shows it), so that a caller who knows only the fingerprint decrypts once.
/// `None` accepts any sender or none. Errors carry the failure's reason, and for a damaged payload the chunk
/// ([`position`](Error::position)).
pub fn decrypt_verified(
    container: &[u8],
    key: &SecretKey,
    expected_sender: Option<&[u8]>,
) -> Result<Decrypted> {
    let (mut plaintext, mut file_name) = (OutBuffer::new(), OutBuffer::new());
    let (mut label, mut sender) = (OutBuffer::new(), OutBuffer::new());
    let expected = expected_sender.unwrap_or(&[]);
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs, handle and out-parameters.
    let code = unsafe {
        sys::nemb_decrypt_detailed(
            ptr_of(container),
            container.len(),
            key.as_ptr(),
            ptr_of(expected),
            expected.len(),
            plaintext.as_mut_ptr(),
            file_name.as_mut_ptr(),
            label.as_mut_ptr(),
            sender.as_mut_ptr(),
            &mut detail,
        )
    };
    check_detail("decrypt", code, &detail, |code| {
        decryption_meaning(expected_sender, Some(container), Some(&detail), code)
    })
    .map_err(|e| refused_sender(e, &detail, &sender))?;
    Ok(Decrypted {
        file_name: file_name.to_optional_text(),
        label: label.to_optional_text(),
        sender: (!sender.as_slice().is_empty()).then(|| sender.to_vec()),
        plaintext: SecretBytes::new(plaintext),
    })
}

/// How far a container's chunks are well formed.
#[derive(Debug, Clone, Copy, PartialEq, Eq, Hash)]
#[non_exhaustive]
pub enum PayloadState {
    /// Chunks up to a final chunk that ends the container.
    Complete,
    /// The container ends inside its header, a chunk head or a chunk.
    CutShort,
    /// A chunk head breaks the rules, or bytes follow the final chunk.
    Malformed,
}

impl PayloadState {
    fn from_raw(state: u32) -> PayloadState {
        match state {
            sys::NEMB_PAYLOAD_COMPLETE => PayloadState::Complete,
            sys::NEMB_PAYLOAD_CUT_SHORT => PayloadState::CutShort,
            _ => PayloadState::Malformed,
        }
    }

    /// The library's number for the state.
    pub fn value(self) -> u32 {
        match self {
            PayloadState::Complete => sys::NEMB_PAYLOAD_COMPLETE,
            PayloadState::CutShort => sys::NEMB_PAYLOAD_CUT_SHORT,
            PayloadState::Malformed => sys::NEMB_PAYLOAD_MALFORMED,
        }
    }
}

/// A container as far as it can be read without a key.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct ContainerInfo {
    /// 1 as written (format 1.0), 2 for format 0.5.
    pub version_byte: u32,
    /// The container carries a sender signature; who signed is encrypted.
    pub is_signed: bool,
    pub recipient_count: u64,
    /// The prefix and the outer header.
    pub header_len: u64,
    /// Everything after the header.
    pub payload_len: u64,
    /// The chunks whose heads are well formed.
    pub chunk_count: u64,
    /// The plaintext those chunks announce.
    pub plaintext_len: u64,
    pub payload_state: PayloadState,
}

impl ContainerInfo {
    fn from_raw(info: &sys::NembContainerInfo) -> ContainerInfo {
        ContainerInfo {
            version_byte: info.version_byte,
            is_signed: info.is_signed == 1,
            recipient_count: info.recipient_count,
            header_len: info.header_len,
            payload_len: info.payload_len,
            chunk_count: info.chunk_count,
            plaintext_len: info.plaintext_len,
            payload_state: PayloadState::from_raw(info.payload_state),
        }
    }
}

fn not_a_container(code: i32) -> Option<Detail> {
    (code == sys::NEMB_ERR_MALFORMED).then(|| "not a nemb container".into())
}

/// Describes a container without a key: its format, whether it is signed, its recipients, sizes
/// and chunks. Nothing is opened or authenticated, so a container it describes may still fail to
/// decrypt. For a container in a file, [`inspect_container_at`] reads only what the description
/// needs.
pub fn inspect_container(container: &[u8]) -> Result<ContainerInfo> {
    let mut info = sys::NembContainerInfo::default();
    // SAFETY: a valid input and out-parameter.
    let code =
        unsafe { sys::nemb_inspect_container(ptr_of(container), container.len(), &mut info) };
    check("inspect container", code, not_a_container)?;
    Ok(ContainerInfo::from_raw(&info))
}

/// An input read at the offsets the library asks for, from `start` on.
struct Positioned<R> {
    reader: R,
    start: u64,
    len: u64,
    at: Option<u64>,
    failure: Failure,
}

unsafe extern "C" fn read_at<R: Read + Seek>(
    ctx: *mut c_void,
    offset: u64,
    buf: *mut u8,
    capacity: usize,
    got: *mut usize,
) -> i32 {
    // SAFETY: the context is the Positioned<R> of this call, used by one callback at a time.
    let input = unsafe { &mut *(ctx as *mut Positioned<R>) };
    // SAFETY: the library passes a valid pointer.
    unsafe { *got = 0 };
    if capacity == 0 {
        return 0;
    }
    // SAFETY: the library's buffer holds `capacity` bytes for this callback; it is zeroed first,
    // since a Read implementation may look at what it is given.
    let buffer = unsafe {
        ptr::write_bytes(buf, 0, capacity);
        std::slice::from_raw_parts_mut(buf, capacity)
    };
    let (reader, at, start, len) = (&mut input.reader, &mut input.at, input.start, input.len);
    let mut count = 0;
    let code = input.failure.run(Reason::READ_FAILED, || {
        // Reads in order need no seek: the library walks the heads front to back.
        if *at != Some(offset) {
            reader.seek(SeekFrom::Start(start + offset))?;
        }
        count = loop {
            match reader.read(buffer) {
                Ok(n) if n <= capacity => break n,
                Ok(_) => return Err(io::Error::other("the reader returned more bytes than asked")),
                Err(e) if e.kind() == io::ErrorKind::Interrupted => continue,
                Err(e) => return Err(e),
            }
        };
        *at = Some(offset + count as u64);
        if count == 0 {
            return Err(io::Error::new(
                io::ErrorKind::UnexpectedEof,
                format!("the input ends at byte {offset}, before the {len} bytes it had when the inspection began"),
            ));
        }
        Ok(())
    });
    // SAFETY: as above.
    unsafe { *got = count };
    code
}

/// Describes the container that `reader` holds, from where it stands to its end, as
/// [`inspect_container`] describes those bytes; but it reads only the prefix, the header and the
/// 5-byte head of each chunk, seeking past the chunks' sealed bytes, in constant memory, so a file
/// of any size is inspected in a few reads. The reader is sought back to where it stood. An error
/// of the reader (or an input that shrank meanwhile) is the returned error's source, with
/// [`Reason::READ_FAILED`].
pub fn inspect_container_at<R: Read + Seek>(mut reader: R) -> Result<ContainerInfo> {
    const OP: &str = "inspect container";
    let io_error = |e| Error::new(OP, sys::NEMB_ERR_INTERNAL).with_source(Reason::READ_FAILED, e);
    let start = reader.stream_position().map_err(io_error)?;
    let end = reader.seek(SeekFrom::End(0)).map_err(io_error)?;
    let len = end.saturating_sub(start);
    if len > MAX_STREAM_CONTAINER_BYTES {
        return Err(Error::argument(
            OP,
            format!("the container has {len} bytes, more than the {MAX_STREAM_CONTAINER_BYTES} it may have"),
        ));
    }
    let mut input = Positioned { reader, start, len, at: Some(len), failure: Failure::default() };
    let mut info = sys::NembContainerInfo::default();
    let mut detail = sys::NembDetail::default();
    // SAFETY: the callback matches its context, which outlives the call; the out-parameters are
    // valid.
    let code = unsafe {
        sys::nemb_inspect_container_at(
            Some(read_at::<R>),
            &mut input as *mut Positioned<R> as *mut c_void,
            len,
            &mut info,
            &mut detail,
        )
    };
    let Positioned { mut reader, failure, .. } = input;
    let result = finish(OP, code, [failure], Some(&detail), not_a_container);
    reader.seek(SeekFrom::Start(start)).map_err(io_error)?;
    result?;
    Ok(ContainerInfo::from_raw(&info))
}
