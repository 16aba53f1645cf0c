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
	"NEMB_OK":                                           uint64(nemb.OK),
	"NEMB_ERR_INVALID_ARGUMENT":                         uint64(nemb.ErrInvalidArgument),
	"NEMB_ERR_BAD_PASSPHRASE":                           uint64(nemb.ErrBadPassphrase),
	"NEMB_ERR_NOT_KEY_FILE":                             uint64(nemb.ErrNotKeyFile),
	"NEMB_ERR_AUTHENTICATION":                           uint64(nemb.ErrAuthentication),
	"NEMB_ERR_NO_RECIPIENT":                             uint64(nemb.ErrNoRecipient),
	"NEMB_ERR_MALFORMED":                                uint64(nemb.ErrMalformed),
	"NEMB_ERR_TOO_LARGE":                                uint64(nemb.ErrTooLarge),
	"NEMB_ERR_CHALLENGE_EXPIRED":                        uint64(nemb.ErrChallengeExpired),
	"NEMB_ERR_CHALLENGE_REPLAYED":                       uint64(nemb.ErrChallengeReplayed),
	"NEMB_ERR_PANIC":                                    uint64(nemb.ErrPanic),
	"NEMB_ERR_INTERNAL":                                 uint64(nemb.ErrInternal),
	"NEMB_RECIPIENT_PUBLIC_KEY_BYTES":                   nemb.RecipientPublicKeyBytes,
	"NEMB_HYBRID_PUBLIC_KEY_BYTES":                      nemb.HybridPublicKeyBytes,
	"NEMB_HYBRID_SIGNATURE_BYTES":                       nemb.HybridSignatureBytes,
	"NEMB_SEED_BYTES":                                   nemb.SeedBytes,
	"NEMB_KEY_FILE_BYTES":                               nemb.KeyFileBytes,
	"NEMB_ARMOR_BYTES":                                  nemb.ArmorBytes,
	"NEMB_MIN_PASSPHRASE_CHARACTERS":                    nemb.MinPassphraseCharacters,
	"NEMB_MAX_KEY_ARGUMENT_BYTES":                       nemb.MaxKeyArgumentBytes,
	"NEMB_MAX_CONTEXT_BYTES":                            nemb.MaxContextBytes,
	"NEMB_MAX_MESSAGE_BYTES":                            nemb.MaxMessageBytes,
	"NEMB_MAX_CHALLENGE_BYTES":                          nemb.MaxChallengeBytes,
	"NEMB_MAX_LOG_BYTES":                                nemb.MaxLogBytes,
	"NEMB_HASH_BYTES":                                   nemb.HashBytes,
	"NEMB_RECOVERY_BINDING_BYTES":                       nemb.RecoveryBindingBytes,
	"NEMB_EPOCH_BINDING_BYTES":                          nemb.EpochBindingBytes,
	"NEMB_MAX_CHECKPOINT_BYTES":                         nemb.MaxCheckpointBytes,
	"NEMB_MAX_PROOF_BYTES":                              nemb.MaxProofBytes,
	"NEMB_MAX_RECIPIENTS":                               nemb.MaxRecipients,
	"NEMB_MAX_OBJECT_BYTES":                             nemb.MaxObjectBytes,
	"NEMB_MAX_CONTAINER_BYTES":                          nemb.MaxContainerBytes,
	"NEMB_MAX_STREAM_PLAINTEXT_BYTES":                   nemb.MaxStreamPlaintextBytes,
	"NEMB_MAX_STREAM_CONTAINER_BYTES":                   nemb.MaxStreamContainerBytes,
	"NEMB_LENGTH_UNKNOWN":                               nemb.LengthUnknown,
	"NEMB_FINGERPRINT_TEXT_BYTES":                       nemb.FingerprintTextBytes,
	"NEMB_REASON_NONE":                                  uint64(nemb.ReasonNone),
	"NEMB_REASON_ARGUMENT":                              uint64(nemb.ReasonArgument),
	"NEMB_REASON_READ_FAILED":                           uint64(nemb.ReasonReadFailed),
	"NEMB_REASON_WRITE_FAILED":                          uint64(nemb.ReasonWriteFailed),
	"NEMB_REASON_REWIND_FAILED":                         uint64(nemb.ReasonRewindFailed),
	"NEMB_REASON_RANDOM_FAILED":                         uint64(nemb.ReasonRandomFailed),
	"NEMB_REASON_INTERNAL_FAULT":                        uint64(nemb.ReasonInternalFault),
	"NEMB_KEY_FILE_IDENTITY":                            uint64(nemb.KeyFileIdentity),
	"NEMB_KEY_FILE_RECIPIENT":                           uint64(nemb.KeyFileRecipient),
	"NEMB_PAYLOAD_COMPLETE":                             uint64(nemb.PayloadComplete),
	"NEMB_PAYLOAD_CUT_SHORT":                            uint64(nemb.PayloadCutShort),
	"NEMB_PAYLOAD_MALFORMED":                            uint64(nemb.PayloadMalformed),
	"NEMB_REASON_INPUT_CHANGED":                         uint64(nemb.ReasonInputChanged),
	"NEMB_ARMOR_RECIPIENT_KEY":                          uint64(nemb.ArmorRecipientKey),
	"NEMB_ARMOR_SIGNATURE_KEY":                          uint64(nemb.ArmorSignatureKey),
	"NEMB_ARMOR_SIGNATURE":                              uint64(nemb.ArmorSignature),
	"NEMB_ARMOR_CHALLENGE_ANSWER":                       uint64(nemb.ArmorChallengeAnswer),
	"NEMB_ARMOR_CHALLENGE":                              uint64(nemb.ArmorChallenge),
	"NEMB_ARMOR_LINE_CHARACTERS":                        uint64(nemb.ArmorLineCharacters),
	"NEMB_ARMOR_CHECKSUM_TEXT_BYTES":                    uint64(nemb.ArmorChecksumTextBytes),
	"NEMB_MIN_CHALLENGE_BYTES":                          uint64(nemb.MinChallengeBytes),
	"NEMB_ARMOR_RECIPIENT_KEY_TEXT_BYTES":               uint64(nemb.ArmorRecipientKeyTextBytes),
	"NEMB_ARMOR_SIGNATURE_KEY_TEXT_BYTES":               uint64(nemb.ArmorSignatureKeyTextBytes),
	"NEMB_ARMOR_SIGNATURE_TEXT_BYTES":                   uint64(nemb.ArmorSignatureTextBytes),
	"NEMB_ARMOR_CHALLENGE_ANSWER_TEXT_BYTES":            uint64(nemb.ArmorChallengeAnswerTextBytes),
	"NEMB_ARMOR_MAX_CHALLENGE_TEXT_BYTES":               uint64(nemb.ArmorMaxChallengeTextBytes),
	"NEMB_REASON_ARMOR_CHECKSUM_MISMATCH":               uint64(nemb.ReasonArmorChecksumMismatch),
	"NEMB_REASON_ARMOR_NOT_BASE64":                      uint64(nemb.ReasonArmorNotBase64),
	"NEMB_REASON_ARMOR_WRONG_LENGTH":                    uint64(nemb.ReasonArmorWrongLength),
	"NEMB_REASON_ARMOR_UNKNOWN_HEADER":                  uint64(nemb.ReasonArmorUnknownHeader),
	"NEMB_REASON_ARMOR_MALFORMED_CHECKSUM":              uint64(nemb.ReasonArmorMalformedChecksum),
	"NEMB_REASON_ARMOR_IS_RECIPIENT_KEY":                uint64(nemb.ReasonArmorIsRecipientKey),
	"NEMB_REASON_ARMOR_IS_SIGNATURE_KEY":                uint64(nemb.ReasonArmorIsSignatureKey),
	"NEMB_REASON_ARMOR_IS_SIGNATURE":                    uint64(nemb.ReasonArmorIsSignature),
	"NEMB_REASON_ARMOR_IS_CHALLENGE_ANSWER":             uint64(nemb.ReasonArmorIsChallengeAnswer),
	"NEMB_REASON_ARMOR_IS_CHALLENGE":                    uint64(nemb.ReasonArmorIsChallenge),
	"NEMB_REASON_NOT_KEY_FILE":                          uint64(nemb.ReasonNotKeyFile),
	"NEMB_REASON_NOT_KEY_FILE_OR_SEED":                  uint64(nemb.ReasonNotKeyFileOrSeed),
	"NEMB_REASON_KEY_FILE_VERSION":                      uint64(nemb.ReasonKeyFileVersion),
	"NEMB_REASON_KEY_FILE_DAMAGED":                      uint64(nemb.ReasonKeyFileDamaged),
	"NEMB_REASON_KEY_FILE_COSTS":                        uint64(nemb.ReasonKeyFileCosts),
	"NEMB_REASON_WRONG_PASSPHRASE":                      uint64(nemb.ReasonWrongPassphrase),
	"NEMB_REASON_PASSPHRASE_NEEDED":                     uint64(nemb.ReasonPassphraseNeeded),
	"NEMB_REASON_PASSPHRASE_TOO_SHORT":                  uint64(nemb.ReasonPassphraseTooShort),
	"NEMB_REASON_PASSPHRASE_NOT_UTF8":                   uint64(nemb.ReasonPassphraseNotUTF8),
	"NEMB_REASON_RECIPIENT_KEY_FILE":                    uint64(nemb.ReasonRecipientKeyFile),
	"NEMB_REASON_NOT_A_CONTAINER":                       uint64(nemb.ReasonNotAContainer),
	"NEMB_REASON_HEADER_CUT_SHORT":                      uint64(nemb.ReasonHeaderCutShort),
	"NEMB_REASON_HEADER_MALFORMED":                      uint64(nemb.ReasonHeaderMalformed),
	"NEMB_REASON_NO_RECIPIENT":                          uint64(nemb.ReasonNoRecipient),
	"NEMB_REASON_METADATA_CHANGED":                      uint64(nemb.ReasonMetadataChanged),
	"NEMB_REASON_METADATA_MALFORMED":                    uint64(nemb.ReasonMetadataMalformed),
	"NEMB_REASON_CUT_SHORT":                             uint64(nemb.ReasonCutShort),
	"NEMB_REASON_BAD_CHUNK":                             uint64(nemb.ReasonBadChunk),
	"NEMB_REASON_CHUNK_CHANGED":                         uint64(nemb.ReasonChunkChanged),
	"NEMB_REASON_TRAILING_DATA":                         uint64(nemb.ReasonTrailingData),
	"NEMB_REASON_TOO_MANY_CHUNKS":                       uint64(nemb.ReasonTooManyChunks),
	"NEMB_REASON_SENDER_SIGNATURE_INVALID":              uint64(nemb.ReasonSenderSignatureInvalid),
	"NEMB_REASON_SENDER_SIGNATURE_TWICE":                uint64(nemb.ReasonSenderSignatureTwice),
	"NEMB_REASON_SENDER_SIGNATURE_UNEXPECTED":           uint64(nemb.ReasonSenderSignatureUnexpected),
	"NEMB_REASON_SENDER_SIGNATURE_MISSING":              uint64(nemb.ReasonSenderSignatureMissing),
	"NEMB_REASON_SENDER_MISMATCH":                       uint64(nemb.ReasonSenderMismatch),
	"NEMB_REASON_NOT_SIGNED":                            uint64(nemb.ReasonNotSigned),
	"NEMB_REASON_LENGTH_MISMATCH":                       uint64(nemb.ReasonLengthMismatch),
	"NEMB_REASON_FILE_NAME_REFUSED":                     uint64(nemb.ReasonFileNameRefused),
	"NEMB_REASON_LABEL_REFUSED":                         uint64(nemb.ReasonLabelRefused),
	"NEMB_REASON_RECIPIENT_KEY_REFUSED":                 uint64(nemb.ReasonRecipientKeyRefused),
	"NEMB_REASON_RECIPIENT_COUNT":                       uint64(nemb.ReasonRecipientCount),
	"NEMB_REASON_WRAP_FAILED":                           uint64(nemb.ReasonWrapFailed),
	"NEMB_REASON_EXPECTED_SENDER_KEY":                   uint64(nemb.ReasonExpectedSenderKey),
	"NEMB_TLOG_TILE_WIDTH":                              uint64(nemb.TlogTileWidth),
	"NEMB_TLOG_FULL_TILE_BYTES":                         uint64(nemb.TlogFullTileBytes),
	"NEMB_MAX_TLOG_ENTRY_BYTES":                         uint64(nemb.MaxTlogEntryBytes),
	"NEMB_MAX_TLOG_BUNDLE_BYTES":                        uint64(nemb.MaxTlogBundleBytes),
	"NEMB_MAX_TLOG_TILE_LEVEL":                          uint64(nemb.MaxTlogTileLevel),
	"NEMB_MAX_TLOG_PROOF_EXTRA_BYTES":                   uint64(nemb.MaxTlogProofExtraBytes),
	"NEMB_MAX_TLOG_PROOF_BYTES":                         uint64(nemb.MaxTlogProofBytes),
	"NEMB_TLOG_IDENTITY_HEAD_BYTES":                     uint64(nemb.TlogIdentityHeadBytes),
	"NEMB_MAX_VERIFIER_KEY_BYTES":                       uint64(nemb.MaxVerifierKeyBytes),
	"NEMB_TILE_HASHES":                                  uint64(nemb.TileHashes),
	"NEMB_TILE_ENTRIES":                                 uint64(nemb.TileEntries),
	"NEMB_CHECKPOINT_ED25519":                           uint64(nemb.CheckpointEd25519),
	"NEMB_NOTE_KEY_ED25519":                             uint64(nemb.NoteKeyEd25519),
	"NEMB_NOTE_KEY_HYBRID":                              uint64(nemb.NoteKeyHybrid),
	"NEMB_REASON_CHECKPOINT_MALFORMED":                  uint64(nemb.ReasonCheckpointMalformed),
	"NEMB_REASON_CHECKPOINT_ORIGIN":                     uint64(nemb.ReasonCheckpointOrigin),
	"NEMB_REASON_CHECKPOINT_UNSIGNED":                   uint64(nemb.ReasonCheckpointUnsigned),
	"NEMB_REASON_CHECKPOINT_SIGNATURE":                  uint64(nemb.ReasonCheckpointSignature),
	"NEMB_REASON_LOG_KEY":                               uint64(nemb.ReasonLogKey),
	"NEMB_REASON_PROOF_INDEX":                           uint64(nemb.ReasonProofIndex),
	"NEMB_REASON_PROOF_SIZES":                           uint64(nemb.ReasonProofSizes),
	"NEMB_REASON_PROOF_MISMATCH":                        uint64(nemb.ReasonProofMismatch),
	"NEMB_REASON_LOG_ORIGIN":                            uint64(nemb.ReasonLogOrigin),
	"NEMB_REASON_LOG_SIZE":                              uint64(nemb.ReasonLogSize),
	"NEMB_REASON_LOG_ENTRY_SIZE":                        uint64(nemb.ReasonLogEntrySize),
	"NEMB_REASON_TILE_SIZE":                             uint64(nemb.ReasonTileSize),
	"NEMB_REASON_BUNDLE_MALFORMED":                      uint64(nemb.ReasonBundleMalformed),
	"NEMB_REASON_BUNDLE_MISMATCH":                       uint64(nemb.ReasonBundleMismatch),
	"NEMB_REASON_TILE_MISMATCH":                         uint64(nemb.ReasonTileMismatch),
	"NEMB_REASON_ROOT_MISMATCH":                         uint64(nemb.ReasonRootMismatch),
	"NEMB_REASON_TLOG_PROOF_MALFORMED":                  uint64(nemb.ReasonTlogProofMalformed),
	"NEMB_REASON_IDENTITY_HEAD_MALFORMED":               uint64(nemb.ReasonIdentityHeadMalformed),
	"NEMB_REASON_IDENTITY_HEAD_EPOCHS":                  uint64(nemb.ReasonIdentityHeadEpochs),
	"NEMB_REASON_VERIFIER_KEY_MALFORMED":                uint64(nemb.ReasonVerifierKeyMalformed),
	"NEMB_REASON_RESERVED_CONTEXT":                      uint64(nemb.ReasonReservedContext),
	"NEMB_REASON_SIGNATURE_KEY_INVALID":                 uint64(nemb.ReasonSignatureKeyInvalid),
	"NEMB_REASON_SIGNATURE_INVALID":                     uint64(nemb.ReasonSignatureInvalid),
	"NEMB_REASON_CHALLENGE_MALFORMED":                   uint64(nemb.ReasonChallengeMalformed),
	"NEMB_REASON_IDENTITY_MALFORMED_LOG":                uint64(nemb.ReasonIdentityMalformedLog),
	"NEMB_REASON_IDENTITY_TOO_MANY_ENTRIES":             uint64(nemb.ReasonIdentityTooManyEntries),
	"NEMB_REASON_IDENTITY_LABEL_TOO_LONG":               uint64(nemb.ReasonIdentityLabelTooLong),
	"NEMB_REASON_IDENTITY_MALFORMED_RECOVERY_BINDING":   uint64(nemb.ReasonIdentityMalformedRecoveryBinding),
	"NEMB_REASON_IDENTITY_INVALID_RECOVERY_KEY":         uint64(nemb.ReasonIdentityInvalidRecoveryKey),
	"NEMB_REASON_IDENTITY_INVALID_DEVICE_KEY":           uint64(nemb.ReasonIdentityInvalidDeviceKey),
	"NEMB_REASON_IDENTITY_EMPTY_LOG":                    uint64(nemb.ReasonIdentityEmptyLog),
	"NEMB_REASON_IDENTITY_FIRST_NOT_CREATE":             uint64(nemb.ReasonIdentityFirstNotCreate),
	"NEMB_REASON_IDENTITY_LATER_CREATE":                 uint64(nemb.ReasonIdentityLaterCreate),
	"NEMB_REASON_IDENTITY_SEQUENCE_MISMATCH":            uint64(nemb.ReasonIdentitySequenceMismatch),
	"NEMB_REASON_IDENTITY_LINK_MISMATCH":                uint64(nemb.ReasonIdentityLinkMismatch),
	"NEMB_REASON_IDENTITY_UNKNOWN_SIGNER":               uint64(nemb.ReasonIdentityUnknownSigner),
	"NEMB_REASON_IDENTITY_BAD_ENTRY_SIGNATURE":          uint64(nemb.ReasonIdentityBadEntrySignature),
	"NEMB_REASON_IDENTITY_KEY_PAYLOAD_SIZE":             uint64(nemb.ReasonIdentityKeyPayloadSize),
	"NEMB_REASON_IDENTITY_DEVICE_ALREADY_TRUSTED":       uint64(nemb.ReasonIdentityDeviceAlreadyTrusted),
	"NEMB_REASON_IDENTITY_UNKNOWN_DEVICE":               uint64(nemb.ReasonIdentityUnknownDevice),
	"NEMB_REASON_IDENTITY_LAST_DEVICE":                  uint64(nemb.ReasonIdentityLastDevice),
	"NEMB_REASON_IDENTITY_MISMATCH":                     uint64(nemb.ReasonIdentityMismatch),
	"NEMB_REASON_IDENTITY_BAD_BINDING":                  uint64(nemb.ReasonIdentityBadBinding),
	"NEMB_REASON_EPOCH_NOT_BOUND":                       uint64(nemb.ReasonEpochNotBound),
	"NEMB_REASON_EPOCH_MALFORMED_BINDING":               uint64(nemb.ReasonEpochMalformedBinding),
	"NEMB_REASON_EPOCH_MALFORMED_CHAIN":                 uint64(nemb.ReasonEpochMalformedChain),
	"NEMB_REASON_EPOCH_TOO_MANY":                        uint64(nemb.ReasonEpochTooMany),
	"NEMB_REASON_EPOCH_INDEX_MISMATCH":                  uint64(nemb.ReasonEpochIndexMismatch),
	"NEMB_REASON_EPOCH_KEY_LENGTH":                      uint64(nemb.ReasonEpochKeyLength),
	"NEMB_REASON_EPOCH_HASH_MISMATCH":                   uint64(nemb.ReasonEpochHashMismatch),
	"NEMB_REASON_IDENTITY_STALE_HEAD":                   uint64(nemb.ReasonIdentityStaleHead),
	"NEMB_REASON_IDENTITY_LOG_TOO_LARGE":                uint64(nemb.ReasonIdentityLogTooLarge),
	"NEMB_REASON_IDENTITY_NOT_CREATOR":                  uint64(nemb.ReasonIdentityNotCreator),
	"NEMB_REASON_IDENTITY_MALFORMED_REQUEST":            uint64(nemb.ReasonIdentityMalformedRequest),
	"NEMB_REASON_IDENTITY_BAD_REQUEST_SIGNATURE":        uint64(nemb.ReasonIdentityBadRequestSignature),
	"NEMB_REASON_IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY": uint64(nemb.ReasonIdentityRequestForAnotherIdentity),
	"NEMB_MAX_DEVICE_LABEL_BYTES":                       uint64(nemb.MaxDeviceLabelBytes),
	"NEMB_MAX_LOG_ENTRIES":                              uint64(nemb.MaxLogEntries),
	"NEMB_MIN_ENROLMENT_REQUEST_BYTES":                  uint64(nemb.MinEnrolmentRequestBytes),
	"NEMB_MAX_ENROLMENT_REQUEST_BYTES":                  uint64(nemb.MaxEnrolmentRequestBytes),
	"NEMB_IDENTITY_EVENT_CREATE":                        uint64(nemb.IdentityEventCreate),
	"NEMB_IDENTITY_EVENT_ADD_DEVICE":                    uint64(nemb.IdentityEventAddDevice),
	"NEMB_IDENTITY_EVENT_REMOVE_DEVICE":                 uint64(nemb.IdentityEventRemoveDevice),
	"NEMB_IDENTITY_EVENT_RECOVER":                       uint64(nemb.IdentityEventRecover),
	"NEMB_IDENTITY_SUMMARY_BYTES":                       uint64(nemb.IdentitySummaryBytes),
	"NEMB_DEVICE_BYTES":                                 uint64(nemb.DeviceBytes),
	"NEMB_HISTORY_ENTRY_BYTES":                          uint64(nemb.HistoryEntryBytes),
	"NEMB_ENROLMENT_REQUEST_INFO_BYTES":                 uint64(nemb.EnrolmentRequestInfoBytes),
	"NEMB_MAX_EPOCHS":                                   uint64(nemb.MaxEpochs),
	"NEMB_MAX_IDENTITY_CARD_PROOF_BYTES":                uint64(nemb.MaxIdentityCardProofBytes),
	"NEMB_MAX_IDENTITY_CARD_BYTES":                      uint64(nemb.MaxIdentityCardBytes),
	"NEMB_REASON_EPOCH_KEY_REFUSED":                     uint64(nemb.ReasonEpochKeyRefused),
	"NEMB_REASON_EPOCH_CHAIN_TOO_LARGE":                 uint64(nemb.ReasonEpochChainTooLarge),
	"NEMB_REASON_EPOCH_CHAIN_EMPTY":                     uint64(nemb.ReasonEpochChainEmpty),
	"NEMB_REASON_EPOCH_UNTRUSTED_SIGNER":                uint64(nemb.ReasonEpochUntrustedSigner),
	"NEMB_REASON_IDENTITY_CARD_MALFORMED":               uint64(nemb.ReasonIdentityCardMalformed),
	"NEMB_REASON_IDENTITY_CARD_VERSION":                 uint64(nemb.ReasonIdentityCardVersion),
	"NEMB_REASON_IDENTITY_CARD_PIECE_SIZE":              uint64(nemb.ReasonIdentityCardPieceSize),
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
	if len(constants) < 180 {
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

// The header documents, for each reason whose position means something, what it is ("the
// position is its seq", "`position` is that size"); the armor kinds' reasons give the kind their
// text already names. Those and only those are explained with their position, so a reason that
// starts to name one, or stops, fails here until the binding follows.
func TestEveryReasonThatNamesAPositionIsExplained(t *testing.T) {
	constants := headerConstants(t)
	documented := regexp.MustCompile(`(?s)/\*\*((?:[^*]|\*[^/])*)\*/\s*#define (NEMB_REASON_\w+) `)
	namesOne := regexp.MustCompile("position`? is ([^N]|N[^E])")
	named := map[nemb.Reason]string{}
	for _, m := range documented.FindAllStringSubmatch(headerText(t), -1) {
		text := strings.Join(strings.Fields(strings.ReplaceAll(m[1], "*", " ")), " ")
		if namesOne.MatchString(text) {
			named[nemb.Reason(constants[m[2]])] = m[2]
		}
	}
	if len(named) < 30 {
		t.Fatalf("only %d reasons that name a position read from the header", len(named))
	}
	for reason, name := range named {
		if _, ok := nemb.PositionWords[reason]; !ok {
			t.Errorf("%s names a position the binding does not explain", name)
		}
	}
	for reason := range nemb.PositionWords {
		if _, ok := named[reason]; !ok {
			t.Errorf("reason %d (%s) names no position, but the binding explains one", reason,
				reason)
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

// detailedTwins returns, for each export that the header says a detailed export stands in for
// ("nemb_x_detailed is nemb_x with a failure detail"), that detailed export.
func detailedTwins(t *testing.T) map[string]string {
	twin := regexp.MustCompile(`(nemb_\w+_detailed) is (nemb_\w+)(?:, or (nemb_\w+))?`)
	twins := map[string]string{}
	for _, m := range twin.FindAllStringSubmatch(headerText(t), -1) {
		for _, plain := range m[2:] {
			if plain != "" {
				twins[plain] = m[1]
			}
		}
	}
	return twins
}

// Every export is called somewhere in the package, so an export added to the header fails here
// until it is bound. An export the header describes as a detailed export without its detail is
// bound through that detailed export, whose errors say more.
func TestEveryExportIsBound(t *testing.T) {
	exports := headerExports(t)
	if len(exports) < 80 {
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
	called := func(name string) bool {
		return regexp.MustCompile(`\b` + name + `\(`).MatchString(code.String())
	}
	twins := detailedTwins(t)
	if len(twins) < 7 {
		t.Fatalf("only %d detailed exports read from the header", len(twins))
	}
	for _, name := range exports {
		if twin, ok := twins[name]; ok && !called(name) {
			name = twin
		}
		if !called(name) {
			t.Errorf("%s is not called by the binding", name)
		}
	}
}

// headerRecords reads the records the header lays out: each struct whose comment gives its
// fields' offsets ("Offsets: added 0, device_id 8, ..."), with the size that its sizeof constant
// gives.
func headerRecords(t *testing.T) map[string]map[string]uintptr {
	text := headerText(t)
	sizes := map[string]string{}
	sizeof := regexp.MustCompile(`/\*\* sizeof\((\w+)\)[^*]*\*/\s*#define (NEMB_\w+) `)
	for _, m := range sizeof.FindAllStringSubmatch(text, -1) {
		sizes[m[1]] = m[2]
	}
	constants := headerConstants(t)
	layout := regexp.MustCompile(`(?s)/\*\*((?:[^*]|\*[^/])*?)\*/\s*typedef struct (\w+) \{`)
	offsets := regexp.MustCompile(`Offsets: ([^.]*)\.`)
	records := map[string]map[string]uintptr{}
	for _, m := range layout.FindAllStringSubmatch(text, -1) {
		comment := strings.Join(strings.Fields(strings.ReplaceAll(m[1], "\n *", " ")), " ")
		found := offsets.FindStringSubmatch(comment)
		if found == nil {
			continue
		}
		fields := map[string]uintptr{"sizeof": uintptr(constants[sizes[m[2]]])}
		if sizes[m[2]] == "" {
			t.Errorf("%s has no sizeof constant", m[2])
		}
		for _, field := range strings.Split(found[1], ", ") {
			name, offset, _ := strings.Cut(field, " ")
			n, err := strconv.ParseUint(offset, 10, 32)
			if err != nil {
				t.Fatalf("%s: %q is not a field and its offset", m[2], field)
			}
			fields[name] = uintptr(n)
		}
		records[m[2]] = fields
	}
	return records
}

// The records the identity exports write are read with the header's layout: every record it
// lays out, its size and each field's offset (a label's among them).
func TestRecordsHaveTheHeadersLayout(t *testing.T) {
	records := headerRecords(t)
	if len(records) < 4 {
		t.Fatalf("only %d records read from the header", len(records))
	}
	layouts := nemb.RecordLayouts()
	for name, fields := range records {
		layout, ok := layouts[name]
		if !ok {
			t.Errorf("%s is not read by the binding", name)
			continue
		}
		if layout.Size != fields["sizeof"] {
			t.Errorf("%s: %d bytes, the header says %d", name, layout.Size, fields["sizeof"])
		}
		delete(fields, "sizeof")
		if len(layout.Offsets) != len(fields) {
			t.Errorf("%s: the binding reads %d fields, the header lays out %d", name,
				len(layout.Offsets), len(fields))
		}
		for field, offset := range fields {
			if got, ok := layout.Offsets[field]; !ok || got != offset {
				t.Errorf("%s.%s: at %d, the header says %d", name, field, got, offset)
			}
		}
	}
}
