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
)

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
// returns the number of epochs.
func VerifyEpochChainBound(log, recoveryBinding, identityID, chain, epochBinding []byte) (uint64, error) {
	lp, ln := bytesArg(log)
	bp, bn := bytesArg(recoveryBinding)
	ip, in := bytesArg(identityID)
	cp, cn := bytesArg(chain)
	ep, en := bytesArg(epochBinding)
	var count C.uint64_t
	if err := check("verify bound epoch chain", C.nemb_epoch_verify_bound(lp, ln, bp, bn, ip, in,
		cp, cn, ep, en, &count), meanings{
		ErrMalformed: "the recovery binding, the log, the chain or the epoch binding is damaged",
		ErrAuthentication: "the log does not verify as the identity with this id through this " +
			"recovery binding, or the chain is not bound to it by this epoch binding from one " +
			"of its trusted devices"}); err != nil {
		return 0, err
	}
	return uint64(count), nil
}
