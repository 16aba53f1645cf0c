"""Python binding of the nemb library: hybrid post-quantum encryption and signatures.

The binding loads ``libnemb.so`` with ctypes (no compiled extension) and offers the library's
exports with Python types: ``bytes`` in and out, handles as objects that free themselves (use them
in ``with`` blocks to free them at a known point), and result codes as exceptions that carry the
library's message. Every buffer the library hands back is copied into ``bytes`` and released
(and so wiped) before the call returns, on success and on failure.

The library is found through the environment variable ``NEMB_LIBRARY`` (a path), else through the
system's library search (``libnemb.so.0``); when it cannot be loaded, importing the module raises
ImportError naming ``NEMB_LIBRARY``.

Errors: each result code has its exception class. Its ``message`` is the library's fixed text for
the code; where the binding can tell what the caller's inputs mean (a passphrase that is too short,
a label that is not printable ASCII, a key file that holds a recipient key and cannot sign, a
signature that does not verify with this key and context), ``detail`` says so, and ``str(error)``
is the detail followed by the message in parentheses. Where the message would be untrue of the
inputs, the detail replaces it: a recipient key file opened as a signing identity gives NotKeyFile
"a recipient key file, not an identity key file: ...", not "not a NEMB key file". The exports
that report a failure detail (encryption and decryption, opening keys and signing identities,
passphrase checks, checked armor, streamed signatures, making, verifying and listing identity
logs, binding epoch chains, proofs and checkpoints, and running transparency logs) add
``reason`` (a REASON_ constant) and ``position`` (the chunk, index, entry or tile it names) to
the error, and explain it with the library's text for the
reason (``reason_message``).

Secrets: the library wipes its own copies, but Python cannot wipe ``bytes`` or ``str`` objects.
Passphrases given as ``bytearray`` are copied into a buffer that is wiped after the call; the
caller may wipe its ``bytearray`` afterwards. Decrypted plaintext is returned as ``bytes``.

Objects of any size stream between file objects with ``encrypt_stream`` and ``decrypt_stream``
in constant memory, and are signed and verified with ``SigningIdentity.sign_stream`` and
``verify_stream``; keys, signatures and challenges travel as checked armor (``armor_as``,
``dearmor_as``), whose checksum finds a character changed on the way. A container can carry its
sender: ``encrypt(..., sender=identity)`` signs it, ``decrypt`` returns the verified signer's key
in ``Decrypted.sender`` and refuses any other sender when ``expected_sender`` is given (its key,
or its 32-byte device id); ``fingerprint`` names a key for people to compare.

Identities are made and changed here too: ``identity_create`` writes a new identity log,
``recovery_binding_create`` binds its recovery key, ``enrolment_request`` is a new device's
consent to join (``enrolment_request_inspect`` shows what one asks), and ``add_device``,
``remove_device`` and ``recover`` append the entries that change its devices, each refusing a log
whose head is not the one the caller read. ``devices`` and ``history`` verify a log against its
pinned id and list what it says.

People are encrypted to through their identity cards: ``epoch_chain_append`` and
``epoch_binding_create`` add and bind an epoch (a recipient key pair from a fresh seed, kept in a
key file of its own), ``identity_card_make`` puts the log, the bindings and the chain in one card,
and a sender encrypts with ``encrypt(..., to=[(card, pinned_identity_id)])``, which opens each card
against the id it pinned (``identity_card_open``) and encrypts to its newest epoch.

Transparency logs run as C2SP tlog-tiles logs over a store of the caller's (``FolderTileStore``
keeps a folder a web server can publish): ``tlog_append`` adds entries, ``checkpoint_sign`` signs
the new tree head, ``tlog_root``, ``tlog_prove_inclusion`` and ``tlog_prove_consistency`` read
roots and proofs from the tiles, ``tlog_check`` checks the whole store, and ``tlog_proof_make``
and ``tlog_proof_verify`` make and check an entry's offline proof.

Thread safety follows the library: functions may run on many threads at once; SecretKey and
SigningIdentity objects may be shared by concurrent calls but not closed while in use; a
SpentNonces object must not be used by two threads at the same time.
"""

