package nemb

/*
#include <nemb.h>
*/
import "C"

import (
	"fmt"
	"unsafe"
)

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

// keyArguments says which argument of an export that replays a log against keys was refused:
// the log or a key over its limit.
func keyArguments(log []byte, keys ...[]byte) meanings {
	problem := sizeProblem("the log", log, MaxLogBytes)
	for _, key := range keys {
		problem = firstOf(problem, sizeProblem("a key", key, MaxKeyArgumentBytes))
	}
	return meanings{ErrInvalidArgument: problem}
}

// VerifyIdentity replays an identity log against a recovery key and returns the number of devices
// trusted after its last entry. See the package notes on pinning: this alone anchors nothing. A
// refusal carries its Reason and, where the reason names an entry, the entry's seq as Position: a
// changed entry is ReasonIdentityLinkMismatch at its seq, a key that does not parse
// ReasonIdentityInvalidRecoveryKey.
func VerifyIdentity(log, recoveryKey []byte) (uint64, error) {
	lp, ln := bytesArg(log)
	kp, kn := bytesArg(recoveryKey)
	var count C.uint64_t
	var detail C.NembDetail
	if err := checkDetail("verify identity", C.nemb_identity_verify_detailed(lp, ln, kp, kn,
		&count, nil, &detail), &detail, keyArguments(log, recoveryKey)); err != nil {
		return 0, err
	}
	return uint64(count), nil
}

// IdentityID returns the identity id a log names (HashBytes bytes): the link hash stored in its
// first entry. The log is decoded strictly, but nothing is verified, so the id proves nothing about
// the log: it is the value to compare with the id the identity's owner gives, or to pin, before
// VerifyIdentityPinned decides whether the log is that identity's.
func IdentityID(log []byte) ([]byte, error) {
	const op = "identity id"
	lp, ln := bytesArg(log)
	var id buffer
	var detail C.NembDetail
	if err := checkDetail(op, C.nemb_identity_id(lp, ln, id.ref(), &detail), &detail, meanings{
		ErrInvalidArgument: sizeProblem("the log", log, MaxLogBytes),
		ErrMalformed:       "the log is damaged or not an identity log",
	}); err != nil {
		return nil, err
	}
	return id.take(), nil
}

