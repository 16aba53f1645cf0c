package nemb_test

import (
	"bytes"
	"crypto/rand"
	"errors"
	"strings"
	"testing"

	"nemb"
)

func randomBytes(t *testing.T, n int) []byte {
	t.Helper()
	b := make([]byte, n)
	if _, err := rand.Read(b); err != nil {
		t.Fatal(err)
	}
	return b
}

func TestKeysAndArmor(t *testing.T) {
	key, public, err := nemb.GenerateKey()
	if err != nil {
		t.Fatal(err)
	}
	defer key.Close()
	if len(public) != nemb.RecipientPublicKeyBytes || !bytes.Equal(get(key.PublicKey())(t), public) {
		t.Fatal("the public key differs")
	}
	text := get(nemb.Armor(public))(t)
	for _, variant := range []string{text, strings.ReplaceAll(text, "\n", "\r\n"),
		strings.TrimPrefix(text, "nemb-public-key:")} {
		if !bytes.Equal(get(nemb.Dearmor(variant))(t), public) {
			t.Errorf("%q does not dearmor to the key", variant)
		}
	}
	cases := []struct {
		name string
		err  error
		want nemb.Code
	}{
		{"short key", second(nemb.Armor(public[1:])), nemb.ErrInvalidArgument},
		{"not strict Base64", second(nemb.Dearmor(text[:len(text)-4] + "!!!\n")), nemb.ErrMalformed},
		{"NUL in the text", second(nemb.Dearmor("nemb\x00")), nemb.ErrInvalidArgument},
		{"low-order X25519 part", second(nemb.Fingerprint(append(public[:len(public)-32:len(public)-32],
			make([]byte, 32)...))), nemb.ErrInvalidArgument},
		{"signature key that does not parse", second(nemb.Fingerprint(bytes.Repeat([]byte{0xff},
			nemb.HybridPublicKeyBytes))), nemb.ErrNotKeyFile},
	}
	for _, c := range cases {
		if !errors.Is(c.err, c.want) {
			t.Errorf("%s: %v, want code %d", c.name, c.err, c.want)
		}
	}
}

func second[T any](_ T, err error) error { return err }

func TestKeyFiles(t *testing.T) {
	key, public, err := nemb.GenerateKey()
	if err != nil {
		t.Fatal(err)
	}
	defer key.Close()
	file := get(key.Protect([]byte(passphrase)))(t)
	if len(file) != nemb.KeyFileBytes || !get(nemb.IsKeyFile(file))(t) || get(nemb.IsKeyFile(public))(t) {
		t.Fatal("not a key file")
	}
	opened := get(nemb.OpenSecretKey(file, []byte(passphrase)))(t)
	if !bytes.Equal(get(opened.PublicKey())(t), public) || opened.FromIdentity() {
		t.Error("the key file opens to another key")
	}
	opened.Close()
	// Canonically equivalent spellings of a passphrase open the same file.
	composed := get(key.Protect([]byte("caf\u00e9 au lait")))(t)
	opened = get(nemb.OpenSecretKey(composed, []byte("cafe\u0301 au lait")))(t)
	opened.Close()

	changed := get(nemb.ChangePassphrase(file, []byte(passphrase), []byte("a new long passphrase")))(t)
	if info := get(nemb.InspectKeyFile(changed))(t); info.Kind != nemb.KeyFileRecipient || info.Version != 2 {
		t.Errorf("%+v", info)
	}
	identity := get(nemb.GenerateIdentity([]byte(passphrase)))(t)
	if get(nemb.InspectKeyFile(identity))(t).Kind != nemb.KeyFileIdentity {
		t.Error("not an identity key file")
	}
	fromIdentity := get(nemb.OpenSecretKey(identity, []byte(passphrase)))(t)
	defer fromIdentity.Close()

	future := append([]byte(nil), file...)
	future[8] = 9 // a version byte this library cannot read
	cases := []struct {
		name string
		err  error
		want nemb.Code
		text string
	}{
		{"wrong passphrase", second(nemb.OpenSecretKey(file, []byte("wrong horse battery staple"))),
			nemb.ErrBadPassphrase, ""},
		{"no passphrase", second(nemb.OpenSecretKey(file, nil)), nemb.ErrBadPassphrase,
			"this key file needs a passphrase"},
		{"changed file", second(nemb.OpenSecretKey(flip(file, 60), []byte(passphrase))),
			nemb.ErrBadPassphrase, ""},
		{"neither key file nor seed", second(nemb.OpenSecretKey(make([]byte, 31), nil)),
			nemb.ErrMalformed, "neither a key file nor a 32-byte identity seed"},
		{"unreadable version", second(nemb.InspectKeyFile(future)), nemb.ErrNotKeyFile,
			"the key file is of a version this library cannot read"},
		{"seed as a key file", second(nemb.InspectKeyFile(make([]byte, 32))), nemb.ErrNotKeyFile,
			"does not begin with the key-file magic"},
		{"short passphrase", second(key.Protect([]byte("short"))), nemb.ErrInvalidArgument,
			"shorter than 8 characters"},
		{"passphrase not UTF-8", second(key.Protect([]byte("\xff long enough"))),
			nemb.ErrInvalidArgument, "not valid UTF-8"},
		{"identity key sealed alone", second(fromIdentity.Protect([]byte(passphrase))),
			nemb.ErrInvalidArgument, "opened from an identity"},
		{"short new passphrase", second(nemb.ChangePassphrase(file, []byte(passphrase), []byte("tiny"))),
			nemb.ErrInvalidArgument, "new passphrase is shorter"},
		{"raw seed has no passphrase", second(nemb.ChangePassphrase(make([]byte, 32),
			[]byte(passphrase), []byte("long enough"))), nemb.ErrNotKeyFile, "raw identity seed"},
		{"NUL in a passphrase", second(nemb.OpenSecretKey(file, []byte("a\x00b"))),
			nemb.ErrInvalidArgument, "NUL"},
	}
	for _, c := range cases {
		if !errors.Is(c.err, c.want) || !strings.Contains(c.err.Error(), c.text) {
			t.Errorf("%s: %v, want code %d and %q", c.name, c.err, c.want, c.text)
		}
	}
}

