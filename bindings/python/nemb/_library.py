"""Finds and loads libnemb, declares the prototypes of its exports, and holds what every family
of the binding shares: the error classes, the mirrored NEMB_ constants, and the helpers that pass
arguments in, take buffers out and turn result codes into exceptions."""

import ctypes
import ctypes.util
import os
from typing import BinaryIO, Callable, Dict, Optional, Union

BytesLike = Union[bytes, bytearray, memoryview]
Text = Union[str, bytes, bytearray]

# ---- Errors ----


class NembError(Exception):
    """A result code other than NEMB_OK; ``code`` is the number, ``message`` the library's text,
    and ``detail`` (or None) what the code means for the caller's inputs: "passphrase shorter
    than 8 characters", "a recipient key file, not an identity key file" ... ``str()`` of the
    error is the detail followed by the message in parentheses, or the message alone. Where the
    message would be untrue of the inputs (NEMB_ERR_NOT_KEY_FILE's "not a NEMB key file" for a
    key file of the wrong kind or version), ``replaces_message`` is True and ``str()`` is the
    detail alone; ``message`` is still the library's text.

    From the exports that report a failure detail, ``reason`` is its REASON_ constant and
    ``position`` the entry, epoch, chunk, index or size that reason is about (0 where it names
    none), and ``detail`` is the library's text for the reason (``reason_message``), with the
    position where the reason names one. From the other exports both are None.

    A decryption refused for its sender (REASON_SENDER_MISMATCH, REASON_NOT_SIGNED) passed every
    other check, so the container's signer is known: ``sender`` is its 1984-byte key (None for an
    unsigned container). Every other error has ``sender`` None."""

    code = -1
    sender: Optional[bytes] = None

    def __init__(self, code: int, message: str, detail: Optional[str] = None,
                 replaces_message: bool = False, reason: Optional[int] = None,
                 position: Optional[int] = None):
        super().__init__(detail if detail and replaces_message else
                         f"{detail} ({message})" if detail else message)
        self.code = code
        self.message = message
        self.detail = detail
        self.replaces_message = bool(detail) and replaces_message
        self.reason = reason
        self.position = position


class InvalidArgument(NembError):
    """NEMB_ERR_INVALID_ARGUMENT (1)."""


class BadPassphrase(NembError):
    """NEMB_ERR_BAD_PASSPHRASE (2): a wrong passphrase or a modified key file."""


class NotKeyFile(NembError):
    """NEMB_ERR_NOT_KEY_FILE (3)."""


class AuthenticationFailed(NembError):
    """NEMB_ERR_AUTHENTICATION (4): a signature, proof or ciphertext did not verify."""


class NoRecipient(NembError):
    """NEMB_ERR_NO_RECIPIENT (5): the key is not among a container's recipients."""


class Malformed(NembError):
    """NEMB_ERR_MALFORMED (6)."""


class TooLarge(NembError):
    """NEMB_ERR_TOO_LARGE (7)."""


class ChallengeExpired(NembError):
    """NEMB_ERR_CHALLENGE_EXPIRED (8)."""


class ChallengeReplayed(NembError):
    """NEMB_ERR_CHALLENGE_REPLAYED (9)."""


class Panic(NembError):
    """NEMB_ERR_PANIC (98): an internal fault was caught; the library stays usable."""


class InternalError(NembError):
    """NEMB_ERR_INTERNAL (99), and any code the binding does not know."""


# The NEMB_ constants of nemb.h live in _constants, which a test compares with the header.
from ._constants import *  # noqa: E402,F401,F403  (re-exported to the family modules)
from ._constants import (REASON_ARGUMENT, REASON_ARMOR_WRONG_LENGTH,  # noqa: E402
                         REASON_BAD_CHUNK, REASON_CHUNK_CHANGED, REASON_CUT_SHORT,
                         REASON_KEY_FILE_VERSION, REASON_RECIPIENT_COUNT,
                         REASON_RECIPIENT_KEY_FILE, REASON_RECIPIENT_KEY_REFUSED,
                         REASON_TRAILING_DATA)
