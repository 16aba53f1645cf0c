package nemb

/*
#include <nemb.h>
*/
import "C"

import "fmt"

// Failure reasons of epoch chains and their bindings. Where a reason names an epoch,
// Error.Position is its index.
const (
	ReasonEpochNotBound         Reason = C.NEMB_REASON_EPOCH_NOT_BOUND
	ReasonEpochMalformedBinding Reason = C.NEMB_REASON_EPOCH_MALFORMED_BINDING
	ReasonEpochMalformedChain   Reason = C.NEMB_REASON_EPOCH_MALFORMED_CHAIN
	ReasonEpochTooMany          Reason = C.NEMB_REASON_EPOCH_TOO_MANY
	ReasonEpochIndexMismatch    Reason = C.NEMB_REASON_EPOCH_INDEX_MISMATCH
	ReasonEpochKeyLength        Reason = C.NEMB_REASON_EPOCH_KEY_LENGTH
	ReasonEpochHashMismatch     Reason = C.NEMB_REASON_EPOCH_HASH_MISMATCH
	ReasonEpochKeyRefused       Reason = C.NEMB_REASON_EPOCH_KEY_REFUSED
	ReasonEpochChainTooLarge    Reason = C.NEMB_REASON_EPOCH_CHAIN_TOO_LARGE
	ReasonEpochChainEmpty       Reason = C.NEMB_REASON_EPOCH_CHAIN_EMPTY
	ReasonEpochUntrustedSigner  Reason = C.NEMB_REASON_EPOCH_UNTRUSTED_SIGNER
)

// MaxEpochs is the most epochs an epoch chain holds.
const MaxEpochs = C.NEMB_MAX_EPOCHS

// VerifyEpochChain checks every epoch of an epoch chain and returns the number of epochs. This
// alone does not tie the chain to an identity: see VerifyEpochChainBound.
func VerifyEpochChain(chain []byte) (uint64, error) {
	cp, cn := bytesArg(chain)
	var count C.uint64_t
	if err := check("verify epoch chain", C.nemb_epoch_verify(cp, cn, &count), meanings{
		ErrInvalidArgument: sizeProblem("the chain", chain, MaxLogBytes),
		ErrMalformed:       "the chain is damaged or not an epoch chain",
		ErrAuthentication:  "an epoch's index, key or hash is wrong"}); err != nil {
		return 0, err
	}
	return uint64(count), nil
}

// EpochPublicKey checks an epoch chain and returns the recipient public key of one epoch
// (counted from 0).
func EpochPublicKey(chain []byte, epoch uint64) ([]byte, error) {
	cp, cn := bytesArg(chain)
	var key buffer
	if err := check("epoch public key", C.nemb_epoch_public_key(cp, cn, C.uint64_t(epoch),
		key.ref()), meanings{
		ErrInvalidArgument: firstOf(sizeProblem("the chain", chain, MaxLogBytes),
			fmt.Sprintf("the chain has no epoch %d", epoch)),
		ErrMalformed:      "the chain is damaged or not an epoch chain",
		ErrAuthentication: "an epoch's index, key or hash is wrong"}); err != nil {
		return nil, err
	}
	return key.take(), nil
}

