package nemb

/*
#include <nemb.h>
*/
import "C"

import (
	"bytes"
	"fmt"
	"runtime"
	"sync"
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
	if code := C.nemb_signing_identity_open(p, n, pass.p, &ptr); code != C.NEMB_OK {
		m := openingMeanings(data, passphraseBytes)
		switch kind, isKeyFile := keyFileKind(data); {
		case !isKeyFile:
			m[ErrNotKeyFile] = fmt.Sprintf("the data is neither an identity key file nor a "+
				"%d-byte identity seed", SeedBytes)
		case kind == KeyFileRecipient:
			m[ErrNotKeyFile] = instead("a recipient key file, not an identity key file: a " +
				"recipient key cannot sign")
		}
		return nil, newError(op, code, m)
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
