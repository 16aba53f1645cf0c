//! Streams: the library's callbacks run the caller's `Read`, `Seek` and `Write` (and, for
//! transparency logs, its tile store) on memory the library owns for the duration of each
//! callback. A failure or a panic of the caller's code is kept and reported to the library as a
//! failure; the call then returns that error, or resumes the panic.

use std::any::Any;
use std::ffi::c_void;
use std::io::{self, Read, Seek, SeekFrom, Write};
use std::panic::{self, AssertUnwindSafe};
use std::ptr;

use nemb_sys as sys;

use crate::buffer::{c_optional, ptr_of, OutBuffer};
use crate::objects::{decryption_meaning, refused_sender, Encryptor};
use crate::{Error, Reason, Result, SecretKey, LENGTH_UNKNOWN};

/// What stopped a stream on the caller's side.
#[derive(Default)]
pub(crate) struct Failure {
    error: Option<(Reason, io::Error)>,
    panic: Option<Box<dyn Any + Send>>,
}

impl Failure {
    fn stopped(&self) -> bool {
        self.error.is_some() || self.panic.is_some()
    }

    /// Runs the caller's code: its error or panic is kept, and the callback reports a failure.
    pub(crate) fn run(&mut self, reason: Reason, body: impl FnOnce() -> io::Result<()>) -> i32 {
        if self.stopped() {
            return 1;
        }
        match panic::catch_unwind(AssertUnwindSafe(body)) {
            Ok(Ok(())) => 0,
            Ok(Err(error)) => {
                self.error = Some((reason, error));
                1
            }
            Err(payload) => {
                self.panic = Some(payload);
                1
            }
        }
    }
}

pub(crate) struct Input<R> {
    pub(crate) reader: R,
    pub(crate) start: u64,
    pub(crate) failure: Failure,
}

impl<R: Read> Input<R> {
    /// An input read once, from where it stands.
    pub(crate) fn once(reader: R) -> Input<R> {
        Input { reader, start: 0, failure: Failure::default() }
    }

    /// The context pointer of the read (and rewind) callbacks.
    pub(crate) fn context(&mut self) -> *mut c_void {
        self as *mut Input<R> as *mut c_void
    }
}

impl<R: Read + Seek> Input<R> {
    /// An input read twice: from where it stands, then again from there.
    pub(crate) fn twice(op: &'static str, mut reader: R) -> Result<Input<R>> {
        let start = reader.stream_position().map_err(|e| {
            Error::new(op, sys::NEMB_ERR_INTERNAL).with_source(Reason::REWIND_FAILED, e)
        })?;
        Ok(Input { reader, start, failure: Failure::default() })
    }
}

struct Output<W> {
    writer: W,
    failure: Failure,
}

pub(crate) unsafe extern "C" fn read_input<R: Read>(
    ctx: *mut c_void,
    buf: *mut u8,
    capacity: usize,
    got: *mut usize,
) -> i32 {
    // SAFETY: the context is the Input<R> of this call, used by one callback at a time.
    let input = unsafe { &mut *(ctx as *mut Input<R>) };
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
    let reader = &mut input.reader;
    let mut count = 0;
    let code = input.failure.run(Reason::READ_FAILED, || loop {
        match reader.read(buffer) {
            Ok(n) if n <= capacity => {
                count = n;
                return Ok(());
            }
            Ok(_) => return Err(io::Error::other("the reader returned more bytes than asked for")),
            Err(e) if e.kind() == io::ErrorKind::Interrupted => continue,
            Err(e) => return Err(e),
        }
    });
    // SAFETY: as above.
    unsafe { *got = count };
    code
}

pub(crate) unsafe extern "C" fn rewind_input<R: Read + Seek>(ctx: *mut c_void) -> i32 {
    // SAFETY: the context is the Input<R> of this call.
    let input = unsafe { &mut *(ctx as *mut Input<R>) };
    let (reader, start) = (&mut input.reader, input.start);
    input.failure.run(Reason::REWIND_FAILED, || reader.seek(SeekFrom::Start(start)).map(|_| ()))
}

unsafe extern "C" fn write_output<W: Write>(ctx: *mut c_void, data: *const u8, len: usize) -> i32 {
    // SAFETY: the context is the Output<W> of this call.
    let output = unsafe { &mut *(ctx as *mut Output<W>) };
    if len == 0 {
        return 0;
    }
    // SAFETY: the library passes `len` valid bytes for the duration of the callback.
    let data = unsafe { std::slice::from_raw_parts(data, len) };
    let writer = &mut output.writer;
    output.failure.run(Reason::WRITE_FAILED, || writer.write_all(data))
}

/// Turns the outcome of a stream call into a result: the caller's panic is resumed, the caller's
/// error comes first, then the library's code with its detail (when the export writes one).
pub(crate) fn finish<const N: usize>(
    op: &'static str,
    code: i32,
    failures: [Failure; N],
    detail: Option<&sys::NembDetail>,
    meaning: impl FnOnce(i32) -> Option<crate::error::Detail>,
) -> Result<()> {
    let mut error = None;
    for failure in failures {
        if let Some(payload) = failure.panic {
            panic::resume_unwind(payload);
        }
        error = error.or(failure.error);
    }
    if code == sys::NEMB_OK {
        return Ok(());
    }
    match (error, detail) {
        (Some((reason, error)), _) => Err(Error::new(op, code).with_source(reason, error)),
        (None, Some(detail)) => crate::buffer::check_detail(op, code, detail, meaning),
        (None, None) => crate::buffer::check(op, code, meaning),
    }
}

