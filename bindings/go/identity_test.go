package nemb_test

import (
	"bytes"
	"crypto/sha256"
	"encoding/base64"
	"encoding/hex"
	"errors"
	"fmt"
	"reflect"
	"strings"
	"testing"

	"nemb"
)

// The identity samples the build writes: a log with a recovery, its binding, the keys and the
// answers its writer knows.
func TestIdentityLogsAndEpochs(t *testing.T) {
	dir := folder(t, "NEMB_IDENTITY_SAMPLES")
	s := func(name string) []byte { return readFile(t, dir, name) }
	log, recovery, binding, id := s("log"), s("recovery_key"), s("recovery_binding"), s("identity_id")
	if n := get(nemb.VerifyIdentity(log, recovery))(t); n != 1 {
		t.Errorf("%d devices", n)
	}
	if !bytes.Equal(get(nemb.IdentityHead(log, recovery))(t), s("head")) {
		t.Error("the head differs")
	}
	if !bytes.Equal(get(nemb.IdentityID(log))(t), id) {
		t.Error("the log names another identity id")
	}
	if n := get(nemb.VerifyIdentityPinned(log, binding, id))(t); n != 1 {
		t.Errorf("%d devices", n)
	}
	if !bytes.Equal(get(nemb.RecoveryBindingKey(binding))(t), recovery) {
		t.Error("the binding names another key")
	}
	if !get(nemb.IdentityTrustsDevice(log, recovery, s("new_laptop_key")))(t) ||
		get(nemb.IdentityTrustsDevice(log, recovery, s("phone_key")))(t) {
		t.Error("the wrong devices are trusted")
	}
	// A recovery key alone anchors nothing: a log without a Recover entry verifies with any key.
	before := s("log_before_recover")
	if n := get(nemb.VerifyIdentity(before, s("stranger_key")))(t); n != 2 {
		t.Errorf("%d devices", n)
	}
	chain := s("chain")
	if n := get(nemb.VerifyEpochChain(chain))(t); n != 3 {
		t.Errorf("%d epochs", n)
	}
	if !bytes.Equal(get(nemb.EpochPublicKey(chain, 2))(t), s("epoch_key_2")) {
		t.Error("epoch 2 has another key")
	}
	if n := get(nemb.VerifyEpochChainBound(log, binding, id, chain, s("epoch_binding")))(t); n != 3 {
		t.Errorf("%d epochs", n)
	}
	cases := []struct {
		name   string
		err    error
		want   nemb.Code
		detail string
	}{
		{"stranger's recovery key", second(nemb.VerifyIdentity(log, s("stranger_key"))),
			nemb.ErrAuthentication, "is not a trusted device or the key that may sign it (at entry 4)"},
		{"cut log", second(nemb.VerifyIdentity(log[:1000], recovery)), nemb.ErrMalformed,
			"the identity log is not in its canonical form"},
		{"swapped entries", second(nemb.VerifyIdentity(s("replay_swapped"), recovery)),
			nemb.ErrAuthentication, ""},
		{"other pinned id", second(nemb.VerifyIdentityPinned(log, binding, make([]byte, 32))),
			nemb.ErrAuthentication, "names another identity than the pinned id"},
		{"short pinned id", second(nemb.VerifyIdentityPinned(log, binding, id[1:])),
			nemb.ErrInvalidArgument, "the identity id has 31 bytes, not 32"},
		{"cut binding", second(nemb.RecoveryBindingKey(binding[1:])), nemb.ErrMalformed, ""},
		{"id of a cut log", second(nemb.IdentityID(log[:1000])), nemb.ErrMalformed,
			"the log is damaged"},
		{"id of a log without entries", second(nemb.IdentityID([]byte{0x80})),
			nemb.ErrAuthentication, ""},
		{"no epoch 3", second(nemb.EpochPublicKey(chain, 3)), nemb.ErrInvalidArgument, "no epoch 3"},
		{"binding by a removed device", second(nemb.VerifyEpochChainBound(log, binding, id, chain,
			s("epoch_binding_by_removed"))), nemb.ErrAuthentication, "is not a device the identity trusts"},
	}
	for _, c := range cases {
		if !errors.Is(c.err, c.want) || !strings.Contains(c.err.Error(), c.detail) {
			t.Errorf("%s: %v, want code %d and %q", c.name, c.err, c.want, c.detail)
		}
	}
}

