package nemb

/*
#include <nemb.h>

extern int32_t nembGoReadAt(void* ctx, uint64_t offset, uint8_t* buf, size_t capacity,
                            size_t* got);

static int32_t nemb_go_read_at(void* ctx, uint64_t offset, uint8_t* buf, size_t capacity,
                               size_t* got) {
  return nembGoReadAt(ctx, offset, buf, capacity, got);
}

// The context is a runtime/cgo handle, a number that becomes a pointer only here.
static int32_t nemb_go_inspect_container_at(uintptr_t input, uint64_t container_len,
                                            NembContainerInfo* out_info, NembDetail* out_detail) {
  return nemb_inspect_container_at(nemb_go_read_at, (void*)input, container_len, out_info,
                                   out_detail);
}
*/
import "C"

import (
	"fmt"
	"io"
)

// EncryptOptions are the optional parts of a container. The zero value (or nil) is an unsigned
// container without file name and label.
type EncryptOptions struct {
	// FileName is stored encrypted in the container: a portable file name of 1 to 255 bytes; ""
	// for none.
	FileName string
	// Label is stored encrypted: 1 to 255 printable ASCII characters; "" for none.
	Label string
	// Sender signs the container, so that each recipient learns and can check who sent it.
	Sender *SigningIdentity
	// Length is the input's length for EncryptStream and NewEncryptWriter when it is known: the
	// input must then give exactly that many bytes. 0 reads the input to its end.
	Length uint64
}

// Decrypted is what a decryption gives: the plaintext, the stored file name and label ("" when
// the container has none), and the verified sender's signature public key (nil when the container
// is unsigned, and from Decrypt, which does not report it).
type Decrypted struct {
	Plaintext []byte
	FileName  string
	Label     string
	Sender    []byte
}

// ContainerInfo describes a container as far as it can be read without a key.
type ContainerInfo struct {
	VersionByte    uint32 // 1 as written (format 1.0), 2 for format 0.5
	IsSigned       bool   // carries a sender signature; who signed is encrypted
	RecipientCount uint64
	HeaderLen      uint64 // the prefix and the outer header
	PayloadLen     uint64 // everything after the header
	ChunkCount     uint64 // the chunks whose heads are well formed
	PlaintextLen   uint64 // the plaintext those chunks announce
	PayloadState   PayloadState
}

// PayloadState says how far a container's chunks are well formed (ContainerInfo.PayloadState).
type PayloadState uint32

// Payload states of an inspected container.
const (
	PayloadComplete  PayloadState = C.NEMB_PAYLOAD_COMPLETE
	PayloadCutShort  PayloadState = C.NEMB_PAYLOAD_CUT_SHORT
	PayloadMalformed PayloadState = C.NEMB_PAYLOAD_MALFORMED
)

