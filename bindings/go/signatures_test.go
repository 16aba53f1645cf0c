package nemb_test

import (
	"bytes"
	"errors"
	"fmt"
	"io"
	"sync"
	"testing"
	"testing/iotest"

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

// A message signed from a stream has the signature Sign gives the same message, at the sizes
// around the 64 KiB buffer, and from where the input stood; VerifyStream decides as Verify does.
func TestStreamSignaturesAreTheWholeBufferOnes(t *testing.T) {
	id := get(nemb.OpenSigningIdentity(randomBytes(t, nemb.SeedBytes), nil))(t)
	defer id.Close()
	public := get(id.PublicKey())(t)
	context := []byte("backup")
	for _, size := range []int{0, 1, 65535, 65536, 65537, 200000} {
		t.Run(fmt.Sprint(size), func(t *testing.T) {
			message := randomBytes(t, size)
			whole := get(id.Sign(context, message))(t)
			// The stream starts 3 bytes in: those are not part of the message.
			src := bytes.NewReader(append([]byte("abc"), message...))
			src.Seek(3, io.SeekStart)
			streamed := get(id.SignStream(context, src))(t)
			if !bytes.Equal(streamed, whole) {
				t.Fatal("the streamed signature differs from the whole-buffer one")
			}
			if err := nemb.VerifyStream(public, context, iotest.HalfReader(bytes.NewReader(message)),
				whole); err != nil {
				t.Fatal(err)
			}
		})
	}
	message := randomBytes(t, 70000)
	signature := get(id.Sign(context, message))(t)
	boom := errors.New("disk on fire")
	cases := []struct {
		name   string
		err    error
		code   nemb.Code
		reason nemb.Reason
	}{
		{"changed message", nemb.VerifyStream(public, context, bytes.NewReader(flip(message, 69999)),
			signature), nemb.ErrAuthentication, nemb.ReasonSignatureInvalid},
		{"other context", nemb.VerifyStream(public, []byte("Backup"), bytes.NewReader(message),
			signature), nemb.ErrAuthentication, nemb.ReasonSignatureInvalid},
		{"key that does not parse", nemb.VerifyStream(bytes.Repeat([]byte{0xff},
			nemb.HybridPublicKeyBytes), context, bytes.NewReader(message), signature),
			nemb.ErrNotKeyFile, nemb.ReasonSignatureKeyInvalid},
		{"short signature", nemb.VerifyStream(public, context, bytes.NewReader(message),
			signature[1:]), nemb.ErrInvalidArgument, nemb.ReasonArgument},
		{"reader fails", nemb.VerifyStream(public, context, iotest.ErrReader(boom), signature),
			nemb.ErrInternal, nemb.ReasonReadFailed},
		{"input changes between readings", second(id.SignStream(context,
			&changingReader{data: message})), nemb.ErrInvalidArgument, nemb.ReasonInputChanged},
		{"reserved context", second(id.SignStream([]byte("NEMB/1.0 checkpoint"),
			bytes.NewReader(message))), nemb.ErrInvalidArgument, nemb.ReasonReservedContext},
	}
	for _, c := range cases {
		var e *nemb.Error
		if !errors.Is(c.err, c.code) || !errors.As(c.err, &e) || e.Reason != c.reason {
			t.Errorf("%s: %v, want code %d and reason %d", c.name, c.err, c.code, c.reason)
		}
	}
	if err := nemb.VerifyStream(public, context, iotest.ErrReader(boom), signature); !errors.Is(err, boom) {
		t.Errorf("the reader's error is not kept: %v", err)
	}
}