from ._constants import (REASON_IDENTITY_BAD_ENTRY_SIGNATURE,  # noqa: E402
                         REASON_IDENTITY_CARD_PIECE_SIZE, REASON_IDENTITY_CARD_VERSION,
                         REASON_IDENTITY_DEVICE_ALREADY_TRUSTED, REASON_IDENTITY_KEY_PAYLOAD_SIZE,
                         REASON_IDENTITY_LAST_DEVICE, REASON_IDENTITY_LATER_CREATE,
                         REASON_IDENTITY_LINK_MISMATCH, REASON_IDENTITY_LOG_TOO_LARGE,
                         REASON_IDENTITY_SEQUENCE_MISMATCH, REASON_IDENTITY_TOO_MANY_ENTRIES,
                         REASON_IDENTITY_UNKNOWN_DEVICE, REASON_IDENTITY_UNKNOWN_SIGNER)
from ._constants import (REASON_EPOCH_CHAIN_TOO_LARGE, REASON_EPOCH_HASH_MISMATCH,  # noqa: E402
                         REASON_EPOCH_INDEX_MISMATCH, REASON_EPOCH_KEY_LENGTH,
                         REASON_EPOCH_KEY_REFUSED, REASON_EPOCH_TOO_MANY)
from ._constants import (REASON_BUNDLE_MALFORMED, REASON_BUNDLE_MISMATCH,  # noqa: E402
                         REASON_LOG_ENTRY_SIZE, REASON_LOG_SIZE, REASON_PROOF_INDEX,
                         REASON_TILE_MISMATCH, REASON_TILE_SIZE)

_ERRORS = {
    1: InvalidArgument, 2: BadPassphrase, 3: NotKeyFile, 4: AuthenticationFailed,
    5: NoRecipient, 6: Malformed, 7: TooLarge, 8: ChallengeExpired, 9: ChallengeReplayed,
    98: Panic, 99: InternalError,
}

# ---- Loading ----


class _Buffer(ctypes.Structure):
    _fields_ = [
        ("data", ctypes.POINTER(ctypes.c_uint8)),
        ("len", ctypes.c_size_t),
        ("capacity", ctypes.c_size_t),
    ]


class _KeyFileInfo(ctypes.Structure):
    _fields_ = [
        ("version", ctypes.c_uint32),
        ("kind", ctypes.c_uint32),
        ("lanes", ctypes.c_uint32),
        ("memory_kib", ctypes.c_uint32),
        ("iterations", ctypes.c_uint32),
    ]


class _ContainerInfo(ctypes.Structure):
    _fields_ = [
        ("version_byte", ctypes.c_uint32),
        ("is_signed", ctypes.c_uint32),
        ("recipient_count", ctypes.c_uint64),
        ("header_len", ctypes.c_uint64),
        ("payload_len", ctypes.c_uint64),
        ("chunk_count", ctypes.c_uint64),
        ("plaintext_len", ctypes.c_uint64),
        ("payload_state", ctypes.c_uint32),
    ]


class _Detail(ctypes.Structure):
    _fields_ = [
        ("reason", ctypes.c_uint32),
        ("position", ctypes.c_uint64),
    ]


class _Tile(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_uint32),
        ("level", ctypes.c_uint32),
        ("index", ctypes.c_uint64),
        ("width", ctypes.c_uint32),
    ]


class _IdentityHead(ctypes.Structure):
    _fields_ = [
        ("identity_id", ctypes.c_uint8 * 32),
        ("log_head", ctypes.c_uint8 * 32),
        ("epoch_head", ctypes.c_uint8 * 32),
        ("epoch_count", ctypes.c_uint64),
    ]


def _load_library() -> ctypes.CDLL:
    given = os.environ.get("NEMB_LIBRARY")
    path = given or ctypes.util.find_library("nemb") or "libnemb.so.0"
    try:
        return ctypes.CDLL(path)
    except OSError as error:
        where = f"NEMB_LIBRARY={given}" if given else \
            "the system's library search (set NEMB_LIBRARY to the path of libnemb.so)"
        raise ImportError(f"cannot load the nemb library {path} found through {where}: "
                          f"{error}") from None


_lib = _load_library()

_p = ctypes.c_char_p  # a byte input: bytes (no copy) or None
_n = ctypes.c_size_t
_u64 = ctypes.c_uint64
_out = ctypes.POINTER(_Buffer)
_handle = ctypes.c_void_p
_handle_out = ctypes.POINTER(ctypes.c_void_p)
_bytes_ptr = ctypes.POINTER(ctypes.c_uint8)
_u32 = ctypes.c_uint32
_detail = ctypes.POINTER(_Detail)  # the last parameter of the exports that _call calls