// Failure reasons of encrypted objects: why an encryption or a decryption was refused. Where a
// reason names a chunk, Error.Position is its index from 0.
const (
	ReasonNotAContainer             Reason = C.NEMB_REASON_NOT_A_CONTAINER
	ReasonHeaderCutShort            Reason = C.NEMB_REASON_HEADER_CUT_SHORT
	ReasonHeaderMalformed           Reason = C.NEMB_REASON_HEADER_MALFORMED
	ReasonNoRecipient               Reason = C.NEMB_REASON_NO_RECIPIENT
	ReasonMetadataChanged           Reason = C.NEMB_REASON_METADATA_CHANGED
	ReasonMetadataMalformed         Reason = C.NEMB_REASON_METADATA_MALFORMED
	ReasonCutShort                  Reason = C.NEMB_REASON_CUT_SHORT
	ReasonBadChunk                  Reason = C.NEMB_REASON_BAD_CHUNK
	ReasonChunkChanged              Reason = C.NEMB_REASON_CHUNK_CHANGED
	ReasonTrailingData              Reason = C.NEMB_REASON_TRAILING_DATA
	ReasonTooManyChunks             Reason = C.NEMB_REASON_TOO_MANY_CHUNKS
	ReasonSenderSignatureInvalid    Reason = C.NEMB_REASON_SENDER_SIGNATURE_INVALID
	ReasonSenderSignatureTwice      Reason = C.NEMB_REASON_SENDER_SIGNATURE_TWICE
	ReasonSenderSignatureUnexpected Reason = C.NEMB_REASON_SENDER_SIGNATURE_UNEXPECTED
	ReasonSenderSignatureMissing    Reason = C.NEMB_REASON_SENDER_SIGNATURE_MISSING
	ReasonSenderMismatch            Reason = C.NEMB_REASON_SENDER_MISMATCH
	ReasonNotSigned                 Reason = C.NEMB_REASON_NOT_SIGNED
	ReasonLengthMismatch            Reason = C.NEMB_REASON_LENGTH_MISMATCH
	ReasonFileNameRefused           Reason = C.NEMB_REASON_FILE_NAME_REFUSED
	ReasonLabelRefused              Reason = C.NEMB_REASON_LABEL_REFUSED
	ReasonRecipientKeyRefused       Reason = C.NEMB_REASON_RECIPIENT_KEY_REFUSED
	ReasonRecipientCount            Reason = C.NEMB_REASON_RECIPIENT_COUNT
	ReasonWrapFailed                Reason = C.NEMB_REASON_WRAP_FAILED
	ReasonExpectedSenderKey         Reason = C.NEMB_REASON_EXPECTED_SENDER_KEY
)

// recipients are the public keys of an encryption, back to back, with their C strings.
type recipients struct {
	joined          []byte
	count           int
	fileName, label cString
}

func newRecipients(op string, keys [][]byte, opts *EncryptOptions) (*recipients, error) {
	if opts == nil {
		opts = &EncryptOptions{}
	}
	r := &recipients{count: len(keys)}
	for i, key := range keys {
		if len(key) != RecipientPublicKeyBytes {
			return nil, argumentError(op, fmt.Sprintf("a recipient public key has %d bytes, not "+
				"%d (recipient %d)", RecipientPublicKeyBytes, len(key), i+1))
		}
		r.joined = append(r.joined, key...)
	}
	var err error
	if r.fileName, err = optionalCString(op, "the file name", opts.FileName); err != nil {
		return nil, err
	}
	if r.label, err = optionalCString(op, "the label", opts.Label); err != nil {
		r.fileName.free()
		return nil, err
	}
	return r, nil
}

func (r *recipients) free() {
	r.fileName.free()
	r.label.free()
}

// meanings says what an encryption's failure means where the reason alone does not say it: which
// recipient was refused, what a portable file name is, and which argument is refused (other is
// the problem of the plaintext when the recipients are fine).
func (r *recipients) meanings(detail *C.NembDetail, other string) meanings {
	switch Reason(detail.reason) {
	case ReasonRecipientKeyRefused:
		return meanings{ErrInvalidArgument: fmt.Sprintf("recipient %d is not a usable X-Wing "+
			"public key", detail.position+1)}
	case ReasonFileNameRefused:
		return meanings{ErrMalformed: "the file name must be a portable file name: 1 to 255 " +
			"bytes, no / \\ : * ? \" < > | or control characters, not ending in a dot or space, " +
			"not a reserved device name such as CON"}
	case ReasonRecipientCount:
		return meanings{ErrInvalidArgument: fmt.Sprintf("a container has 1 to %d recipients, "+
			"not %d", MaxRecipients, detail.position)}
	case ReasonArgument:
		return meanings{ErrInvalidArgument: other}
	}
	return nil
}

