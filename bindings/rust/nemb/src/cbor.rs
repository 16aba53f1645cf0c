//! A reader of the listings the library writes as CBOR of its profile (RFC 8949 with every head
//! in its shortest form, definite lengths only): unsigned integers, byte and text strings and
//! arrays. Anything else is refused; since the bytes come from the library, a refusal means a
//! library this binding does not know.

use nemb_sys as sys;

use crate::{Error, Result};

pub(crate) struct CborReader<'a> {
    op: &'static str,
    data: &'a [u8],
}

impl<'a> CborReader<'a> {
    pub(crate) fn new(op: &'static str, data: &'a [u8]) -> CborReader<'a> {
        CborReader { op, data }
    }

    fn fail<T>(&self, what: &str) -> Result<T> {
        Err(Error::new(self.op, sys::NEMB_ERR_INTERNAL)
            .with_detail(Some(format!("the library's listing does not decode: {what}").into())))
    }

    /// An item's head of the major type, returning its argument.
    fn head(&mut self, major: u8) -> Result<u64> {
        let Some((&initial, rest)) = self.data.split_first() else {
            return self.fail("it ends early");
        };
        if initial >> 5 != major {
            return self.fail(&format!("major type {} where {major} belongs", initial >> 5));
        }
        let info = initial & 0x1f;
        self.data = rest;
        if info < 24 {
            return Ok(u64::from(info));
        }
        if info > 27 {
            return self.fail("an indefinite or reserved length");
        }
        let size = 1usize << (info - 24);
        if self.data.len() < size {
            return self.fail("it ends inside a head");
        }
        let (bytes, rest) = self.data.split_at(size);
        self.data = rest;
        let value = bytes.iter().fold(0u64, |v, b| v << 8 | u64::from(*b));
        // The shortest form: one more byte of argument only for values the shorter one cannot
        // hold.
        if (size == 1 && value < 24) || (size > 1 && value >> (4 * size) == 0) {
            return self.fail("a head that is not in its shortest form");
        }
        Ok(value)
    }

    pub(crate) fn uint(&mut self) -> Result<u64> {
        self.head(0)
    }

    /// An array's head: its item count, which must be `want` when given.
    pub(crate) fn array(&mut self, want: Option<u64>) -> Result<u64> {
        let n = self.head(4)?;
        if want.is_some_and(|w| w != n) || n > self.data.len() as u64 {
            return self.fail(&format!("an array of {n} items"));
        }
        Ok(n)
    }

    fn string(&mut self, major: u8, want: Option<usize>) -> Result<&'a [u8]> {
        let n = self.head(major)?;
        if n > self.data.len() as u64 || want.is_some_and(|w| w as u64 != n) {
            return self.fail(&format!("a string of {n} bytes"));
        }
        let (bytes, rest) = self.data.split_at(n as usize);
        self.data = rest;
        Ok(bytes)
    }

    pub(crate) fn bytes(&mut self, want: usize) -> Result<Vec<u8>> {
        self.string(2, Some(want)).map(<[u8]>::to_vec)
    }

    pub(crate) fn text(&mut self) -> Result<String> {
        let bytes = self.string(3, None)?;
        match std::str::from_utf8(bytes) {
            Ok(text) => Ok(text.to_string()),
            Err(_) => self.fail("a text that is not UTF-8"),
        }
    }

    /// Ends the reading: no bytes may follow the item.
    pub(crate) fn end(self) -> Result<()> {
        match self.data.is_empty() {
            true => Ok(()),
            false => self.fail("bytes follow it"),
        }
    }
}
