package nemb

/*
#include <nemb.h>

extern int32_t nembGoRead(void* ctx, uint8_t* buf, size_t capacity, size_t* got);
extern int32_t nembGoRewind(void* ctx);

static int32_t nemb_go_read(void* ctx, uint8_t* buf, size_t capacity, size_t* got) {
  return nembGoRead(ctx, buf, capacity, got);
}
static int32_t nemb_go_rewind(void* ctx) { return nembGoRewind(ctx); }

// The context is a runtime/cgo handle, a number that becomes a pointer only here.
static int32_t nemb_go_sign_stream(const NembSigningIdentity* identity, const uint8_t* context,
                                   size_t context_len, uintptr_t input, NembBuffer* out_signature,
                                   NembDetail* out_detail) {
  return nemb_sign_stream(identity, context, context_len, nemb_go_read, nemb_go_rewind,
                          (void*)input, out_signature, out_detail);
}

static int32_t nemb_go_verify_stream(const uint8_t* public_key, size_t public_key_len,
                                     const uint8_t* context, size_t context_len, uintptr_t input,
                                     const uint8_t* signature, size_t signature_len,
                                     NembDetail* out_detail) {
  return nemb_verify_stream(public_key, public_key_len, context, context_len, nemb_go_read,
                            (void*)input, signature, signature_len, out_detail);
}
*/
import "C"

import (
	"bytes"
	"fmt"
	"io"
	"runtime"
	"sync"
)

// Failure reasons of signatures and challenges.
const (
	ReasonReservedContext     Reason = C.NEMB_REASON_RESERVED_CONTEXT
	ReasonSignatureKeyInvalid Reason = C.NEMB_REASON_SIGNATURE_KEY_INVALID
	ReasonSignatureInvalid    Reason = C.NEMB_REASON_SIGNATURE_INVALID
	ReasonChallengeMalformed  Reason = C.NEMB_REASON_CHALLENGE_MALFORMED
)

// SigningIdentity is an identity's hybrid signing key (Ed25519 with ML-DSA-65), held by the
// library. Close releases and wipes it; an unreachable identity is released by the garbage
// collector too. A SigningIdentity may be used by many goroutines at once; Close waits until the
// calls using it have returned.
type SigningIdentity struct {
	mu  sync.RWMutex
	ptr *C.NembSigningIdentity
}

func (id *SigningIdentity) acquire(op string) (*C.NembSigningIdentity, error) {
	if id == nil {
		return nil, argumentError(op, "the signing identity is nil")
	}
	id.mu.RLock()
	if id.ptr == nil {
		id.mu.RUnlock()
		return nil, closedError(op)
	}
	return id.ptr, nil
}

func (id *SigningIdentity) release() { id.mu.RUnlock() }

// Close wipes and releases the identity's keys. Later calls with it return an error matching
// ErrClosed; a second Close does nothing.
func (id *SigningIdentity) Close() error {
	id.mu.Lock()
	defer id.mu.Unlock()
	if id.ptr != nil {
		C.nemb_signing_identity_free(id.ptr)
		id.ptr = nil
		runtime.SetFinalizer(id, nil)
	}
	return nil
}

// OpenSigningIdentity opens an identity key file with its passphrase, or a raw identity seed of
// SeedBytes bytes (the passphrase is then ignored and may be nil). Open an identity once and keep
// it for many signatures: opening a key file runs Argon2id with the file's costs.
func OpenSigningIdentity(data, passphraseBytes []byte) (*SigningIdentity, error) {
	const op = "open signing identity"
	pass, err := passphrase(op, "the passphrase", passphraseBytes)
	if err != nil {
		return nil, err
	}
	defer pass.free()
	p, n := bytesArg(data)
	var ptr *C.NembSigningIdentity
	var detail C.NembDetail
	if code := C.nemb_signing_identity_open_detailed(p, n, pass.p, &ptr, &detail); code != C.NEMB_OK {
		m := openingMeanings(data, passphraseBytes)
		switch kind, isKeyFile := keyFileKind(data); {
		case !isKeyFile:
			m[ErrNotKeyFile] = fmt.Sprintf("the data is neither an identity key file nor a "+
				"%d-byte identity seed", SeedBytes)
		case kind == KeyFileRecipient:
			m[ErrNotKeyFile] = instead("a recipient key file, not an identity key file: a " +
				"recipient key cannot sign")
		}
		return nil, detailError(op, code, &detail, m)
	}
	id := &SigningIdentity{ptr: ptr}
	runtime.SetFinalizer(id, (*SigningIdentity).Close)
	return id, nil
}

