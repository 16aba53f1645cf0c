package nemb_test

import (
	"bytes"
	"errors"
	"io"
	"strings"
	"testing"

	"nemb"
)

// parties are two recipients and two senders, made once from raw seeds (no key derivation).
type parties struct {
	key, other           *nemb.SecretKey
	public, otherPublic  []byte
	alice, mallory       *nemb.SigningIdentity
	aliceKey, malloryKey []byte
}

func newParties(t *testing.T) *parties {
	t.Helper()
	p := &parties{}
	var err error
	if p.key, p.public, err = nemb.GenerateKey(); err != nil {
		t.Fatal(err)
	}
	if p.other, p.otherPublic, err = nemb.GenerateKey(); err != nil {
		t.Fatal(err)
	}
	p.alice = get(nemb.OpenSigningIdentity(randomBytes(t, nemb.SeedBytes), nil))(t)
	p.mallory = get(nemb.OpenSigningIdentity(randomBytes(t, nemb.SeedBytes), nil))(t)
	p.aliceKey, p.malloryKey = get(p.alice.PublicKey())(t), get(p.mallory.PublicKey())(t)
	t.Cleanup(func() {
		p.key.Close()
		p.other.Close()
		p.alice.Close()
		p.mallory.Close()
	})
	return p
}

func TestContainersOpenForEachRecipient(t *testing.T) {
	p := newParties(t)
	container := get(nemb.Encrypt([]byte("attack at dawn"), [][]byte{p.public, p.otherPublic},
		&nemb.EncryptOptions{FileName: "orders.txt", Label: "urgent"}))(t)
	for _, key := range []*nemb.SecretKey{p.key, p.other} {
		got := get(nemb.Decrypt(container, key))(t)
		if !equalDecrypted(*got, nemb.Decrypted{Plaintext: []byte("attack at dawn"),
			FileName: "orders.txt", Label: "urgent"}) {
			t.Errorf("%+v", got)
		}
	}
	empty := get(nemb.Decrypt(get(nemb.Encrypt(nil, [][]byte{p.public}, nil))(t), p.key))(t)
	if len(empty.Plaintext) != 0 || empty.FileName != "" || empty.Label != "" {
		t.Errorf("%+v", empty)
	}
	info := get(nemb.InspectContainer(container))(t)
	if info.RecipientCount != 2 || info.IsSigned || info.PlaintextLen != 14 ||
		info.PayloadState != nemb.PayloadComplete || info.HeaderLen+info.PayloadLen != uint64(len(container)) {
		t.Errorf("%+v", info)
	}
}

func TestSignedContainersNameAndPinTheirSender(t *testing.T) {
	p := newParties(t)
	signed := get(nemb.Encrypt([]byte("from alice"), [][]byte{p.public},
		&nemb.EncryptOptions{Sender: p.alice}))(t)
	unsigned := get(nemb.Encrypt([]byte("from nobody"), [][]byte{p.public}, nil))(t)
	if got := get(nemb.DecryptVerified(signed, p.key, nil))(t); !bytes.Equal(got.Sender, p.aliceKey) {
		t.Error("the sender is not reported")
	}
	if got := get(nemb.DecryptVerified(signed, p.key, p.aliceKey))(t); string(got.Plaintext) != "from alice" {
		t.Error("the expected sender is refused")
	}
	if got := get(nemb.DecryptVerified(unsigned, p.key, nil))(t); got.Sender != nil {
		t.Error("an unsigned container has a sender")
	}
	if got := get(nemb.Decrypt(signed, p.key))(t); got.Sender != nil || string(got.Plaintext) != "from alice" {
		t.Error("Decrypt reports a sender")
	}
	if !get(nemb.InspectContainer(signed))(t).IsSigned {
		t.Error("not marked signed")
	}
	cases := []struct {
		name string
		err  error
		want nemb.Code
	}{
		{"signed by another", second(nemb.DecryptVerified(signed, p.key, p.malloryKey)), nemb.ErrAuthentication},
		{"unsigned", second(nemb.DecryptVerified(unsigned, p.key, p.malloryKey)), nemb.ErrAuthentication},
		{"short expected sender", second(nemb.DecryptVerified(signed, p.key, p.aliceKey[1:])), nemb.ErrInvalidArgument},
		{"expected sender that does not parse", second(nemb.DecryptVerified(signed, p.key,
			bytes.Repeat([]byte{0xff}, nemb.HybridPublicKeyBytes))), nemb.ErrNotKeyFile},
	}
	for _, c := range cases {
		if !errors.Is(c.err, c.want) {
			t.Errorf("%s: %v, want code %d", c.name, c.err, c.want)
		}
	}
}