_ReadCallback = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, _bytes_ptr, ctypes.c_size_t,
                                 ctypes.POINTER(ctypes.c_size_t))
_WriteCallback = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, _bytes_ptr, ctypes.c_size_t)
_RewindCallback = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p)
_ReadAtCallback = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_uint64, _bytes_ptr,
                                   ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t))
_TileReadCallback = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.POINTER(_Tile),
                                     _bytes_ptr, ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t))
_TileWriteCallback = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.POINTER(_Tile),
                                      _bytes_ptr, ctypes.c_size_t)
_EntryCallback = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_uint64, _bytes_ptr,
                                  ctypes.c_size_t)

_SIGNATURES = {
    "nemb_buffer_free": (None, [_out]),
    "nemb_error_message": (ctypes.c_char_p, [ctypes.c_int32]),
    "nemb_reason_message": (ctypes.c_char_p, [ctypes.c_uint32]),
    "nemb_version": (ctypes.c_char_p, []),
    "nemb_test_panic": (ctypes.c_int32, []),
    "nemb_keypair_generate": (ctypes.c_int32, [_handle_out, _out]),
    "nemb_secret_key_public": (ctypes.c_int32, [_handle, _out]),
    "nemb_secret_key_free": (None, [_handle]),
    "nemb_public_key_armor": (ctypes.c_int32, [_p, _n, _out]),
    "nemb_public_key_dearmor": (ctypes.c_int32, [_p, _out]),
    "nemb_public_key_fingerprint": (ctypes.c_int32, [_p, _n, _out]),
    "nemb_secret_key_protect": (ctypes.c_int32, [_handle, _p, _out]),
    "nemb_secret_key_open_detailed": (ctypes.c_int32, [_p, _n, _p, _handle_out, _detail]),
    "nemb_passphrase_check": (ctypes.c_int32, [_p, _detail]),
    "nemb_identity_generate": (ctypes.c_int32, [_p, _out]),
    "nemb_inspect_key": (ctypes.c_int32, [_p, _n, ctypes.POINTER(ctypes.c_uint32)]),
    "nemb_inspect_key_file": (ctypes.c_int32, [_p, _n, ctypes.POINTER(_KeyFileInfo)]),
    "nemb_key_file_change_passphrase": (ctypes.c_int32, [_p, _n, _p, _p, _out]),
    "nemb_inspect_container": (ctypes.c_int32, [_p, _n, ctypes.POINTER(_ContainerInfo)]),
    "nemb_inspect_container_at": (
        ctypes.c_int32, [_ReadAtCallback, ctypes.c_void_p, _u64, ctypes.POINTER(_ContainerInfo),
                         _detail]),
    "nemb_challenge_inspect": (
        ctypes.c_int32, [_p, _n, _out, ctypes.POINTER(_u64), ctypes.POINTER(_u64)]),
    "nemb_encrypt_detailed": (ctypes.c_int32, [_p, _n, _p, _n, _p, _p, _handle, _out, _detail]),
    "nemb_decrypt_detailed": (
        ctypes.c_int32, [_p, _n, _handle, _p, _n, _out, _out, _out, _out, _detail]),
    "nemb_encrypt_stream_detailed": (
        ctypes.c_int32, [_ReadCallback, _RewindCallback, ctypes.c_void_p, _u64, _p, _n, _p, _p,
                         _handle, _WriteCallback, ctypes.c_void_p, _detail]),
    "nemb_decrypt_stream_detailed": (
        ctypes.c_int32, [_ReadCallback, ctypes.c_void_p, _handle, _p, _n, _WriteCallback,
                         ctypes.c_void_p, _out, _out, _out, _detail]),
    "nemb_signing_identity_open_detailed": (ctypes.c_int32, [_p, _n, _p, _handle_out, _detail]),
    "nemb_signing_identity_public": (ctypes.c_int32, [_handle, _out]),
    "nemb_signing_identity_free": (None, [_handle]),
    "nemb_sign_message": (ctypes.c_int32, [_handle, _p, _n, _p, _n, _out]),
    "nemb_verify_message": (ctypes.c_int32, [_p, _n, _p, _n, _p, _n, _p, _n]),
    "nemb_challenge_new": (ctypes.c_int32, [_p, _u64, _u64, _out]),
    "nemb_challenge_answer": (ctypes.c_int32, [_handle, _p, _n, _out]),
    "nemb_challenge_accept": (ctypes.c_int32, [_handle, _p, _n, _p, _n, _p, _n, _u64]),
    "nemb_spent_nonces_new": (_handle, []),
    "nemb_spent_nonces_free": (None, [_handle]),
    "nemb_identity_verify_detailed": (
        ctypes.c_int32, [_p, _n, _p, _n, ctypes.POINTER(_u64), ctypes.POINTER(_u64), _detail]),
    "nemb_identity_id": (ctypes.c_int32, [_p, _n, _out, _detail]),
    "nemb_identity_head": (ctypes.c_int32, [_p, _n, _p, _n, _out]),
    "nemb_identity_verify_pinned_detailed": (
        ctypes.c_int32, [_p, _n, _p, _n, _p, _n, ctypes.POINTER(_u64), _detail]),
    "nemb_recovery_binding_key": (ctypes.c_int32, [_p, _n, _out]),
    "nemb_identity_trusts_device_detailed": (
        ctypes.c_int32, [_p, _n, _p, _n, _p, _n, ctypes.POINTER(ctypes.c_uint32), _detail]),
    "nemb_epoch_verify": (ctypes.c_int32, [_p, _n, ctypes.POINTER(_u64)]),
    "nemb_epoch_public_key": (ctypes.c_int32, [_p, _n, _u64, _out]),
    "nemb_epoch_verify_bound_detailed": (
        ctypes.c_int32, [_p, _n, _p, _n, _p, _n, _p, _n, _p, _n, ctypes.POINTER(_u64), _detail]),
    "nemb_transparency_verify_inclusion_detailed": (
        ctypes.c_int32, [_p, _n, _u64, _u64, _p, _n, _p, _n, _detail]),
    "nemb_transparency_verify_consistency_detailed": (
        ctypes.c_int32, [_u64, _u64, _p, _n, _p, _n, _p, _n, _detail]),
    "nemb_checkpoint_verify_detailed": (
        ctypes.c_int32, [_p, _n, _p, _p, _n, ctypes.POINTER(_u64), _out, _detail]),
    "nemb_checkpoint_parse": (ctypes.c_int32, [_p, _n, _out, ctypes.POINTER(_u64), _out, _detail]),
    "nemb_tlog_tile_path": (ctypes.c_int32, [ctypes.POINTER(_Tile), _out, _detail]),
    "nemb_tlog_leaf_hash": (ctypes.c_int32, [_p, _n, _out, _detail]),
    "nemb_tlog_append": (
        ctypes.c_int32, [_u64, _p, _n, ctypes.POINTER(_p), ctypes.POINTER(_n), _n,
                         _TileReadCallback, _TileWriteCallback, ctypes.c_void_p, _out, _detail]),
    "nemb_tlog_root": (
        ctypes.c_int32, [_u64, _u64, _TileReadCallback, ctypes.c_void_p, _out, _detail]),
    "nemb_tlog_prove_inclusion": (
        ctypes.c_int32, [_u64, _u64, _u64, _TileReadCallback, ctypes.c_void_p, _out, _detail]),
    "nemb_tlog_prove_consistency": (
        ctypes.c_int32, [_u64, _u64, _u64, _TileReadCallback, ctypes.c_void_p, _out, _detail]),
    "nemb_tlog_check": (
        ctypes.c_int32, [_u64, _p, _n, _TileReadCallback, ctypes.c_void_p, _EntryCallback,
                         ctypes.c_void_p, _detail]),
    "nemb_checkpoint_sign": (ctypes.c_int32, [_p, _u64, _p, _n, _handle, _u32, _out, _detail]),
    "nemb_checkpoint_verifier_key": (ctypes.c_int32, [_p, _handle, _u32, _out, _detail]),
    "nemb_checkpoint_verifier_key_parse": (
        ctypes.c_int32, [_p, _out, ctypes.POINTER(_u32), _out, _detail]),
    "nemb_tlog_proof_make": (
        ctypes.c_int32, [_p, _n, _p, _p, _n, _u64, _p, _n, _TileReadCallback, ctypes.c_void_p,
                         _out, _detail]),
    "nemb_tlog_proof_verify": (
        ctypes.c_int32, [_p, _n, _p, _n, _p, _p, _n, ctypes.POINTER(_u64), ctypes.POINTER(_u64),
                         _out, _detail]),
    "nemb_tlog_identity_head_encode": (
        ctypes.c_int32, [ctypes.POINTER(_IdentityHead), _out, _detail]),
    "nemb_tlog_identity_head_decode": (
        ctypes.c_int32, [_p, _n, ctypes.POINTER(_IdentityHead), _detail]),
    "nemb_armor": (ctypes.c_int32, [_u32, _p, _n, _out, _detail]),
    "nemb_dearmor": (ctypes.c_int32, [_p, _u32, _out, ctypes.POINTER(_u32), _detail]),
    "nemb_sign_stream": (
        ctypes.c_int32, [_handle, _p, _n, _ReadCallback, _RewindCallback, ctypes.c_void_p, _out,
                         _detail]),
    "nemb_verify_stream": (
        ctypes.c_int32, [_p, _n, _p, _n, _ReadCallback, ctypes.c_void_p, _p, _n, _detail]),
    "nemb_identity_create": (ctypes.c_int32, [_handle, _p, _out, _detail]),
    "nemb_recovery_binding_create": (ctypes.c_int32, [_p, _n, _handle, _p, _n, _out, _detail]),
    "nemb_device_enrolment_request": (ctypes.c_int32, [_handle, _p, _n, _p, _out, _detail]),
    "nemb_device_enrolment_request_inspect": (ctypes.c_int32, [_p, _n, ctypes.c_void_p, _detail]),
    "nemb_identity_add_device": (
        ctypes.c_int32, [_p, _n, _p, _n, _p, _n, _handle, _p, _n, _out, _detail]),
    "nemb_identity_recover": (
        ctypes.c_int32, [_p, _n, _p, _n, _p, _n, _handle, _p, _n, _out, _detail]),
    "nemb_identity_remove_device": (
        ctypes.c_int32, [_p, _n, _p, _n, _p, _n, _handle, _p, _n, _out, _detail]),
    "nemb_identity_devices": (ctypes.c_int32, [_p, _n, _p, _n, _p, _n, ctypes.c_void_p, _out,
                                               _detail]),
    "nemb_identity_history": (ctypes.c_int32, [_p, _n, _p, _n, _p, _n, _out, _detail]),
    "nemb_epoch_chain_append": (ctypes.c_int32, [_p, _n, _p, _n, _out, _detail]),
    "nemb_epoch_binding_create": (
        ctypes.c_int32, [_p, _n, _p, _n, _p, _n, _p, _n, _handle, _out, _detail]),
    "nemb_identity_card_make": (
        ctypes.c_int32, [_p, _n, _p, _n, _p, _n, _p, _n, _p, _n, _out, _detail]),
    "nemb_identity_card_open": (
        ctypes.c_int32, [_p, _n, _p, _n, _out, ctypes.POINTER(_u64), ctypes.POINTER(_u64),
                         _detail]),
    "nemb_identity_card_pieces": (
        ctypes.c_int32, [_p, _n, _out, _out, _out, _out, _out, _out, _detail]),
}

