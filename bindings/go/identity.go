package nemb

/*
#include <nemb.h>
*/
import "C"

// Trust in an identity log comes from the identity id pinned when the identity was first met:
// VerifyIdentityPinned checks a log against it through the identity's recovery binding. The
// functions that take a recovery key anchor nothing by themselves (the key is consulted only on
// Recover entries, so any valid key verifies a log without them): give them only the key that
// RecoveryBindingKey read from a binding VerifyIdentityPinned accepted.

var logMeanings = meanings{
	ErrNotKeyFile:     "a key is not a signature public key",
	ErrMalformed:      "the log is damaged or not an identity log",
	ErrAuthentication: "the log does not verify with this recovery key (another identity's key, or a changed log)",
}

var pinnedMeanings = meanings{
	ErrMalformed:      "the recovery binding or the log is damaged",
	ErrAuthentication: "the log does not verify as the identity with this id through this recovery binding",
}

// VerifyIdentity replays an identity log against a recovery key and returns the number of devices
// trusted after its last entry. See the package notes on pinning: this alone anchors nothing.
func VerifyIdentity(log, recoveryKey []byte) (uint64, error) {
	lp, ln := bytesArg(log)
	kp, kn := bytesArg(recoveryKey)
	var count C.uint64_t
	if err := check("verify identity", C.nemb_identity_verify(lp, ln, kp, kn, &count),
		logMeanings); err != nil {
		return 0, err
	}
	return uint64(count), nil
}

// IdentityHead verifies an identity log as VerifyIdentity does and returns its head, the
// HashBytes-byte link hash of its last entry.
func IdentityHead(log, recoveryKey []byte) ([]byte, error) {
	lp, ln := bytesArg(log)
	kp, kn := bytesArg(recoveryKey)
	var head buffer
	if err := check("identity head", C.nemb_identity_head(lp, ln, kp, kn, head.ref()),
		logMeanings); err != nil {
		return nil, err
	}
	return head.take(), nil
}

// VerifyIdentityPinned verifies a log against the identity id pinned when the identity was first
// met (HashBytes bytes), through the identity's recovery binding, and returns the number of
// trusted devices.
func VerifyIdentityPinned(log, recoveryBinding, identityID []byte) (uint64, error) {
	lp, ln := bytesArg(log)
	bp, bn := bytesArg(recoveryBinding)
	ip, in := bytesArg(identityID)
	var count C.uint64_t
	if err := check("verify pinned identity", C.nemb_identity_verify_pinned(lp, ln, bp, bn, ip,
		in, &count), pinnedMeanings); err != nil {
		return 0, err
	}
	return uint64(count), nil
}

// RecoveryBindingKey returns the recovery key (HybridPublicKeyBytes bytes) a recovery binding
// names. It only parses: the key is the identity's once VerifyIdentityPinned accepted the binding.
func RecoveryBindingKey(recoveryBinding []byte) ([]byte, error) {
	bp, bn := bytesArg(recoveryBinding)
	var key buffer
	if err := check("recovery binding key", C.nemb_recovery_binding_key(bp, bn, key.ref()),
		meanings{ErrMalformed: "the recovery binding is damaged"}); err != nil {
		return nil, err
	}
	return key.take(), nil
}

// IdentityTrustsDevice verifies an identity log as VerifyIdentity does and reports whether a
// device key is trusted after its last entry.
func IdentityTrustsDevice(log, recoveryKey, deviceKey []byte) (bool, error) {
	lp, ln := bytesArg(log)
	kp, kn := bytesArg(recoveryKey)
	dp, dn := bytesArg(deviceKey)
	var trusted C.uint32_t
	if err := check("identity trusts device", C.nemb_identity_trusts_device(lp, ln, kp, kn, dp,
		dn, &trusted), logMeanings); err != nil {
		return false, err
	}
	return trusted == 1, nil
}
