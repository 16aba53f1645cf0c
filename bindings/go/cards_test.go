package nemb_test

import (
	"bytes"
	"errors"
	"reflect"
	"testing"

	"nemb"
)

// cborBytes is a byte string's CBOR head, in its shortest form, and the bytes.
func cborBytes(b []byte) []byte {
	n := len(b)
	var head []byte
	switch {
	case n < 24:
		head = []byte{0x40 | byte(n)}
	case n < 1<<8:
		head = []byte{0x58, byte(n)}
	case n < 1<<16:
		head = []byte{0x59, byte(n >> 8), byte(n)}
	default:
		head = []byte{0x5a, byte(n >> 24), byte(n >> 16), byte(n >> 8), byte(n)}
	}
	return append(head, b...)
}

// cardOf is an identity card from its layout: a map of 5 entries (6 with a proof) with keys 0 to
// 5, version 1 and each piece a byte string.
func cardOf(log, recoveryBinding, chain, epochBinding, proof []byte) []byte {
	card := []byte{0xa5, 0x00, 0x01}
	if proof != nil {
		card[0] = 0xa6
	}
	for key, piece := range [][]byte{log, recoveryBinding, chain, epochBinding, proof} {
		if piece != nil {
			card = append(append(card, byte(key+1)), cborBytes(piece)...)
		}
	}
	return card
}