// A change anywhere in a container is refused with the code of the part it hits, and nothing is
// decrypted.
func TestChangedContainersAreRefused(t *testing.T) {
	p := newParties(t)
	container := get(nemb.Encrypt(randomBytes(t, 70000), [][]byte{p.public}, nil))(t)
	info := get(nemb.InspectContainer(container))(t)
	cases := []struct {
		name      string
		container []byte
		key       *nemb.SecretKey
		want      nemb.Code
		detail    string
	}{
		{"not a recipient", container, p.other, nemb.ErrNoRecipient, "this key is not a recipient"},
		{"prefix", flip(container, 3), p.key, nemb.ErrMalformed, ""},
		{"header", flip(container, int(info.HeaderLen)-40), p.key, nemb.ErrNoRecipient, ""},
		{"first chunk", flip(container, int(info.HeaderLen)+100), p.key, nemb.ErrAuthentication, "changed"},
		{"final chunk", flip(container, len(container)-20), p.key, nemb.ErrAuthentication, "changed"},
		{"cut short", container[:len(container)-1], p.key, nemb.ErrMalformed, "the container is cut short"},
		{"extended", append(append([]byte(nil), container...), 0), p.key, nemb.ErrMalformed, "bytes follow its end"},
		{"empty", nil, p.key, nemb.ErrMalformed, "not a nemb container"},
	}
	for _, c := range cases {
		got, err := nemb.Decrypt(c.container, c.key)
		if got != nil || !errors.Is(err, c.want) || !strings.Contains(err.Error(), c.detail) {
			t.Errorf("%s: %v, want code %d and %q", c.name, err, c.want, c.detail)
		}
	}
}

func TestEncryptionRefusals(t *testing.T) {
	p := newParties(t)
	lowOrder := append(append([]byte(nil), p.public[:len(p.public)-32]...), make([]byte, 32)...)
	many := make([][]byte, nemb.MaxRecipients+1)
	for i := range many {
		many[i] = p.public
	}
	if _, err := nemb.Encrypt([]byte("x"), many[:nemb.MaxRecipients], nil); err != nil {
		t.Errorf("%d recipients: %v", nemb.MaxRecipients, err)
	}
	cases := []struct {
		name   string
		keys   [][]byte
		opts   *nemb.EncryptOptions
		want   nemb.Code
		detail string
	}{
		{"no recipient", nil, nil, nemb.ErrInvalidArgument, "1 to 64 recipients, not 0"},
		{"too many", many, nil, nemb.ErrInvalidArgument, "1 to 64 recipients, not 65"},
		{"short key", [][]byte{p.public[1:]}, nil, nemb.ErrInvalidArgument, "(recipient 1)"},
		{"unusable key", [][]byte{p.public, lowOrder}, nil, nemb.ErrInvalidArgument,
			"recipient 2 is not a usable X-Wing public key"},
		{"reserved file name", [][]byte{p.public}, &nemb.EncryptOptions{FileName: "CON"},
			nemb.ErrMalformed, "portable file name"},
		{"label not printable", [][]byte{p.public}, &nemb.EncryptOptions{FileName: "fine.txt",
			Label: "tab\there"}, nemb.ErrMalformed, "printable ASCII"},
		{"NUL in the label", [][]byte{p.public}, &nemb.EncryptOptions{Label: "a\x00b"},
			nemb.ErrInvalidArgument, "NUL"},
	}
	for _, c := range cases {
		_, err := nemb.Encrypt([]byte("x"), c.keys, c.opts)
		if !errors.Is(err, c.want) || !strings.Contains(err.Error(), c.detail) {
			t.Errorf("%s: %v, want code %d and %q", c.name, err, c.want, c.detail)
		}
	}
}

