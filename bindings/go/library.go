package nemb

/*
#cgo pkg-config: nemb
#include <stdlib.h>
#include <string.h>
#include <nemb.h>
*/
import "C"

import (
	"errors"
	"fmt"
	"strings"
	"unsafe"
)

// Result codes. Every failure the library reports is an *Error whose Code is one of these, so
// errors.Is(err, nemb.ErrAuthentication) tells the kind of failure; a Code is itself an error
// whose text is the library's fixed message for it.
const (
	OK                   Code = C.NEMB_OK
	ErrInvalidArgument   Code = C.NEMB_ERR_INVALID_ARGUMENT
	ErrBadPassphrase     Code = C.NEMB_ERR_BAD_PASSPHRASE
	ErrNotKeyFile        Code = C.NEMB_ERR_NOT_KEY_FILE
	ErrAuthentication    Code = C.NEMB_ERR_AUTHENTICATION
	ErrNoRecipient       Code = C.NEMB_ERR_NO_RECIPIENT
	ErrMalformed         Code = C.NEMB_ERR_MALFORMED
	ErrTooLarge          Code = C.NEMB_ERR_TOO_LARGE
	ErrChallengeExpired  Code = C.NEMB_ERR_CHALLENGE_EXPIRED
	ErrChallengeReplayed Code = C.NEMB_ERR_CHALLENGE_REPLAYED
	ErrPanic             Code = C.NEMB_ERR_PANIC
	ErrInternal          Code = C.NEMB_ERR_INTERNAL
)

// Sizes and limits of the inputs and outputs, in bytes unless said otherwise.
const (
	RecipientPublicKeyBytes = C.NEMB_RECIPIENT_PUBLIC_KEY_BYTES
	HybridPublicKeyBytes    = C.NEMB_HYBRID_PUBLIC_KEY_BYTES
	HybridSignatureBytes    = C.NEMB_HYBRID_SIGNATURE_BYTES
	SeedBytes               = C.NEMB_SEED_BYTES
	KeyFileBytes            = C.NEMB_KEY_FILE_BYTES
	ArmorBytes              = C.NEMB_ARMOR_BYTES
	MinPassphraseCharacters = C.NEMB_MIN_PASSPHRASE_CHARACTERS
	MaxKeyArgumentBytes     = C.NEMB_MAX_KEY_ARGUMENT_BYTES
	MaxContextBytes         = C.NEMB_MAX_CONTEXT_BYTES
	MaxMessageBytes         = C.NEMB_MAX_MESSAGE_BYTES
	MaxChallengeBytes       = C.NEMB_MAX_CHALLENGE_BYTES
	MaxLogBytes             = C.NEMB_MAX_LOG_BYTES
	HashBytes               = C.NEMB_HASH_BYTES
	RecoveryBindingBytes    = C.NEMB_RECOVERY_BINDING_BYTES
	EpochBindingBytes       = C.NEMB_EPOCH_BINDING_BYTES
	MaxCheckpointBytes      = C.NEMB_MAX_CHECKPOINT_BYTES
	MaxProofBytes           = C.NEMB_MAX_PROOF_BYTES
	MaxRecipients           = C.NEMB_MAX_RECIPIENTS
	MaxObjectBytes          = C.NEMB_MAX_OBJECT_BYTES
	MaxContainerBytes       = C.NEMB_MAX_CONTAINER_BYTES
	MaxStreamPlaintextBytes = C.NEMB_MAX_STREAM_PLAINTEXT_BYTES
	MaxStreamContainerBytes = C.NEMB_MAX_STREAM_CONTAINER_BYTES
	FingerprintTextBytes    = C.NEMB_FINGERPRINT_TEXT_BYTES
	// LengthUnknown is the length of a stream input whose length is not known.
	LengthUnknown uint64 = C.NEMB_LENGTH_UNKNOWN
)

// Failure reasons: why a call failed, in more detail than its code (Error.Reason).
const (
	ReasonNone          Reason = C.NEMB_REASON_NONE
	ReasonArgument      Reason = C.NEMB_REASON_ARGUMENT
	ReasonReadFailed    Reason = C.NEMB_REASON_READ_FAILED
	ReasonWriteFailed   Reason = C.NEMB_REASON_WRITE_FAILED
	ReasonRewindFailed  Reason = C.NEMB_REASON_REWIND_FAILED
	ReasonRandomFailed  Reason = C.NEMB_REASON_RANDOM_FAILED
	ReasonInternalFault Reason = C.NEMB_REASON_INTERNAL_FAULT
	ReasonInputChanged  Reason = C.NEMB_REASON_INPUT_CHANGED
)

// Code is a result code of the library. The codes that are failures are errors: their text is
// the library's fixed message, and errors.Is matches an *Error against them.
type Code int32

// Error returns the library's fixed message of the code ("internal error" for a value that is not
// a code).
func (c Code) Error() string { return C.GoString(C.nemb_error_message(C.int32_t(c))) }