# The package is one module per family of exports, on top of _library (loading, prototypes,
# errors, constants and shared helpers); every public name is offered here. test_panic and the
# type aliases (BytesLike, Text, Recipient, CardRecipient, Meanings) are offered beside __all__.
from . import _constants
from ._constants import *  # noqa: F401,F403  (every NEMB_ constant, without the prefix)
from ._library import (AuthenticationFailed, BadPassphrase, BytesLike, ChallengeExpired,
                       ChallengeReplayed, InternalError, InvalidArgument, Malformed, Meanings,
                       NembError, NoRecipient, NotKeyFile, Panic, Text, TooLarge, error_message,
                       reason_message, test_panic, version)
from ._keys import Dearmored, SecretKey, armor, armor_as, dearmor, dearmor_as, fingerprint
from ._key_files import (KeyFileInfo, change_passphrase, generate_identity, inspect_key_file,
                         is_key_file)
from ._objects import (ContainerInfo, Decrypted, Recipient, StreamDecrypted, decrypt,
                       decrypt_stream, encrypt, encrypt_stream, inspect_container)
from ._signatures import (ChallengeInfo, SigningIdentity, SpentNonces, challenge_inspect,
                          challenge_new, verify, verify_stream)
from ._identity import (EnrolmentRequestInfo, HistoryEntry, IdentityDevices, TrustedDevice,
                        add_device, devices, enrolment_request, enrolment_request_inspect,
                        epoch_public_key, epoch_verify, epoch_verify_bound, history,
                        identity_create, identity_head, identity_id, identity_trusts_device,
                        identity_verify, identity_verify_pinned, recover, recovery_binding_create,
                        recovery_binding_key, remove_device)
from ._cards import (CardPieces, CardRecipient, OpenedCard, epoch_binding_create,
                     epoch_chain_append, identity_card_make, identity_card_open,
                     identity_card_pieces)
from ._transparency import (UnverifiedCheckpoint, checkpoint_parse, checkpoint_verify,
                            verify_consistency, verify_inclusion)
from ._tlog import (FolderTileStore, IdentityHead, ProvenEntry, Tile, VerifierKey,
                    checkpoint_sign, checkpoint_verifier_key, checkpoint_verifier_key_parse,
                    tlog_append, tlog_check, tlog_identity_head_decode, tlog_identity_head_encode,
                    tlog_leaf_hash, tlog_proof_make, tlog_proof_verify, tlog_prove_consistency,
                    tlog_prove_inclusion, tlog_root, tlog_tile_path)

__version__ = "0.9.1"

__all__ = [
    "NembError", "InvalidArgument", "BadPassphrase", "NotKeyFile", "AuthenticationFailed",
    "NoRecipient", "Malformed", "TooLarge", "ChallengeExpired", "ChallengeReplayed", "Panic",
    "InternalError", "version", "error_message", "SecretKey", "SigningIdentity", "SpentNonces",
    "armor", "dearmor", "fingerprint", "generate_identity", "is_key_file", "change_passphrase",
    "inspect_key_file", "KeyFileInfo", "inspect_container", "ContainerInfo", "challenge_inspect",
    "ChallengeInfo", "encrypt", "decrypt", "Decrypted", "encrypt_stream", "decrypt_stream",
    "StreamDecrypted", "reason_message", "verify", "challenge_new", "identity_verify",
    "identity_head", "identity_verify_pinned", "recovery_binding_key", "identity_trusts_device",
    "epoch_verify", "epoch_public_key", "epoch_verify_bound", "verify_inclusion",
    "verify_consistency", "checkpoint_verify", "armor_as", "dearmor_as", "Dearmored",
    "verify_stream", "identity_create", "recovery_binding_create", "enrolment_request",
    "add_device", "remove_device", "recover", "devices", "history", "TrustedDevice",
    "IdentityDevices", "HistoryEntry",
    "FolderTileStore", "IdentityHead", "ProvenEntry", "Tile", "VerifierKey", "checkpoint_sign",
    "checkpoint_verifier_key", "checkpoint_verifier_key_parse", "identity_id", "tlog_append",
    "tlog_check", "tlog_identity_head_decode", "tlog_identity_head_encode", "tlog_leaf_hash",
    "tlog_proof_make", "tlog_proof_verify", "tlog_prove_consistency", "tlog_prove_inclusion",
    "tlog_root", "tlog_tile_path", "epoch_chain_append", "epoch_binding_create",
    "identity_card_make", "identity_card_open", "identity_card_pieces", "OpenedCard", "CardPieces",
    "checkpoint_parse", "UnverifiedCheckpoint", "enrolment_request_inspect", "EnrolmentRequestInfo",
] + _constants.__all__
