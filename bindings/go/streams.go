package nemb

/*
#include <nemb.h>

extern int32_t nembGoRead(void* ctx, uint8_t* buf, size_t capacity, size_t* got);
extern int32_t nembGoRewind(void* ctx);
extern int32_t nembGoWrite(void* ctx, uint8_t* data, size_t len);

static int32_t nemb_go_read(void* ctx, uint8_t* buf, size_t capacity, size_t* got) {
  return nembGoRead(ctx, buf, capacity, got);
}
static int32_t nemb_go_rewind(void* ctx) { return nembGoRewind(ctx); }
static int32_t nemb_go_write(void* ctx, const uint8_t* data, size_t len) {
  return nembGoWrite(ctx, (uint8_t*)data, len);
}

// The contexts are runtime/cgo handles, numbers that become pointers only here.
static int32_t nemb_go_encrypt_stream(uintptr_t input, int rewindable, uint64_t plaintext_len,
                                      const uint8_t* recipients, size_t recipient_count,
                                      const char* file_name, const char* label,
                                      const NembSigningIdentity* sender, uintptr_t output,
                                      NembDetail* out_detail) {
  return nemb_encrypt_stream_detailed(nemb_go_read, rewindable ? nemb_go_rewind : NULL,
                                      (void*)input, plaintext_len, recipients, recipient_count,
                                      file_name, label, sender, nemb_go_write, (void*)output,
                                      out_detail);
}

static int32_t nemb_go_decrypt_stream(uintptr_t input, const NembSecretKey* key,
                                      const uint8_t* expected_sender, size_t expected_sender_len,
                                      uintptr_t output, NembBuffer* out_file_name,
                                      NembBuffer* out_label, NembBuffer* out_sender,
                                      NembDetail* out_detail) {
  return nemb_decrypt_stream_detailed(nemb_go_read, (void*)input, key, expected_sender,
                                      expected_sender_len, nemb_go_write, (void*)output,
                                      out_file_name, out_label, out_sender, out_detail);
}
*/
import "C"

import (
	"io"
	"runtime/cgo"
)

// StreamInfo is what DecryptStream tells besides the plaintext it wrote: the stored file name and
// label ("" when absent) and the verified sender's signature public key (nil when unsigned).
type StreamInfo struct {
	FileName string
	Label    string
	Sender   []byte
}

// run makes the stream's handle, runs call with it and turns its outcome into an error: the
// caller's own error or panic first, then the library's code with its detail (when the export
// writes one).
func (s *stream) run(op string, call func(h C.uintptr_t) C.int32_t, detail *C.NembDetail,
	m func(C.int32_t) meanings) error {
	h := cgo.NewHandle(s)
	defer h.Delete()
	code := call(C.uintptr_t(h))
	if s.panicked {
		panic(s.panicVal)
	}
	if code == C.NEMB_OK {
		return nil
	}
	var e *Error
	if detail != nil {
		e = detailError(op, code, detail, m(code))
	} else {
		e = newError(op, code, m(code))
	}
	if s.err != nil {
		e.Reason, e.Err, e.Detail = s.reason, s.err, ""
	}
	return e
}

// rewindTo makes the stream rewind src to where it stands now, for an export that reads its input
// twice; why names what needs it.
func (s *stream) rewindTo(op, why string) error {
	seeker, ok := s.src.(io.Seeker)
	if !ok {
		return argumentError(op, why+" reads its input twice: the input must be an io.Seeker "+
			"(copy a pipe to a temporary file first)")
	}
	start, err := seeker.Seek(0, io.SeekCurrent)
	if err != nil {
		return argumentError(op, why+" reads its input twice, but the input cannot tell its "+
			"position: "+err.Error())
	}
	s.seek, s.start = seeker, start
	return nil
}

// EncryptStream encrypts what src gives to the recipients and writes the container to dst, in
// constant memory, up to MaxStreamPlaintextBytes; the container is the one Encrypt makes for the
// same input. With opts.Sender the input is read twice, so src must then be an io.Seeker: it is
// read from where it stands, then sought back there (copy a pipe to a temporary file first).
//
// An error of src or dst stops the encryption and is returned wrapped (errors.Is reaches it).
// After any error, what was written to dst is not a valid container and must be discarded.
func EncryptStream(dst io.Writer, src io.Reader, recipientKeys [][]byte, opts *EncryptOptions) error {
	const op = "encrypt stream"
	r, err := newRecipients(op, recipientKeys, opts)
	if err != nil {
		return err
	}
	defer r.free()
	s := &stream{src: src, dst: dst}
	length := LengthUnknown
	var sender *C.NembSigningIdentity
	if opts != nil {
		if opts.Length != 0 {
			length = opts.Length
		}
		if opts.Sender != nil {
			if err := s.rewindTo(op, "a signed container"); err != nil {
				return err
			}
			if sender, err = opts.Sender.acquire(op); err != nil {
				return err
			}
			defer opts.Sender.release()
		}
	}
	rewindable := C.int(0)
	if s.seek != nil {
		rewindable = 1
	}
	rp, _ := bytesArg(r.joined)
	var detail C.NembDetail
	return s.run(op, func(h C.uintptr_t) C.int32_t {
		return C.nemb_go_encrypt_stream(h, rewindable, C.uint64_t(length), rp, C.size_t(r.count),
			r.fileName.p, r.label.p, sender, h, &detail)
	}, &detail, func(C.int32_t) meanings { return r.meanings(&detail, "") })
}