// Each verifying function gives the reason it refused for, with the library's text, and where the
// reason names an entry, the entry's seq as Position, in words in Error(); 0 is a position only
// for those reasons.
func TestVerificationsGiveTheirReasonAndPosition(t *testing.T) {
	dir := folder(t, "NEMB_IDENTITY_SAMPLES")
	s := func(name string) []byte { return readFile(t, dir, name) }
	log, recovery, binding, id := s("log"), s("recovery_key"), s("recovery_binding"), s("identity_id")
	chain, epochBinding := s("chain"), s("epoch_binding")
	changed := s("replay_label_changed") // its second entry's label was changed
	notAKey := bytes.Repeat([]byte{0xff}, nemb.HybridPublicKeyBytes)
	verify := func(sample string) error { return second(nemb.VerifyIdentity(s(sample), recovery)) }
	cases := []struct {
		name     string
		err      error
		code     nemb.Code
		reason   nemb.Reason
		position uint64
		words    string // what follows the reason's text in Error()
	}{
		{"a changed entry", verify("replay_label_changed"), nemb.ErrAuthentication,
			nemb.ReasonIdentityLinkMismatch, 1, " (at entry 1)"},
		{"a Create after the first entry", verify("replay_later_create"), nemb.ErrAuthentication,
			nemb.ReasonIdentityLaterCreate, 1, " (at entry 1)"},
		{"a key payload cut short", verify("replay_short_key_payload"), nemb.ErrAuthentication,
			nemb.ReasonIdentityKeyPayloadSize, 1, " (at entry 1)"},
		{"signed by a removed device", verify("replay_removed_signer"), nemb.ErrAuthentication,
			nemb.ReasonIdentityUnknownSigner, 3, " (at entry 3)"},
		{"a Create signed by another key", verify("replay_create_signer"), nemb.ErrAuthentication,
			nemb.ReasonIdentityUnknownSigner, 0, " (at entry 0)"},
		{"a first entry that is no Create", verify("replay_first_not_create"),
			nemb.ErrAuthentication, nemb.ReasonIdentityFirstNotCreate, 0, ""},
		{"a recovery key that does not parse", second(nemb.VerifyIdentity(log, notAKey)),
			nemb.ErrNotKeyFile, nemb.ReasonIdentityInvalidRecoveryKey, 0, ""},
		{"a changed entry, asking for a device", second(nemb.IdentityTrustsDevice(changed,
			recovery, s("phone_key"))), nemb.ErrAuthentication, nemb.ReasonIdentityLinkMismatch,
			1, " (at entry 1)"},
		{"a device key that does not parse", second(nemb.IdentityTrustsDevice(log, recovery,
			notAKey)), nemb.ErrNotKeyFile, nemb.ReasonIdentityInvalidDeviceKey, 0, ""},
		{"a changed entry, pinned", second(nemb.VerifyIdentityPinned(changed, binding, id)),
			nemb.ErrAuthentication, nemb.ReasonIdentityLinkMismatch, 1, " (at entry 1)"},
		{"a binding signed by another device", second(nemb.VerifyIdentityPinned(log,
			s("recovery_binding_by_phone"), id)), nemb.ErrAuthentication,
			nemb.ReasonIdentityBadBinding, 0, ""},
		{"a changed entry under an epoch binding", second(nemb.VerifyEpochChainBound(changed,
			binding, id, chain, epochBinding)), nemb.ErrAuthentication,
			nemb.ReasonIdentityLinkMismatch, 1, " (at entry 1)"},
		{"an epoch binding by a removed device", second(nemb.VerifyEpochChainBound(log, binding, id,
			chain, s("epoch_binding_by_removed"))), nemb.ErrAuthentication,
			nemb.ReasonEpochUntrustedSigner, 0, ""},
		{"an epoch binding cut short", second(nemb.VerifyEpochChainBound(log, binding, id, chain,
			epochBinding[1:])), nemb.ErrMalformed, nemb.ReasonEpochMalformedBinding, 0, ""},
		{"a changed chain", second(nemb.VerifyEpochChainBound(log, binding, id, flip(chain, 10),
			epochBinding)), nemb.ErrAuthentication, nemb.ReasonEpochNotBound, 0, ""},
	}
	for _, c := range cases {
		var e *nemb.Error
		if !errors.Is(c.err, c.code) || !errors.As(c.err, &e) || e.Reason != c.reason ||
			e.Position != c.position {
			t.Errorf("%s: %#v, want code %d, reason %d at %d", c.name, c.err, c.code, c.reason,
				c.position)
			continue
		}
		want := c.reason.String() + c.words + " (" + c.code.Error() + ")"
		if !strings.HasSuffix(e.Error(), ": "+want) {
			t.Errorf("%s: %q, want it to end with %q", c.name, e.Error(), want)
		}
	}
}

