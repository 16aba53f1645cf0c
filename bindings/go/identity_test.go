package nemb_test

import (
	"bytes"
	"encoding/hex"
	"errors"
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