// DecryptStream decrypts the container src gives with a recipient key and writes the plaintext
// to dst, chunk by chunk as each chunk authenticates, in constant memory and of any size. The
// final chunk is written only once the end of the container, the sender signature and the
// expected sender have all passed; expectedSender works as for DecryptVerified (a key or a device
// id), and a container refused for its sender gives out no byte.
//
// A cut, a change to a later chunk or a bad signature shows only at the end: when this returns an
// error, the plaintext already written is incomplete or unauthenticated and MUST be discarded
// (write to a temporary file and keep it only on success). An error of src or dst stops the
// decryption and is returned wrapped.
func DecryptStream(dst io.Writer, src io.Reader, key *SecretKey, expectedSender []byte) (*StreamInfo, error) {
	const op = "decrypt stream"
	ptr, err := key.acquire(op)
	if err != nil {
		return nil, err
	}
	defer key.release()
	ep, en := bytesArg(expectedSender)
	var fileName, label, sender buffer
	var detail C.NembDetail
	s := &stream{src: src, dst: dst}
	err = s.run(op, func(h C.uintptr_t) C.int32_t {
		return C.nemb_go_decrypt_stream(h, ptr, ep, en, h, fileName.ref(), label.ref(),
			sender.ref(), &detail)
	}, &detail, func(C.int32_t) meanings { return decryptionMeanings(expectedSender, nil, &detail) })
	if err != nil {
		return nil, refusedSender(err, &detail, &sender)
	}
	return &StreamInfo{FileName: fileName.text(), Label: label.text(), Sender: sender.take()}, nil
}

// DecryptReader is an io.ReadCloser of the plaintext of a container, decrypted by DecryptStream on
// a goroutine of its own. Read returns the plaintext as it authenticates and, at the end, io.EOF
// only if the whole container verified, else the decryption's error: plaintext read before an
// error MUST be discarded. Close stops the decryption and waits for its goroutine; always call it.
type DecryptReader struct {
	pipe *io.PipeReader
	done chan struct{}
	info *StreamInfo
	err  error
}

// NewDecryptReader starts decrypting the container src gives with key; expectedSender works as
// for DecryptVerified. The key stays in use until the reader has reached the end or is closed.
func NewDecryptReader(src io.Reader, key *SecretKey, expectedSender []byte) *DecryptReader {
	pr, pw := io.Pipe()
	d := &DecryptReader{pipe: pr, done: make(chan struct{})}
	go func() {
		d.info, d.err = DecryptStream(pw, src, key, expectedSender)
		// Done before the reader can see the end, so that Info answers once Read has.
		close(d.done)
		pw.CloseWithError(d.err)
	}()
	return d
}

// Read reads plaintext that has authenticated.
func (d *DecryptReader) Read(p []byte) (int, error) { return d.pipe.Read(p) }

// Close stops the decryption if it is still running and waits for it to end.
func (d *DecryptReader) Close() error {
	d.pipe.Close()
	<-d.done
	return nil
}

// Info returns the file name, label and sender of the container once Read has returned io.EOF,
// else nil.
func (d *DecryptReader) Info() *StreamInfo {
	select {
	case <-d.done:
		return d.info
	default:
		return nil
	}
}

// EncryptWriter is an io.WriteCloser that encrypts what is written to it into a container on dst,
// with EncryptStream on a goroutine of its own. Close ends the plaintext, waits until the
// container is written and returns the encryption's error; without Close the container is never
// finished.
type EncryptWriter struct {
	pipe *io.PipeWriter
	done chan struct{}
	err  error
}

// NewEncryptWriter starts encrypting to the recipients. The input is read only once, so a signed
// container cannot be made this way (use EncryptStream with an io.ReadSeeker).
func NewEncryptWriter(dst io.Writer, recipientKeys [][]byte, opts *EncryptOptions) (*EncryptWriter, error) {
	if opts != nil && opts.Sender != nil {
		return nil, argumentError("encrypt stream", "a signed container reads its input twice: "+
			"use EncryptStream with an io.ReadSeeker")
	}
	// The arguments the binding itself checks are refused here, before anything is written.
	r, err := newRecipients("encrypt stream", recipientKeys, opts)
	if err != nil {
		return nil, err
	}
	r.free()
	pr, pw := io.Pipe()
	w := &EncryptWriter{pipe: pw, done: make(chan struct{})}
	go func() {
		defer close(w.done)
		w.err = EncryptStream(dst, pr, recipientKeys, opts)
		pr.CloseWithError(w.err)
	}()
	return w, nil
}

// Write hands plaintext to the encryption; it fails once the encryption has failed.
func (w *EncryptWriter) Write(p []byte) (int, error) {
	n, err := w.pipe.Write(p)
	if err != nil {
		<-w.done
		if w.err != nil {
			err = w.err
		}
	}
	return n, err
}

// Close ends the plaintext and returns once the container is complete, with the encryption's
// error if it failed.
func (w *EncryptWriter) Close() error {
	w.pipe.Close()
	<-w.done
	if w.err != nil {
		return w.err
	}
	return nil
}
