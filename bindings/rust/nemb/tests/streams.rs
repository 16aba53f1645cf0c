//! Streams through Read and Write: the same containers as the whole-buffer calls, the final chunk
//! held back, the caller's errors and panics passed through, and a 3 GiB stream in flat memory.

use std::io::{self, Cursor, Read, Seek, SeekFrom, Write};

use nemb::{Encryptor, ErrorKind, Reason, SecretKey, SigningIdentity};

mod common;
use common::*;

/// A reader that gives at most `step` bytes a call, as a pipe does, and cannot seek.
struct Trickle<R>(R, usize);

impl<R: Read> Read for Trickle<R> {
    fn read(&mut self, buf: &mut [u8]) -> io::Result<usize> {
        let n = buf.len().min(self.1);
        self.0.read(&mut buf[..n])
    }
}

struct Failing;

impl Read for Failing {
    fn read(&mut self, _: &mut [u8]) -> io::Result<usize> {
        Err(io::Error::new(io::ErrorKind::BrokenPipe, "boom"))
    }
}

impl Write for Failing {
    fn write(&mut self, _: &[u8]) -> io::Result<usize> {
        Err(io::Error::new(io::ErrorKind::BrokenPipe, "boom"))
    }
    fn flush(&mut self) -> io::Result<()> {
        Ok(())
    }
}

#[test]
fn streams_and_whole_buffers_open_each_other() {
    let (key, public) = SecretKey::generate().unwrap();
    for size in [0usize, 1, 65535, 65536, 65537, 200000] {
        let data = random(size);
        for length in [None, Some(size as u64)] {
            let mut encryptor = Encryptor::new([&public]).file_name("d.bin");
            if let Some(length) = length {
                encryptor = encryptor.length(length);
            }
            let mut container = Vec::new();
            encryptor.encrypt_stream(Trickle(&data[..], 1000), &mut container).unwrap();
            let opened = nemb::decrypt(&container, &key).unwrap();
            assert!(
                *opened.plaintext == data[..] && opened.file_name.as_deref() == Some("d.bin"),
                "{size} {length:?}"
            );
        }
        let whole = Encryptor::new([&public]).label("l").encrypt(&data).unwrap();
        let mut plaintext = Vec::new();
        let info =
            nemb::decrypt_stream(Trickle(&whole[..], 777), &mut plaintext, &key, None).unwrap();
        assert!(
            plaintext == data && info.label.as_deref() == Some("l") && info.sender.is_none(),
            "{size}"
        );
    }
}

#[test]
fn signed_streams_read_their_input_twice_from_where_it_stood() {
    let (key, public) = SecretKey::generate().unwrap();
    let alice = SigningIdentity::from_seed(&random(32)).unwrap();
    let alice_key = alice.public_key().unwrap();
    let data = random(200000);
    let mut source = Cursor::new([b"skipped".as_slice(), &data].concat());
    source.seek(SeekFrom::Start(7)).unwrap();
    let mut container = Vec::new();
    Encryptor::new([&public]).sender(&alice).encrypt_seekable(&mut source, &mut container).unwrap();
    let mut plaintext = Vec::new();
    let info =
        nemb::decrypt_stream(&container[..], &mut plaintext, &key, Some(&alice_key)).unwrap();
    assert!(plaintext == data && info.sender == Some(alice_key));
    let e = assert_kind(
        Encryptor::new([&public]).sender(&alice).encrypt_stream(&data[..], io::sink()),
        ErrorKind::InvalidArgument,
    );
    assert!(e.to_string().contains("encrypt_seekable"), "{e}");
    // A length that the input does not keep to is refused.
    assert_kind(
        Encryptor::new([&public]).length(10).encrypt_stream(&data[..], io::sink()),
        ErrorKind::InvalidArgument,
    );
}

/// The final chunk is never written before the whole container has verified.
#[test]
fn decrypt_streams_hold_back_the_final_chunk() {
    let (key, public) = SecretKey::generate().unwrap();
    let alice = SigningIdentity::from_seed(&random(32)).unwrap();
    let mallory = SigningIdentity::from_seed(&random(32)).unwrap().public_key().unwrap();
    let data = random(200000); // three whole chunks and a final one of 3392 bytes
    let container = Encryptor::new([&public]).encrypt(&data).unwrap();
    let signed = Encryptor::new([&public]).sender(&alice).encrypt(&data).unwrap();
    let cases: [(&str, Vec<u8>, Option<&[u8]>, ErrorKind, usize); 3] = [
        (
            "final chunk changed",
            flip(&container, container.len() - 20),
            None,
            ErrorKind::Authentication,
            3 * 65536,
        ),
        (
            "cut short",
            container[..container.len() - 1].to_vec(),
            None,
            ErrorKind::Malformed,
            3 * 65536,
        ),
        ("another sender", signed, Some(&mallory), ErrorKind::Authentication, 0),
    ];
    for (name, container, expected, kind, written) in cases {
        let mut plaintext = Vec::new();
        let e =
            nemb::decrypt_stream(&container[..], &mut plaintext, &key, expected).expect_err(name);
        assert_eq!(e.kind(), kind, "{name}: {e}");
        assert_eq!(plaintext, data[..written], "{name}");
    }
}