for _name, (_restype, _argtypes) in _SIGNATURES.items():
    try:
        _function = getattr(_lib, _name)
    except AttributeError:
        raise ImportError(f"the nemb library {_lib._name} has no {_name}: it is older than this "
                          "binding (set NEMB_LIBRARY to the path of a matching libnemb.so)") \
            from None
    _function.restype = _restype
    _function.argtypes = _argtypes

# ---- Helpers ----


def error_message(code: int) -> str:
    """Returns the library's fixed message for a result code."""
    return _lib.nemb_error_message(code).decode("ascii")


def reason_message(reason: int) -> str:
    """Returns the library's fixed text for a failure reason (one of the REASON_ constants)."""
    return _lib.nemb_reason_message(reason).decode("ascii")


# What a code means for the caller's inputs: a text, or a function that works it out (it runs
# only once the call has failed, and may probe the library).
Meanings = Dict[int, Union[str, Callable[[], Optional[str]]]]


class _InsteadOfMessage(str):
    """A detail that replaces the library's text for the code in ``str(error)``, since that text
    would say something untrue of the caller's inputs."""


def _check(code: int, meanings: Optional[Meanings] = None) -> None:
    if code != 0:
        detail = (meanings or {}).get(code)
        if callable(detail):
            detail = detail()
        raise _ERRORS.get(code, InternalError)(
            code, error_message(code), None if detail is None else str(detail),
            isinstance(detail, _InsteadOfMessage))