// The transparency samples the build writes: a log of 7 entries, its checkpoints at 4 and 7, and
// proofs.
func TestCheckpointsAndProofs(t *testing.T) {
	dir := folder(t, "NEMB_LOG_SAMPLES")
	s := func(name string) []byte { return readFile(t, dir, name) }
	name, key := string(s("log_name")), s("log_key")
	head := get(nemb.VerifyCheckpoint(s("checkpoint"), name, key))(t)
	old := get(nemb.VerifyCheckpoint(s("checkpoint_old"), name, key))(t)
	if head.TreeSize != 7 || old.TreeSize != 4 || hex.EncodeToString(old.Root) != string(s("old_root")) {
		t.Fatalf("%+v %+v", head, old)
	}
	leaf := get(hex.DecodeString(string(s("leaf_hash_3"))))(t)
	if err := nemb.VerifyInclusion(leaf, 3, head.TreeSize, s("inclusion_3"), head.Root); err != nil {
		t.Error(err)
	}
	if err := nemb.VerifyConsistency(4, 7, s("consistency_4_7"), old.Root, head.Root); err != nil {
		t.Error(err)
	}
	checkpoint := s("checkpoint")
	cases := []struct {
		name     string
		err      error
		want     nemb.Code
		reason   nemb.Reason
		position uint64
	}{
		{"other index", nemb.VerifyInclusion(leaf, 2, 7, s("inclusion_3"), head.Root),
			nemb.ErrAuthentication, nemb.ReasonProofMismatch, 0},
		{"index beyond the tree", nemb.VerifyInclusion(leaf, 7, 7, s("inclusion_3"), head.Root),
			nemb.ErrAuthentication, nemb.ReasonProofIndex, 7},
		{"short root", nemb.VerifyInclusion(leaf, 3, 7, s("inclusion_3"), head.Root[1:]),
			nemb.ErrInvalidArgument, nemb.ReasonArgument, 0},
		{"swapped roots", nemb.VerifyConsistency(4, 7, s("consistency_4_7"), head.Root, old.Root),
			nemb.ErrAuthentication, nemb.ReasonProofMismatch, 0},
		{"old tree larger", nemb.VerifyConsistency(7, 4, s("consistency_4_7"), old.Root, head.Root),
			nemb.ErrAuthentication, nemb.ReasonProofSizes, 0},
		{"other log name", second(nemb.VerifyCheckpoint(checkpoint, "other.example/log", key)),
			nemb.ErrAuthentication, nemb.ReasonCheckpointOrigin, 0},
		{"another log's key", second(nemb.VerifyCheckpoint(checkpoint, name, s("other_key"))),
			nemb.ErrAuthentication, nemb.ReasonCheckpointUnsigned, 0},
		{"cut key", second(nemb.VerifyCheckpoint(checkpoint, name, key[1:])), nemb.ErrNotKeyFile,
			nemb.ReasonLogKey, 0},
		{"changed text", second(nemb.VerifyCheckpoint(flip(checkpoint, 0), name, key)),
			nemb.ErrAuthentication, nemb.ReasonCheckpointOrigin, 0},
		{"changed size", second(nemb.VerifyCheckpoint(bytes.Replace(checkpoint, []byte("\n7\n"),
			[]byte("\n8\n"), 1), name, key)), nemb.ErrAuthentication,
			nemb.ReasonCheckpointSignature, 0},
		{"a line more", second(nemb.VerifyCheckpoint(append(checkpoint[:len(checkpoint):len(checkpoint)],
			'\n'), name, key)), nemb.ErrMalformed, nemb.ReasonCheckpointMalformed, 0},
	}
	for _, c := range cases {
		var e *nemb.Error
		if !errors.Is(c.err, c.want) || !errors.As(c.err, &e) || e.Reason != c.reason ||
			e.Position != c.position {
			t.Errorf("%s: %#v, want code %d, reason %d at %d", c.name, c.err, c.want, c.reason,
				c.position)
		}
	}
	if err := nemb.VerifyInclusion(leaf, 7, 7, s("inclusion_3"), head.Root); err == nil ||
		!strings.Contains(err.Error(), "below the tree size (index 7)") {
		t.Errorf("index beyond the tree: %v", err)
	}
	if err := nemb.VerifyInclusion(leaf, 3, 7, s("inclusion_3"), head.Root[1:]); err == nil ||
		!strings.Contains(err.Error(), "a hash has 31 bytes, not 32") {
		t.Errorf("short root: %v", err)
	}
}