// Encrypt encrypts plaintext (at most MaxObjectBytes) to 1 to MaxRecipients recipients, each
// given by its public key, and returns the container. With opts.Sender the container is signed.
func Encrypt(plaintext []byte, recipientKeys [][]byte, opts *EncryptOptions) ([]byte, error) {
	const op = "encrypt"
	r, err := newRecipients(op, recipientKeys, opts)
	if err != nil {
		return nil, err
	}
	defer r.free()
	pp, pn := bytesArg(plaintext)
	rp, _ := bytesArg(r.joined)
	var sender *C.NembSigningIdentity
	if opts != nil && opts.Sender != nil {
		if sender, err = opts.Sender.acquire(op); err != nil {
			return nil, err
		}
		defer opts.Sender.release()
	}
	var container buffer
	var detail C.NembDetail
	if code := C.nemb_encrypt_detailed(pp, pn, rp, C.size_t(r.count), r.fileName.p, r.label.p,
		sender, container.ref(), &detail); code != C.NEMB_OK {
		other := sizeProblem("the plaintext", plaintext, MaxObjectBytes)
		if other != "" {
			other += " (encrypt larger ones as streams)"
		}
		return nil, detailError(op, code, &detail, r.meanings(&detail, other))
	}
	return container.take(), nil
}

// decryptionMeanings says what a decryption's codes mean. container is nil for a stream, whose
// bytes are gone by the time the code is known. With the detail of a detailed export, only an
// argument needs more than the reason's text.
func decryptionMeanings(expectedSender []byte, container *[]byte, detail *C.NembDetail) meanings {
	argument := fmt.Sprintf("an expected sender has %d bytes, not %d", len(expectedSender),
		HybridPublicKeyBytes)
	if detail != nil {
		argument = fmt.Sprintf("an expected sender is its key of %d bytes or its device id of %d, "+
			"not %d bytes", HybridPublicKeyBytes, HashBytes, len(expectedSender))
	}
	if container != nil && len(*container) > MaxContainerBytes {
		argument = sizeProblem("the container", *container, MaxContainerBytes) +
			" (decrypt larger ones as streams)"
	}
	if detail != nil {
		if Reason(detail.reason) == ReasonArgument {
			return meanings{ErrInvalidArgument: argument}
		}
		return nil
	}
	changed := "a chunk or the metadata was changed after the container was made"
	m := meanings{
		ErrInvalidArgument: argument,
		ErrNotKeyFile:      "the expected sender is not a signature public key",
		ErrAuthentication:  changed,
		ErrNoRecipient:     "the header was changed or this key is not a recipient",
		ErrMalformed: "the container is cut short, extended or damaged, or its sender " +
			"signature is invalid",
	}
	if len(expectedSender) > 0 {
		m[ErrAuthentication] = "the container is not signed by the expected sender, or " + changed
	}
	if container != nil {
		m[ErrMalformed] = containerProblem(*container)
	}
	return m
}

// refusedSender adds to the error of a detailed decryption the verified signer it refused.
func refusedSender(err error, detail *C.NembDetail, sender *buffer) error {
	switch Reason(detail.reason) {
	case ReasonSenderMismatch, ReasonNotSigned:
		if e, ok := err.(*Error); ok {
			e.Sender = sender.take()
			return e
		}
	}
	sender.free()
	return err
}

// containerProblem says what a malformed container is, from its layout.
func containerProblem(container []byte) string {
	info, err := InspectContainer(container)
	switch {
	case err != nil:
		return "not a nemb container"
	case info.PayloadState == PayloadCutShort:
		return "the container is cut short"
	case info.PayloadState == PayloadMalformed:
		return "the container is damaged: its chunks break the format, or bytes follow its end"
	}
	return "its sender signature is invalid, missing or not allowed, or its metadata is damaged"
}

// Decrypt decrypts a container (at most MaxContainerBytes; larger ones decrypt as streams) with a
// recipient key. The whole container is checked before anything is returned, a sender signature
// included, but the sender is not reported: use DecryptVerified to learn or require it.
func Decrypt(container []byte, key *SecretKey) (*Decrypted, error) {
	const op = "decrypt"
	ptr, err := key.acquire(op)
	if err != nil {
		return nil, err
	}
	defer key.release()
	cp, cn := bytesArg(container)
	var plaintext, fileName, label buffer
	if code := C.nemb_decrypt(cp, cn, ptr, plaintext.ref(), fileName.ref(), label.ref()); code !=
		C.NEMB_OK {
		return nil, newError(op, code, decryptionMeanings(nil, &container, nil))
	}
	return &Decrypted{Plaintext: plaintext.take(), FileName: fileName.text(),
		Label: label.text()}, nil
}

