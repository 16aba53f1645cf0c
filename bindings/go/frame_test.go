package nemb_test

import (
	"errors"
	"io"
	"testing"

	"nemb"
)

const passphrase = "correct horse battery staple"

func TestFrame(t *testing.T) {
	if v := nemb.Version(); v != "0.9.1" {
		t.Errorf("version %q", v)
	}
	for code, text := range map[nemb.Code]string{
		nemb.OK: "success", nemb.ErrNoRecipient: "no matching recipient for this key",
		nemb.ErrPanic: "internal error (panic)", -1: "internal error", 42: "internal error"} {
		if code.Error() != text {
			t.Errorf("%d: %q, want %q", code, code.Error(), text)
		}
	}
	for reason, text := range map[nemb.Reason]string{
		nemb.ReasonReadFailed: "the input could not be read", 9999: "unknown reason"} {
		if reason.String() != text {
			t.Errorf("reason %d: %q, want %q", reason, reason.String(), text)
		}
	}
	// A fault inside the library is contained, every time, and the library goes on working.
	for i := 0; i < 3; i++ {
		err := nemb.TestPanic()
		if !errors.Is(err, nemb.ErrPanic) || err.Error() != "nemb: test panic: internal error (panic)" {
			t.Fatalf("%v", err)
		}
	}
	if _, _, err := nemb.GenerateKey(); err != nil {
		t.Fatal(err)
	}
}

// Errors are matched by code, carry what the code means for the arguments and the caller's own
// error, and read as one line.
func TestErrorsMatchTheirCodeAndSayWhatTheArgumentsMeant(t *testing.T) {
	key, public, err := nemb.GenerateKey()
	if err != nil {
		t.Fatal(err)
	}
	defer key.Close()
	_, err = key.Protect([]byte("short"))
	var e *nemb.Error
	if !errors.As(err, &e) || !errors.Is(err, nemb.ErrInvalidArgument) ||
		errors.Is(err, nemb.ErrMalformed) {
		t.Fatalf("%#v", err)
	}
	want := "nemb: protect secret key: the passphrase is shorter than 8 characters (" +
		nemb.ErrInvalidArgument.Error() + ")"
	if e.Op != "protect secret key" || err.Error() != want {
		t.Errorf("%q, want %q", err.Error(), want)
	}
	// The caller's own error stays reachable through the library's.
	boom := errors.New("disk on fire")
	err = nemb.EncryptStream(io.Discard, failingReader{boom}, [][]byte{public}, nil)
	if !errors.Is(err, boom) || !errors.Is(err, nemb.ErrInternal) || !errors.As(err, &e) ||
		e.Reason != nemb.ReasonReadFailed {
		t.Fatalf("%#v", err)
	}
	if want := "nemb: encrypt stream: the input could not be read: disk on fire (internal error)"; err.Error() != want {
		t.Errorf("%q, want %q", err.Error(), want)
	}
	// A key file of another kind is named for what it is, instead of "not a NEMB key file".
	_, err = nemb.OpenSigningIdentity(get(key.Protect([]byte(passphrase)))(t), []byte(passphrase))
	if want := "nemb: open signing identity: a recipient key file, not an identity key file: a " +
		"recipient key cannot sign"; err == nil || err.Error() != want || !errors.Is(err, nemb.ErrNotKeyFile) {
		t.Errorf("%v", err)
	}
	// Handles refuse use after Close, with an error of their own.
	key.Close()
	if _, err := key.PublicKey(); !errors.Is(err, nemb.ErrClosed) {
		t.Errorf("%v", err)
	}
	if err := key.Close(); err != nil {
		t.Error(err)
	}
	var none *nemb.SecretKey
	if _, err := nemb.Decrypt(nil, none); !errors.Is(err, nemb.ErrInvalidArgument) {
		t.Errorf("%v", err)
	}
}

type failingReader struct{ err error }

func (r failingReader) Read([]byte) (int, error) { return 0, r.err }