# What `position` is, in words that follow the reason's text, for each reason whose description
# in nemb.h names one ({number} is the position counted from 1); the other reasons leave it 0,
# which then means nothing. A test holds this table to the header's descriptions.
_ENTRY = "for entry {}"
_EPOCH = "for epoch {}"
_POSITIONS = {
    REASON_ARMOR_WRONG_LENGTH: "it decodes to {} bytes",
    REASON_KEY_FILE_VERSION: "its version byte is {}",
    REASON_CUT_SHORT: "whole chunks before the cut: {}",
    REASON_BAD_CHUNK: "at chunk {} (counted from 0)",
    REASON_CHUNK_CHANGED: "at chunk {} (counted from 0)",
    REASON_TRAILING_DATA: "the final chunk is chunk {} (counted from 0)",
    REASON_RECIPIENT_KEY_REFUSED: "it is recipient {number} of those given",
    REASON_RECIPIENT_COUNT: "not {}",
    REASON_IDENTITY_TOO_MANY_ENTRIES: "entries: {}",
    REASON_IDENTITY_LOG_TOO_LARGE: "it would have {} bytes",
    REASON_IDENTITY_LATER_CREATE: _ENTRY,
    REASON_IDENTITY_SEQUENCE_MISMATCH: _ENTRY,
    REASON_IDENTITY_LINK_MISMATCH: _ENTRY,
    REASON_IDENTITY_UNKNOWN_SIGNER: _ENTRY,
    REASON_IDENTITY_BAD_ENTRY_SIGNATURE: _ENTRY,
    REASON_IDENTITY_KEY_PAYLOAD_SIZE: _ENTRY,
    REASON_IDENTITY_DEVICE_ALREADY_TRUSTED: _ENTRY,
    REASON_IDENTITY_UNKNOWN_DEVICE: _ENTRY,
    REASON_IDENTITY_LAST_DEVICE: _ENTRY,
    REASON_EPOCH_TOO_MANY: "epochs: {}",
    REASON_EPOCH_INDEX_MISMATCH: _EPOCH,
    REASON_EPOCH_KEY_LENGTH: _EPOCH,
    REASON_EPOCH_HASH_MISMATCH: _EPOCH,
    REASON_EPOCH_KEY_REFUSED: _EPOCH,
    REASON_EPOCH_CHAIN_TOO_LARGE: "it would have {} bytes",
    REASON_IDENTITY_CARD_VERSION: "its version is {}",
    REASON_IDENTITY_CARD_PIECE_SIZE:
        "piece {} of the card (1 the log, 2 the recovery binding, 3 the chain, 4 the epoch "
        "binding, 5 the proof)",
    REASON_PROOF_INDEX: "the index is {}",
    REASON_LOG_SIZE: "the size or index refused is {}",
    REASON_LOG_ENTRY_SIZE: "it is entry {number} of those given",
    REASON_TILE_SIZE: "at tile {} of its level",
    REASON_BUNDLE_MALFORMED: "at bundle {}",
    REASON_BUNDLE_MISMATCH: "at entry {} of the log (counted from 0)",
    REASON_TILE_MISMATCH: "at full tile {} of its level",
}