// A checkpoint parses without a key into what it claims, which proves nothing; text that breaks
// the form is refused.
func TestParseCheckpoint(t *testing.T) {
	dir := folder(t, "NEMB_LOG_SAMPLES")
	s := func(name string) []byte { return readFile(t, dir, name) }
	checkpoint, key := s("checkpoint"), s("log_key")
	// What it claims, from the checkpoint format: the origin, size and Base64 root lines.
	lines := strings.SplitN(string(checkpoint), "\n", 4)
	root := get(base64.StdEncoding.DecodeString(lines[2]))(t)
	claim := get(nemb.ParseCheckpoint(checkpoint))(t)
	if claim.Origin != lines[0] || claim.TreeSize != 7 || !bytes.Equal(claim.Root, root) {
		t.Errorf("%+v", claim)
	}
	if head := get(nemb.VerifyCheckpoint(checkpoint, claim.Origin, key))(t); !bytes.Equal(head.Root,
		claim.Root) {
		t.Error("the verified root differs")
	}
	// No signature is checked: a changed size parses as what it now claims.
	changed := bytes.Replace(checkpoint, []byte("\n7\n"), []byte("\n8\n"), 1)
	if got := get(nemb.ParseCheckpoint(changed))(t); got.TreeSize != 8 || got.Origin != lines[0] {
		t.Errorf("%+v", got)
	}
	body := strings.Join(lines[:3], "\n") + "\n"
	signature := string(checkpoint[len(body):])
	refused := []struct{ name, text string }{
		{"no signature line", body + "\n"},
		{"no blank line", body + signature[1:]},
		{"a size with a leading zero", strings.Replace(body, "\n7\n", "\n07\n", 1) + signature},
		{"a root of 31 bytes", strings.Replace(body, lines[2],
			base64.StdEncoding.EncodeToString(make([]byte, 31)), 1) + signature},
		{"lines ended by CR LF", strings.ReplaceAll(string(checkpoint), "\n", "\r\n")},
		{"not a checkpoint", "hello\n"},
		{"empty", ""},
	}
	for _, c := range refused {
		_, err := nemb.ParseCheckpoint([]byte(c.text))
		var e *nemb.Error
		if !errors.Is(err, nemb.ErrMalformed) || !errors.As(err, &e) ||
			e.Reason != nemb.ReasonCheckpointMalformed {
			t.Errorf("%s: %v", c.name, err)
		}
	}
	_, err := nemb.ParseCheckpoint(make([]byte, nemb.MaxCheckpointBytes+1))
	if !errors.Is(err, nemb.ErrInvalidArgument) || !strings.Contains(err.Error(),
		fmt.Sprintf("more than the %d it may have", nemb.MaxCheckpointBytes)) {
		t.Errorf("too large: %v", err)
	}
}

// deviceID is a device's id from its definition: SHA-256("NEMB/0.6 device id" || key).
func deviceID(key []byte) []byte {
	id := sha256.Sum256(append([]byte("NEMB/0.6 device id"), key...))
	return id[:]
}

