package nemb_test

import (
	"bytes"
	"errors"
	"fmt"
	"io"
	"testing"
	"testing/iotest"

	"nemb"
)

// onlyReader hides every method but Read, as a pipe offers.
type onlyReader struct{ r io.Reader }

func (o onlyReader) Read(p []byte) (int, error) { return o.r.Read(p) }

type failingWriter struct{ err error }

func (w failingWriter) Write([]byte) (int, error) { return 0, w.err }

// Streamed and whole-buffer containers are the same bytes for the library: each opens the other,
// at the sizes around the 64 KiB chunk, with the input's length given or not, and with short
// reads.
func TestStreamsAndWholeBuffersOpenEachOther(t *testing.T) {
	p := newParties(t)
	for _, size := range []int{0, 1, 65535, 65536, 65537, 200000} {
		data := randomBytes(t, size)
		lengths := []uint64{0} // read to the end
		if size > 0 {
			lengths = append(lengths, uint64(size))
		}
		for _, length := range lengths {
			t.Run(fmt.Sprintf("%d bytes, length %d", size, length), func(t *testing.T) {
				var container bytes.Buffer
				err := nemb.EncryptStream(&container, iotest.HalfReader(bytes.NewReader(data)),
					[][]byte{p.public}, &nemb.EncryptOptions{FileName: "d.bin", Length: length})
				if err != nil {
					t.Fatal(err)
				}
				got := get(nemb.Decrypt(container.Bytes(), p.key))(t)
				if !bytes.Equal(got.Plaintext, data) || got.FileName != "d.bin" {
					t.Fatal("the streamed container does not decrypt")
				}
				var plaintext bytes.Buffer
				whole := get(nemb.Encrypt(data, [][]byte{p.public}, &nemb.EncryptOptions{Label: "l"}))(t)
				info := get(nemb.DecryptStream(&plaintext, iotest.DataErrReader(bytes.NewReader(whole)),
					p.key, nil))(t)
				if !bytes.Equal(plaintext.Bytes(), data) || info.Label != "l" || info.Sender != nil {
					t.Fatal("the whole container does not stream")
				}
			})
		}
	}
}

func TestSignedStreamsReadTheirInputTwiceFromWhereItStood(t *testing.T) {
	p := newParties(t)
	data := randomBytes(t, 200000)
	source := bytes.NewReader(append([]byte("skipped"), data...))
	source.Seek(7, io.SeekStart)
	var container bytes.Buffer
	if err := nemb.EncryptStream(&container, source, [][]byte{p.public},
		&nemb.EncryptOptions{Sender: p.alice}); err != nil {
		t.Fatal(err)
	}
	var plaintext bytes.Buffer
	info := get(nemb.DecryptStream(&plaintext, &container, p.key, p.aliceKey))(t)
	if !bytes.Equal(plaintext.Bytes(), data) || !bytes.Equal(info.Sender, p.aliceKey) {
		t.Fatal("the signed stream does not decrypt")
	}
	err := nemb.EncryptStream(io.Discard, onlyReader{bytes.NewReader(data)}, [][]byte{p.public},
		&nemb.EncryptOptions{Sender: p.alice})
	if !errors.Is(err, nemb.ErrInvalidArgument) {
		t.Errorf("a signed stream from a pipe: %v", err)
	}
	// An input that differs on its second reading is refused.
	err = nemb.EncryptStream(io.Discard, &changingReader{data: data}, [][]byte{p.public},
		&nemb.EncryptOptions{Sender: p.alice})
	if !errors.Is(err, nemb.ErrInvalidArgument) {
		t.Errorf("an input that changed: %v", err)
	}
}

// changingReader gives other bytes after each rewind.
type changingReader struct {
	data []byte
	at   int
	turn byte
}

func (c *changingReader) Read(p []byte) (int, error) {
	if c.at == len(c.data) {
		return 0, io.EOF
	}
	n := copy(p, c.data[c.at:])
	for i := range p[:n] {
		p[i] ^= c.turn
	}
	c.at += n
	return n, nil
}

func (c *changingReader) Seek(offset int64, whence int) (int64, error) {
	if whence == io.SeekStart {
		c.at, c.turn = int(offset), c.turn+1
	}
	return int64(c.at), nil
}