# The reasons whose result code's text would be untrue of the inputs (NEMB_ERR_NOT_KEY_FILE's
# "not a NEMB key file" for a key file of the wrong kind or of an unreadable version): their
# explanation replaces it in str(error). Each has the binding's own words, or None for the
# library's text for the reason.
_REPLACING = {
    REASON_KEY_FILE_VERSION: None,
    REASON_RECIPIENT_KEY_FILE:
        "a recipient key file, not an identity key file: a recipient key cannot sign",
}


def _explained(reason: int, position: int) -> str:
    """The explanation of a failure detail: the binding's words where it has its own, else the
    library's text for the reason, and the position where the reason names one."""
    text = _REPLACING.get(reason) or reason_message(reason)
    if reason in _POSITIONS:
        text += "; " + _POSITIONS[reason].format(position, number=position + 1)
    return _InsteadOfMessage(text) if reason in _REPLACING else text


# What the binding can say about the arguments of a call: a text, or a function that works it out
# (it runs only once the call has failed, and calls no export).
Arguments = Optional[Union[str, Callable[[], Optional[str]]]]


def _call(function, *args, arguments: Arguments = None,
          callbacks: Optional["_Callbacks"] = None, about: Optional[str] = None) -> None:
    """Calls an export whose last parameter is `NembDetail* out_detail` with args and a detail of
    its own, and raises for a result code other than NEMB_OK: the code's exception, with the
    detail's ``reason`` and ``position``, explained by the library's text for the reason (and the
    position, for a reason that names one). ``arguments`` names the argument that failed its
    check (NEMB_REASON_ARGUMENT, whose text can only list the checks) where the binding can tell;
    ``about`` names the argument every reason of this call is about ("new passphrase"), before
    the explanation. An exception kept by ``callbacks`` (raised by the caller's file object,
    store or callable) is raised instead."""
    if function.argtypes[-1] is not _detail:
        raise TypeError(f"{function.__name__} has no NembDetail parameter")
    detail = _Detail()
    code = function(*args, ctypes.byref(detail))
    if callbacks is not None:
        callbacks.raise_kept()
    if code == 0:
        return
    reason, position = detail.reason, detail.position
    text = arguments() if callable(arguments) else arguments
    if text is None or reason != REASON_ARGUMENT:
        text = _explained(reason, position)
    instead = isinstance(text, _InsteadOfMessage)
    if about is not None:
        text = f"{about}: {text}"
    raise _ERRORS.get(code, InternalError)(code, error_message(code), text, instead,
                                           reason=reason, position=position)