func TestRawSeedsGiveTheSameKeysEveryTime(t *testing.T) {
	seed := randomBytes(t, nemb.SeedBytes)
	a := get(nemb.OpenSecretKey(seed, nil))(t)
	b := get(nemb.OpenSecretKey(seed, []byte("ignored")))(t)
	defer a.Close()
	defer b.Close()
	if !bytes.Equal(get(a.PublicKey())(t), get(b.PublicKey())(t)) || !a.FromIdentity() {
		t.Error("a raw seed opens to different keys")
	}
}

// The detailed key-file exports and the passphrase check give the reason of each refusal.
func TestKeyFileReasons(t *testing.T) {
	key, _, err := nemb.GenerateKey()
	if err != nil {
		t.Fatal(err)
	}
	defer key.Close()
	file := get(key.Protect([]byte(passphrase)))(t)
	future := append([]byte(nil), file...)
	future[8] = 9
	if err := nemb.CheckPassphrase([]byte("eight ch")); err != nil {
		t.Errorf("eight characters: %v", err)
	}
	cases := []struct {
		name     string
		err      error
		code     nemb.Code
		reason   nemb.Reason
		position uint64
	}{
		{"seven characters", nemb.CheckPassphrase([]byte("seven c")), nemb.ErrInvalidArgument,
			nemb.ReasonPassphraseTooShort, 0},
		// Eight code points, seven characters once composed.
		{"seven characters in NFC", nemb.CheckPassphrase([]byte("cafe\u0301 au")),
			nemb.ErrInvalidArgument, nemb.ReasonPassphraseTooShort, 0},
		{"empty", nemb.CheckPassphrase(nil), nemb.ErrInvalidArgument,
			nemb.ReasonPassphraseTooShort, 0},
		{"not UTF-8", nemb.CheckPassphrase([]byte("\xff long enough")), nemb.ErrInvalidArgument,
			nemb.ReasonPassphraseNotUTF8, 0},
		{"wrong passphrase", second(nemb.OpenSecretKey(file, []byte("wrong horse"))),
			nemb.ErrBadPassphrase, nemb.ReasonWrongPassphrase, 0},
		{"no passphrase", second(nemb.OpenSecretKey(file, nil)), nemb.ErrBadPassphrase,
			nemb.ReasonPassphraseNeeded, 0},
		{"future version", second(nemb.OpenSecretKey(future, []byte(passphrase))),
			nemb.ErrNotKeyFile, nemb.ReasonKeyFileVersion, 9},
		{"neither key file nor seed", second(nemb.OpenSecretKey(make([]byte, 31), nil)),
			nemb.ErrMalformed, nemb.ReasonNotKeyFileOrSeed, 0},
		{"recipient key file as identity", second(nemb.OpenSigningIdentity(file,
			[]byte(passphrase))), nemb.ErrNotKeyFile, nemb.ReasonRecipientKeyFile, 0},
		{"identity without passphrase", second(nemb.OpenSigningIdentity(
			get(nemb.GenerateIdentity([]byte(passphrase)))(t), nil)), nemb.ErrInvalidArgument,
			nemb.ReasonPassphraseNeeded, 0},
	}
	for _, c := range cases {
		var e *nemb.Error
		if !errors.Is(c.err, c.code) || !errors.As(c.err, &e) || e.Reason != c.reason ||
			e.Position != c.position {
			t.Errorf("%s: %#v, want code %d, reason %d at %d", c.name, c.err, c.code, c.reason,
				c.position)
		}
	}
}