// An identity card's life: made from a new identity's first epoch, opened against the pinned id,
// encrypted to and decrypted with the epoch's key; then rotated to epoch 1, after which the old
// epoch's key opens nothing new. Each refusal on the way has its reason.
func TestIdentityCards(t *testing.T) {
	open := func() (*nemb.SigningIdentity, []byte) {
		id := get(nemb.OpenSigningIdentity(randomBytes(t, nemb.SeedBytes), nil))(t)
		t.Cleanup(func() { id.Close() })
		return id, get(id.PublicKey())(t)
	}
	epoch := func() (*nemb.SecretKey, []byte) {
		key, public, err := nemb.GenerateKey()
		if err != nil {
			t.Fatal(err)
		}
		t.Cleanup(func() { key.Close() })
		return key, public
	}
	phone, _ := open()
	laptop, _ := open()
	_, recoveryKey := open()
	log := get(nemb.CreateIdentity(phone, "phone"))(t)
	id := get(nemb.IdentityID(log))(t)
	binding := get(nemb.CreateRecoveryBinding(log, phone, recoveryKey))(t)

	key0, public0 := epoch()
	chain := get(nemb.AppendEpoch(nil, public0))(t)
	epochBinding := get(nemb.CreateEpochBinding(log, binding, id, chain, phone))(t)
	if len(epochBinding) != nemb.EpochBindingBytes {
		t.Fatalf("an epoch binding of %d bytes", len(epochBinding))
	}
	if n := get(nemb.VerifyEpochChainBound(log, binding, id, chain, epochBinding))(t); n != 1 {
		t.Fatalf("%d epochs", n)
	}
	card := get(nemb.MakeIdentityCard(log, binding, chain, epochBinding, nil))(t)
	if !bytes.Equal(card, cardOf(log, binding, chain, epochBinding, nil)) {
		t.Fatal("the card is not in its layout")
	}
	opened := get(nemb.OpenIdentityCard(card, id))(t)
	if !reflect.DeepEqual(*opened, nemb.OpenedIdentityCard{PublicKey: public0, Epoch: 0,
		DeviceCount: 1}) {
		t.Fatalf("the card opens as %+v", opened)
	}
	container := get(nemb.Encrypt([]byte("to epoch 0"), [][]byte{opened.PublicKey}, nil))(t)
	if got := get(nemb.Decrypt(container, key0))(t); string(got.Plaintext) != "to epoch 0" {
		t.Errorf("%q", got.Plaintext)
	}
	pieces := get(nemb.IdentityCardPieces(card))(t)
	if !reflect.DeepEqual(*pieces, nemb.IdentityCard{IdentityID: id, Log: log,
		RecoveryBinding: binding, Chain: chain, EpochBinding: epochBinding}) {
		t.Errorf("the card's pieces are %+v", pieces)
	}
	// A proof is carried as given, unchecked.
	proof := []byte("c2sp.org/tlog-proof@v1\n")
	proven := get(nemb.MakeIdentityCard(log, binding, chain, epochBinding, proof))(t)
	if !bytes.Equal(proven, cardOf(log, binding, chain, epochBinding, proof)) ||
		!bytes.Equal(get(nemb.IdentityCardPieces(proven))(t).Proof, proof) ||
		get(nemb.OpenIdentityCard(proven, id))(t).Epoch != 0 {
		t.Error("the proof is not carried")
	}

	// Epoch 1, bound by the phone.
	key1, public1 := epoch()
	rotated := get(nemb.AppendEpoch(chain, public1))(t)
	if !bytes.HasPrefix(rotated[1:], chain[1:]) || rotated[0] != 0x82 {
		t.Error("appending rewrote the chain's first epoch")
	}
	rotatedBinding := get(nemb.CreateEpochBinding(log, binding, id, rotated, phone))(t)
	card1 := get(nemb.MakeIdentityCard(log, binding, rotated, rotatedBinding, nil))(t)
	opened1 := get(nemb.OpenIdentityCard(card1, id))(t)
	if !bytes.Equal(opened1.PublicKey, public1) || opened1.Epoch != 1 {
		t.Fatalf("the rotated card opens as epoch %d", opened1.Epoch)
	}
	container1 := get(nemb.Encrypt([]byte("to epoch 1"), [][]byte{opened1.PublicKey}, nil))(t)
	if got := get(nemb.Decrypt(container1, key1))(t); string(got.Plaintext) != "to epoch 1" {
		t.Errorf("%q", got.Plaintext)
	}
	if !bytes.Equal(get(nemb.EpochPublicKey(rotated, 0))(t), public0) {
		t.Error("epoch 0 has another key")
	}

	// The phone is removed after it bound the chain: a card of the new log with the old binding
	// is refused.
	request := get(nemb.EnrolmentRequest(laptop, id, "laptop"))(t)
	added := get(nemb.AddDevice(log, binding, id, phone, request))(t)
	head := get(nemb.IdentityDevices(added, binding, id))(t).Head
	phoneID := get(nemb.IdentityDevices(added, binding, id))(t).Devices[0].ID
	removed := get(nemb.RemoveDevice(added, binding, head, laptop, phoneID))(t)
	stale := cardOf(removed, binding, rotated, rotatedBinding, nil)

	other := get(nemb.CreateIdentity(laptop, "elsewhere"))(t)
	refused := bytes.Repeat([]byte{0xff}, nemb.RecipientPublicKeyBytes)
	versionAt := 2
	logAt := len(cardOf(nil, nil, nil, nil, nil)) + 1 + 4 + 100
	bindingSizeAt := bytes.Index(card, []byte{0x02, 0x59, 0x15, 0x0d}) + 3
	epochBindingAt := len(card) - 10
	cases := []struct {
		name     string
		err      error
		code     nemb.Code
		reason   nemb.Reason
		position uint64
	}{
		{"opened with another id", second(nemb.OpenIdentityCard(card, get(nemb.IdentityID(other))(t))),
			nemb.ErrAuthentication, nemb.ReasonIdentityMismatch, 0},
		{"opened with a short id", second(nemb.OpenIdentityCard(card, id[1:])),
			nemb.ErrInvalidArgument, nemb.ReasonArgument, 0},
		{"bound by a removed device", second(nemb.OpenIdentityCard(stale, id)),
			nemb.ErrAuthentication, nemb.ReasonEpochUntrustedSigner, 0},
		{"made with a binding of the old chain", second(nemb.MakeIdentityCard(log, binding, rotated,
			epochBinding, nil)), nemb.ErrAuthentication, nemb.ReasonEpochNotBound, 0},
		{"changed version", second(nemb.OpenIdentityCard(flip(card, versionAt), id)),
			nemb.ErrMalformed, nemb.ReasonIdentityCardVersion, 0},
		{"changed map head", second(nemb.OpenIdentityCard(flip(card, 0), id)),
			nemb.ErrMalformed, nemb.ReasonIdentityCardMalformed, 0},
		{"changed log", second(nemb.OpenIdentityCard(flip(card, logAt), id)),
			nemb.ErrAuthentication, nemb.ReasonIdentityBadBinding, 0},
		{"short recovery binding", second(nemb.OpenIdentityCard(flip(card, bindingSizeAt), id)),
			nemb.ErrMalformed, nemb.ReasonIdentityCardPieceSize, 2},
		{"changed epoch binding", second(nemb.OpenIdentityCard(flip(card, epochBindingAt), id)),
			nemb.ErrAuthentication, nemb.ReasonIdentityBadBinding, 0},
		{"trailing byte", second(nemb.OpenIdentityCard(append(card[:len(card):len(card)], 0), id)),
			nemb.ErrMalformed, nemb.ReasonIdentityCardMalformed, 0},
		{"pieces of a changed card", second(nemb.IdentityCardPieces(flip(card, epochBindingAt))),
			nemb.ErrAuthentication, nemb.ReasonIdentityBadBinding, 0},
		{"epoch key refused", second(nemb.AppendEpoch(chain, refused)),
			nemb.ErrInvalidArgument, nemb.ReasonEpochKeyRefused, 1},
		{"short epoch key", second(nemb.AppendEpoch(chain, public1[1:])),
			nemb.ErrInvalidArgument, nemb.ReasonArgument, 0},
		{"append to a changed chain", second(nemb.AppendEpoch(flip(chain, 100), public1)),
			nemb.ErrAuthentication, nemb.ReasonEpochHashMismatch, 0},
		{"binding of no epochs", second(nemb.CreateEpochBinding(log, binding, id, []byte{0x80},
			phone)), nemb.ErrAuthentication, nemb.ReasonEpochChainEmpty, 0},
		{"binding of no bytes", second(nemb.CreateEpochBinding(log, binding, id, nil, phone)),
			nemb.ErrMalformed, nemb.ReasonEpochMalformedChain, 0},
		{"binding by an untrusted device", second(nemb.CreateEpochBinding(log, binding, id, chain,
			laptop)), nemb.ErrAuthentication, nemb.ReasonEpochUntrustedSigner, 0},
		{"proof too large", second(nemb.MakeIdentityCard(log, binding, chain, epochBinding,
			make([]byte, nemb.MaxIdentityCardProofBytes+1))), nemb.ErrInvalidArgument,
			nemb.ReasonArgument, 0},
	}
	for _, c := range cases {
		var e *nemb.Error
		if !errors.Is(c.err, c.code) || !errors.As(c.err, &e) || e.Reason != c.reason ||
			e.Position != c.position {
			t.Errorf("%s: %v, want code %d, reason %d at %d", c.name, c.err, c.code, c.reason,
				c.position)
		}
	}
}
