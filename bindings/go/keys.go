package nemb

/*
#include <nemb.h>
*/
import "C"

import (
	"fmt"
	"runtime"
	"sync"
)

// SecretKey is a recipient's secret key, held by the library, that decrypts containers made for
// its public key. Close releases it and wipes it; a key that is no longer reachable is released by
// the garbage collector too, but Close says when. A SecretKey may be used by many goroutines at
// once; Close waits until the calls using it have returned.
type SecretKey struct {
	mu           sync.RWMutex
	ptr          *C.NembSecretKey
	fromIdentity bool
}

func newSecretKey(ptr *C.NembSecretKey, fromIdentity bool) *SecretKey {
	k := &SecretKey{ptr: ptr, fromIdentity: fromIdentity}
	runtime.SetFinalizer(k, (*SecretKey).Close)
	return k
}

// acquire returns the library's handle, held until release; it refuses a nil or closed key.
func (k *SecretKey) acquire(op string) (*C.NembSecretKey, error) {
	if k == nil {
		return nil, argumentError(op, "the secret key is nil")
	}
	k.mu.RLock()
	if k.ptr == nil {
		k.mu.RUnlock()
		return nil, closedError(op)
	}
	return k.ptr, nil
}

func (k *SecretKey) release() { k.mu.RUnlock() }

// Close wipes and releases the key. Later calls with it return an error matching ErrClosed; a
// second Close does nothing.
func (k *SecretKey) Close() error {
	k.mu.Lock()
	defer k.mu.Unlock()
	if k.ptr != nil {
		C.nemb_secret_key_free(k.ptr)
		k.ptr = nil
		runtime.SetFinalizer(k, nil)
	}
	return nil
}

// FromIdentity reports whether the key was opened from an identity (an identity key file or a
// raw identity seed): it is then that identity's encryption key, and Protect refuses it.
func (k *SecretKey) FromIdentity() bool { return k.fromIdentity }

// GenerateKey draws a fresh recipient key pair: the secret key and its public key of
// RecipientPublicKeyBytes bytes.
func GenerateKey() (*SecretKey, []byte, error) {
	var ptr *C.NembSecretKey
	var public buffer
	if err := check("generate key", C.nemb_keypair_generate(&ptr, public.ref()), nil); err != nil {
		return nil, nil, err
	}
	return newSecretKey(ptr, false), public.take(), nil
}

// PublicKey returns the key's public key (RecipientPublicKeyBytes bytes), which others encrypt
// to.
func (k *SecretKey) PublicKey() ([]byte, error) {
	const op = "secret key public key"
	ptr, err := k.acquire(op)
	if err != nil {
		return nil, err
	}
	defer k.release()
	var public buffer
	if err := check(op, C.nemb_secret_key_public(ptr, public.ref()), nil); err != nil {
		return nil, err
	}
	return public.take(), nil
}

// Armor returns the text armor of a recipient public key: "nemb-public-key:" and the key in
// Base64, ArmorBytes characters in lines of 64.
func Armor(publicKey []byte) (string, error) {
	p, n := bytesArg(publicKey)
	var text buffer
	err := check("armor", C.nemb_public_key_armor(p, n, text.ref()), meanings{
		ErrInvalidArgument: fmt.Sprintf("a recipient public key has %d bytes, not %d",
			RecipientPublicKeyBytes, len(publicKey))})
	if err != nil {
		return "", err
	}
	return text.text(), nil
}

// Dearmor returns the recipient public key of armor text, with or without its header line, with
// LF or CRLF line ends.
func Dearmor(text string) ([]byte, error) {
	const op = "dearmor"
	s, err := newCString(op, "the text", []byte(text))
	if err != nil {
		return nil, err
	}
	defer s.free()
	var public buffer
	err = check(op, C.nemb_public_key_dearmor(s.p, public.ref()), meanings{
		ErrInvalidArgument: "the text does not hold a recipient public key",
		ErrMalformed:       "the text is not strict Base64"})
	if err != nil {
		return nil, err
	}
	return public.take(), nil
}

// Fingerprint returns the fingerprint of a public key, for people to compare: 64 lower-case hex
// digits in 16 groups of four, FingerprintTextBytes characters. A recipient public key gives
// SHA-256("NEMB/1.0 recipient fingerprint" || key); a signature public key (HybridPublicKeyBytes)
// gives its device id, SHA-256("NEMB/0.6 device id" || key).
func Fingerprint(publicKey []byte) (string, error) {
	p, n := bytesArg(publicKey)
	var text buffer
	err := check("fingerprint", C.nemb_public_key_fingerprint(p, n, text.ref()), meanings{
		ErrInvalidArgument: fmt.Sprintf("the key is neither a usable %d-byte recipient key nor "+
			"%d bytes long", RecipientPublicKeyBytes, HybridPublicKeyBytes),
		ErrNotKeyFile: "the key is not a signature public key"})
	if err != nil {
		return "", err
	}
	return text.text(), nil
}