// An identity's life: created by its first device, bound to its recovery key, a second device
// enrolled and added, the first removed by the second, and everything replaced by a recovery onto
// a third; each log verifies pinned, and each refusal on the way has its reason.
func TestIdentityLifeCycle(t *testing.T) {
	open := func() (*nemb.SigningIdentity, []byte) {
		id := get(nemb.OpenSigningIdentity(randomBytes(t, nemb.SeedBytes), nil))(t)
		t.Cleanup(func() { id.Close() })
		return id, get(id.PublicKey())(t)
	}
	phone, phoneKey := open()
	laptop, laptopKey := open()
	tablet, tabletKey := open()
	recovery, recoveryKey := open()

	log := get(nemb.CreateIdentity(phone, "phone"))(t)
	id := get(nemb.IdentityID(log))(t)
	binding := get(nemb.CreateRecoveryBinding(log, phone, recoveryKey))(t)
	// id || recovery key || signature.
	if len(binding) != nemb.RecoveryBindingBytes || !bytes.Equal(binding[:32], id) ||
		!bytes.Equal(binding[32:32+nemb.HybridPublicKeyBytes], recoveryKey) {
		t.Fatal("the binding does not name the identity and its recovery key")
	}
	state := get(nemb.IdentityDevices(log, binding, id))(t)
	want := nemb.TrustedDevices{IdentityID: id, Head: id, EntryCount: 1, Devices: []nemb.Device{
		{ID: deviceID(phoneKey), PublicKey: phoneKey, Label: "phone", Added: 0}}}
	if !reflect.DeepEqual(*state, want) {
		t.Fatalf("%+v", state)
	}

	request := get(nemb.EnrolmentRequest(laptop, id, "laptop"))(t)
	// 0x84, the key, the id, the label, the signature of key || id || be64(len) || label.
	layout := append([]byte{0x84, 0x59, 0x07, 0xc0}, laptopKey...)
	layout = append(append(layout, 0x58, 0x20), id...)
	layout = append(append(layout, 0x66), "laptop"...)
	if len(request) != len(layout)+3+nemb.HybridSignatureBytes ||
		!bytes.Equal(request[:len(layout)], layout) ||
		!bytes.Equal(request[len(layout):len(layout)+3], []byte{0x59, 0x0d, 0x2d}) {
		t.Fatal("the request is not in its layout")
	}
	signed := append(append(append([]byte(nil), laptopKey...), id...), 0, 0, 0, 0, 0, 0, 0, 6)
	if err := nemb.Verify(laptopKey, []byte("NEMB/1.1 device enrolment"),
		append(signed, "laptop"...), request[len(layout)+3:]); err != nil {
		t.Fatalf("the request's signature: %v", err)
	}
	asked := get(nemb.InspectEnrolmentRequest(request))(t)
	if !reflect.DeepEqual(*asked, nemb.EnrolmentRequestInfo{IdentityID: id,
		DeviceID: deviceID(laptopKey), PublicKey: laptopKey, Label: "laptop"}) {
		t.Errorf("the request asks %+v", asked)
	}
	added := get(nemb.AddDevice(log, binding, id, phone, request))(t)
	addedHead := get(nemb.IdentityDevices(added, binding, id))(t).Head
	removed := get(nemb.RemoveDevice(added, binding, addedHead, laptop, deviceID(phoneKey)))(t)
	removedHead := get(nemb.IdentityDevices(removed, binding, id))(t).Head
	recovered := get(nemb.RecoverIdentity(removed, binding, removedHead, recovery,
		get(nemb.EnrolmentRequest(tablet, id, ""))(t)))(t)

	final := get(nemb.IdentityDevices(recovered, binding, id))(t)
	if final.EntryCount != 4 || len(final.Devices) != 1 ||
		!bytes.Equal(final.Devices[0].PublicKey, tabletKey) || final.Devices[0].Added != 3 ||
		final.Devices[0].Label != "" {
		t.Errorf("%+v", final)
	}
	if n := get(nemb.VerifyIdentityPinned(recovered, binding, id))(t); n != 1 {
		t.Errorf("%d devices", n)
	}
	if !bytes.Equal(get(nemb.IdentityID(recovered))(t), id) {
		t.Error("a recovered log names another identity id")
	}
	if !get(nemb.IdentityTrustsDevice(recovered, recoveryKey, tabletKey))(t) ||
		get(nemb.IdentityTrustsDevice(recovered, recoveryKey, laptopKey))(t) {
		t.Error("the wrong devices are trusted")
	}
	history := get(nemb.IdentityHistory(recovered, binding, id))(t)
	wantHistory := []nemb.HistoryEntry{
		{0, nemb.IdentityEventCreate, deviceID(phoneKey), "phone", deviceID(phoneKey)},
		{1, nemb.IdentityEventAddDevice, deviceID(laptopKey), "laptop", deviceID(phoneKey)},
		{2, nemb.IdentityEventRemoveDevice, deviceID(phoneKey), "", deviceID(laptopKey)},
		{3, nemb.IdentityEventRecover, deviceID(tabletKey), "", deviceID(recoveryKey)},
	}
	if !reflect.DeepEqual(history, wantHistory) {
		t.Errorf("%v\nwant %v", history, wantHistory)
	}

	other := get(nemb.CreateIdentity(laptop, "elsewhere"))(t)
	otherID := get(nemb.IdentityID(other))(t)
	cases := []struct {
		name   string
		err    error
		code   nemb.Code
		reason nemb.Reason
	}{
		{"stale head", second(nemb.AddDevice(added, binding, id, phone,
			get(nemb.EnrolmentRequest(tablet, id, "tablet"))(t))), nemb.ErrAuthentication,
			nemb.ReasonIdentityStaleHead},
		{"device already trusted", second(nemb.AddDevice(added, binding, addedHead, phone,
			request)), nemb.ErrAuthentication, nemb.ReasonIdentityDeviceAlreadyTrusted},
		{"request for another identity", second(nemb.AddDevice(log, binding, id, phone,
			get(nemb.EnrolmentRequest(tablet, otherID, ""))(t))), nemb.ErrAuthentication,
			nemb.ReasonIdentityRequestForAnotherIdentity},
		{"changed request", second(nemb.AddDevice(log, binding, id, phone,
			flip(request, len(request)-1))), nemb.ErrAuthentication,
			nemb.ReasonIdentityBadRequestSignature},
		{"removed device signs", second(nemb.RemoveDevice(removed, binding, removedHead, phone,
			deviceID(laptopKey))), nemb.ErrAuthentication, nemb.ReasonIdentityUnknownSigner},
		{"last device", second(nemb.RemoveDevice(removed, binding, removedHead, laptop,
			deviceID(laptopKey))), nemb.ErrAuthentication, nemb.ReasonIdentityLastDevice},
		{"recovery by a device", second(nemb.RecoverIdentity(removed, binding, removedHead,
			laptop, get(nemb.EnrolmentRequest(tablet, id, ""))(t))), nemb.ErrAuthentication,
			nemb.ReasonIdentityUnknownSigner},
		{"binding by another device", second(nemb.CreateRecoveryBinding(log, laptop,
			recoveryKey)), nemb.ErrAuthentication, nemb.ReasonIdentityNotCreator},
		{"label too long", second(nemb.CreateIdentity(phone, strings.Repeat("x",
			nemb.MaxDeviceLabelBytes+1))), nemb.ErrMalformed, nemb.ReasonIdentityLabelTooLong},
		{"another identity's log", second(nemb.IdentityDevices(other, binding, id)),
			nemb.ErrAuthentication, nemb.ReasonIdentityMismatch},
		{"short head", second(nemb.AddDevice(log, binding, id[1:], phone, request)),
			nemb.ErrInvalidArgument, nemb.ReasonArgument},
		{"inspect a changed request", second(nemb.InspectEnrolmentRequest(flip(request,
			len(request)-1))), nemb.ErrAuthentication, nemb.ReasonIdentityBadRequestSignature},
		{"inspect a cut request", second(nemb.InspectEnrolmentRequest(request[:len(request)-1])),
			nemb.ErrMalformed, nemb.ReasonIdentityMalformedRequest},
		{"inspect a request too large", second(nemb.InspectEnrolmentRequest(make([]byte,
			nemb.MaxEnrolmentRequestBytes+1))), nemb.ErrInvalidArgument, nemb.ReasonArgument},
	}
	for _, c := range cases {
		var e *nemb.Error
		if !errors.Is(c.err, c.code) || !errors.As(c.err, &e) || e.Reason != c.reason {
			t.Errorf("%s: %v, want code %d and reason %d", c.name, c.err, c.code, c.reason)
		}
	}
	// A label of the largest size fills its record's label but for the NUL, in each record.
	longest := strings.Repeat("é", nemb.MaxDeviceLabelBytes/2)
	long := get(nemb.CreateIdentity(phone, longest))(t)
	longID := get(nemb.IdentityID(long))(t)
	longBinding := get(nemb.CreateRecoveryBinding(long, phone, recoveryKey))(t)
	longRequest := get(nemb.EnrolmentRequest(laptop, longID, longest))(t)
	if got := get(nemb.InspectEnrolmentRequest(longRequest))(t).Label; got != longest {
		t.Errorf("the request's label is %q", got)
	}
	long = get(nemb.AddDevice(long, longBinding, longID, phone, longRequest))(t)
	listed := get(nemb.IdentityDevices(long, longBinding, longID))(t)
	longHistory := get(nemb.IdentityHistory(long, longBinding, longID))(t)
	if len(listed.Devices) != 2 || listed.Devices[0].Label != longest ||
		listed.Devices[1].Label != longest || len(longHistory) != 2 ||
		longHistory[0].Label != longest || longHistory[1].Label != longest {
		t.Errorf("the labels are %+v and %+v", listed.Devices, longHistory)
	}
}
