package nemb

/*
#include <nemb.h>
*/
import "C"

import "fmt"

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

// recipients are the public keys of an encryption, back to back, with their C strings.
type recipients struct {
	joined          []byte
	count           int
	fileName, label cString
	names           [2]string // the file name and label as given, to explain a refusal
}

func newRecipients(op string, keys [][]byte, opts *EncryptOptions) (*recipients, error) {
	if opts == nil {
		opts = &EncryptOptions{}
	}
	r := &recipients{count: len(keys), names: [2]string{opts.FileName, opts.Label}}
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

// meanings says what an encryption's codes mean; other is the argument problem when the
// recipients are fine.
func (r *recipients) meanings(code C.int32_t, other string) meanings {
	m := meanings{}
	switch code {
	case C.NEMB_ERR_INVALID_ARGUMENT:
		m[ErrInvalidArgument] = firstOf(r.recipientProblem(), other)
	case C.NEMB_ERR_MALFORMED:
		m[ErrMalformed] = "the label must be 1 to 255 printable ASCII characters"
		if r.names[0] != "" {
			// An empty object encrypted with the file name alone tells which of the two it is.
			var out buffer
			p, _ := bytesArg(r.joined)
			if C.nemb_encrypt(nil, 0, p, 1, r.fileName.p, nil, out.ref()) != C.NEMB_OK {
				m[ErrMalformed] = "the file name must be a portable file name: 1 to 255 bytes, " +
					"no / \\ : * ? \" < > | or control characters, not ending in a dot or space, " +
					"not a reserved device name such as CON"
			}
			out.free()
		}
	}
	return m
}

// recipientProblem says why the library would refuse the recipients, or returns "".
func (r *recipients) recipientProblem() string {
	if r.count < 1 || r.count > MaxRecipients {
		return fmt.Sprintf("a container has 1 to %d recipients, not %d", MaxRecipients, r.count)
	}
	for i := 0; i < r.count; i++ {
		key := r.joined[i*RecipientPublicKeyBytes : (i+1)*RecipientPublicKeyBytes]
		if _, err := Fingerprint(key); err != nil {
			return fmt.Sprintf("recipient %d is not a usable X-Wing public key", i+1)
		}
	}
	return ""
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
	var container buffer
	var code C.int32_t
	if opts != nil && opts.Sender != nil {
		sender, err := opts.Sender.acquire(op)
		if err != nil {
			return nil, err
		}
		defer opts.Sender.release()
		code = C.nemb_encrypt_signed(pp, pn, rp, C.size_t(r.count), r.fileName.p, r.label.p,
			sender, container.ref())
	} else {
		code = C.nemb_encrypt(pp, pn, rp, C.size_t(r.count), r.fileName.p, r.label.p,
			container.ref())
	}
	if code != C.NEMB_OK {
		return nil, newError(op, code, r.meanings(code, fmt.Sprintf(
			"the plaintext has %d bytes, more than the %d of an object", len(plaintext),
			MaxObjectBytes)))
	}
	return container.take(), nil
}

// decryptionMeanings says what a decryption's codes mean.
// container is nil for a stream, whose bytes are gone by the time the code is known.
func decryptionMeanings(expectedSender []byte, container *[]byte) meanings {
	changed := "a chunk or the metadata was changed after the container was made"
	m := meanings{
		ErrInvalidArgument: fmt.Sprintf("an expected sender has %d bytes, not %d",
			HybridPublicKeyBytes, len(expectedSender)),
		ErrNotKeyFile:     "the expected sender is not a signature public key",
		ErrAuthentication: changed,
		ErrNoRecipient:    "the header was changed or this key is not a recipient",
		ErrMalformed: "the container is cut short, extended or damaged, or its sender " +
			"signature is invalid",
	}
	if len(expectedSender) > 0 {
		m[ErrAuthentication] = "the container is not signed by the expected sender, or " + changed
	}
	if container != nil {
		m[ErrMalformed] = containerProblem(*container)
		if len(*container) > MaxContainerBytes {
			m[ErrInvalidArgument] = sizeProblem("the container", *container, MaxContainerBytes) +
				" (decrypt larger ones as streams)"
		}
	}
	return m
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
		return nil, newError(op, code, decryptionMeanings(nil, &container))
	}
	return &Decrypted{Plaintext: plaintext.take(), FileName: fileName.text(),
		Label: label.text()}, nil
}

// DecryptVerified decrypts as Decrypt does and reports the verified sender. A signature alone does
// not say who sent a container (any recipient can sign one): with an expectedSender (a signature
// public key, such as a device key from a verified identity log), anything not signed by exactly
// that key fails with an error matching ErrAuthentication. nil accepts any sender or none.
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
	if code := C.nemb_decrypt_verified(cp, cn, ptr, ep, en, plaintext.ref(), fileName.ref(),
		label.ref(), sender.ref()); code != C.NEMB_OK {
		return nil, newError(op, code, decryptionMeanings(expectedSender, &container))
	}
	return &Decrypted{Plaintext: plaintext.take(), FileName: fileName.text(),
		Label: label.text(), Sender: sender.take()}, nil
}

// InspectContainer describes a container without a key: its format, whether it is signed, its
// recipients, sizes and chunks. Nothing is opened or authenticated, so a container it describes
// may still fail to decrypt.
func InspectContainer(container []byte) (ContainerInfo, error) {
	p, n := bytesArg(container)
	var info C.NembContainerInfo
	if err := check("inspect container", C.nemb_inspect_container(p, n, &info), meanings{
		ErrMalformed: "not a nemb container"}); err != nil {
		return ContainerInfo{}, err
	}
	return ContainerInfo{VersionByte: uint32(info.version_byte), IsSigned: info.is_signed == 1,
		RecipientCount: uint64(info.recipient_count), HeaderLen: uint64(info.header_len),
		PayloadLen: uint64(info.payload_len), ChunkCount: uint64(info.chunk_count),
		PlaintextLen: uint64(info.plaintext_len),
		PayloadState: PayloadState(info.payload_state)}, nil
}