// PublicKey returns the identity's signature public key (HybridPublicKeyBytes bytes), which
// verifies what it signs.
func (id *SigningIdentity) PublicKey() ([]byte, error) {
	const op = "signing identity public key"
	ptr, err := id.acquire(op)
	if err != nil {
		return nil, err
	}
	defer id.release()
	var public buffer
	if err := check(op, C.nemb_signing_identity_public(ptr, public.ref()), nil); err != nil {
		return nil, err
	}
	return public.take(), nil
}

// Sign returns the signature (HybridSignatureBytes bytes) of message under context, which says
// what the signature is for. Contexts beginning with "NEMB/" are the library's own and refused.
// Signing is deterministic.
func (id *SigningIdentity) Sign(context, message []byte) ([]byte, error) {
	const op = "sign"
	ptr, err := id.acquire(op)
	if err != nil {
		return nil, err
	}
	defer id.release()
	cp, cn := bytesArg(context)
	mp, mn := bytesArg(message)
	var signature buffer
	problem := firstOf(sizeProblem("the context", context, MaxContextBytes),
		sizeProblem("the message", message, MaxMessageBytes))
	if bytes.HasPrefix(context, []byte("NEMB/")) {
		problem = "contexts beginning with NEMB/ are reserved for the library's own signatures"
	}
	if err := check(op, C.nemb_sign_message(ptr, cp, cn, mp, mn, signature.ref()), meanings{
		ErrInvalidArgument: problem}); err != nil {
		return nil, err
	}
	return signature.take(), nil
}

// Verify checks a signature of message under context by a signature public key; it returns nil
// when both halves of the signature are valid, an error matching ErrAuthentication when not.
func Verify(publicKey, context, message, signature []byte) error {
	kp, kn := bytesArg(publicKey)
	cp, cn := bytesArg(context)
	mp, mn := bytesArg(message)
	sp, sn := bytesArg(signature)
	return check("verify", C.nemb_verify_message(kp, kn, cp, cn, mp, mn, sp, sn), meanings{
		ErrInvalidArgument: fmt.Sprintf("a signature public key has %d bytes and a signature "+
			"%d (here %d and %d), a context at most %d", HybridPublicKeyBytes,
			HybridSignatureBytes, len(publicKey), len(signature), MaxContextBytes),
		ErrNotKeyFile:     "the key is not a signature public key",
		ErrAuthentication: "the signature does not verify with this key and context for this message",
	})
}

// SignStream signs what src gives under context, as Sign signs the same message: the signature is
// the same bytes. The message may be of any size and is never held in memory; it is read twice, so
// src is read from where it stands, sought back there and read again, and must give the same bytes
// both times (else an error with ReasonInputChanged, and nothing is signed). Copy a pipe to a
// private temporary file first.
func (id *SigningIdentity) SignStream(context []byte, src io.ReadSeeker) ([]byte, error) {
	const op = "sign stream"
	ptr, err := id.acquire(op)
	if err != nil {
		return nil, err
	}
	defer id.release()
	s := &stream{src: src}
	if err := s.rewindTo(op, "a signature"); err != nil {
		return nil, err
	}
	cp, cn := bytesArg(context)
	var signature buffer
	var detail C.NembDetail
	err = s.run(op, func(h C.uintptr_t) C.int32_t {
		return C.nemb_go_sign_stream(ptr, cp, cn, h, signature.ref(), &detail)
	}, &detail, func(C.int32_t) meanings {
		return meanings{ErrInvalidArgument: sizeProblem("the context", context, MaxContextBytes)}
	})
	if err != nil {
		return nil, err
	}
	return signature.take(), nil
}

// VerifyStream checks a signature of what src gives under context by a signature public key,
// reading src once to its end; it decides as Verify decides for the same message, whatever its
// size, in constant memory.
func VerifyStream(publicKey, context []byte, src io.Reader, signature []byte) error {
	const op = "verify stream"
	kp, kn := bytesArg(publicKey)
	cp, cn := bytesArg(context)
	sp, sn := bytesArg(signature)
	var detail C.NembDetail
	s := &stream{src: src}
	return s.run(op, func(h C.uintptr_t) C.int32_t {
		return C.nemb_go_verify_stream(kp, kn, cp, cn, h, sp, sn, &detail)
	}, &detail, func(C.int32_t) meanings {
		return meanings{ErrInvalidArgument: fmt.Sprintf("a signature public key has %d bytes "+
			"and a signature %d (here %d and %d), a context at most %d", HybridPublicKeyBytes,
			HybridSignatureBytes, len(publicKey), len(signature), MaxContextBytes)}
	})
}