#[test]
fn streams_stop_at_the_callers_errors_and_panics() {
    let (key, public) = SecretKey::generate().unwrap();
    let container = Encryptor::new([&public]).encrypt(&random(200000)).unwrap();
    let encryptor = Encryptor::new([&public]);
    let cases: [(&str, nemb::Result<()>, Reason); 4] = [
        ("encryption input", encryptor.encrypt_stream(Failing, io::sink()), Reason::READ_FAILED),
        ("encryption output", encryptor.encrypt_stream(&b""[..], Failing), Reason::WRITE_FAILED),
        (
            "decryption input",
            nemb::decrypt_stream(Failing, io::sink(), &key, None).map(drop),
            Reason::READ_FAILED,
        ),
        (
            "decryption output",
            nemb::decrypt_stream(&container[..], Failing, &key, None).map(drop),
            Reason::WRITE_FAILED,
        ),
    ];
    for (name, result, reason) in cases {
        let e = result.expect_err(name);
        assert_eq!((e.kind(), e.reason()), (ErrorKind::Internal, reason), "{name}");
        let source =
            std::error::Error::source(&e).and_then(|s| s.downcast_ref::<io::Error>()).expect(name);
        assert_eq!(source.kind(), io::ErrorKind::BrokenPipe, "{name}");
        assert!(e.to_string().ends_with(": boom (internal error)"), "{name}: {e}");
        // As an io::Error, the caller's own error comes back.
        assert_eq!(io::Error::from(e).kind(), io::ErrorKind::BrokenPipe, "{name}");
    }
    struct Panicking;
    impl Read for Panicking {
        fn read(&mut self, _: &mut [u8]) -> io::Result<usize> {
            panic!("reader panicked")
        }
    }
    let caught = std::panic::catch_unwind(|| encryptor.encrypt_stream(Panicking, io::sink()));
    let payload = caught.expect_err("no panic");
    assert_eq!(payload.downcast_ref::<&str>(), Some(&"reader panicked"));
    // The library is still usable.
    encryptor.encrypt_stream(&b"after"[..], io::sink()).unwrap();
}

/// A block of prime length, so that its copies never line up with the chunks.
fn pattern() -> Vec<u8> {
    let mut x = 2463534242u32;
    (0..65521)
        .map(|_| {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            x as u8
        })
        .collect()
}

struct Generator<'a> {
    pattern: &'a [u8],
    at: u64,
    size: u64,
}

impl Read for Generator<'_> {
    fn read(&mut self, buf: &mut [u8]) -> io::Result<usize> {
        let n = (buf.len() as u64).min(self.size - self.at) as usize;
        let mut done = 0;
        while done < n {
            let offset = ((self.at + done as u64) % self.pattern.len() as u64) as usize;
            let take = (self.pattern.len() - offset).min(n - done);
            buf[done..done + take].copy_from_slice(&self.pattern[offset..offset + take]);
            done += take;
        }
        self.at += n as u64;
        Ok(n)
    }
}

struct Checker<'a> {
    pattern: &'a [u8],
    at: u64,
}

impl Write for Checker<'_> {
    fn write(&mut self, buf: &[u8]) -> io::Result<usize> {
        let mut done = 0;
        while done < buf.len() {
            let offset = ((self.at + done as u64) % self.pattern.len() as u64) as usize;
            let take = (self.pattern.len() - offset).min(buf.len() - done);
            if buf[done..done + take] != self.pattern[offset..offset + take] {
                return Err(io::Error::new(io::ErrorKind::InvalidData, "the plaintext differs"));
            }
            done += take;
        }
        self.at += buf.len() as u64;
        Ok(buf.len())
    }
    fn flush(&mut self) -> io::Result<()> {
        Ok(())
    }
}

/// The process's peak resident memory (VmHWM), in bytes.
fn peak_rss() -> u64 {
    let status = std::fs::read_to_string("/proc/self/status").expect("/proc/self/status");
    let line = status.lines().find(|l| l.starts_with("VmHWM:")).expect("VmHWM");
    line.split_whitespace().nth(1).unwrap().parse::<u64>().unwrap() << 10
}

/// Encrypts `size` bytes from the generator and decrypts them into the checker through a pipe,
/// on two threads: nothing holds more than a chunk at a time.
fn round_trip(key: &SecretKey, public: &[u8], pattern: &[u8], size: u64) {
    let (reader, writer) = io::pipe().unwrap();
    let checked = std::thread::scope(|s| {
        s.spawn(move || {
            Encryptor::new([public])
                .encrypt_stream(Generator { pattern, at: 0, size }, writer)
                .unwrap()
        });
        let mut checker = Checker { pattern, at: 0 };
        nemb::decrypt_stream(reader, &mut checker, key, None).unwrap();
        checker.at
    });
    assert_eq!(checked, size);
}