class _Callbacks:
    """The ctypes callbacks of one call. An exception raised by the caller's file objects, store
    or callables must not cross the C boundary: it is kept here, the callback reports a failure,
    and the exception is raised again once the library has returned."""

    def __init__(self):
        self.error: Optional[BaseException] = None
        self._keep = []

    def _guard(self, body):
        def callback(*args):
            if self.error is not None:
                return 1
            try:
                return body(*args)
            except BaseException as error:  # pylint: disable=broad-except
                self.error = error
                return 1
        return callback

    def reader(self, infile: BinaryIO):
        fill = _filler(infile)

        def read(_ctx, buf, capacity, got):
            address = ctypes.cast(buf, ctypes.c_void_p).value
            window = (ctypes.c_uint8 * capacity).from_address(address)
            got[0] = fill(memoryview(window).cast("B"))
            return 0
        return self.make(_ReadCallback, read)

    def rewinder(self, infile: BinaryIO, start: int):
        def rewind(_ctx):
            infile.seek(start)
            return 0
        return self.make(_RewindCallback, rewind)

    def writer(self, outfile: BinaryIO):
        def write(_ctx, data, length):
            # A copy: the library's memory is only valid during the call, and the file object
            # may keep what it is given.
            chunk = memoryview(ctypes.string_at(data, length))
            while chunk:
                written = outfile.write(chunk)
                if written is None:
                    raise BlockingIOError("the output cannot take data now (non-blocking file)")
                chunk = chunk[written:]
            return 0
        return self.make(_WriteCallback, write)

    def reader_at(self, infile: BinaryIO, start: int):
        """A positioned read on a seekable file object, offsets counted from ``start``; it leaves
        the file wherever the last read ended."""
        fill = _filler(infile)

        def read_at(_ctx, offset, buf, capacity, got):
            infile.seek(start + offset)
            address = ctypes.cast(buf, ctypes.c_void_p).value
            window = (ctypes.c_uint8 * capacity).from_address(address)
            got[0] = fill(memoryview(window).cast("B"))
            return 0
        return self.make(_ReadAtCallback, read_at)

    def make(self, kind, body):
        """Wraps ``body`` as a callback of the ctypes type ``kind``, kept alive for the call: an
        exception it raises is kept and reported to the library as a failure."""
        function = kind(self._guard(body))
        self._keep.append(function)
        return function

    def raise_kept(self) -> None:
        if self.error is not None:
            error, self.error = self.error, None
            raise error