// VerifyEpochChainBound opens the identity as VerifyIdentityPinned does, then checks that the
// epoch binding ties the chain to it (signed by a device trusted after the log's last entry), and
// returns the number of epochs. A refusal carries its Reason: those of VerifyIdentityPinned, then
// ReasonEpochMalformedChain, ReasonEpochMalformedBinding (a binding cut short),
// ReasonEpochNotBound (a binding that does not match the chain or the log) and
// ReasonEpochUntrustedSigner (one signed by a device the identity no longer trusts).
func VerifyEpochChainBound(log, recoveryBinding, identityID, chain, epochBinding []byte) (uint64, error) {
	lp, ln := bytesArg(log)
	bp, bn := bytesArg(recoveryBinding)
	ip, in := bytesArg(identityID)
	cp, cn := bytesArg(chain)
	ep, en := bytesArg(epochBinding)
	m := pinnedArguments(log, recoveryBinding, identityID)
	m[ErrInvalidArgument] = firstOf(m[ErrInvalidArgument], sizeProblem("the chain", chain,
		MaxLogBytes), sizeProblem("the epoch binding", epochBinding, EpochBindingBytes))
	var count C.uint64_t
	var detail C.NembDetail
	if err := checkDetail("verify bound epoch chain", C.nemb_epoch_verify_bound_detailed(lp, ln,
		bp, bn, ip, in, cp, cn, ep, en, &count, &detail), &detail, m); err != nil {
		return 0, err
	}
	return uint64(count), nil
}

// An identity's epochs are the recipient keys senders encrypt to. A new epoch is made in three
// steps: GenerateKey draws its key pair from a fresh seed (never from the identity's seed or any
// other key, so that deleting an old epoch's key file really ends access to what was sent to it),
// and Protect seals the secret key in a key file; AppendEpoch appends the public key to the
// chain; CreateEpochBinding binds the new chain to the identity, signed by a trusted device. Then
// MakeIdentityCard puts the identity's pieces in the card that senders need.

// AppendEpoch returns the chain with epoch n appended: index n, publicKey (a recipient public key
// of RecipientPublicKeyBytes bytes, from GenerateKey) and the hash over epoch n-1's. An empty
// chain (nil) starts a new one with epoch 0. The chain must verify as VerifyEpochChain checks it,
// and the key must be one that Encrypt takes (else ReasonEpochKeyRefused). The new chain is bound
// to the identity only once CreateEpochBinding has signed it.
func AppendEpoch(chain, publicKey []byte) ([]byte, error) {
	const op = "append epoch"
	cp, cn := bytesArg(chain)
	kp, kn := bytesArg(publicKey)
	var out buffer
	var detail C.NembDetail
	if err := checkDetail(op, C.nemb_epoch_chain_append(cp, cn, kp, kn, out.ref(), &detail),
		&detail, meanings{
			ErrInvalidArgument: firstOf(sizeProblem("the chain", chain, MaxLogBytes),
				lengthProblem("the public key", publicKey, RecipientPublicKeyBytes)),
			ErrMalformed:      "the chain is damaged, not an epoch chain, or full",
			ErrAuthentication: "an epoch's index, key or hash is wrong",
		}); err != nil {
		return nil, err
	}
	return out.take(), nil
}

// CreateEpochBinding returns the epoch binding (EpochBindingBytes bytes) of a chain, signed by
// device: it ties the identity id, the log's head, the chain's last epoch and the number of epochs
// together. The log must open pinned to identityID through the recovery binding, the chain must
// verify and hold an epoch (else ReasonEpochChainEmpty), and device must be trusted after the
// log's last entry (else ReasonEpochUntrustedSigner). The binding stays valid as the log grows
// while device remains trusted.
func CreateEpochBinding(log, recoveryBinding, identityID, chain []byte, device *SigningIdentity) ([]byte, error) {
	const op = "create epoch binding"
	ptr, err := device.acquire(op)
	if err != nil {
		return nil, err
	}
	defer device.release()
	lp, ln := bytesArg(log)
	bp, bn := bytesArg(recoveryBinding)
	ip, in := bytesArg(identityID)
	cp, cn := bytesArg(chain)
	m := pinnedArguments(log, recoveryBinding, identityID)
	m[ErrInvalidArgument] = firstOf(m[ErrInvalidArgument], sizeProblem("the chain", chain,
		MaxLogBytes))
	var out buffer
	var detail C.NembDetail
	if err := checkDetail(op, C.nemb_epoch_binding_create(lp, ln, bp, bn, ip, in, cp, cn, ptr,
		out.ref(), &detail), &detail, m); err != nil {
		return nil, err
	}
	return out.take(), nil
}