/// A stream of 3 GiB keeps memory flat: the peak after it is the peak after a stream of 64 MiB,
/// within a few chunks. Run with `cargo test -- --ignored` (CTest label slow).
#[test]
#[ignore]
fn a_stream_of_three_gib_keeps_memory_flat() {
    let (key, public) = SecretKey::generate().unwrap();
    let pattern = pattern();
    round_trip(&key, &public, &pattern, 64 << 20);
    let warm = peak_rss();
    round_trip(&key, &public, &pattern, 3 << 30);
    let peak = peak_rss();
    eprintln!(
        "peak resident memory {} MiB after 64 MiB, {} MiB after 3 GiB",
        warm >> 20,
        peak >> 20
    );
    // The kernel's counts of resident pages are approximate (kept per thread and summed now and
    // then), so the peak may even read a little lower the second time.
    let growth = peak.saturating_sub(warm);
    assert!(growth <= 16 << 20, "memory grew by {} MiB over the stream", growth >> 20);
}

/// A reader over `data` that gives other bytes after each rewind.
struct Changing {
    data: Vec<u8>,
    at: usize,
    turn: u8,
}

impl Read for Changing {
    fn read(&mut self, buf: &mut [u8]) -> io::Result<usize> {
        let n = buf.len().min(self.data.len() - self.at);
        for (out, byte) in buf[..n].iter_mut().zip(&self.data[self.at..]) {
            *out = byte ^ self.turn;
        }
        self.at += n;
        Ok(n)
    }
}

impl Seek for Changing {
    fn seek(&mut self, to: SeekFrom) -> io::Result<u64> {
        if let SeekFrom::Start(at) = to {
            (self.at, self.turn) = (at as usize, self.turn + 1);
        }
        Ok(self.at as u64)
    }
}

/// A message signed from a stream has the signature `sign` gives the same message, at the sizes
/// around the 64 KiB buffer and from where the input stood; `verify_stream` decides as `verify`.
#[test]
fn stream_signatures_are_the_whole_buffer_ones() {
    let identity = SigningIdentity::from_seed(&random(32)).unwrap();
    let public = identity.public_key().unwrap();
    for size in [0usize, 1, 65535, 65536, 65537, 200000] {
        let message = random(size);
        let whole = identity.sign(b"backup", &message).unwrap();
        let mut source = Cursor::new([b"abc".as_slice(), &message].concat());
        source.seek(SeekFrom::Start(3)).unwrap();
        assert_eq!(identity.sign_stream(b"backup", &mut source).unwrap(), whole, "{size}");
        nemb::verify_stream(&public, b"backup", Trickle(&message[..], 1000), &whole).unwrap();
    }
    let message = random(70000);
    let signature = identity.sign(b"backup", &message).unwrap();
    use ErrorKind::{Authentication, Internal, InvalidArgument, NotKeyFile};
    let cases: Vec<(&str, nemb::Result<()>, ErrorKind, Reason)> = vec![
        (
            "changed message",
            nemb::verify_stream(&public, b"backup", &flip(&message, 69999)[..], &signature),
            Authentication,
            Reason::SIGNATURE_INVALID,
        ),
        (
            "other context",
            nemb::verify_stream(&public, b"Backup", &message[..], &signature),
            Authentication,
            Reason::SIGNATURE_INVALID,
        ),
        (
            "key that does not parse",
            nemb::verify_stream(&[0xff; 1984], b"backup", &message[..], &signature),
            NotKeyFile,
            Reason::SIGNATURE_KEY_INVALID,
        ),
        (
            "short signature",
            nemb::verify_stream(&public, b"backup", &message[..], &signature[1..]),
            InvalidArgument,
            Reason::ARGUMENT,
        ),
        (
            "reader fails",
            nemb::verify_stream(&public, b"backup", Failing, &signature),
            Internal,
            Reason::READ_FAILED,
        ),
        (
            "input changes between readings",
            identity
                .sign_stream(b"backup", Changing { data: message.clone(), at: 0, turn: 0 })
                .map(drop),
            InvalidArgument,
            Reason::INPUT_CHANGED,
        ),
        (
            "reserved context",
            identity.sign_stream(b"NEMB/1.0 checkpoint", Cursor::new(&message)).map(drop),
            InvalidArgument,
            Reason::RESERVED_CONTEXT,
        ),
    ];
    for (name, result, kind, reason) in cases {
        match result {
            Err(e) if (e.kind(), e.reason()) == (kind, reason) => {}
            other => panic!("{name}: {other:?}, want {kind:?} with {reason:?}"),
        }
    }
    let e = nemb::verify_stream(&public, b"backup", Failing, &signature).unwrap_err();
    assert_eq!(std::error::Error::source(&e).map(|s| s.to_string()), Some("boom".into()));
}
