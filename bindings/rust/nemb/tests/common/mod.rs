//! What the tests share: the folders CTest names, the header, and a reader of the vector format.
#![allow(dead_code)]

use std::cell::RefCell;
use std::collections::{BTreeMap, BTreeSet};
use std::env;
use std::fs;
use std::path::{Path, PathBuf};

pub const PASSPHRASE: &str = "correct horse battery staple";

/// The folder an environment variable names, or `None` after saying the test is skipped.
pub fn folder(variable: &str) -> Option<PathBuf> {
    match env::var_os(variable).map(PathBuf::from) {
        Some(dir) if dir.is_dir() => Some(dir),
        other => {
            eprintln!("skipped: {variable}={other:?} does not name a folder");
            None
        }
    }
}

pub fn read(dir: &Path, name: &str) -> Vec<u8> {
    fs::read(dir.join(name)).unwrap_or_else(|e| panic!("{}: {e}", dir.join(name).display()))
}

/// The library's header: NEMB_HEADER, else the repository's.
pub fn header() -> String {
    let path = env::var_os("NEMB_HEADER")
        .map(PathBuf::from)
        .unwrap_or_else(|| Path::new(env!("CARGO_MANIFEST_DIR")).join("../../../include/nemb.h"));
    fs::read_to_string(&path).unwrap_or_else(|e| panic!("{}: {e}", path.display()))
}

pub fn hex(text: &str) -> Vec<u8> {
    assert_eq!(text.len() % 2, 0, "odd hex length");
    (0..text.len())
        .step_by(2)
        .map(|i| u8::from_str_radix(&text[i..i + 2], 16).expect("hex"))
        .collect()
}

pub fn to_hex(bytes: &[u8]) -> String {
    bytes.iter().map(|b| format!("{b:02x}")).collect()
}

/// A copy of `bytes` with one bit of byte `i` changed.
pub fn flip(bytes: &[u8], i: usize) -> Vec<u8> {
    let mut copy = bytes.to_vec();
    copy[i] ^= 1;
    copy
}

/// Bytes from the operating system's random source.
pub fn random(n: usize) -> Vec<u8> {
    let mut bytes = vec![0; n];
    use std::io::Read;
    fs::File::open("/dev/urandom")
        .and_then(|mut f| f.read_exact(&mut bytes))
        .expect("/dev/urandom");
    bytes
}

/// One block of a vector file; every field must be read before it is dropped.
pub struct Record {
    pub at: String,
    fields: BTreeMap<String, String>,
    read: RefCell<BTreeSet<String>>,
}

impl Record {
    pub fn raw(&self, name: &str) -> &str {
        self.read.borrow_mut().insert(name.to_string());
        self.fields.get(name).unwrap_or_else(|| panic!("{}: no field {name}", self.at))
    }

    pub fn bytes(&self, name: &str) -> Vec<u8> {
        hex(self.raw(name))
    }

    pub fn u64(&self, name: &str) -> u64 {
        self.raw(name).parse().unwrap_or_else(|e| panic!("{}: {name}: {e}", self.at))
    }

    /// A quoted text with the escapes \\ \" \n \r \t \xHH.
    pub fn text(&self, name: &str) -> String {
        let raw = self.raw(name);
        let inner = raw
            .strip_prefix('"')
            .and_then(|r| r.strip_suffix('"'))
            .unwrap_or_else(|| panic!("{}: {name} is not quoted", self.at));
        let mut bytes = Vec::new();
        let mut chars = inner.bytes();
        while let Some(c) = chars.next() {
            if c != b'\\' {
                bytes.push(c);
                continue;
            }
            match chars.next() {
                Some(b'n') => bytes.push(b'\n'),
                Some(b'r') => bytes.push(b'\r'),
                Some(b't') => bytes.push(b'\t'),
                Some(b'x') => {
                    let digits: Vec<u8> = chars.by_ref().take(2).collect();
                    bytes.extend(hex(std::str::from_utf8(&digits).unwrap()));
                }
                Some(other) => bytes.push(other),
                None => panic!("{}: {name} ends in a backslash", self.at),
            }
        }
        String::from_utf8(bytes).unwrap_or_else(|_| panic!("{}: {name} is not UTF-8", self.at))
    }

    pub fn ignore(&self, names: &[&str]) {
        for name in names {
            self.read.borrow_mut().insert(name.to_string());
        }
    }
}

impl Drop for Record {
    fn drop(&mut self) {
        if std::thread::panicking() {
            return;
        }
        let read = self.read.borrow();
        let unread: Vec<_> = self.fields.keys().filter(|k| !read.contains(*k)).collect();
        assert!(unread.is_empty(), "{}: fields never read: {unread:?}", self.at);
    }
}

/// Reads a file of `name = value` blocks separated by blank lines, with `#` comments.
pub fn records(path: &Path) -> Vec<Record> {
    let text = fs::read_to_string(path).unwrap_or_else(|e| panic!("{}: {e}", path.display()));
    let file = path.file_name().unwrap().to_string_lossy().into_owned();
    let mut records = Vec::new();
    let mut current: Option<Record> = None;
    for (number, line) in text.lines().enumerate() {
        let line = line.trim();
        if line.starts_with('#') {
            continue;
        }
        if line.is_empty() {
            records.extend(current.take());
            continue;
        }
        let (name, value) = line
            .split_once('=')
            .unwrap_or_else(|| panic!("{file}:{}: not name = value", number + 1));
        current
            .get_or_insert_with(|| Record {
                at: format!("{file}:{}", number + 1),
                fields: BTreeMap::new(),
                read: RefCell::default(),
            })
            .fields
            .insert(name.trim().to_string(), value.trim().to_string());
    }
    records.extend(current);
    records
}

/// The shared known answer of one family.
pub fn known_answer(family: &str) -> Record {
    let path = Path::new(env!("CARGO_MANIFEST_DIR")).join("../../testdata/known_answers.txt");
    let mut found = None;
    for record in records(&path) {
        if record.text("family") == family {
            found = Some(record);
        } else {
            let names: Vec<String> = record.fields.keys().cloned().collect();
            record.read.borrow_mut().extend(names);
        }
    }
    found.unwrap_or_else(|| panic!("no known answer for {family}"))
}

/// A file of the shared vectors; `None` (the test is skipped, saying so) when the folder is
/// absent. A missing file in a folder that is there fails.
pub fn vectors(name: &str) -> Option<Vec<Record>> {
    folder("NEMB_VECTOR_DIR").map(|dir| records(&dir.join(name)))
}

/// Asserts that a result failed with this kind.
#[track_caller]
pub fn assert_kind<T: std::fmt::Debug>(
    result: nemb::Result<T>,
    kind: nemb::ErrorKind,
) -> nemb::Error {
    match result {
        Err(e) if e.kind() == kind => e,
        other => panic!("{other:?}, want an error of kind {kind:?}"),
    }
}

/// Asserts that a result failed with this kind, reason and position.
#[track_caller]
pub fn assert_reason<T: std::fmt::Debug>(
    result: nemb::Result<T>,
    kind: nemb::ErrorKind,
    reason: nemb::Reason,
    position: u64,
) -> nemb::Error {
    match result {
        Err(e) if (e.kind(), e.reason(), e.position()) == (kind, reason, position) => e,
        other => panic!("{other:?}, want {kind:?} with {reason:?} at {position}"),
    }
}
