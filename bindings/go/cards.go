package nemb

/*
#include <nemb.h>
*/
import "C"

// An identity card is the one file a sender needs to encrypt to an identity: its log, recovery
// binding, epoch chain and epoch binding (and, optionally, a transparency log's proof of them),
// each piece holding exactly the bytes of its own format. A sender pins the identity id the first
// time it meets the identity (comparing it out of band), then opens every card with
// OpenIdentityCard against the pinned id and encrypts to the key it returns.

// Sizes of identity cards.
const (
	MaxIdentityCardBytes      = C.NEMB_MAX_IDENTITY_CARD_BYTES
	MaxIdentityCardProofBytes = C.NEMB_MAX_IDENTITY_CARD_PROOF_BYTES
)

// Failure reasons of identity cards; a card's pieces are refused with the reasons of their own
// formats. Where ReasonIdentityCardPieceSize names a piece, Error.Position is its key in the card
// (1 the log, 2 the recovery binding, 3 the chain, 4 the epoch binding, 5 the proof), and
// ReasonIdentityCardVersion's is the version.
const (
	ReasonIdentityCardMalformed Reason = C.NEMB_REASON_IDENTITY_CARD_MALFORMED
	ReasonIdentityCardVersion   Reason = C.NEMB_REASON_IDENTITY_CARD_VERSION
	ReasonIdentityCardPieceSize Reason = C.NEMB_REASON_IDENTITY_CARD_PIECE_SIZE
)

// IdentityCard is a card's pieces, as IdentityCardPieces reads them. IdentityID is the id its
// recovery binding names: the card's own claim, which a sender compares with the id it pinned
// (or shows, to be compared out of band, the first time); Proof is the c2sp.org/tlog-proof@v1
// text the card carries, nil when it has none. IdentityDevices and IdentityHistory list the
// identity from the pieces.
type IdentityCard struct {
	IdentityID      []byte
	Log             []byte
	RecoveryBinding []byte
	Chain           []byte
	EpochBinding    []byte
	Proof           []byte
}

// OpenedIdentityCard is what a card opened against its pinned id gives: the newest epoch's
// recipient public key, to encrypt to as it is, that epoch's index, and the number of devices
// trusted after the log's last entry.
type OpenedIdentityCard struct {
	PublicKey   []byte
	Epoch       uint64
	DeviceCount uint64
}

func cardProblem(card []byte) string {
	return sizeProblem("the card", card, MaxIdentityCardBytes)
}

var cardMeanings = meanings{
	ErrMalformed:      "the card, or one of its pieces, is damaged or not in its canonical form",
	ErrAuthentication: "the card's pieces do not verify together",
}

// MakeIdentityCard returns the identity card of the pieces: the log, its recovery binding, an
// epoch chain and the chain's epoch binding, and optionally a proof (a c2sp.org/tlog-proof@v1
// text of at most MaxIdentityCardProofBytes bytes for the card's state, carried as given; nil for
// none). The pieces must verify together as VerifyEpochChainBound checks them, pinned to the id
// the recovery binding names, and the newest epoch's key must be one that Encrypt takes (else
// ReasonEpochKeyRefused).
func MakeIdentityCard(log, recoveryBinding, chain, epochBinding, proof []byte) ([]byte, error) {
	const op = "make identity card"
	lp, ln := bytesArg(log)
	bp, bn := bytesArg(recoveryBinding)
	cp, cn := bytesArg(chain)
	ep, en := bytesArg(epochBinding)
	pp, pn := bytesArg(proof)
	m := meanings{ErrInvalidArgument: firstOf(sizeProblem("the log", log, MaxLogBytes),
		sizeProblem("the recovery binding", recoveryBinding, RecoveryBindingBytes),
		sizeProblem("the chain", chain, MaxLogBytes),
		sizeProblem("the epoch binding", epochBinding, EpochBindingBytes),
		sizeProblem("the proof", proof, MaxIdentityCardProofBytes)),
		ErrMalformed: "the log, the recovery binding, the chain or the epoch binding is damaged",
		ErrAuthentication: "the pieces do not verify together: the log does not open pinned to " +
			"the binding's identity id, or the chain is not bound to it by this epoch binding " +
			"from one of its trusted devices"}
	var out buffer
	var detail C.NembDetail
	if err := checkDetail(op, C.nemb_identity_card_make(lp, ln, bp, bn, cp, cn, ep, en, pp, pn,
		out.ref(), &detail), &detail, m); err != nil {
		return nil, err
	}
	return out.take(), nil
}

// OpenIdentityCard reads a card strictly, checks that its pieces verify together pinned to
// identityID (HashBytes bytes, the id pinned when the identity was first met) and returns the key
// to encrypt to. A card of another identity, or opened with another id, is refused
// (ReasonIdentityMismatch), as is one whose epoch binding a device signed that a later entry
// removed (ReasonEpochUntrustedSigner). The card's proof, if any, is not checked.
func OpenIdentityCard(card, identityID []byte) (*OpenedIdentityCard, error) {
	const op = "open identity card"
	cp, cn := bytesArg(card)
	ip, in := bytesArg(identityID)
	var key buffer
	var epoch, devices C.uint64_t
	var detail C.NembDetail
	m := meanings{ErrInvalidArgument: firstOf(cardProblem(card),
		lengthProblem("the identity id", identityID, HashBytes)),
		ErrMalformed: cardMeanings[ErrMalformed],
		ErrAuthentication: "the card is not the identity with this id, or its pieces do not " +
			"verify together"}
	if err := checkDetail(op, C.nemb_identity_card_open(cp, cn, ip, in, key.ref(), &epoch,
		&devices, &detail), &detail, m); err != nil {
		return nil, err
	}
	return &OpenedIdentityCard{PublicKey: key.take(), Epoch: uint64(epoch),
		DeviceCount: uint64(devices)}, nil
}

// IdentityCardPieces reads a card strictly, checks that its pieces verify together as
// MakeIdentityCard checks them (pinned to the id its own recovery binding names) and returns
// them, for a front end that shows a card or makes a new one from it (with another proof, say).
// Encrypt only to the key OpenIdentityCard returns for the pinned id.
func IdentityCardPieces(card []byte) (*IdentityCard, error) {
	const op = "identity card pieces"
	cp, cn := bytesArg(card)
	var id, log, binding, chain, epochBinding, proof buffer
	var detail C.NembDetail
	if err := checkDetail(op, C.nemb_identity_card_pieces(cp, cn, id.ref(), log.ref(),
		binding.ref(), chain.ref(), epochBinding.ref(), proof.ref(), &detail), &detail,
		meanings{ErrInvalidArgument: cardProblem(card), ErrMalformed: cardMeanings[ErrMalformed],
			ErrAuthentication: cardMeanings[ErrAuthentication]}); err != nil {
		return nil, err
	}
	return &IdentityCard{IdentityID: id.take(), Log: log.take(), RecoveryBinding: binding.take(),
		Chain: chain.take(), EpochBinding: epochBinding.take(), Proof: proof.take()}, nil
}