// The detailed object exports give the reason of each refusal, the chunk of a changed payload,
// and the signer a decryption refused.
func TestObjectReasons(t *testing.T) {
	p := newParties(t)
	signed := get(nemb.Encrypt(randomBytes(t, 200000), [][]byte{p.public},
		&nemb.EncryptOptions{Sender: p.mallory}))(t)
	unsigned := get(nemb.Encrypt(randomBytes(t, 200000), [][]byte{p.public}, nil))(t)
	info := get(nemb.InspectContainer(unsigned))(t)
	// The second chunk: after the header and the payload salt (16 bytes), past the first chunk.
	secondChunk := int(info.HeaderLen) + 16 + 65536 + 100
	lowOrder := append(append([]byte(nil), p.public[:len(p.public)-32]...), make([]byte, 32)...)
	decryptStream := func(container, expected []byte) error {
		_, err := nemb.DecryptStream(io.Discard, bytes.NewReader(container), p.key, expected)
		return err
	}
	cases := []struct {
		name     string
		err      error
		code     nemb.Code
		reason   nemb.Reason
		position uint64
		sender   []byte
	}{
		{"signed by another", second(nemb.DecryptVerified(signed, p.key, p.aliceKey)),
			nemb.ErrAuthentication, nemb.ReasonSenderMismatch, 0, p.malloryKey},
		{"streamed, signed by another", decryptStream(signed, p.aliceKey),
			nemb.ErrAuthentication, nemb.ReasonSenderMismatch, 0, p.malloryKey},
		{"not signed", second(nemb.DecryptVerified(unsigned, p.key, p.aliceKey)),
			nemb.ErrAuthentication, nemb.ReasonNotSigned, 0, nil},
		{"second chunk changed", second(nemb.DecryptVerified(flip(unsigned, secondChunk), p.key,
			nil)), nemb.ErrAuthentication, nemb.ReasonChunkChanged, 1, nil},
		{"streamed, second chunk changed", decryptStream(flip(unsigned, secondChunk), nil),
			nemb.ErrAuthentication, nemb.ReasonChunkChanged, 1, nil},
		{"not a recipient", second(nemb.DecryptVerified(unsigned, p.other, nil)),
			nemb.ErrNoRecipient, nemb.ReasonNoRecipient, 0, nil},
		{"not a container", second(nemb.DecryptVerified(bytes.Repeat([]byte("x"), 64), p.key, nil)),
			nemb.ErrMalformed, nemb.ReasonNotAContainer, 0, nil},
		{"second recipient refused", second(nemb.Encrypt(nil, [][]byte{p.public, lowOrder}, nil)),
			nemb.ErrInvalidArgument, nemb.ReasonRecipientKeyRefused, 1, nil},
		{"label refused", second(nemb.Encrypt(nil, [][]byte{p.public},
			&nemb.EncryptOptions{Label: "tab\there"})), nemb.ErrMalformed,
			nemb.ReasonLabelRefused, 0, nil},
		{"streamed, input shorter than its length", nemb.EncryptStream(io.Discard,
			bytes.NewReader(make([]byte, 10)), [][]byte{p.public},
			&nemb.EncryptOptions{Length: 11}), nemb.ErrInvalidArgument,
			nemb.ReasonLengthMismatch, 0, nil},
	}
	for _, c := range cases {
		var e *nemb.Error
		if !errors.Is(c.err, c.code) || !errors.As(c.err, &e) || e.Reason != c.reason ||
			e.Position != c.position || !bytes.Equal(e.Sender, c.sender) {
			t.Errorf("%s: %#v, want code %d, reason %d at %d", c.name, c.err, c.code, c.reason,
				c.position)
		}
	}
}

// The detailed decryptions take the expected sender by its device id too: the signer's id opens
// the container, another id or an unsigned container is refused with the signer named and,
// streamed, nothing written.
func TestExpectedSenderByDeviceID(t *testing.T) {
	p := newParties(t)
	plaintext := randomBytes(t, 70000) // two chunks, so a stream could have written the first
	signed := get(nemb.Encrypt(plaintext, [][]byte{p.public}, &nemb.EncryptOptions{Sender: p.alice}))(t)
	unsigned := get(nemb.Encrypt(plaintext, [][]byte{p.public}, nil))(t)
	aliceID := deviceID(p.aliceKey)
	if got := get(nemb.DecryptVerified(signed, p.key, aliceID))(t); !bytes.Equal(got.Plaintext,
		plaintext) || !bytes.Equal(got.Sender, p.aliceKey) {
		t.Errorf("the signer's id: %+v", got)
	}
	var out bytes.Buffer
	if info := get(nemb.DecryptStream(&out, bytes.NewReader(signed), p.key, aliceID))(t); !bytes.Equal(
		out.Bytes(), plaintext) || !bytes.Equal(info.Sender, p.aliceKey) {
		t.Errorf("the signer's id, streamed: %+v", info)
	}
	cases := []struct {
		name      string
		container []byte
		expected  []byte
		code      nemb.Code
		reason    nemb.Reason
		sender    []byte
	}{
		{"another id", signed, deviceID(p.malloryKey), nemb.ErrAuthentication,
			nemb.ReasonSenderMismatch, p.aliceKey},
		{"an id, unsigned", unsigned, aliceID, nemb.ErrAuthentication, nemb.ReasonNotSigned, nil},
		{"31 bytes", signed, aliceID[1:], nemb.ErrInvalidArgument, nemb.ReasonArgument, nil},
		{"33 bytes", signed, append(aliceID[:32:32], 0), nemb.ErrInvalidArgument,
			nemb.ReasonArgument, nil},
	}
	for _, c := range cases {
		_, whole := nemb.DecryptVerified(c.container, p.key, c.expected)
		var written bytes.Buffer
		_, streamed := nemb.DecryptStream(&written, bytes.NewReader(c.container), p.key, c.expected)
		for _, err := range []error{whole, streamed} {
			var e *nemb.Error
			if !errors.Is(err, c.code) || !errors.As(err, &e) || e.Reason != c.reason ||
				!bytes.Equal(e.Sender, c.sender) {
				t.Errorf("%s: %#v, want code %d, reason %d", c.name, err, c.code, c.reason)
			}
		}
		if written.Len() != 0 {
			t.Errorf("%s: %d bytes written", c.name, written.Len())
		}
		if c.code == nemb.ErrInvalidArgument && !strings.Contains(whole.Error(),
			"an expected sender is its key of 1984 bytes or its device id of 32, not") {
			t.Errorf("%s: %v", c.name, whole)
		}
	}
}