impl Encryptor<'_> {
    /// Encrypts what `src` gives and writes the container to `dst`, in constant memory, up to
    /// [`crate::MAX_STREAM_PLAINTEXT_BYTES`]; the container is the one
    /// [`encrypt`](Encryptor::encrypt) makes for the same input. A signed container reads its
    /// input twice, so it needs [`encrypt_seekable`](Encryptor::encrypt_seekable).
    ///
    /// An error of `src` or `dst` stops the encryption and is the returned error's source. After
    /// any error, what was written to `dst` is not a valid container and must be discarded.
    pub fn encrypt_stream<R: Read, W: Write>(&self, src: R, dst: W) -> Result<()> {
        if self.sender.is_some() {
            return Err(Error::argument(
                "encrypt stream",
                "a signed container reads its input twice: use encrypt_seekable with an input that can seek",
            ));
        }
        self.stream(Input::once(src), None, dst)
    }

    /// [`encrypt_stream`](Encryptor::encrypt_stream) for an input that can go back, as a signed
    /// container needs: the input is read from where it stands, then sought back there and read
    /// again (copy a pipe to a temporary file first).
    pub fn encrypt_seekable<R: Read + Seek, W: Write>(&self, src: R, dst: W) -> Result<()> {
        let rewind: sys::NembRewindCallback = Some(rewind_input::<R>);
        self.stream(Input::twice("encrypt stream", src)?, rewind, dst)
    }

    fn stream<R: Read, W: Write>(
        &self,
        mut input: Input<R>,
        rewind: sys::NembRewindCallback,
        dst: W,
    ) -> Result<()> {
        const OP: &str = "encrypt stream";
        let prepared = self.prepare(OP)?;
        let mut output = Output { writer: dst, failure: Failure::default() };
        let sender = self.sender.map_or(ptr::null(), |s| s.as_ptr());
        let mut detail = sys::NembDetail::default();
        // SAFETY: the callbacks match their contexts, which outlive the call; the other arguments
        // are valid.
        let code = unsafe {
            sys::nemb_encrypt_stream_detailed(
                Some(read_input::<R>),
                rewind,
                input.context(),
                self.length.unwrap_or(LENGTH_UNKNOWN),
                ptr_of(&prepared.joined),
                prepared.count,
                c_optional(&prepared.file_name),
                c_optional(&prepared.label),
                sender,
                Some(write_output::<W>),
                &mut output as *mut Output<W> as *mut c_void,
                &mut detail,
            )
        };
        finish(OP, code, [input.failure, output.failure], Some(&detail), |_| {
            self.meaning(&detail, String::new())
        })
    }
}

/// What [`decrypt_stream`] tells besides the plaintext it wrote.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct StreamDecrypted {
    pub file_name: Option<String>,
    pub label: Option<String>,
    /// The verified sender's signature public key, `None` for an unsigned container.
    pub sender: Option<Vec<u8>>,
}

/// Decrypts the container `src` gives with a recipient key and writes the plaintext to `dst`,
/// chunk by chunk as each chunk authenticates, in constant memory and of any size. The final
/// chunk is written only once the end of the container, the sender signature and the expected
/// sender have all passed; `expected_sender` works as for [`crate::decrypt_verified`] (a key or a
/// device id), and a container refused for its sender gives out no byte.
///
/// A cut, a change to a later chunk or a bad signature shows only at the end: when this returns
/// an error, the plaintext already written is incomplete or unauthenticated and MUST be discarded
/// (write to a temporary file and keep it only on success). An error of `src` or `dst` stops the
/// decryption and is the returned error's source.
pub fn decrypt_stream<R: Read, W: Write>(
    src: R,
    dst: W,
    key: &SecretKey,
    expected_sender: Option<&[u8]>,
) -> Result<StreamDecrypted> {
    let mut input = Input::once(src);
    let mut output = Output { writer: dst, failure: Failure::default() };
    let expected = expected_sender.unwrap_or(&[]);
    let (mut file_name, mut label, mut sender) =
        (OutBuffer::new(), OutBuffer::new(), OutBuffer::new());
    let mut detail = sys::NembDetail::default();
    // SAFETY: the callbacks match their contexts, which outlive the call; the other arguments are
    // valid.
    let code = unsafe {
        sys::nemb_decrypt_stream_detailed(
            Some(read_input::<R>),
            input.context(),
            key.as_ptr(),
            ptr_of(expected),
            expected.len(),
            Some(write_output::<W>),
            &mut output as *mut Output<W> as *mut c_void,
            file_name.as_mut_ptr(),
            label.as_mut_ptr(),
            sender.as_mut_ptr(),
            &mut detail,
        )
    };
    finish("decrypt stream", code, [input.failure, output.failure], Some(&detail), |code| {
        decryption_meaning(expected_sender, None, Some(&detail), code)
    })
    .map_err(|e| refused_sender(e, &detail, &sender))?;
    Ok(StreamDecrypted {
        file_name: file_name.to_optional_text(),
        label: label.to_optional_text(),
        sender: (!sender.as_slice().is_empty()).then(|| sender.to_vec()),
    })
}
