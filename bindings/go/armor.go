package nemb

/*
#include <nemb.h>
*/
import "C"

import (
	"fmt"
)

// ArmorKind is what a checked armor carries; each kind has its header line and its size.
type ArmorKind uint32

// Kinds of checked armor.
const (
	ArmorRecipientKey    ArmorKind = C.NEMB_ARMOR_RECIPIENT_KEY    // RecipientPublicKeyBytes
	ArmorSignatureKey    ArmorKind = C.NEMB_ARMOR_SIGNATURE_KEY    // HybridPublicKeyBytes
	ArmorSignature       ArmorKind = C.NEMB_ARMOR_SIGNATURE        // HybridSignatureBytes
	ArmorChallengeAnswer ArmorKind = C.NEMB_ARMOR_CHALLENGE_ANSWER // HybridSignatureBytes
	ArmorChallenge       ArmorKind = C.NEMB_ARMOR_CHALLENGE        // MinChallengeBytes to MaxChallengeBytes
)

// Sizes of checked armor, in characters and bytes.
const (
	ArmorLineCharacters           = C.NEMB_ARMOR_LINE_CHARACTERS
	ArmorChecksumTextBytes        = C.NEMB_ARMOR_CHECKSUM_TEXT_BYTES
	MinChallengeBytes             = C.NEMB_MIN_CHALLENGE_BYTES
	ArmorRecipientKeyTextBytes    = C.NEMB_ARMOR_RECIPIENT_KEY_TEXT_BYTES
	ArmorSignatureKeyTextBytes    = C.NEMB_ARMOR_SIGNATURE_KEY_TEXT_BYTES
	ArmorSignatureTextBytes       = C.NEMB_ARMOR_SIGNATURE_TEXT_BYTES
	ArmorChallengeAnswerTextBytes = C.NEMB_ARMOR_CHALLENGE_ANSWER_TEXT_BYTES
	ArmorMaxChallengeTextBytes    = C.NEMB_ARMOR_MAX_CHALLENGE_TEXT_BYTES
)

// Failure reasons of the checked armor, each with ErrMalformed. The ReasonArmorIs... reasons say
// which kind the text holds instead (their Position is that ArmorKind).
const (
	ReasonArmorChecksumMismatch  Reason = C.NEMB_REASON_ARMOR_CHECKSUM_MISMATCH
	ReasonArmorNotBase64         Reason = C.NEMB_REASON_ARMOR_NOT_BASE64
	ReasonArmorWrongLength       Reason = C.NEMB_REASON_ARMOR_WRONG_LENGTH
	ReasonArmorUnknownHeader     Reason = C.NEMB_REASON_ARMOR_UNKNOWN_HEADER
	ReasonArmorMalformedChecksum Reason = C.NEMB_REASON_ARMOR_MALFORMED_CHECKSUM
	ReasonArmorIsRecipientKey    Reason = C.NEMB_REASON_ARMOR_IS_RECIPIENT_KEY
	ReasonArmorIsSignatureKey    Reason = C.NEMB_REASON_ARMOR_IS_SIGNATURE_KEY
	ReasonArmorIsSignature       Reason = C.NEMB_REASON_ARMOR_IS_SIGNATURE
	ReasonArmorIsChallengeAnswer Reason = C.NEMB_REASON_ARMOR_IS_CHALLENGE_ANSWER
	ReasonArmorIsChallenge       Reason = C.NEMB_REASON_ARMOR_IS_CHALLENGE
)

// String names the kind, such as "signature key".
func (k ArmorKind) String() string {
	switch k {
	case ArmorRecipientKey:
		return "recipient key"
	case ArmorSignatureKey:
		return "signature key"
	case ArmorSignature:
		return "signature"
	case ArmorChallengeAnswer:
		return "challenge answer"
	case ArmorChallenge:
		return "challenge"
	}
	return fmt.Sprintf("armor kind %d", uint32(k))
}

// size returns the kind's data size (0 for a challenge, which has MinChallengeBytes to
// MaxChallengeBytes), and false for a value that is no kind.
func (k ArmorKind) size() (int, bool) {
	switch k {
	case ArmorRecipientKey:
		return RecipientPublicKeyBytes, true
	case ArmorSignatureKey:
		return HybridPublicKeyBytes, true
	case ArmorSignature, ArmorChallengeAnswer:
		return HybridSignatureBytes, true
	case ArmorChallenge:
		return 0, true
	}
	return 0, false
}

// sizeProblem says why n bytes cannot be armored as the kind, or returns "".
func (k ArmorKind) sizeProblem(n int) string {
	size, ok := k.size()
	switch {
	case !ok:
		return fmt.Sprintf("%d is not a kind of armor", uint32(k))
	case size == 0 && (n < MinChallengeBytes || n > MaxChallengeBytes):
		return fmt.Sprintf("a challenge has %d to %d bytes, not %d", MinChallengeBytes,
			MaxChallengeBytes, n)
	case size != 0 && n != size:
		return fmt.Sprintf("a %s has %d bytes, not %d", k, size, n)
	}
	return ""
}

// ArmorAs returns the checked armor of data as kind: a header line with a checksum that finds a
// changed character (for keys, their fingerprint), then the data in Base64 lines of
// ArmorLineCharacters. Only the data's size is checked.
func ArmorAs(kind ArmorKind, data []byte) (string, error) {
	p, n := bytesArg(data)
	var text buffer
	var detail C.NembDetail
	if err := checkDetail("armor", C.nemb_armor(C.uint32_t(kind), p, n, text.ref(), &detail),
		&detail, meanings{ErrInvalidArgument: kind.sizeProblem(len(data))}); err != nil {
		return "", err
	}
	return text.text(), nil
}

// DearmorAs reads a checked armor of kind as people paste it (quoted, rewrapped, with CRLF), or
// the same Base64 without its checksum or header, and returns the data. checked reports whether a
// checksum came with the text and matched; without one the data may have been changed on its way,
// which a caller that can should say (or compare a fingerprint). A checksum that does not match,
// or a header of another kind, is refused with its reason (ReasonArmorChecksumMismatch,
// ReasonArmorIsSignature ...).
func DearmorAs(text string, kind ArmorKind) (data []byte, checked bool, err error) {
	const op = "dearmor"
	s, err := newCString(op, "the text", []byte(text))
	if err != nil {
		return nil, false, err
	}
	defer s.free()
	var out buffer
	var isChecked C.uint32_t
	var detail C.NembDetail
	problem := "the text is not valid UTF-8"
	if _, ok := kind.size(); !ok {
		problem = kind.sizeProblem(0)
	}
	if err := checkDetail(op, C.nemb_dearmor(s.p, C.uint32_t(kind), out.ref(), &isChecked,
		&detail), &detail, meanings{ErrInvalidArgument: problem}); err != nil {
		return nil, false, err
	}
	return out.take(), isChecked == 1, nil
}
