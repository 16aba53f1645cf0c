//! Identity cards: the one file a sender needs to encrypt to an identity, holding its log,
//! recovery binding, epoch chain and epoch binding (and, optionally, a transparency log's proof of
//! them), each piece exactly the bytes of its own format.
//!
//! A sender pins the identity id the first time it meets the identity (comparing it out of band),
//! then opens every card with [`open`] against the pinned id and encrypts to the key it returns.

use nemb_sys as sys;

use crate::buffer::{check_detail, length_problem, ptr_of, size_problem, OutBuffer};
use crate::error::Detail;
use crate::{
    Result, EPOCH_BINDING_BYTES, HASH_BYTES, MAX_IDENTITY_CARD_BYTES,
    MAX_IDENTITY_CARD_PROOF_BYTES, MAX_LOG_BYTES, RECOVERY_BINDING_BYTES,
};

/// What a card opened against its pinned id gives: the newest epoch's recipient public key, to
/// encrypt to as it is, that epoch's index, and the number of devices trusted after the log's
/// last entry.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct OpenedCard {
    pub public_key: Vec<u8>,
    pub epoch: u64,
    pub device_count: u64,
}

/// A card's pieces, as [`pieces`] reads them. `identity_id` is the id its recovery binding names:
/// the card's own claim, which a sender compares with the id it pinned (or shows, to be compared
/// out of band, the first time); `proof` is the `c2sp.org/tlog-proof@v1` text the card carries,
/// if any. [`crate::identity::devices`] and [`crate::identity::history`] list the identity from
/// the pieces.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct CardPieces {
    pub identity_id: Vec<u8>,
    pub log: Vec<u8>,
    pub recovery_binding: Vec<u8>,
    pub chain: Vec<u8>,
    pub epoch_binding: Vec<u8>,
    pub proof: Option<Vec<u8>>,
}

/// What the codes of reading a card mean; `authentication` says it for the call's arguments.
fn card_meaning(card: &[u8], code: i32, authentication: &str) -> Option<Detail> {
    match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => size_problem("the card", card, MAX_IDENTITY_CARD_BYTES),
        sys::NEMB_ERR_MALFORMED => {
            Some("the card, or one of its pieces, is damaged or not in its canonical form".into())
        }
        sys::NEMB_ERR_AUTHENTICATION => Some(authentication.into()),
        _ => None,
    }
}

/// The identity card of the pieces: the log, its recovery binding, an epoch chain and the chain's
/// epoch binding, and optionally a proof (a `c2sp.org/tlog-proof@v1` text of at most
/// [`MAX_IDENTITY_CARD_PROOF_BYTES`] for the card's state, carried as given). The pieces must
/// verify together as [`crate::epoch::verify_bound`] checks them, pinned to the id the recovery
/// binding names, and the newest epoch's key must be one that encryption takes (else
/// [`crate::Reason::EPOCH_KEY_REFUSED`]).
pub fn make(
    log: &[u8],
    recovery_binding: &[u8],
    chain: &[u8],
    epoch_binding: &[u8],
    proof: Option<&[u8]>,
) -> Result<Vec<u8>> {
    let proof = proof.unwrap_or_default();
    let mut out = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs and out-parameters.
    let code = unsafe {
        sys::nemb_identity_card_make(
            ptr_of(log),
            log.len(),
            ptr_of(recovery_binding),
            recovery_binding.len(),
            ptr_of(chain),
            chain.len(),
            ptr_of(epoch_binding),
            epoch_binding.len(),
            ptr_of(proof),
            proof.len(),
            out.as_mut_ptr(),
            &mut detail,
        )
    };
    check_detail("make identity card", code, &detail, |code| match code {
        sys::NEMB_ERR_INVALID_ARGUMENT => size_problem("the log", log, MAX_LOG_BYTES)
            .or_else(|| {
                size_problem("the recovery binding", recovery_binding, RECOVERY_BINDING_BYTES)
            })
            .or_else(|| size_problem("the chain", chain, MAX_LOG_BYTES))
            .or_else(|| size_problem("the epoch binding", epoch_binding, EPOCH_BINDING_BYTES))
            .or_else(|| size_problem("the proof", proof, MAX_IDENTITY_CARD_PROOF_BYTES)),
        sys::NEMB_ERR_MALFORMED => {
            Some("the log, the recovery binding, the chain or the epoch binding is damaged".into())
        }
        sys::NEMB_ERR_AUTHENTICATION => Some(
            "the pieces do not verify together: the log does not open pinned to the binding's \
             identity id, or the chain is not bound to it by this epoch binding from one of its \
             trusted devices"
                .into(),
        ),
        _ => None,
    })?;
    Ok(out.to_vec())
}

/// Reads a card strictly, checks that its pieces verify together pinned to `identity_id`
/// ([`HASH_BYTES`], the id pinned when the identity was first met) and returns the key to encrypt
/// to. A card of another identity, or opened with another id, is refused
/// ([`crate::Reason::IDENTITY_MISMATCH`]), as is one whose epoch binding a device signed that a
/// later entry removed ([`crate::Reason::EPOCH_UNTRUSTED_SIGNER`]). The card's proof, if any, is
/// not checked.
pub fn open(card: &[u8], identity_id: &[u8]) -> Result<OpenedCard> {
    let mut key = OutBuffer::new();
    let (mut epoch, mut device_count) = (0, 0);
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs and out-parameters.
    let code = unsafe {
        sys::nemb_identity_card_open(
            ptr_of(card),
            card.len(),
            ptr_of(identity_id),
            identity_id.len(),
            key.as_mut_ptr(),
            &mut epoch,
            &mut device_count,
            &mut detail,
        )
    };
    check_detail("open identity card", code, &detail, |code| {
        let argument = (code == sys::NEMB_ERR_INVALID_ARGUMENT)
            .then(|| length_problem("the identity id", identity_id, HASH_BYTES))
            .flatten();
        argument.or_else(|| {
            card_meaning(
                card,
                code,
                "the card is not the identity with this id, or its pieces do not verify together",
            )
        })
    })?;
    Ok(OpenedCard { public_key: key.to_vec(), epoch, device_count })
}

/// Reads a card strictly, checks that its pieces verify together as [`make`] checks them (pinned
/// to the id its own recovery binding names) and returns them, for a front end that shows a card
/// or makes a new one from it (with another proof, say). Encrypt only to the key [`open`] returns
/// for the pinned id.
pub fn pieces(card: &[u8]) -> Result<CardPieces> {
    let mut out: [OutBuffer; 6] = std::array::from_fn(|_| OutBuffer::new());
    let mut detail = sys::NembDetail::default();
    let [id, log, binding, chain, epoch_binding, proof] = &mut out;
    // SAFETY: a valid input and six distinct out-parameters.
    let code = unsafe {
        sys::nemb_identity_card_pieces(
            ptr_of(card),
            card.len(),
            id.as_mut_ptr(),
            log.as_mut_ptr(),
            binding.as_mut_ptr(),
            chain.as_mut_ptr(),
            epoch_binding.as_mut_ptr(),
            proof.as_mut_ptr(),
            &mut detail,
        )
    };
    check_detail("identity card pieces", code, &detail, |code| {
        card_meaning(card, code, "the card's pieces do not verify together")
    })?;
    Ok(CardPieces {
        identity_id: id.to_vec(),
        log: log.to_vec(),
        recovery_binding: binding.to_vec(),
        chain: chain.to_vec(),
        epoch_binding: epoch_binding.to_vec(),
        proof: (!proof.as_slice().is_empty()).then(|| proof.to_vec()),
    })
}
