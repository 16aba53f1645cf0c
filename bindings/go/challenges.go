package nemb

/*
#include <nemb.h>
*/
import "C"

import (
	"fmt"
	"math"
	"runtime"
	"sync"
)

// ChallengeInfo is what a challenge says: what it is for and when it is valid, in the issuer's
// own time unit (until IssuedAt + Lifetime).
type ChallengeInfo struct {
	Purpose  string
	IssuedAt uint64
	Lifetime uint64
}

// NewChallenge returns a new challenge: a fresh random nonce, the purpose, the issue time and the
// lifetime, in the caller's own time unit (the library reads no clock).
func NewChallenge(purpose string, issuedAt, lifetime uint64) ([]byte, error) {
	const op = "new challenge"
	text, err := newCString(op, "the purpose", []byte(purpose))
	if err != nil {
		return nil, err
	}
	defer text.free()
	var challenge buffer
	if err := check(op, C.nemb_challenge_new(text.p, C.uint64_t(issuedAt), C.uint64_t(lifetime),
		challenge.ref()), meanings{ErrInvalidArgument: "the purpose is not valid UTF-8"}); err != nil {
		return nil, err
	}
	return challenge.take(), nil
}

// InspectChallenge decodes a challenge, so that whoever answers it sees what they sign. Nothing
// is verified: anyone can write a challenge.
func InspectChallenge(challenge []byte) (ChallengeInfo, error) {
	p, n := bytesArg(challenge)
	var purpose buffer
	var issuedAt, lifetime C.uint64_t
	if err := check("inspect challenge", C.nemb_challenge_inspect(p, n, purpose.ref(), &issuedAt,
		&lifetime), meanings{
		ErrInvalidArgument: sizeProblem("the challenge", challenge, MaxChallengeBytes),
		ErrMalformed:       "the bytes are not a challenge"}); err != nil {
		return ChallengeInfo{}, err
	}
	return ChallengeInfo{Purpose: purpose.text(), IssuedAt: uint64(issuedAt),
		Lifetime: uint64(lifetime)}, nil
}

// AnswerChallenge signs a challenge and returns the answer (HybridSignatureBytes bytes). Look at
// what it asks first (InspectChallenge): the times are not checked here.
func (id *SigningIdentity) AnswerChallenge(challenge []byte) ([]byte, error) {
	const op = "answer challenge"
	ptr, err := id.acquire(op)
	if err != nil {
		return nil, err
	}
	defer id.release()
	p, n := bytesArg(challenge)
	var answer buffer
	if err := check(op, C.nemb_challenge_answer(ptr, p, n, answer.ref()), meanings{
		ErrInvalidArgument: sizeProblem("the challenge", challenge, MaxChallengeBytes),
		ErrMalformed:       "the bytes are not a challenge"}); err != nil {
		return nil, err
	}
	return answer.take(), nil
}

// SpentNonces remembers the challenges whose answers were accepted, so that each is accepted
// once. Keep one for as long as you accept answers. It is safe for use by many goroutines;
// Close releases it (an unreachable set is released by the garbage collector too).
type SpentNonces struct {
	mu  sync.Mutex
	ptr *C.NembSpentNonces
}

// NewSpentNonces returns an empty set.
func NewSpentNonces() (*SpentNonces, error) {
	ptr := C.nemb_spent_nonces_new()
	if ptr == nil {
		return nil, &Error{Op: "new spent nonces", Code: ErrInternal, Detail: "out of memory"}
	}
	s := &SpentNonces{ptr: ptr}
	runtime.SetFinalizer(s, (*SpentNonces).Close)
	return s, nil
}

// Close releases the set. Later calls with it return an error matching ErrClosed; a second Close
// does nothing.
func (s *SpentNonces) Close() error {
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.ptr != nil {
		C.nemb_spent_nonces_free(s.ptr)
		s.ptr = nil
		runtime.SetFinalizer(s, nil)
	}
	return nil
}

// Accept accepts an answer to a challenge this application issued, at time now: it returns nil
// once, and then records the challenge; an error matching ErrChallengeExpired,
// ErrAuthentication or ErrChallengeReplayed says why not.
func (s *SpentNonces) Accept(challenge, answer, publicKey []byte, now uint64) error {
	const op = "accept challenge"
	if s == nil {
		return argumentError(op, "the spent nonces are nil")
	}
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.ptr == nil {
		return closedError(op)
	}
	cp, cn := bytesArg(challenge)
	ap, an := bytesArg(answer)
	kp, kn := bytesArg(publicKey)
	code := C.nemb_challenge_accept(s.ptr, cp, cn, ap, an, kp, kn, C.uint64_t(now))
	if code == C.NEMB_OK {
		return nil
	}
	m := meanings{
		ErrInvalidArgument: fmt.Sprintf("an answer has %d bytes and a signature public key %d "+
			"(here %d and %d), a challenge at most %d", HybridSignatureBytes,
			HybridPublicKeyBytes, len(answer), len(publicKey), MaxChallengeBytes),
		ErrMalformed:         "the bytes are not a challenge",
		ErrNotKeyFile:        "the key is not a signature public key",
		ErrAuthentication:    "the answer is not this key's signature of this challenge",
		ErrChallengeReplayed: "an answer to this challenge was accepted already"}
	if code == C.NEMB_ERR_CHALLENGE_EXPIRED {
		if info, err := InspectChallenge(challenge); err == nil {
			end := info.IssuedAt + info.Lifetime
			if end < info.IssuedAt {
				end = math.MaxUint64
			}
			m[ErrChallengeExpired] = fmt.Sprintf("the challenge for %q was valid until %d, and "+
				"now is %d", info.Purpose, end, now)
		}
	}
	return newError(op, code, m)
}