// Reason is a failure reason: what a failed call found wrong, in more detail than its Code.
type Reason uint32

// String returns the library's fixed text of the reason, a short clause such as "the input could
// not be read" ("unknown reason" for a value the library does not know).
func (r Reason) String() string { return C.GoString(C.nemb_reason_message(C.uint32_t(r))) }

// Error is a failed call. Code is the library's result code (errors.Is(err, nemb.ErrMalformed)
// compares it); Reason and Position say more where they are known: the failure reason the
// library reported, or the one the binding saw (ReasonReadFailed when the io.Reader of a stream
// failed). Detail says what the code means for the caller's arguments, where the binding can
// tell, and Err is the caller's own error that stopped a stream (errors.Is and errors.As reach
// it through Unwrap).
type Error struct {
	Op     string // the operation, such as "decrypt" or "open secret key"
	Code   Code
	Reason Reason
	// Position is what Reason says it is, for the reasons that name one (an entry's seq, a
	// chunk's or an epoch's index, a count, a size); for any other reason it is 0 and means
	// nothing. Error() gives it in words after the reason's text.
	Position uint64
	Detail   string
	Err      error
	// Sender is the container's verified signer (nil when it is unsigned) when a decryption
	// refused it: ReasonSenderMismatch or ReasonNotSigned. Else nil.
	Sender []byte

	detailAlone bool // Detail replaces the library's message, which would be untrue of the inputs
}

// Error reads "nemb: <op>: <detail or reason>[: <caller's error>] (<library message>)".
func (e *Error) Error() string {
	var b strings.Builder
	b.WriteString("nemb: ")
	b.WriteString(e.Op)
	b.WriteString(": ")
	what := e.Detail
	if what == "" && e.Reason != ReasonNone {
		what = e.Reason.String()
		if words, ok := positionWords[e.Reason]; ok {
			what += " (" + fmt.Sprintf(words, e.Position) + ")"
		}
	}
	if e.Err != nil {
		if what != "" {
			what += ": "
		}
		what += e.Err.Error()
	}
	if what == "" {
		b.WriteString(e.Code.Error())
	} else if e.detailAlone && e.Err == nil {
		b.WriteString(what)
	} else {
		fmt.Fprintf(&b, "%s (%s)", what, e.Code.Error())
	}
	return b.String()
}

// Unwrap returns the caller's error that stopped a stream, or nil.
func (e *Error) Unwrap() error { return e.Err }

// Is reports whether target is the Code of this error.
func (e *Error) Is(target error) bool {
	code, ok := target.(Code)
	return ok && code == e.Code
}

// ErrClosed is returned, wrapped with the operation, by every method of a handle (SecretKey,
// SigningIdentity, SpentNonces) called after its Close.
var ErrClosed = errors.New("use of a closed handle")

func closedError(op string) error { return fmt.Errorf("nemb: %s: %w", op, ErrClosed) }

// positionWords says what Error.Position is, in words that follow the reason's text, for each
// reason whose description in nemb.h names a position; for the others it is 0 and means nothing.
// A test holds the table to the header's descriptions.
var positionWords = map[Reason]string{
	ReasonArmorWrongLength:             "it decodes to %d bytes",
	ReasonKeyFileVersion:               "version %d",
	ReasonCutShort:                     "after %d whole chunks",
	ReasonBadChunk:                     "at chunk %d",
	ReasonChunkChanged:                 "at chunk %d",
	ReasonTrailingData:                 "after chunk %d, the final one",
	ReasonRecipientKeyRefused:          "recipient %d, counted from 0",
	ReasonRecipientCount:               "%d given",
	ReasonIdentityTooManyEntries:       "%d entries",
	ReasonIdentityLogTooLarge:          "it would have %d bytes",
	ReasonIdentityLaterCreate:          "at entry %d",
	ReasonIdentitySequenceMismatch:     "at entry %d",
	ReasonIdentityLinkMismatch:         "at entry %d",
	ReasonIdentityUnknownSigner:        "at entry %d",
	ReasonIdentityBadEntrySignature:    "at entry %d",
	ReasonIdentityKeyPayloadSize:       "at entry %d",
	ReasonIdentityDeviceAlreadyTrusted: "at entry %d",
	ReasonIdentityUnknownDevice:        "at entry %d",
	ReasonIdentityLastDevice:           "at entry %d",
	ReasonEpochTooMany:                 "%d epochs",
	ReasonEpochIndexMismatch:           "at epoch %d",
	ReasonEpochKeyLength:               "at epoch %d",
	ReasonEpochHashMismatch:            "at epoch %d",
	ReasonEpochKeyRefused:              "at epoch %d",
	ReasonEpochChainTooLarge:           "it would have %d bytes",
	ReasonIdentityCardVersion:          "version %d",
	ReasonIdentityCardPieceSize:        "piece %d",
	ReasonProofIndex:                   "index %d",
	ReasonLogSize:                      "%d refused",
	ReasonLogEntrySize:                 "entry %d of the batch, counted from 0",
	ReasonTileSize:                     "at tile %d",
	ReasonBundleMalformed:              "at bundle %d",
	ReasonBundleMismatch:               "at entry %d of the log",
	ReasonTileMismatch:                 "at tile %d",
}