// IdentityHead verifies an identity log as VerifyIdentity does and returns its head, the
// HashBytes-byte link hash of its last entry. Its errors carry no Reason: VerifyIdentity gives the
// reason a log is refused.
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
// trusted devices. A refusal carries its Reason: a binding for another identity is
// ReasonIdentityMismatch, one whose signature does not verify ReasonIdentityBadBinding, and a log
// that fails its replay gives the replay's reason at the entry it stopped at, as VerifyIdentity
// does.
func VerifyIdentityPinned(log, recoveryBinding, identityID []byte) (uint64, error) {
	lp, ln := bytesArg(log)
	bp, bn := bytesArg(recoveryBinding)
	ip, in := bytesArg(identityID)
	var count C.uint64_t
	var detail C.NembDetail
	if err := checkDetail("verify pinned identity", C.nemb_identity_verify_pinned_detailed(lp, ln,
		bp, bn, ip, in, &count, &detail), &detail,
		pinnedArguments(log, recoveryBinding, identityID)); err != nil {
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
// device key is trusted after its last entry. A device key that does not parse is
// ReasonIdentityInvalidDeviceKey (the recovery key is checked first).
func IdentityTrustsDevice(log, recoveryKey, deviceKey []byte) (bool, error) {
	lp, ln := bytesArg(log)
	kp, kn := bytesArg(recoveryKey)
	dp, dn := bytesArg(deviceKey)
	var trusted C.uint32_t
	var detail C.NembDetail
	if err := checkDetail("identity trusts device", C.nemb_identity_trusts_device_detailed(lp, ln,
		kp, kn, dp, dn, &trusted, &detail), &detail,
		keyArguments(log, recoveryKey, deviceKey)); err != nil {
		return false, err
	}
	return trusted == 1, nil
}

// Sizes of identity logs and enrolment requests, and of the records the listings are made of.
const (
	MaxDeviceLabelBytes       = C.NEMB_MAX_DEVICE_LABEL_BYTES
	MaxLogEntries             = C.NEMB_MAX_LOG_ENTRIES
	MinEnrolmentRequestBytes  = C.NEMB_MIN_ENROLMENT_REQUEST_BYTES
	MaxEnrolmentRequestBytes  = C.NEMB_MAX_ENROLMENT_REQUEST_BYTES
	IdentitySummaryBytes      = C.NEMB_IDENTITY_SUMMARY_BYTES
	DeviceBytes               = C.NEMB_DEVICE_BYTES
	HistoryEntryBytes         = C.NEMB_HISTORY_ENTRY_BYTES
	EnrolmentRequestInfoBytes = C.NEMB_ENROLMENT_REQUEST_INFO_BYTES
)

// IdentityEvent is what an identity log's entry does (HistoryEntry.Event).
type IdentityEvent uint32

// Events of identity log entries.
const (
	IdentityEventCreate       IdentityEvent = C.NEMB_IDENTITY_EVENT_CREATE
	IdentityEventAddDevice    IdentityEvent = C.NEMB_IDENTITY_EVENT_ADD_DEVICE
	IdentityEventRemoveDevice IdentityEvent = C.NEMB_IDENTITY_EVENT_REMOVE_DEVICE
	IdentityEventRecover      IdentityEvent = C.NEMB_IDENTITY_EVENT_RECOVER
)

// String names the event as the log's entries are named: "Create", "AddDevice", "RemoveDevice",
// "Recover".
func (e IdentityEvent) String() string {
	switch e {
	case IdentityEventCreate:
		return "Create"
	case IdentityEventAddDevice:
		return "AddDevice"
	case IdentityEventRemoveDevice:
		return "RemoveDevice"
	case IdentityEventRecover:
		return "Recover"
	}
	return fmt.Sprintf("IdentityEvent(%d)", uint32(e))
}

// Failure reasons of identity logs: why a log, a binding or a request was refused. Where a reason
// names an entry, Error.Position is its seq (for a producer, the seq of the entry it would have
// made).
const (
	ReasonIdentityMalformedLog              Reason = C.NEMB_REASON_IDENTITY_MALFORMED_LOG
	ReasonIdentityTooManyEntries            Reason = C.NEMB_REASON_IDENTITY_TOO_MANY_ENTRIES
	ReasonIdentityLabelTooLong              Reason = C.NEMB_REASON_IDENTITY_LABEL_TOO_LONG
	ReasonIdentityMalformedRecoveryBinding  Reason = C.NEMB_REASON_IDENTITY_MALFORMED_RECOVERY_BINDING
	ReasonIdentityInvalidRecoveryKey        Reason = C.NEMB_REASON_IDENTITY_INVALID_RECOVERY_KEY
	ReasonIdentityInvalidDeviceKey          Reason = C.NEMB_REASON_IDENTITY_INVALID_DEVICE_KEY
	ReasonIdentityEmptyLog                  Reason = C.NEMB_REASON_IDENTITY_EMPTY_LOG
	ReasonIdentityFirstNotCreate            Reason = C.NEMB_REASON_IDENTITY_FIRST_NOT_CREATE
	ReasonIdentityLaterCreate               Reason = C.NEMB_REASON_IDENTITY_LATER_CREATE
	ReasonIdentitySequenceMismatch          Reason = C.NEMB_REASON_IDENTITY_SEQUENCE_MISMATCH
	ReasonIdentityLinkMismatch              Reason = C.NEMB_REASON_IDENTITY_LINK_MISMATCH
	ReasonIdentityUnknownSigner             Reason = C.NEMB_REASON_IDENTITY_UNKNOWN_SIGNER
	ReasonIdentityBadEntrySignature         Reason = C.NEMB_REASON_IDENTITY_BAD_ENTRY_SIGNATURE
	ReasonIdentityKeyPayloadSize            Reason = C.NEMB_REASON_IDENTITY_KEY_PAYLOAD_SIZE
	ReasonIdentityDeviceAlreadyTrusted      Reason = C.NEMB_REASON_IDENTITY_DEVICE_ALREADY_TRUSTED
	ReasonIdentityUnknownDevice             Reason = C.NEMB_REASON_IDENTITY_UNKNOWN_DEVICE
	ReasonIdentityLastDevice                Reason = C.NEMB_REASON_IDENTITY_LAST_DEVICE
	ReasonIdentityMismatch                  Reason = C.NEMB_REASON_IDENTITY_MISMATCH
	ReasonIdentityBadBinding                Reason = C.NEMB_REASON_IDENTITY_BAD_BINDING
	ReasonIdentityStaleHead                 Reason = C.NEMB_REASON_IDENTITY_STALE_HEAD
	ReasonIdentityLogTooLarge               Reason = C.NEMB_REASON_IDENTITY_LOG_TOO_LARGE
	ReasonIdentityNotCreator                Reason = C.NEMB_REASON_IDENTITY_NOT_CREATOR
	ReasonIdentityMalformedRequest          Reason = C.NEMB_REASON_IDENTITY_MALFORMED_REQUEST
	ReasonIdentityBadRequestSignature       Reason = C.NEMB_REASON_IDENTITY_BAD_REQUEST_SIGNATURE
	ReasonIdentityRequestForAnotherIdentity Reason = C.NEMB_REASON_IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY
)

// lengthProblem says that an argument does not have its fixed length, or returns "".
func lengthProblem(what string, b []byte, want int) string {
	if len(b) != want {
		return fmt.Sprintf("%s has %d bytes, not %d", what, len(b), want)
	}
	return ""
}

// labelArgument copies a device label; the library refuses one that is not UTF-8 as an argument,
// and one that is too long as malformed.
func labelArgument(op, label string) (cString, meanings, error) {
	text, err := newCString(op, "the label", []byte(label))
	if err != nil {
		return cString{}, nil, err
	}
	return text, meanings{ErrInvalidArgument: "the label is not valid UTF-8"}, nil
}

// CreateIdentity returns a new identity log: one Create entry that carries the first device's
// signature public key and label (UTF-8, at most MaxDeviceLabelBytes bytes), signed by it. The
// entry's link hash is the identity id, which IdentityID reads from the log; make the identity's
// recovery binding next, with CreateRecoveryBinding.
func CreateIdentity(firstDevice *SigningIdentity, label string) ([]byte, error) {
	const op = "create identity"
	ptr, err := firstDevice.acquire(op)
	if err != nil {
		return nil, err
	}
	defer firstDevice.release()
	text, m, err := labelArgument(op, label)
	if err != nil {
		return nil, err
	}
	defer text.free()
	var out buffer
	var detail C.NembDetail
	if err := checkDetail(op, C.nemb_identity_create(ptr, text.p, out.ref(), &detail), &detail,
		m); err != nil {
		return nil, err
	}
	return out.take(), nil
}

// CreateRecoveryBinding returns the identity's recovery binding (RecoveryBindingBytes bytes): the
// identity id, the recovery key and the first device's signature over them, which ties the
// recovery key to the id. The log must verify against the recovery key, and firstDevice must be
// the device that created it.
func CreateRecoveryBinding(log []byte, firstDevice *SigningIdentity, recoveryKey []byte) ([]byte, error) {
	const op = "create recovery binding"
	ptr, err := firstDevice.acquire(op)
	if err != nil {
		return nil, err
	}
	defer firstDevice.release()
	lp, ln := bytesArg(log)
	kp, kn := bytesArg(recoveryKey)
	var out buffer
	var detail C.NembDetail
	if err := checkDetail(op, C.nemb_recovery_binding_create(lp, ln, ptr, kp, kn, out.ref(),
		&detail), &detail, meanings{ErrInvalidArgument: firstOf(
		sizeProblem("the log", log, MaxLogBytes),
		sizeProblem("the recovery key", recoveryKey, MaxKeyArgumentBytes))}); err != nil {
		return nil, err
	}
	return out.take(), nil
}

// EnrolmentRequest returns newDevice's request to join the identity identityID under a label: its
// signature public key, the id and the label, signed by newDevice. A device of the identity adds
// it with AddDevice, or its recovery key with RecoverIdentity: the log cannot show that the new
// key's owner agreed, so they accept a new key only in a request it signed.
func EnrolmentRequest(newDevice *SigningIdentity, identityID []byte, label string) ([]byte, error) {
	const op = "enrolment request"
	ptr, err := newDevice.acquire(op)
	if err != nil {
		return nil, err
	}
	defer newDevice.release()
	text, m, err := labelArgument(op, label)
	if err != nil {
		return nil, err
	}
	defer text.free()
	if problem := lengthProblem("the identity id", identityID, HashBytes); problem != "" {
		m[ErrInvalidArgument] = problem
	}
	ip, in := bytesArg(identityID)
	var out buffer
	var detail C.NembDetail
	if err := checkDetail(op, C.nemb_device_enrolment_request(ptr, ip, in, text.p, out.ref(),
		&detail), &detail, m); err != nil {
		return nil, err
	}
	return out.take(), nil
}

// logExtensionMeanings says which of the arguments every export that extends an identity log
// shares was refused: the log as last stored, the recovery binding, the head read with the log.
func logExtensionMeanings(log, recoveryBinding, expectedHead []byte, other string) meanings {
	return meanings{ErrInvalidArgument: firstOf(sizeProblem("the log", log, MaxLogBytes),
		sizeProblem("the recovery binding", recoveryBinding, RecoveryBindingBytes),
		lengthProblem("the expected head", expectedHead, HashBytes), other)}
}

// extendLog runs one of the exports that append an entry, signed by signer.
func extendLog(op string, log, recoveryBinding, expectedHead []byte, signer *SigningIdentity,
	call func(lp *C.uint8_t, ln C.size_t, bp *C.uint8_t, bn C.size_t, hp *C.uint8_t, hn C.size_t,
		signer *C.NembSigningIdentity, out *C.NembBuffer, detail *C.NembDetail) C.int32_t,
	other string) ([]byte, error) {
	ptr, err := signer.acquire(op)
	if err != nil {
		return nil, err
	}
	defer signer.release()
	lp, ln := bytesArg(log)
	bp, bn := bytesArg(recoveryBinding)
	hp, hn := bytesArg(expectedHead)
	var out buffer
	var detail C.NembDetail
	if err := checkDetail(op, call(lp, ln, bp, bn, hp, hn, ptr, out.ref(), &detail), &detail,
		logExtensionMeanings(log, recoveryBinding, expectedHead, other)); err != nil {
		return nil, err
	}
	return out.take(), nil
}

// AddDevice returns the log with an AddDevice entry, signed by signer (a trusted device), that
// trusts the device of an enrolment request. The log must open pinned to the binding's identity id
// and its head must be expectedHead, the head read with it (else ReasonIdentityStaleHead: another
// writer extended it, and nothing is signed). The new log replaces the stored one.
func AddDevice(log, recoveryBinding, expectedHead []byte, signer *SigningIdentity, request []byte) ([]byte, error) {
	rp, rn := bytesArg(request)
	return extendLog("add device", log, recoveryBinding, expectedHead, signer,
		func(lp *C.uint8_t, ln C.size_t, bp *C.uint8_t, bn C.size_t, hp *C.uint8_t, hn C.size_t,
			s *C.NembSigningIdentity, out *C.NembBuffer, d *C.NembDetail) C.int32_t {
			return C.nemb_identity_add_device(lp, ln, bp, bn, hp, hn, s, rp, rn, out, d)
		}, sizeProblem("the request", request, MaxEnrolmentRequestBytes))
}

// RecoverIdentity returns the log with a Recover entry, signed by recovery (the identity of the
// recovery key the binding names), that replaces every trusted device with the device of an
// enrolment request. expectedHead works as for AddDevice.
func RecoverIdentity(log, recoveryBinding, expectedHead []byte, recovery *SigningIdentity, request []byte) ([]byte, error) {
	rp, rn := bytesArg(request)
	return extendLog("recover identity", log, recoveryBinding, expectedHead, recovery,
		func(lp *C.uint8_t, ln C.size_t, bp *C.uint8_t, bn C.size_t, hp *C.uint8_t, hn C.size_t,
			s *C.NembSigningIdentity, out *C.NembBuffer, d *C.NembDetail) C.int32_t {
			return C.nemb_identity_recover(lp, ln, bp, bn, hp, hn, s, rp, rn, out, d)
		}, sizeProblem("the request", request, MaxEnrolmentRequestBytes))
}

// RemoveDevice returns the log with a RemoveDevice entry, signed by signer (a trusted device,
// which may remove itself while another remains), that removes the device deviceID (HashBytes
// bytes, as IdentityDevices lists it). expectedHead works as for AddDevice.
func RemoveDevice(log, recoveryBinding, expectedHead []byte, signer *SigningIdentity, deviceID []byte) ([]byte, error) {
	dp, dn := bytesArg(deviceID)
	return extendLog("remove device", log, recoveryBinding, expectedHead, signer,
		func(lp *C.uint8_t, ln C.size_t, bp *C.uint8_t, bn C.size_t, hp *C.uint8_t, hn C.size_t,
			s *C.NembSigningIdentity, out *C.NembBuffer, d *C.NembDetail) C.int32_t {
			return C.nemb_identity_remove_device(lp, ln, bp, bn, hp, hn, s, dp, dn, out, d)
		}, lengthProblem("the device id", deviceID, HashBytes))
}

// TrustedDevices is what a verified identity log shows: its identity id, its head (the
// expectedHead of the next AddDevice, RemoveDevice or RecoverIdentity), its number of entries,
// and the devices trusted after its last entry, in the order they were added.
type TrustedDevices struct {
	IdentityID []byte
	Head       []byte
	EntryCount uint64
	Devices    []Device
}

// Device is a device an identity trusts: its device id (its signing fingerprint's bytes), its
// signature public key, its label and the seq of the entry that made it trusted.
type Device struct {
	ID        []byte
	PublicKey []byte
	Label     string
	Added     uint64
}

// HistoryEntry is one entry of an identity log: its seq, what it did, the id of the device it
// creates, adds, removes or recovers onto, that device's label (empty for a RemoveDevice) and the
// id of the key that signed it (a device, or the recovery key for a Recover).
type HistoryEntry struct {
	Seq    uint64
	Event  IdentityEvent
	Device []byte
	Label  string
	Signer []byte
}

// EnrolmentRequestInfo is what an enrolment request asks: the identity id it names, the new
// device's id (its signing fingerprint's bytes) and signature public key, and the label its entry
// will carry.
type EnrolmentRequestInfo struct {
	IdentityID []byte
	DeviceID   []byte
	PublicKey  []byte
	Label      string
}

// The records' sizes are the header's (a compile-time check: a negative or nonzero length does
// not compile).
var (
	_ [unsafe.Sizeof(C.NembIdentitySummary{}) - IdentitySummaryBytes]struct{}
	_ [IdentitySummaryBytes - unsafe.Sizeof(C.NembIdentitySummary{})]struct{}
	_ [unsafe.Sizeof(C.NembDevice{}) - DeviceBytes]struct{}
	_ [DeviceBytes - unsafe.Sizeof(C.NembDevice{})]struct{}
	_ [unsafe.Sizeof(C.NembHistoryEntry{}) - HistoryEntryBytes]struct{}
	_ [HistoryEntryBytes - unsafe.Sizeof(C.NembHistoryEntry{})]struct{}
	_ [unsafe.Sizeof(C.NembEnrolmentRequestInfo{}) - EnrolmentRequestInfoBytes]struct{}
	_ [EnrolmentRequestInfoBytes - unsafe.Sizeof(C.NembEnrolmentRequestInfo{})]struct{}
)

// recordLayout is a record's size and the offsets of its fields, as this binding reads them.
type recordLayout struct {
	Size    uintptr
	Offsets map[string]uintptr
}

// recordLayouts are the layouts of the records the identity exports write, by their C names.
func recordLayouts() map[string]recordLayout {
	var s C.NembIdentitySummary
	var d C.NembDevice
	var h C.NembHistoryEntry
	var r C.NembEnrolmentRequestInfo
	return map[string]recordLayout{
		"NembIdentitySummary": {unsafe.Sizeof(s), map[string]uintptr{
			"identity_id": unsafe.Offsetof(s.identity_id), "head": unsafe.Offsetof(s.head),
			"entry_count":  unsafe.Offsetof(s.entry_count),
			"device_count": unsafe.Offsetof(s.device_count)}},
		"NembDevice": {unsafe.Sizeof(d), map[string]uintptr{
			"added": unsafe.Offsetof(d.added), "device_id": unsafe.Offsetof(d.device_id),
			"public_key": unsafe.Offsetof(d.public_key), "label_len": unsafe.Offsetof(d.label_len),
			"label": unsafe.Offsetof(d.label)}},
		"NembHistoryEntry": {unsafe.Sizeof(h), map[string]uintptr{
			"seq": unsafe.Offsetof(h.seq), "event": unsafe.Offsetof(h.event),
			"device_id": unsafe.Offsetof(h.device_id), "signer_id": unsafe.Offsetof(h.signer_id),
			"label_len": unsafe.Offsetof(h.label_len), "label": unsafe.Offsetof(h.label)}},
		"NembEnrolmentRequestInfo": {unsafe.Sizeof(r), map[string]uintptr{
			"identity_id": unsafe.Offsetof(r.identity_id), "device_id": unsafe.Offsetof(r.device_id),
			"public_key": unsafe.Offsetof(r.public_key), "label_len": unsafe.Offsetof(r.label_len),
			"label": unsafe.Offsetof(r.label)}},
	}
}

// recordError is a listing the binding cannot read: a library it does not know.
func recordError(op, what string) error {
	return &Error{Op: op, Code: ErrInternal, Detail: "the library's listing " + what}
}

// records returns the n records of size bytes each that a listing buffer holds, as a slice of T
// over the library's memory (valid until the buffer is freed), or an error when its length is not
// n records.
func records[T any](op string, out *buffer, n uint64, size uintptr) ([]T, error) {
	if length := uint64(out.b.len); n > length/uint64(size) || n*uint64(size) != length {
		return nil, recordError(op, fmt.Sprintf("has %d bytes, not %d records of %d", out.b.len,
			n, size))
	}
	if n == 0 {
		return nil, nil
	}
	return unsafe.Slice((*T)(unsafe.Pointer(out.b.data)), int(n)), nil
}

// hashOf copies a HashBytes-byte field of a record.
func hashOf(field *C.uint8_t) []byte { return C.GoBytes(unsafe.Pointer(field), HashBytes) }

// labelOf copies a record's label: label_len bytes, which may hold a NUL.
func labelOf(op string, label *C.char, n C.uint32_t) (string, error) {
	if n > MaxDeviceLabelBytes {
		return "", recordError(op, fmt.Sprintf("has a label of %d bytes", n))
	}
	return C.GoStringN(label, C.int(n)), nil
}

// pinnedArguments says which argument of an export that opens a log pinned to an id was refused.
func pinnedArguments(log, recoveryBinding, identityID []byte) meanings {
	return meanings{ErrInvalidArgument: firstOf(sizeProblem("the log", log, MaxLogBytes),
		sizeProblem("the recovery binding", recoveryBinding, RecoveryBindingBytes),
		lengthProblem("the identity id", identityID, HashBytes))}
}

// IdentityDevices verifies a log as VerifyIdentityPinned does and returns what a front end shows
// of the identity: its id, head and entry count, and its trusted devices.
func IdentityDevices(log, recoveryBinding, identityID []byte) (*TrustedDevices, error) {
	const op = "identity devices"
	lp, ln := bytesArg(log)
	bp, bn := bytesArg(recoveryBinding)
	ip, in := bytesArg(identityID)
	var summary C.NembIdentitySummary
	var out buffer
	defer out.free()
	var detail C.NembDetail
	if err := checkDetail(op, C.nemb_identity_devices(lp, ln, bp, bn, ip, in, &summary, out.ref(),
		&detail), &detail, pinnedArguments(log, recoveryBinding, identityID)); err != nil {
		return nil, err
	}
	devices, err := records[C.NembDevice](op, &out, uint64(summary.device_count), DeviceBytes)
	if err != nil {
		return nil, err
	}
	t := &TrustedDevices{IdentityID: hashOf(&summary.identity_id[0]), Head: hashOf(&summary.head[0]),
		EntryCount: uint64(summary.entry_count)}
	for i := range devices {
		d := &devices[i]
		label, err := labelOf(op, &d.label[0], d.label_len)
		if err != nil {
			return nil, err
		}
		t.Devices = append(t.Devices, Device{ID: hashOf(&d.device_id[0]),
			PublicKey: C.GoBytes(unsafe.Pointer(&d.public_key[0]), HybridPublicKeyBytes),
			Label:     label, Added: uint64(d.added)})
	}
	return t, nil
}

// IdentityHistory verifies a log as VerifyIdentityPinned does and returns its entries, in order.
func IdentityHistory(log, recoveryBinding, identityID []byte) ([]HistoryEntry, error) {
	const op = "identity history"
	lp, ln := bytesArg(log)
	bp, bn := bytesArg(recoveryBinding)
	ip, in := bytesArg(identityID)
	var out buffer
	defer out.free()
	var detail C.NembDetail
	if err := checkDetail(op, C.nemb_identity_history(lp, ln, bp, bn, ip, in, out.ref(), &detail),
		&detail, pinnedArguments(log, recoveryBinding, identityID)); err != nil {
		return nil, err
	}
	entries, err := records[C.NembHistoryEntry](op, &out,
		uint64(out.b.len)/HistoryEntryBytes, HistoryEntryBytes)
	if err != nil {
		return nil, err
	}
	history := make([]HistoryEntry, 0, len(entries))
	for i := range entries {
		e := &entries[i]
		label, err := labelOf(op, &e.label[0], e.label_len)
		if err != nil {
			return nil, err
		}
		history = append(history, HistoryEntry{Seq: uint64(e.seq), Event: IdentityEvent(e.event),
			Device: hashOf(&e.device_id[0]), Label: label, Signer: hashOf(&e.signer_id[0])})
	}
	return history, nil
}

// InspectEnrolmentRequest reads an enrolment request, checks that the key it carries signed it,
// and returns what it asks. Show it before the request is approved ("add the device "phone",
// signing fingerprint ..."), for the person to compare the fingerprint with the one the new
// device shows; whether the request names the right identity, and whether its key is trusted
// already, AddDevice and RecoverIdentity check before they enrol it.
func InspectEnrolmentRequest(request []byte) (*EnrolmentRequestInfo, error) {
	const op = "inspect enrolment request"
	rp, rn := bytesArg(request)
	var info C.NembEnrolmentRequestInfo
	var detail C.NembDetail
	if err := checkDetail(op, C.nemb_device_enrolment_request_inspect(rp, rn, &info, &detail),
		&detail, meanings{
			ErrInvalidArgument: sizeProblem("the request", request, MaxEnrolmentRequestBytes),
			ErrMalformed:       "the data is not an enrolment request",
			ErrAuthentication:  "the request was changed: the key it carries did not sign it",
		}); err != nil {
		return nil, err
	}
	label, err := labelOf(op, &info.label[0], info.label_len)
	if err != nil {
		return nil, err
	}
	return &EnrolmentRequestInfo{IdentityID: hashOf(&info.identity_id[0]),
		DeviceID:  hashOf(&info.device_id[0]),
		PublicKey: C.GoBytes(unsafe.Pointer(&info.public_key[0]), HybridPublicKeyBytes),
		Label:     label}, nil
}
