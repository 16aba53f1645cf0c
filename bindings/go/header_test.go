package nemb_test

import (
	"math"
	"os"
	"path/filepath"
	"regexp"
	"sort"
	"strconv"
	"strings"
	"testing"

	"nemb"
)

// mirrored is every NEMB_ constant of the header with its Go mirror.
var mirrored = map[string]uint64{
	"NEMB_OK":                         uint64(nemb.OK),
	"NEMB_ERR_INVALID_ARGUMENT":       uint64(nemb.ErrInvalidArgument),
	"NEMB_ERR_BAD_PASSPHRASE":         uint64(nemb.ErrBadPassphrase),
	"NEMB_ERR_NOT_KEY_FILE":           uint64(nemb.ErrNotKeyFile),
	"NEMB_ERR_AUTHENTICATION":         uint64(nemb.ErrAuthentication),
	"NEMB_ERR_NO_RECIPIENT":           uint64(nemb.ErrNoRecipient),
	"NEMB_ERR_MALFORMED":              uint64(nemb.ErrMalformed),
	"NEMB_ERR_TOO_LARGE":              uint64(nemb.ErrTooLarge),
	"NEMB_ERR_CHALLENGE_EXPIRED":      uint64(nemb.ErrChallengeExpired),
	"NEMB_ERR_CHALLENGE_REPLAYED":     uint64(nemb.ErrChallengeReplayed),
	"NEMB_ERR_PANIC":                  uint64(nemb.ErrPanic),
	"NEMB_ERR_INTERNAL":               uint64(nemb.ErrInternal),
	"NEMB_RECIPIENT_PUBLIC_KEY_BYTES": nemb.RecipientPublicKeyBytes,
	"NEMB_HYBRID_PUBLIC_KEY_BYTES":    nemb.HybridPublicKeyBytes,
	"NEMB_HYBRID_SIGNATURE_BYTES":     nemb.HybridSignatureBytes,
	"NEMB_SEED_BYTES":                 nemb.SeedBytes,
	"NEMB_KEY_FILE_BYTES":             nemb.KeyFileBytes,
	"NEMB_ARMOR_BYTES":                nemb.ArmorBytes,
	"NEMB_MIN_PASSPHRASE_CHARACTERS":  nemb.MinPassphraseCharacters,
	"NEMB_MAX_KEY_ARGUMENT_BYTES":     nemb.MaxKeyArgumentBytes,
	"NEMB_MAX_CONTEXT_BYTES":          nemb.MaxContextBytes,
	"NEMB_MAX_MESSAGE_BYTES":          nemb.MaxMessageBytes,
	"NEMB_MAX_CHALLENGE_BYTES":        nemb.MaxChallengeBytes,
	"NEMB_MAX_LOG_BYTES":              nemb.MaxLogBytes,
	"NEMB_HASH_BYTES":                 nemb.HashBytes,
	"NEMB_RECOVERY_BINDING_BYTES":     nemb.RecoveryBindingBytes,
	"NEMB_EPOCH_BINDING_BYTES":        nemb.EpochBindingBytes,
	"NEMB_MAX_CHECKPOINT_BYTES":       nemb.MaxCheckpointBytes,
	"NEMB_MAX_PROOF_BYTES":            nemb.MaxProofBytes,
	"NEMB_MAX_RECIPIENTS":             nemb.MaxRecipients,
	"NEMB_MAX_OBJECT_BYTES":           nemb.MaxObjectBytes,
	"NEMB_MAX_CONTAINER_BYTES":        nemb.MaxContainerBytes,
	"NEMB_MAX_STREAM_PLAINTEXT_BYTES": nemb.MaxStreamPlaintextBytes,
	"NEMB_MAX_STREAM_CONTAINER_BYTES": nemb.MaxStreamContainerBytes,
	"NEMB_LENGTH_UNKNOWN":             nemb.LengthUnknown,
	"NEMB_FINGERPRINT_TEXT_BYTES":     nemb.FingerprintTextBytes,
	"NEMB_REASON_NONE":                uint64(nemb.ReasonNone),
	"NEMB_REASON_ARGUMENT":            uint64(nemb.ReasonArgument),
	"NEMB_REASON_READ_FAILED":         uint64(nemb.ReasonReadFailed),
	"NEMB_REASON_WRITE_FAILED":        uint64(nemb.ReasonWriteFailed),
	"NEMB_REASON_REWIND_FAILED":       uint64(nemb.ReasonRewindFailed),
	"NEMB_REASON_RANDOM_FAILED":       uint64(nemb.ReasonRandomFailed),
	"NEMB_REASON_INTERNAL_FAULT":      uint64(nemb.ReasonInternalFault),
	"NEMB_KEY_FILE_IDENTITY":          uint64(nemb.KeyFileIdentity),
	"NEMB_KEY_FILE_RECIPIENT":         uint64(nemb.KeyFileRecipient),
	"NEMB_PAYLOAD_COMPLETE":           uint64(nemb.PayloadComplete),
	"NEMB_PAYLOAD_CUT_SHORT":          uint64(nemb.PayloadCutShort),
	"NEMB_PAYLOAD_MALFORMED":          uint64(nemb.PayloadMalformed),
}

