package nemb

import (
	"errors"
	"fmt"
	"unicode/utf8"
)

// cborReader reads the listings the library writes as CBOR of its profile (RFC 8949 with every
// head in its shortest form, definite lengths only): unsigned integers, byte and text strings and
// arrays. Anything else is refused; since the bytes come from the library, a refusal means a
// library this binding does not know.
type cborReader struct {
	data []byte
	err  error
}

var errListing = errors.New("the library's listing does not decode")

func (r *cborReader) fail(what string) {
	if r.err == nil {
		r.err = fmt.Errorf("%w: %s", errListing, what)
	}
}

// head reads an item's head of the major type, returning its argument.
func (r *cborReader) head(major byte) uint64 {
	if r.err != nil {
		return 0
	}
	if len(r.data) == 0 {
		r.fail("it ends early")
		return 0
	}
	initial := r.data[0]
	if initial>>5 != major {
		r.fail(fmt.Sprintf("major type %d where %d belongs", initial>>5, major))
		return 0
	}
	info := initial & 0x1f
	r.data = r.data[1:]
	if info < 24 {
		return uint64(info)
	}
	if info > 27 {
		r.fail("an indefinite or reserved length")
		return 0
	}
	size := 1 << (info - 24)
	if len(r.data) < size {
		r.fail("it ends inside a head")
		return 0
	}
	var value uint64
	for _, b := range r.data[:size] {
		value = value<<8 | uint64(b)
	}
	r.data = r.data[size:]
	// The shortest form: one more byte of argument only for values the shorter one cannot hold.
	if (size == 1 && value < 24) || (size > 1 && value>>(4*size) == 0) {
		r.fail("a head that is not in its shortest form")
	}
	return value
}

func (r *cborReader) uint() uint64 { return r.head(0) }

func (r *cborReader) array(want int) int {
	n := r.head(4)
	if r.err == nil && want >= 0 && n != uint64(want) {
		r.fail(fmt.Sprintf("an array of %d items where %d belong", n, want))
	}
	if n > uint64(len(r.data)) {
		r.fail("an array longer than its bytes")
		return 0
	}
	return int(n)
}

func (r *cborReader) bytes(major byte, want int) []byte {
	n := r.head(major)
	if r.err != nil {
		return nil
	}
	if n > uint64(len(r.data)) || (want >= 0 && n != uint64(want)) {
		r.fail(fmt.Sprintf("a string of %d bytes", n))
		return nil
	}
	b := append([]byte(nil), r.data[:n]...)
	r.data = r.data[n:]
	return b
}

func (r *cborReader) byteString(want int) []byte { return r.bytes(2, want) }

func (r *cborReader) text() string {
	b := r.bytes(3, -1)
	if r.err == nil && !utf8.Valid(b) {
		r.fail("a text that is not UTF-8")
	}
	return string(b)
}

// end returns the reader's error, or one for bytes left after the item.
func (r *cborReader) end() error {
	if r.err == nil && len(r.data) != 0 {
		r.fail("bytes follow it")
	}
	return r.err
}
