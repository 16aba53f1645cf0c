package nemb_test

import (
	"bytes"
	"crypto/ed25519"
	"crypto/sha256"
	"encoding/base64"
	"encoding/binary"
	"encoding/hex"
	"errors"
	"path/filepath"
	"strings"
	"testing"

	"nemb"
)

// knownAnswers returns the shared known-answer records by family.
func knownAnswers(t *testing.T) map[string]*record {
	t.Helper()
	families := map[string]*record{}
	for _, r := range readRecords(t, filepath.Join("..", "testdata", "known_answers.txt")) {
		families[r.text(t, "family")] = r
	}
	return families
}

// grouped is a fingerprint from its definition: the SHA-256 digest of label || key, in hex, in
// groups of four joined by spaces.
func grouped(label string, key []byte) string {
	digest := sha256.Sum256(append([]byte(label), key...))
	text := hex.EncodeToString(digest[:])
	var groups []string
	for i := 0; i < len(text); i += 4 {
		groups = append(groups, text[i:i+4])
	}
	return strings.Join(groups, " ")
}

// armored is the armor of a key from its definition: the header, then the padded Base64 in lines
// of 64 characters, each opened by a line feed, and a final line feed.
func armored(key []byte) string {
	text := base64.StdEncoding.EncodeToString(key)
	var b strings.Builder
	b.WriteString("nemb-public-key:")
	for len(text) > 0 {
		n := len(text)
		if n > 64 {
			n = 64
		}
		b.WriteString("\n" + text[:n])
		text = text[n:]
	}
	b.WriteString("\n")
	return b.String()
}

