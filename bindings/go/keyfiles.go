package nemb

/*
#include <nemb.h>
*/
import "C"

import (
	"fmt"
	"unicode/utf8"
)

// Kinds of key files (KeyFileInfo.Kind).
const (
	KeyFileIdentity  KeyFileKind = C.NEMB_KEY_FILE_IDENTITY
	KeyFileRecipient KeyFileKind = C.NEMB_KEY_FILE_RECIPIENT
)

// Failure reasons of key files: why opening one, or a passphrase, was refused.
const (
	ReasonNotKeyFile         Reason = C.NEMB_REASON_NOT_KEY_FILE
	ReasonNotKeyFileOrSeed   Reason = C.NEMB_REASON_NOT_KEY_FILE_OR_SEED
	ReasonKeyFileVersion     Reason = C.NEMB_REASON_KEY_FILE_VERSION
	ReasonKeyFileDamaged     Reason = C.NEMB_REASON_KEY_FILE_DAMAGED
	ReasonKeyFileCosts       Reason = C.NEMB_REASON_KEY_FILE_COSTS
	ReasonWrongPassphrase    Reason = C.NEMB_REASON_WRONG_PASSPHRASE
	ReasonPassphraseNeeded   Reason = C.NEMB_REASON_PASSPHRASE_NEEDED
	ReasonPassphraseTooShort Reason = C.NEMB_REASON_PASSPHRASE_TOO_SHORT
	ReasonPassphraseNotUTF8  Reason = C.NEMB_REASON_PASSPHRASE_NOT_UTF8
	ReasonRecipientKeyFile   Reason = C.NEMB_REASON_RECIPIENT_KEY_FILE
)

// KeyFileKind says what a key file holds: an identity seed (a signing identity and its encryption
// key) or a recipient seed.
type KeyFileKind uint32

// KeyFileInfo describes a key file as far as it can be read without its passphrase.
type KeyFileInfo struct {
	Version    uint32 // 2 (written today) or 1 (read only)
	Kind       KeyFileKind
	Lanes      uint32 // Argon2id lanes
	MemoryKiB  uint32 // Argon2id memory in KiB
	Iterations uint32 // Argon2id passes
}

// passphrase copies a passphrase into C memory that is wiped after the call; an empty one is
// absent.
func passphrase(op, what string, p []byte) (cString, error) {
	if len(p) == 0 {
		return cString{}, nil
	}
	return newCString(op, what, p)
}

// passphraseProblem says why the library refused a passphrase to seal with.
func passphraseProblem(what string, p []byte) string {
	switch {
	case len(p) == 0:
		return "a " + what + " is needed"
	case !utf8.Valid(p):
		return "the " + what + " is not valid UTF-8"
	default:
		return fmt.Sprintf("the %s is shorter than %d characters", what, MinPassphraseCharacters)
	}
}

// keyFileKind returns the kind of a key file, 0 for a key file the library refuses, and ok false
// for data that is not a key file at all (a raw seed, say).
func keyFileKind(data []byte) (kind KeyFileKind, ok bool) {
	if len(data) > MaxKeyArgumentBytes {
		return 0, false
	}
	if is, err := IsKeyFile(data); err != nil || !is {
		return 0, false
	}
	info, err := InspectKeyFile(data)
	if err != nil {
		return 0, true
	}
	return info.Kind, true
}

// oldPassphraseProblem says why the library refused a passphrase to open with, or returns "".
func oldPassphraseProblem(p []byte) string {
	switch {
	case len(p) == 0:
		return "the old passphrase is needed"
	case !utf8.Valid(p):
		return "the old passphrase is not valid UTF-8"
	}
	return ""
}

const unreadableVersion = "the key file is of a version this library cannot read"

// openingMeanings says what the codes of opening data as a key mean.
func openingMeanings(data, pass []byte) meanings {
	_, isKeyFile := keyFileKind(data)
	m := meanings{ErrNotKeyFile: instead(unreadableVersion)}
	switch {
	case len(data) > MaxKeyArgumentBytes:
		m[ErrInvalidArgument] = sizeProblem("the key file", data, MaxKeyArgumentBytes)
	case len(pass) > 0 && !utf8.Valid(pass):
		m[ErrInvalidArgument] = "the passphrase is not valid UTF-8"
	case isKeyFile && len(pass) == 0:
		m[ErrInvalidArgument] = "this key file needs a passphrase"
	}
	if isKeyFile {
		if len(pass) == 0 {
			m[ErrBadPassphrase] = "this key file needs a passphrase"
		}
		m[ErrMalformed] = "the key file is damaged"
	} else {
		m[ErrMalformed] = fmt.Sprintf("the data is neither a key file nor a %d-byte identity seed",
			SeedBytes)
	}
	return m
}

// OpenSecretKey opens data as a recipient key: a key file of either kind with its passphrase, or a
// raw identity seed of SeedBytes bytes (the passphrase is then ignored and may be nil). A key
// file holding an identity gives that identity's encryption key. Opening runs Argon2id with the
// file's costs: a file made by someone else can hold the call for a long time.
func OpenSecretKey(data, passphraseBytes []byte) (*SecretKey, error) {
	const op = "open secret key"
	pass, err := passphrase(op, "the passphrase", passphraseBytes)
	if err != nil {
		return nil, err
	}
	defer pass.free()
	p, n := bytesArg(data)
	var ptr *C.NembSecretKey
	var detail C.NembDetail
	if code := C.nemb_secret_key_open_detailed(p, n, pass.p, &ptr, &detail); code != C.NEMB_OK {
		return nil, detailError(op, code, &detail, openingMeanings(data, passphraseBytes))
	}
	kind, isKeyFile := keyFileKind(data)
	return newSecretKey(ptr, !isKeyFile || kind == KeyFileIdentity), nil
}