def _filler(infile: BinaryIO) -> Callable[[memoryview], int]:
    """A function that reads from a binary file object (``readinto``, else ``read``) into a
    window of bytes and returns how many it read, 0 at the end."""
    readinto = getattr(infile, "readinto", None)

    def fill_into(window: memoryview) -> int:
        count = readinto(window)
        if count is None:
            raise BlockingIOError("the input has no data ready (non-blocking file)")
        if not 0 <= count <= len(window):
            raise ValueError("readinto() returned a count outside the buffer it was given")
        return count

    def fill_from_read(window: memoryview) -> int:
        data = infile.read(len(window))
        if data is None:
            raise BlockingIOError("the input has no data ready (non-blocking file)")
        if len(data) > len(window):
            raise ValueError("read() returned more bytes than asked for")
        window[:len(data)] = data
        return len(data)

    return fill_into if readinto is not None else fill_from_read


class _Out:
    """An out-parameter NembBuffer, released (and wiped) by the library when the block ends."""

    def __init__(self):
        self.buffer = _Buffer()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        _lib.nemb_buffer_free(ctypes.byref(self.buffer))
        return False

    @property
    def ref(self):
        return ctypes.byref(self.buffer)

    def bytes(self) -> bytes:
        if self.buffer.len == 0:
            return b""
        return ctypes.string_at(self.buffer.data, self.buffer.len)


def _bytes(value: BytesLike, name: str) -> bytes:
    if isinstance(value, bytes):
        return value
    if isinstance(value, (bytearray, memoryview)):
        return bytes(value)
    raise TypeError(f"{name} must be bytes, not {type(value).__name__}")


def _text(value: Optional[Text], name: str) -> Optional[bytes]:
    """A C string argument: str is encoded as UTF-8; bytes are passed as they are."""
    if value is None:
        return None
    if isinstance(value, str):
        encoded = value.encode("utf-8")
    elif isinstance(value, (bytes, bytearray)):
        encoded = bytes(value)
    else:
        raise TypeError(f"{name} must be str or bytes, not {type(value).__name__}")
    if b"\0" in encoded:
        raise ValueError(f"{name} contains a NUL character")
    return encoded


def _context(value: Text, name: str = "context") -> bytes:
    if isinstance(value, str):
        return value.encode("utf-8")
    return _bytes(value, name)


def _size_problem(data: bytes, what: str, limit: int) -> Optional[str]:
    if len(data) > limit:
        return f"{what} has {len(data)} bytes, more than the {limit} a {what} may have"
    return None


class _Passphrase:
    """A passphrase in a ctypes buffer that is wiped when the block ends."""

    def __init__(self, value: Optional[Text]):
        self.buffer = None
        if value is None:
            return
        if isinstance(value, str):
            data = bytearray(value.encode("utf-8"))
        elif isinstance(value, (bytes, bytearray)):
            data = bytearray(value)
        else:
            raise TypeError(f"passphrase must be str or bytes, not {type(value).__name__}")
        try:
            if b"\0" in data:
                raise ValueError("passphrase contains a NUL character")
            self.buffer = ctypes.create_string_buffer(bytes(data), len(data) + 1)
        finally:
            data[:] = bytes(len(data))

    def __enter__(self):
        return self.buffer

    def __exit__(self, *exc):
        if self.buffer is not None:
            ctypes.memset(self.buffer, 0, ctypes.sizeof(self.buffer))
        return False


class _Handle:
    """An owned library handle, released exactly once by close(), the with block or collection."""

    _free = None

    def __init__(self, handle: int):
        self._handle = handle

    def _get(self) -> int:
        if self._handle is None:
            raise ValueError(f"this {type(self).__name__} is closed")
        return self._handle

    def close(self) -> None:
        """Releases the handle (wiping any secret it holds); later use raises ValueError."""
        handle, self._handle = self._handle, None
        if handle is not None:
            type(self)._free(handle)

    def __enter__(self):
        self._get()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        # At interpreter exit the library may already be unloaded; the process ends anyway.
        try:
            self.close()
        except Exception:  # pylint: disable=broad-except
            pass


# ---- Frame ----


def version() -> str:
    """The library's version, "0.9.1"."""
    return _lib.nemb_version().decode("ascii")


def test_panic() -> None:
    """Raises an internal fault inside the library's guard: always raises Panic."""
    _check(_lib.nemb_test_panic())