// meanings says what the codes of one call mean for its arguments. A text made by instead
// replaces the library's message in Error(), since that message would be untrue of the inputs
// (ErrNotKeyFile's "not a NEMB key file" for a key file of another kind or version).
type meanings map[Code]string

const insteadMark = "\x00"

func instead(text string) string { return insteadMark + text }

func newError(op string, code C.int32_t, m meanings) *Error {
	detail := m[Code(code)]
	alone := strings.HasPrefix(detail, insteadMark)
	return &Error{Op: op, Code: Code(code), Detail: strings.TrimPrefix(detail, insteadMark),
		detailAlone: alone}
}

// check turns a result code into nil or an *Error.
func check(op string, code C.int32_t, m meanings) error {
	if code == C.NEMB_OK {
		return nil
	}
	return newError(op, code, m)
}

// checkDetail is check for the exports that also write a NembDetail: the error carries its reason
// and position, and explains itself with the reason's text where m says nothing more.
func checkDetail(op string, code C.int32_t, detail *C.NembDetail, m meanings) error {
	if code == C.NEMB_OK {
		return nil
	}
	return detailError(op, code, detail, m)
}

func detailError(op string, code C.int32_t, detail *C.NembDetail, m meanings) *Error {
	e := newError(op, code, m)
	e.Reason, e.Position = Reason(detail.reason), uint64(detail.position)
	return e
}

// argumentError is a refusal by the binding itself of an argument the library would refuse too,
// or could not be given.
func argumentError(op, detail string) error {
	return &Error{Op: op, Code: ErrInvalidArgument, Reason: ReasonArgument, Detail: detail}
}

// bytesArg passes a byte slice for the duration of a call: a pointer to its first byte, or nil
// for an empty one.
func bytesArg(b []byte) (*C.uint8_t, C.size_t) {
	if len(b) == 0 {
		return nil, 0
	}
	return (*C.uint8_t)(unsafe.Pointer(&b[0])), C.size_t(len(b))
}

// cString is a NUL-terminated copy of s in C memory, released (and wiped) by free.
type cString struct{ p *C.char }

// newCString copies s; a NUL inside s is refused, since the library would see a shorter text.
func newCString(op, what string, s []byte) (cString, error) {
	for _, c := range s {
		if c == 0 {
			return cString{}, argumentError(op, what+" contains a NUL byte")
		}
	}
	p := (*C.char)(C.malloc(C.size_t(len(s) + 1)))
	if len(s) > 0 {
		C.memcpy(unsafe.Pointer(p), unsafe.Pointer(&s[0]), C.size_t(len(s)))
	}
	*(*C.char)(unsafe.Add(unsafe.Pointer(p), len(s))) = 0
	return cString{p}, nil
}

// optionalCString is newCString for an optional text: the empty string is absent (null).
func optionalCString(op, what, s string) (cString, error) {
	if s == "" {
		return cString{}, nil
	}
	return newCString(op, what, []byte(s))
}

// free wipes the copy (it may be a passphrase) and releases it.
func (s cString) free() {
	if s.p != nil {
		C.memset(unsafe.Pointer(s.p), 0, C.strlen(s.p))
		C.free(unsafe.Pointer(s.p))
	}
}

// buffer is a NembBuffer out-parameter; take copies its bytes and releases it, which wipes it.
type buffer struct {
	b     C.NembBuffer
	ready bool
}

func (o *buffer) ref() *C.NembBuffer {
	if !o.ready {
		o.b, o.ready = C.nemb_buffer_empty(), true
	}
	return &o.b
}

func (o *buffer) take() []byte {
	defer C.nemb_buffer_free(&o.b)
	if o.b.len == 0 {
		return nil
	}
	out := make([]byte, int(o.b.len))
	copy(out, unsafe.Slice((*byte)(unsafe.Pointer(o.b.data)), int(o.b.len)))
	return out
}

func (o *buffer) text() string { return string(o.take()) }

func (o *buffer) free() { C.nemb_buffer_free(&o.b) }

// sizeProblem says that an argument is over its limit, or returns "".
func sizeProblem(what string, b []byte, limit int) string {
	if len(b) > limit {
		return fmt.Sprintf("%s has %d bytes, more than the %d it may have", what, len(b), limit)
	}
	return ""
}

// firstOf returns the first nonempty text.
func firstOf(texts ...string) string {
	for _, t := range texts {
		if t != "" {
			return t
		}
	}
	return ""
}