// Protect seals the key under a passphrase of at least MinPassphraseCharacters characters and
// returns the key file (KeyFileBytes bytes). A key opened from an identity is refused: the file
// would hold its encryption key without the identity's signing key (change the identity key
// file's passphrase with ChangePassphrase instead).
func (k *SecretKey) Protect(passphraseBytes []byte) ([]byte, error) {
	const op = "protect secret key"
	ptr, err := k.acquire(op)
	if err != nil {
		return nil, err
	}
	defer k.release()
	if k.fromIdentity {
		return nil, argumentError(op, "this key was opened from an identity: its key file would "+
			"lose the identity's signing key; change the identity key file's passphrase with "+
			"ChangePassphrase")
	}
	pass, err := passphrase(op, "the passphrase", passphraseBytes)
	if err != nil {
		return nil, err
	}
	defer pass.free()
	var file buffer
	if err := check(op, C.nemb_secret_key_protect(ptr, pass.p, file.ref()), meanings{
		ErrInvalidArgument: passphraseProblem("passphrase", passphraseBytes)}); err != nil {
		return nil, err
	}
	return file.take(), nil
}

// GenerateIdentity draws a fresh identity seed and returns it sealed under the passphrase in a
// key file of KeyFileBytes bytes: the file is the identity's only copy.
func GenerateIdentity(passphraseBytes []byte) ([]byte, error) {
	const op = "generate identity"
	pass, err := passphrase(op, "the passphrase", passphraseBytes)
	if err != nil {
		return nil, err
	}
	defer pass.free()
	var file buffer
	if err := check(op, C.nemb_identity_generate(pass.p, file.ref()), meanings{
		ErrInvalidArgument: passphraseProblem("passphrase", passphraseBytes)}); err != nil {
		return nil, err
	}
	return file.take(), nil
}

// CheckPassphrase says whether a passphrase may seal a key file, by the rules Protect,
// GenerateIdentity and ChangePassphrase apply: valid UTF-8 of at least MinPassphraseCharacters
// characters once in NFC. It derives nothing and takes microseconds, so a new passphrase can be
// refused before it is typed a second time; the error's Reason is ReasonPassphraseTooShort or
// ReasonPassphraseNotUTF8.
func CheckPassphrase(passphraseBytes []byte) error {
	const op = "check passphrase"
	pass, err := newCString(op, "the passphrase", passphraseBytes)
	if err != nil {
		return err
	}
	defer pass.free()
	var detail C.NembDetail
	return checkDetail(op, C.nemb_passphrase_check(pass.p, &detail), &detail, nil)
}

// IsKeyFile reports whether data begins with the key-file magic; nothing else is examined.
func IsKeyFile(data []byte) (bool, error) {
	p, n := bytesArg(data)
	var is C.uint32_t
	if err := check("is key file", C.nemb_inspect_key(p, n, &is), meanings{
		ErrInvalidArgument: sizeProblem("the data", data, MaxKeyArgumentBytes)}); err != nil {
		return false, err
	}
	return is == 1, nil
}

// InspectKeyFile describes a key file without its passphrase. Nothing is decrypted, so a file it
// describes may still be modified or need another passphrase.
func InspectKeyFile(data []byte) (KeyFileInfo, error) {
	const op = "inspect key file"
	p, n := bytesArg(data)
	var info C.NembKeyFileInfo
	if code := C.nemb_inspect_key_file(p, n, &info); code != C.NEMB_OK {
		m := meanings{
			ErrInvalidArgument: sizeProblem("the key file", data, MaxKeyArgumentBytes),
			ErrMalformed:       "the key file is damaged: its length, costs or kind are wrong",
			ErrNotKeyFile:      "the data does not begin with the key-file magic"}
		if is, _ := IsKeyFile(data); is {
			m[ErrNotKeyFile] = instead(unreadableVersion)
		}
		return KeyFileInfo{}, newError(op, code, m)
	}
	return KeyFileInfo{Version: uint32(info.version), Kind: KeyFileKind(info.kind),
		Lanes: uint32(info.lanes), MemoryKiB: uint32(info.memory_kib),
		Iterations: uint32(info.iterations)}, nil
}

// ChangePassphrase returns the key file sealed under a new passphrase: the same kind and secret,
// a fresh salt and nonce. The new passphrase is checked before the file is opened.
func ChangePassphrase(keyFile, oldPassphrase, newPassphrase []byte) ([]byte, error) {
	const op = "change passphrase"
	oldPass, err := passphrase(op, "the old passphrase", oldPassphrase)
	if err != nil {
		return nil, err
	}
	defer oldPass.free()
	newPass, err := passphrase(op, "the new passphrase", newPassphrase)
	if err != nil {
		return nil, err
	}
	defer newPass.free()
	p, n := bytesArg(keyFile)
	var file buffer
	code := C.nemb_key_file_change_passphrase(p, n, oldPass.p, newPass.p, file.ref())
	if code != C.NEMB_OK {
		m := meanings{
			ErrInvalidArgument: firstOf(sizeProblem("the key file", keyFile, MaxKeyArgumentBytes),
				oldPassphraseProblem(oldPassphrase), passphraseProblem("new passphrase", newPassphrase)),
			ErrBadPassphrase: "the old passphrase is wrong, or the key file was modified",
			ErrMalformed:     "the key file is damaged",
			ErrNotKeyFile:    "the data is not a key file (a raw identity seed has no passphrase)"}
		if _, isKeyFile := keyFileKind(keyFile); isKeyFile {
			m[ErrNotKeyFile] = instead(unreadableVersion)
		}
		return nil, newError(op, code, m)
	}
	return file.take(), nil
}