func TestKnownAnswers(t *testing.T) {
	families := knownAnswers(t)
	family := func(t *testing.T, name string) *record {
		r := families[name]
		if r == nil {
			t.Fatalf("no known answer for %s", name)
		}
		t.Cleanup(func() { r.done(t) })
		return r
	}

	t.Run("keys", func(t *testing.T) {
		r := family(t, "keys")
		key := get(nemb.OpenSecretKey(r.bytes(t, "identity_seed"), nil))(t)
		defer key.Close()
		public := get(key.PublicKey())(t)
		if !bytes.Equal(public, r.bytes(t, "public_key")) {
			t.Fatal("the identity seed's encryption key differs")
		}
		fingerprint := get(nemb.Fingerprint(public))(t)
		if fingerprint != r.text(t, "fingerprint") ||
			fingerprint != grouped("NEMB/1.0 recipient fingerprint", public) {
			t.Errorf("fingerprint %q", fingerprint)
		}
		if text := get(nemb.Armor(public))(t); text != armored(public) || len(text) != nemb.ArmorBytes {
			t.Errorf("armor %q", text)
		}
	})

	t.Run("key files", func(t *testing.T) {
		r := family(t, "key files")
		file := r.bytes(t, "key_file")
		info := get(nemb.InspectKeyFile(file))(t)
		want := nemb.KeyFileInfo{Version: uint32(r.u64(t, "version")),
			Kind: nemb.KeyFileKind(r.u64(t, "kind")), Lanes: uint32(r.u64(t, "lanes")),
			MemoryKiB: uint32(r.u64(t, "memory_kib")), Iterations: uint32(r.u64(t, "iterations"))}
		if info != want {
			t.Errorf("inspected %+v, want %+v", info, want)
		}
		key := get(nemb.OpenSecretKey(file, []byte(r.text(t, "passphrase"))))(t)
		defer key.Close()
		if !bytes.Equal(get(key.PublicKey())(t), r.bytes(t, "public_key")) {
			t.Error("the key file holds another key")
		}
	})

	t.Run("signatures", func(t *testing.T) {
		r := family(t, "signatures")
		id := get(nemb.OpenSigningIdentity(r.bytes(t, "identity_seed"), nil))(t)
		defer id.Close()
		public := get(id.PublicKey())(t)
		if !bytes.Equal(public, r.bytes(t, "public_key")) {
			t.Fatal("the identity seed's signature key differs")
		}
		if fp := get(nemb.Fingerprint(public))(t); fp != r.text(t, "fingerprint") ||
			fp != grouped("NEMB/0.6 device id", public) {
			t.Errorf("fingerprint %q", fp)
		}
		context, message := []byte(r.text(t, "context")), []byte(r.text(t, "message"))
		signature := get(id.Sign(context, message))(t)
		if !bytes.Equal(signature, r.bytes(t, "signature")) {
			t.Error("the signature differs")
		}
		if err := nemb.Verify(public, context, message, signature); err != nil {
			t.Error(err)
		}
		// The Ed25519 half signs be64(len(context)) || context || message with the key's first
		// 32 bytes.
		framed := binary.BigEndian.AppendUint64(nil, uint64(len(context)))
		framed = append(append(framed, context...), message...)
		if !ed25519.Verify(public[:ed25519.PublicKeySize], framed, signature[:ed25519.SignatureSize]) {
			t.Error("the Ed25519 half does not verify")
		}
	})

	t.Run("challenges", func(t *testing.T) {
		r := family(t, "challenges")
		challenge := r.bytes(t, "challenge")
		info := get(nemb.InspectChallenge(challenge))(t)
		purpose := r.text(t, "purpose")
		want := nemb.ChallengeInfo{Purpose: purpose, IssuedAt: r.u64(t, "issued_at"),
			Lifetime: r.u64(t, "lifetime")}
		if info != want {
			t.Errorf("inspected %+v, want %+v", info, want)
		}
		// nonce (32) || be64(n) || purpose || be64(issued_at) || be64(lifetime)
		layout := binary.BigEndian.AppendUint64(nil, uint64(len(purpose)))
		layout = append(layout, purpose...)
		layout = binary.BigEndian.AppendUint64(layout, want.IssuedAt)
		layout = binary.BigEndian.AppendUint64(layout, want.Lifetime)
		if !bytes.Equal(challenge[32:], layout) {
			t.Error("the challenge's layout differs")
		}
		id := get(nemb.OpenSigningIdentity(r.bytes(t, "identity_seed"), nil))(t)
		defer id.Close()
		answer := get(id.AnswerChallenge(challenge))(t)
		if !bytes.Equal(answer, r.bytes(t, "answer")) {
			t.Error("the answer differs")
		}
		spent := get(nemb.NewSpentNonces())(t)
		defer spent.Close()
		if err := spent.Accept(challenge, answer, get(id.PublicKey())(t), want.IssuedAt); err != nil {
			t.Error(err)
		}
	})

	t.Run("objects", func(t *testing.T) {
		r := family(t, "objects")
		key := get(nemb.OpenSecretKey(r.bytes(t, "identity_seed"), nil))(t)
		defer key.Close()
		container, sender := r.bytes(t, "container"), r.bytes(t, "sender")
		want := nemb.Decrypted{Plaintext: []byte(r.text(t, "plaintext")),
			FileName: r.text(t, "file_name"), Label: r.text(t, "label"), Sender: sender}
		got := get(nemb.DecryptVerified(container, key, sender))(t)
		if !equalDecrypted(*got, want) {
			t.Errorf("decrypted %+v, want %+v", got, want)
		}
		var plaintext bytes.Buffer
		info := get(nemb.DecryptStream(&plaintext, bytes.NewReader(container), key, sender))(t)
		if !bytes.Equal(plaintext.Bytes(), want.Plaintext) || info.FileName != want.FileName ||
			info.Label != want.Label || !bytes.Equal(info.Sender, sender) {
			t.Errorf("streamed %q %+v", plaintext.Bytes(), info)
		}
	})

	t.Run("transparency", func(t *testing.T) {
		expected := map[string]nemb.Code{"ok": nemb.OK, "auth-fail": nemb.ErrAuthentication,
			"arg-error": nemb.ErrInvalidArgument}
		for _, v := range vectorFile(t, "merkle_inclusion.txt") {
			v.ignore("name", "desc", "proof_lengths", "source_expected")
			err := nemb.VerifyInclusion(v.bytes(t, "leaf_hash"), v.u64(t, "leaf_index"),
				v.u64(t, "tree_size"), v.bytes(t, "proof"), v.bytes(t, "root"))
			checkCode(t, v.where, err, expected[v.raw(t, "expected")])
			v.done(t)
		}
		for _, v := range vectorFile(t, "merkle_consistency.txt") {
			v.ignore("name", "desc", "proof_lengths", "source_expected")
			err := nemb.VerifyConsistency(v.u64(t, "size1"), v.u64(t, "size2"),
				v.bytes(t, "proof"), v.bytes(t, "root1"), v.bytes(t, "root2"))
			checkCode(t, v.where, err, expected[v.raw(t, "expected")])
			v.done(t)
		}
	})
}

func equalDecrypted(a, b nemb.Decrypted) bool {
	return bytes.Equal(a.Plaintext, b.Plaintext) && a.FileName == b.FileName &&
		a.Label == b.Label && bytes.Equal(a.Sender, b.Sender)
}

// checkCode checks that err is nil for OK, else an *Error with this code.
func checkCode(t *testing.T, where string, err error, want nemb.Code) {
	t.Helper()
	if want == nemb.OK {
		if err != nil {
			t.Errorf("%s: %v", where, err)
		}
		return
	}
	var e *nemb.Error
	if !errors.As(err, &e) || e.Code != want {
		t.Errorf("%s: got %v, want code %d", where, err, want)
	}
}