func headerText(t *testing.T) string {
	t.Helper()
	data, err := os.ReadFile(headerPath(t))
	if err != nil {
		t.Skipf("the header is not there: %v", err)
	}
	return string(data)
}

// The header's numeric constants, read as the preprocessor would: decimal, UINT64_C(decimal) and
// UINT64_MAX.
func headerConstants(t *testing.T) map[string]uint64 {
	define := regexp.MustCompile(`(?m)^#define (NEMB_\w+) (\S+)$`)
	constants := map[string]uint64{}
	for _, m := range define.FindAllStringSubmatch(headerText(t), -1) {
		value := strings.TrimSuffix(strings.TrimPrefix(m[2], "UINT64_C("), ")")
		if value == "UINT64_MAX" {
			constants[m[1]] = math.MaxUint64
		} else if n, err := strconv.ParseUint(value, 10, 64); err == nil {
			constants[m[1]] = n
		}
	}
	return constants
}

func TestEveryConstantOfTheHeaderIsMirrored(t *testing.T) {
	constants := headerConstants(t)
	if len(constants) < 48 {
		t.Fatalf("only %d constants read from the header", len(constants))
	}
	for name, value := range constants {
		got, ok := mirrored[name]
		if !ok {
			t.Errorf("%s = %d has no Go mirror", name, value)
		} else if got != value {
			t.Errorf("%s: the header says %d, Go %d", name, value, got)
		}
	}
	for name := range mirrored {
		if _, ok := constants[name]; !ok {
			t.Errorf("%s is mirrored but not in the header", name)
		}
	}
}

// headerExports returns the names of the functions the header declares.
func headerExports(t *testing.T) []string {
	comments := regexp.MustCompile(`(?s)/\*.*?\*/`)
	declaration := regexp.MustCompile(`(?s)NEMB_EXPORT\b[^;]*?\b(nemb_\w+)\s*\(`)
	var names []string
	for _, m := range declaration.FindAllStringSubmatch(comments.ReplaceAllString(headerText(t), ""), -1) {
		names = append(names, m[1])
	}
	sort.Strings(names)
	return names
}

// Every export is called somewhere in the package, so an export added to the header fails here
// until it is bound.
func TestEveryExportIsBound(t *testing.T) {
	exports := headerExports(t)
	if len(exports) < 47 {
		t.Fatalf("only %d exports read from the header", len(exports))
	}
	sources, err := filepath.Glob("*.go")
	if err != nil {
		t.Fatal(err)
	}
	var code strings.Builder
	for _, path := range sources {
		if strings.HasSuffix(path, "_test.go") {
			continue
		}
		data, err := os.ReadFile(path)
		if err != nil {
			t.Fatal(err)
		}
		for _, line := range strings.Split(string(data), "\n") {
			if !strings.HasPrefix(strings.TrimSpace(line), "//") {
				code.WriteString(line + "\n")
			}
		}
	}
	for _, name := range exports {
		if !regexp.MustCompile(`\b` + name + `\(`).MatchString(code.String()) {
			t.Errorf("%s is not called by the binding", name)
		}
	}
}
