package nemb_test

import (
	"bytes"
	"crypto/sha256"
	"encoding/hex"
	"errors"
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
			nemb.ErrAuthentication, "does not verify with this recovery key"},
		{"cut log", second(nemb.VerifyIdentity(log[:1000], recovery)), nemb.ErrMalformed,
			"the log is damaged"},
		{"swapped entries", second(nemb.VerifyIdentity(s("replay_swapped"), recovery)),
			nemb.ErrAuthentication, ""},
		{"other pinned id", second(nemb.VerifyIdentityPinned(log, binding, make([]byte, 32))),
			nemb.ErrAuthentication, "with this id through this recovery binding"},
		{"short pinned id", second(nemb.VerifyIdentityPinned(log, binding, id[1:])),
			nemb.ErrInvalidArgument, ""},
		{"cut binding", second(nemb.RecoveryBindingKey(binding[1:])), nemb.ErrMalformed, ""},
		{"id of a cut log", second(nemb.IdentityID(log[:1000])), nemb.ErrMalformed,
			"the log is damaged"},
		{"id of a log without entries", second(nemb.IdentityID([]byte{0x80})),
			nemb.ErrAuthentication, ""},
		{"no epoch 3", second(nemb.EpochPublicKey(chain, 3)), nemb.ErrInvalidArgument, "no epoch 3"},
		{"binding by a removed device", second(nemb.VerifyEpochChainBound(log, binding, id, chain,
			s("epoch_binding_by_removed"))), nemb.ErrAuthentication, ""},
	}
	for _, c := range cases {
		if !errors.Is(c.err, c.want) || !strings.Contains(c.err.Error(), c.detail) {
			t.Errorf("%s: %v, want code %d and %q", c.name, c.err, c.want, c.detail)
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
	cases := []struct {
		name string
		err  error
		want nemb.Code
	}{
		{"other index", nemb.VerifyInclusion(leaf, 2, 7, s("inclusion_3"), head.Root), nemb.ErrAuthentication},
		{"short root", nemb.VerifyInclusion(leaf, 3, 7, s("inclusion_3"), head.Root[1:]), nemb.ErrInvalidArgument},
		{"swapped roots", nemb.VerifyConsistency(4, 7, s("consistency_4_7"), head.Root, old.Root), nemb.ErrAuthentication},
		{"other log name", second(nemb.VerifyCheckpoint(s("checkpoint"), "other.example/log", key)), nemb.ErrAuthentication},
		{"cut key", second(nemb.VerifyCheckpoint(s("checkpoint"), name, key[1:])), nemb.ErrNotKeyFile},
		{"changed text", second(nemb.VerifyCheckpoint(flip(s("checkpoint"), 0), name, key)), nemb.ErrAuthentication},
	}
	for _, c := range cases {
		if !errors.Is(c.err, c.want) {
			t.Errorf("%s: %v, want code %d", c.name, c.err, c.want)
		}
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