// The final chunk is never written before the whole container has verified: a change in it, or
// a cut, leaves only the chunks before it written, and an error.
func TestDecryptStreamsHoldBackTheFinalChunk(t *testing.T) {
	p := newParties(t)
	data := randomBytes(t, 200000) // three whole chunks and a final one of 3392 bytes
	container := get(nemb.Encrypt(data, [][]byte{p.public}, nil))(t)
	signed := get(nemb.Encrypt(data, [][]byte{p.public}, &nemb.EncryptOptions{Sender: p.alice}))(t)
	cases := []struct {
		name      string
		container []byte
		expected  []byte
		want      nemb.Code
		written   int
	}{
		{"final chunk changed", flip(container, len(container)-20), nil, nemb.ErrAuthentication, 3 * 65536},
		{"cut short", container[:len(container)-1], nil, nemb.ErrMalformed, 3 * 65536},
		{"another sender", signed, p.malloryKey, nemb.ErrAuthentication, 0},
	}
	for _, c := range cases {
		var plaintext bytes.Buffer
		_, err := nemb.DecryptStream(&plaintext, bytes.NewReader(c.container), p.key, c.expected)
		if !errors.Is(err, c.want) || plaintext.Len() != c.written ||
			!bytes.Equal(plaintext.Bytes(), data[:c.written]) {
			t.Errorf("%s: %v with %d bytes written, want code %d and %d", c.name, err,
				plaintext.Len(), c.want, c.written)
		}
		// The reader gives the same bytes and then the error, never io.EOF.
		reader := nemb.NewDecryptReader(bytes.NewReader(c.container), p.key, c.expected)
		read, err := io.ReadAll(reader)
		reader.Close()
		if !errors.Is(err, c.want) || len(read) != c.written {
			t.Errorf("%s: the reader gave %d bytes and %v", c.name, len(read), err)
		}
	}
}

func TestStreamsStopAtTheCallersErrors(t *testing.T) {
	p := newParties(t)
	container := get(nemb.Encrypt(randomBytes(t, 200000), [][]byte{p.public}, nil))(t)
	boom := errors.New("boom")
	cases := []struct {
		name   string
		err    error
		reason nemb.Reason
	}{
		{"encryption input", nemb.EncryptStream(io.Discard, iotest.TimeoutReader(bytes.NewReader(
			make([]byte, 200000))), [][]byte{p.public}, nil), nemb.ReasonReadFailed},
		{"encryption output", nemb.EncryptStream(failingWriter{boom}, bytes.NewReader(nil),
			[][]byte{p.public}, nil), nemb.ReasonWriteFailed},
		{"decryption input", second(nemb.DecryptStream(io.Discard, iotest.ErrReader(boom), p.key, nil)),
			nemb.ReasonReadFailed},
		{"decryption output", second(nemb.DecryptStream(failingWriter{boom}, bytes.NewReader(container),
			p.key, nil)), nemb.ReasonWriteFailed},
	}
	for _, c := range cases {
		var e *nemb.Error
		if !errors.As(c.err, &e) || e.Reason != c.reason || e.Err == nil || !errors.Is(c.err, nemb.ErrInternal) {
			t.Errorf("%s: %#v", c.name, c.err)
		}
	}
	// A panic in the caller's reader comes back as that panic, not as a crash in the library.
	defer func() {
		if v := recover(); v != "reader panicked" {
			t.Errorf("recovered %v", v)
		}
	}()
	nemb.EncryptStream(io.Discard, panickingReader{}, [][]byte{p.public}, nil)
	t.Error("no panic")
}

type panickingReader struct{}

func (panickingReader) Read([]byte) (int, error) { panic("reader panicked") }

func TestEncryptWriter(t *testing.T) {
	p := newParties(t)
	data := randomBytes(t, 150000)
	var container bytes.Buffer
	w := get(nemb.NewEncryptWriter(&container, [][]byte{p.public}, &nemb.EncryptOptions{Label: "w"}))(t)
	for i := 0; i < len(data); i += 10000 {
		if _, err := w.Write(data[i : i+10000]); err != nil {
			t.Fatal(err)
		}
	}
	if err := w.Close(); err != nil {
		t.Fatal(err)
	}
	reader := nemb.NewDecryptReader(&container, p.key, nil)
	defer reader.Close()
	if got := get(io.ReadAll(reader))(t); !bytes.Equal(got, data) || reader.Info().Label != "w" {
		t.Fatal("the written container does not read back")
	}
	// A refusal by the library shows at Write or Close; one by the binding at once.
	w = get(nemb.NewEncryptWriter(io.Discard, [][]byte{p.public}, &nemb.EncryptOptions{Label: "\t"}))(t)
	w.Write(data)
	if err := w.Close(); !errors.Is(err, nemb.ErrMalformed) {
		t.Errorf("%v", err)
	}
	if _, err := nemb.NewEncryptWriter(io.Discard, [][]byte{p.public},
		&nemb.EncryptOptions{Sender: p.alice}); !errors.Is(err, nemb.ErrInvalidArgument) {
		t.Errorf("%v", err)
	}
	// Closing a reader early stops its decryption.
	early := nemb.NewDecryptReader(bytes.NewReader(get(nemb.Encrypt(data, [][]byte{p.public}, nil))(t)),
		p.key, nil)
	buf := make([]byte, 10)
	if _, err := early.Read(buf); err != nil {
		t.Fatal(err)
	}
	early.Close()
	if err := p.key.Close(); err != nil {
		t.Fatal(err)
	}
}
