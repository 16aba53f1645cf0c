package nemb_test

import (
	"bytes"
	"errors"
	"sync"
	"testing"

	"nemb"
)

func TestSignatures(t *testing.T) {
	file := get(nemb.GenerateIdentity([]byte(passphrase)))(t)
	id := get(nemb.OpenSigningIdentity(file, []byte(passphrase)))(t)
	defer id.Close()
	public := get(id.PublicKey())(t)
	context, message := []byte("release"), []byte("release 1.2")
	signature := get(id.Sign(context, message))(t)
	if len(public) != nemb.HybridPublicKeyBytes || len(signature) != nemb.HybridSignatureBytes {
		t.Fatal("wrong sizes")
	}
	if !bytes.Equal(get(id.Sign(context, message))(t), signature) {
		t.Error("signing is not deterministic")
	}
	if err := nemb.Verify(public, context, message, signature); err != nil {
		t.Fatal(err)
	}
	cases := []struct {
		name string
		err  error
		want nemb.Code
	}{
		{"other message", nemb.Verify(public, context, []byte("release 1.3"), signature), nemb.ErrAuthentication},
		{"other context", nemb.Verify(public, []byte("Release"), message, signature), nemb.ErrAuthentication},
		{"changed Ed25519 half", nemb.Verify(public, context, message, flip(signature, 10)), nemb.ErrAuthentication},
		{"changed ML-DSA half", nemb.Verify(public, context, message, flip(signature, 1000)), nemb.ErrAuthentication},
		{"short signature", nemb.Verify(public, context, message, signature[1:]), nemb.ErrInvalidArgument},
		{"empty signature", nemb.Verify(public, context, message, nil), nemb.ErrInvalidArgument},
		{"key that does not parse", nemb.Verify(bytes.Repeat([]byte{0xff}, nemb.HybridPublicKeyBytes),
			context, message, signature), nemb.ErrNotKeyFile},
		{"reserved context", second(id.Sign([]byte("NEMB/0.5 challenge"), message)), nemb.ErrInvalidArgument},
		{"identity file without passphrase", second(nemb.OpenSigningIdentity(file, nil)), nemb.ErrInvalidArgument},
		{"wrong passphrase", second(nemb.OpenSigningIdentity(file, []byte("wrong passphrase"))), nemb.ErrBadPassphrase},
	}
	for _, c := range cases {
		if !errors.Is(c.err, c.want) {
			t.Errorf("%s: %v, want code %d", c.name, c.err, c.want)
		}
	}
}

// One identity signs on many goroutines at once, and Close waits for them.
func TestAnIdentityIsSharedByGoroutines(t *testing.T) {
	id := get(nemb.OpenSigningIdentity(randomBytes(t, nemb.SeedBytes), nil))(t)
	want := get(id.Sign(nil, []byte("shared")))(t)
	var wg sync.WaitGroup
	for i := 0; i < 8; i++ {
		wg.Add(1)
		go func() {
			defer wg.Done()
			got, err := id.Sign(nil, []byte("shared"))
			if err != nil || !bytes.Equal(got, want) {
				t.Errorf("%v", err)
			}
		}()
	}
	wg.Wait()
	id.Close()
	if _, err := id.Sign(nil, nil); !errors.Is(err, nemb.ErrClosed) {
		t.Errorf("%v", err)
	}
}

func TestChallengesAreAcceptedOnceWithinTheirWindow(t *testing.T) {
	id := get(nemb.OpenSigningIdentity(randomBytes(t, nemb.SeedBytes), nil))(t)
	defer id.Close()
	public := get(id.PublicKey())(t)
	challenge := get(nemb.NewChallenge("log in \u2713", 1000, 60))(t)
	if info := get(nemb.InspectChallenge(challenge))(t); info != (nemb.ChallengeInfo{
		Purpose: "log in \u2713", IssuedAt: 1000, Lifetime: 60}) {
		t.Errorf("%+v", info)
	}
	answer := get(id.AnswerChallenge(challenge))(t)
	spent := get(nemb.NewSpentNonces())(t)
	defer spent.Close()
	steps := []struct {
		name   string
		answer []byte
		now    uint64
		want   nemb.Code
	}{
		{"too late", answer, 1061, nemb.ErrChallengeExpired},
		{"not the answer", make([]byte, nemb.HybridSignatureBytes), 1000, nemb.ErrAuthentication},
		{"last moment", answer, 1060, nemb.OK},
		{"again", answer, 1060, nemb.ErrChallengeReplayed},
	}
	for _, s := range steps {
		checkCode(t, s.name, spent.Accept(challenge, s.answer, public, s.now), s.want)
	}
	err := spent.Accept(challenge, answer, public, 5000)
	if want := `the challenge for "log in ✓" was valid until 1060, and now is 5000`; err == nil ||
		!bytes.Contains([]byte(err.Error()), []byte(want)) {
		t.Errorf("%v", err)
	}
	checkCode(t, "cut challenge", second(nemb.InspectChallenge(challenge[1:])), nemb.ErrMalformed)
	spent.Close()
	if err := spent.Accept(challenge, answer, public, 1000); !errors.Is(err, nemb.ErrClosed) {
		t.Errorf("%v", err)
	}
}