// countingReaderAt is an io.ReaderAt over bytes that counts what it was asked for, and fails with
// err once it has given limit bytes.
type countingReaderAt struct {
	data  []byte
	read  int
	limit int
	err   error
}

func (r *countingReaderAt) ReadAt(p []byte, offset int64) (int, error) {
	if r.err != nil && r.read+len(p) > r.limit {
		return 0, r.err
	}
	n, err := bytes.NewReader(r.data).ReadAt(p, offset)
	r.read += n
	return n, err
}

// Positioned inspection describes each container, whole or damaged, as inspecting the whole
// buffer does, and reads only its heads.
func TestInspectContainerAt(t *testing.T) {
	p := newParties(t)
	container := get(nemb.Encrypt(randomBytes(t, 40*65536+7), [][]byte{p.public, p.otherPublic},
		&nemb.EncryptOptions{Sender: p.alice}))(t)
	info := get(nemb.InspectContainer(container))(t)
	secondHead := int(info.HeaderLen) + 16 + 5 + 65536 + 16 // the head after the first chunk's tag
	cases := []struct {
		name      string
		container []byte
	}{
		{"whole", container},
		{"cut inside the header", container[:info.HeaderLen-1]},
		{"cut inside the last chunk", container[:len(container)-1]},
		{"a byte after the end", append(container[:len(container):len(container)], 0)},
		{"a changed chunk head", flip(container, secondHead)},
		{"a changed prefix", flip(container, 3)},
		{"15 bytes", container[:15]},
		{"nothing", nil},
	}
	for _, c := range cases {
		want, wantErr := nemb.InspectContainer(c.container)
		r := &countingReaderAt{data: c.container}
		got, err := nemb.InspectContainerAt(r, int64(len(c.container)))
		var wantCode, gotCode nemb.Code
		if e := (*nemb.Error)(nil); errors.As(wantErr, &e) {
			wantCode = e.Code
		}
		if e := (*nemb.Error)(nil); errors.As(err, &e) {
			gotCode = e.Code
		}
		if got != want || gotCode != wantCode {
			t.Errorf("%s: %+v, %v; the whole buffer gives %+v, %v", c.name, got, err, want, wantErr)
		}
		if err == nil && uint64(r.read) > got.HeaderLen+16+5*got.ChunkCount {
			t.Errorf("%s: %d bytes read for a header of %d and %d chunks", c.name, r.read,
				got.HeaderLen, got.ChunkCount)
		}
	}
	if info.ChunkCount != 41 || info.PayloadState != nemb.PayloadComplete {
		t.Errorf("%+v", info)
	}

	stopped := errors.New("the disk is gone")
	var e *nemb.Error
	_, err := nemb.InspectContainerAt(&countingReaderAt{data: container, limit: 100, err: stopped},
		int64(len(container)))
	if !errors.Is(err, stopped) || !errors.Is(err, nemb.ErrInternal) || !errors.As(err, &e) ||
		e.Reason != nemb.ReasonReadFailed {
		t.Errorf("a failing reader: %v", err)
	}
	// The file is shorter than the size given (it shrank meanwhile, say).
	_, err = nemb.InspectContainerAt(bytes.NewReader(container[:secondHead]), int64(len(container)))
	if !errors.Is(err, nemb.ErrInternal) || !errors.As(err, &e) || e.Reason != nemb.ReasonReadFailed ||
		!strings.Contains(err.Error(), "the input ends at byte") {
		t.Errorf("a shorter input: %v", err)
	}
	if _, err = nemb.InspectContainerAt(bytes.NewReader(container), -1); !errors.Is(err,
		nemb.ErrInvalidArgument) {
		t.Errorf("a negative size: %v", err)
	}
}