// DecryptVerified decrypts as Decrypt does and reports the verified sender. A signature alone does
// not say who sent a container (any recipient can sign one): with an expectedSender, anything not
// signed by exactly that sender fails with an error matching ErrAuthentication, whose Sender is the
// key that did sign it (nil for an unsigned one). The sender is given by its signature public key
// (HybridPublicKeyBytes bytes, such as a device key from a verified identity log) or by its device
// id (HashBytes bytes, Device.ID of IdentityDevices; its signing fingerprint shows it), so that a
// caller who knows only the fingerprint decrypts once. nil accepts any sender or none. Errors carry the failure's Reason,
// and for a damaged payload the chunk (Position).
func DecryptVerified(container []byte, key *SecretKey, expectedSender []byte) (*Decrypted, error) {
	const op = "decrypt"
	ptr, err := key.acquire(op)
	if err != nil {
		return nil, err
	}
	defer key.release()
	cp, cn := bytesArg(container)
	ep, en := bytesArg(expectedSender)
	var plaintext, fileName, label, sender buffer
	var detail C.NembDetail
	if code := C.nemb_decrypt_detailed(cp, cn, ptr, ep, en, plaintext.ref(), fileName.ref(),
		label.ref(), sender.ref(), &detail); code != C.NEMB_OK {
		return nil, refusedSender(detailError(op, code, &detail,
			decryptionMeanings(expectedSender, &container, &detail)), &detail, &sender)
	}
	return &Decrypted{Plaintext: plaintext.take(), FileName: fileName.text(),
		Label: label.text(), Sender: sender.take()}, nil
}

func containerInfo(info *C.NembContainerInfo) ContainerInfo {
	return ContainerInfo{VersionByte: uint32(info.version_byte), IsSigned: info.is_signed == 1,
		RecipientCount: uint64(info.recipient_count), HeaderLen: uint64(info.header_len),
		PayloadLen: uint64(info.payload_len), ChunkCount: uint64(info.chunk_count),
		PlaintextLen: uint64(info.plaintext_len),
		PayloadState: PayloadState(info.payload_state)}
}

// InspectContainer describes a container without a key: its format, whether it is signed, its
// recipients, sizes and chunks. Nothing is opened or authenticated, so a container it describes
// may still fail to decrypt. For a container in a file, InspectContainerAt reads only what the
// description needs.
func InspectContainer(container []byte) (ContainerInfo, error) {
	p, n := bytesArg(container)
	var info C.NembContainerInfo
	if err := check("inspect container", C.nemb_inspect_container(p, n, &info), meanings{
		ErrMalformed: "not a nemb container"}); err != nil {
		return ContainerInfo{}, err
	}
	return containerInfo(&info), nil
}

// InspectContainerAt is InspectContainer for the size bytes of a container that r reads at the
// offsets asked for, such as an *os.File or an io.SectionReader of one: it gives the description
// (or the error) InspectContainer gives for those bytes, but reads only the prefix, the header
// and the 5-byte head of each chunk, passing over the chunks' sealed bytes, in constant memory. An
// error of r, or an input that ends before size bytes, is an error with ReasonReadFailed that
// wraps r's error (errors.Is reaches it).
func InspectContainerAt(r io.ReaderAt, size int64) (ContainerInfo, error) {
	const op = "inspect container"
	if size < 0 || uint64(size) > MaxStreamContainerBytes {
		return ContainerInfo{}, argumentError(op, fmt.Sprintf("the size %d is not between 0 and "+
			"the %d bytes a container may have", size, uint64(MaxStreamContainerBytes)))
	}
	s := &stream{at: r, length: uint64(size)}
	var info C.NembContainerInfo
	var detail C.NembDetail
	if err := s.run(op, func(h C.uintptr_t) C.int32_t {
		return C.nemb_go_inspect_container_at(h, C.uint64_t(size), &info, &detail)
	}, &detail, func(C.int32_t) meanings {
		return meanings{ErrMalformed: "not a nemb container"}
	}); err != nil {
		return ContainerInfo{}, err
	}
	return containerInfo(&info), nil
}
