package nemb_test

import (
	"encoding/base64"
	"errors"
	"strings"
	"testing"

	"nemb"
)

// checkedArmor is a checked armor from its definition: HEADER, a space and SHA-256(LABEL || data)
// grouped as a fingerprint, then the padded Base64 in lines of 64 characters, each ended by LF.
func checkedArmor(header, label string, data []byte) string {
	var b strings.Builder
	b.WriteString(header + " " + grouped(label, data) + "\n")
	text := base64.StdEncoding.EncodeToString(data)
	for len(text) > 0 {
		n := len(text)
		if n > 64 {
			n = 64
		}
		b.WriteString(text[:n] + "\n")
		text = text[n:]
	}
	return b.String()
}

// Each kind of checked armor is the layout of its definition, reads back checked, reads back
// unchecked without its checksum, and refuses a changed character or another kind's text with the
// reason that says so.
func TestCheckedArmor(t *testing.T) {
	p := newParties(t)
	signature := get(p.alice.Sign([]byte("armor"), []byte("message")))(t)
	challenge := get(nemb.NewChallenge("log in", 1, 60))(t)
	answer := get(p.alice.AnswerChallenge(challenge))(t)
	kinds := []struct {
		kind          nemb.ArmorKind
		data          []byte
		header, label string
		textBytes     int
	}{
		{nemb.ArmorRecipientKey, p.public, "nemb-public-key:", "NEMB/1.0 recipient fingerprint",
			nemb.ArmorRecipientKeyTextBytes},
		{nemb.ArmorSignatureKey, p.aliceKey, "nemb-signature-key:", "NEMB/0.6 device id",
			nemb.ArmorSignatureKeyTextBytes},
		{nemb.ArmorSignature, signature, "nemb-signature:", "NEMB/1.0 armor checksum",
			nemb.ArmorSignatureTextBytes},
		{nemb.ArmorChallengeAnswer, answer, "nemb-challenge-answer:", "NEMB/1.0 armor checksum",
			nemb.ArmorChallengeAnswerTextBytes},
		{nemb.ArmorChallenge, challenge, "nemb-challenge:", "NEMB/1.0 armor checksum", 0},
	}
	for _, k := range kinds {
		t.Run(k.kind.String(), func(t *testing.T) {
			text := get(nemb.ArmorAs(k.kind, k.data))(t)
			if want := checkedArmor(k.header, k.label, k.data); text != want {
				t.Fatalf("%q, want %q", text, want)
			}
			if k.textBytes != 0 && len(text) != k.textBytes {
				t.Errorf("%d characters, want %d", len(text), k.textBytes)
			}
			data, checked, err := nemb.DearmorAs(text, k.kind)
			if err != nil || !checked || string(data) != string(k.data) {
				t.Fatalf("%v %v", checked, err)
			}
			// Pasted: quoted, with CRLF, without its checksum.
			quoted := "> " + strings.ReplaceAll(text, "\n", "\r\n> ")
			if data, checked, err := nemb.DearmorAs(quoted, k.kind); err != nil || !checked ||
				string(data) != string(k.data) {
				t.Errorf("quoted: %v %v", checked, err)
			}
			bare := k.header + text[strings.Index(text, "\n"):]
			if data, checked, err := nemb.DearmorAs(bare, k.kind); err != nil || checked ||
				string(data) != string(k.data) {
				t.Errorf("without checksum: %v %v", checked, err)
			}
		})
	}
	text := get(nemb.ArmorAs(nemb.ArmorSignature, signature))(t)
	// One Base64 character of the second line changed to another, or that whole line lost.
	line := strings.Index(text, "\n") + 1
	other := byte('A')
	if text[line+10] == 'A' {
		other = 'B'
	}
	changed := text[:line+10] + string(other) + text[line+11:]
	lost := text[:line] + text[line+nemb.ArmorLineCharacters+1:]
	cases := []struct {
		name     string
		err      error
		code     nemb.Code
		reason   nemb.Reason
		position uint64
	}{
		{"changed character", third(nemb.DearmorAs(changed, nemb.ArmorSignature)),
			nemb.ErrMalformed, nemb.ReasonArmorChecksumMismatch, 0},
		{"line lost", third(nemb.DearmorAs(lost, nemb.ArmorSignature)), nemb.ErrMalformed,
			nemb.ReasonArmorChecksumMismatch, 0},
		{"another kind", third(nemb.DearmorAs(text, nemb.ArmorChallengeAnswer)),
			nemb.ErrMalformed, nemb.ReasonArmorIsSignature, uint64(nemb.ArmorSignature)},
		{"short data", second(nemb.ArmorAs(nemb.ArmorSignature, signature[1:])),
			nemb.ErrInvalidArgument, nemb.ReasonArgument, 0},
		{"short challenge", second(nemb.ArmorAs(nemb.ArmorChallenge, challenge[:55])),
			nemb.ErrInvalidArgument, nemb.ReasonArgument, 0},
		{"unknown kind", second(nemb.ArmorAs(9, signature)), nemb.ErrInvalidArgument,
			nemb.ReasonArgument, 0},
	}
	for _, c := range cases {
		var e *nemb.Error
		if !errors.Is(c.err, c.code) || !errors.As(c.err, &e) || e.Reason != c.reason ||
			e.Position != c.position {
			t.Errorf("%s: %#v, want code %d, reason %d at %d", c.name, c.err, c.code, c.reason,
				c.position)
		}
	}
	// The error says what happened, in the library's words.
	if err := third(nemb.DearmorAs(changed, nemb.ArmorSignature)); !strings.Contains(err.Error(),
		nemb.ReasonArmorChecksumMismatch.String()) {
		t.Errorf("%v", err)
	}
}

func third[T, U any](_ T, _ U, err error) error { return err }
