"""Running a transparency log as a C2SP tlog-tiles log: the library computes every tile, entry
bundle, root, proof and signed checkpoint, and keeps nothing between calls; a store keeps the
files. A store is any object with ``read_tile(tile)``, returning the stored bytes of a Tile, and,
to append, ``write_tile(tile, data)``, replacing them; FolderTileStore keeps them as files below a
folder, at the paths tlog-tiles clients fetch. An exception the store (or an ``on_entry``
callable) raises stops the call and is raised again from it."""

import ctypes
import os
import pathlib
from typing import TYPE_CHECKING, Any, Callable, Iterable, List, NamedTuple, Optional, Union

from ._library import (CHECKPOINT_ED25519, HASH_BYTES, MAX_CHECKPOINT_BYTES,
                       MAX_TLOG_BUNDLE_BYTES, MAX_TLOG_PROOF_EXTRA_BYTES, NOTE_KEY_ED25519,
                       NOTE_KEY_HYBRID, REASON_BUNDLE_MALFORMED, REASON_TILE_SIZE, TILE_ENTRIES,
                       TILE_HASHES, TLOG_FULL_TILE_BYTES, TLOG_TILE_WIDTH, BytesLike, Malformed,
                       Text, _call, _Callbacks, _context, _EntryCallback, _explained,
                       _IdentityHead, _lib, _Out, _bytes, _size_problem, _text, _Tile,
                       _TileReadCallback, _TileWriteCallback, error_message)

if TYPE_CHECKING:
    from ._signatures import SigningIdentity


class Tile(NamedTuple):
    """One tile of a log: a tile of hashes (``kind`` TILE_HASHES) at ``level`` 0 to
    MAX_TLOG_TILE_LEVEL, or an entry bundle (TILE_ENTRIES, level 0), with its ``index`` within
    the level and its ``width``, 1 to TLOG_TILE_WIDTH hashes or entries (TLOG_TILE_WIDTH: full)."""
    kind: int
    level: int
    index: int
    width: int


class VerifierKey(NamedTuple):
    """A checkpoint verifier key read by ``checkpoint_verifier_key_parse``."""
    name: str  # the log's name
    key_type: int  # NOTE_KEY_ED25519 or NOTE_KEY_HYBRID
    public_key: bytes  # 32 bytes (Ed25519) or 1984 (hybrid), without the type byte


class ProvenEntry(NamedTuple):
    """What a verified tlog-proof says of its entry."""
    index: int  # the entry's index in the log
    tree_size: int  # the size of the checkpoint it was proven against
    extra: Optional[bytes]  # the proof's extra data, which nothing authenticates; None: none


class IdentityHead(NamedTuple):
    """The state of an identity that an identity head entry records."""
    identity_id: bytes  # 32 bytes: the link hash of the identity log's first entry
    log_head: bytes  # 32 bytes: that of its last entry
    epoch_head: bytes  # 32 bytes: the hash of its last epoch, zeros with no epochs
    epoch_count: int


def _number(value: int, name: str, bits: int = 64) -> int:
    """A number for an unsigned parameter, which ctypes would otherwise wrap silently."""
    if not isinstance(value, int) or isinstance(value, bool):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not 0 <= value < 2**bits:
        raise ValueError(f"{name} must be from 0 to 2^{bits} - 1, not {value}")
    return value


def _root_problem(root: bytes) -> Optional[str]:
    if len(root) != HASH_BYTES:
        return f"root has {len(root)} bytes, not {HASH_BYTES}"
    return None


def _c_tile(tile: Tile) -> _Tile:
    kind, level, index, width = tile
    return _Tile(_number(kind, "the tile's kind", 32), _number(level, "the tile's level", 32),
                 _number(index, "the tile's index"), _number(width, "the tile's width", 32))


def _tile_of(which: _Tile) -> Tile:
    return Tile(which.kind, which.level, which.index, which.width)


def _oversized(tile: Tile, length: int, capacity: int) -> Malformed:
    """The error for a stored tile longer than its width allows, which the library cannot be
    handed: the one it gives for a tile or bundle of the wrong size."""
    reason = REASON_TILE_SIZE if tile.kind == TILE_HASHES else REASON_BUNDLE_MALFORMED
    detail = (f"{_explained(reason, tile.index)}; the store gave {length} bytes, more than the "
              f"{capacity} it can hold")
    return Malformed(6, error_message(6), detail, reason=reason, position=tile.index)


def _reader(callbacks: _Callbacks, store: Any):
    read_tile = store.read_tile

    def read(_ctx, which, buf, capacity, got):
        tile = _tile_of(which.contents)
        data = _bytes(read_tile(tile), "what read_tile returns")
        if len(data) > capacity:
            raise _oversized(tile, len(data), capacity)
        ctypes.memmove(buf, data, len(data))
        got[0] = len(data)
        return 0
    return callbacks.make(_TileReadCallback, read)


def _writer(callbacks: _Callbacks, store: Any):
    write_tile = store.write_tile

    def write(_ctx, which, data, length):
        # A copy: the library's memory is only valid during the call.
        write_tile(_tile_of(which.contents), ctypes.string_at(data, length))
        return 0
    return callbacks.make(_TileWriteCallback, write)


def tlog_tile_path(tile: Tile) -> str:
    """The path of a tile or entry bundle below the log's prefix, without a leading slash:
    "tile/1/005.p/17" for tile 5 of level 1 with 17 hashes, "tile/entries/x001/x234/067" for the
    full bundle 1234067."""
    with _Out() as out:
        _call(_lib.nemb_tlog_tile_path, ctypes.byref(_c_tile(tile)), out.ref,
              arguments=f"{tile} names no tile: a tile has the kind TILE_HASHES or "
                        "TILE_ENTRIES, a level up to MAX_TLOG_TILE_LEVEL (0 for a bundle) and a "
                        f"width of 1 to {TLOG_TILE_WIDTH}")
        return out.bytes().decode("ascii")


def tlog_leaf_hash(entry: BytesLike) -> bytes:
    """The 32-byte leaf hash of an entry of 1 to MAX_TLOG_ENTRY_BYTES bytes, SHA-256(0x00 ||
    entry): the ``leaf_hash`` of ``verify_inclusion``."""
    entry = _bytes(entry, "entry")
    with _Out() as out:
        _call(_lib.nemb_tlog_leaf_hash, entry, len(entry), out.ref)
        return out.bytes()


def tlog_append(store: Any, tree_size: int, root: BytesLike,
                entries: Iterable[BytesLike]) -> bytes:
    """Adds entries (each of 1 to MAX_TLOG_ENTRY_BYTES bytes, in log order) to the log of
    ``tree_size`` entries with ``root`` (those of the store's latest checkpoint), hands every tile
    and bundle the larger log needs to ``store.write_tile``, and returns the new 32-byte root.
    Sign it with ``checkpoint_sign`` and store that checkpoint only once this has returned: the
    checkpoint is what makes the new tiles part of the log.

    The store is checked first: tiles that do not hash to ``root`` at ``tree_size`` (a changed
    store, another root) raise AuthenticationFailed before anything is written. The store keeps
    the partial tiles of older sizes, so an older checkpoint's size and root match them too:
    always append from the store's latest checkpoint, one writer at a time, holding a lock from
    reading that checkpoint to storing the new one. A call that fails after writing began wrote
    tiles that no checkpoint covers, which the next append from the same size overwrites."""
    root = _bytes(root, "root")
    batch = [_bytes(entry, "entry") for entry in entries]
    pointers = (ctypes.c_char_p * len(batch))(*batch)
    lengths = (ctypes.c_size_t * len(batch))(*(len(entry) for entry in batch))
    callbacks = _Callbacks()
    with _Out() as out:
        _call(_lib.nemb_tlog_append, _number(tree_size, "tree_size"), root, len(root), pointers,
              lengths, len(batch), _reader(callbacks, store), _writer(callbacks, store), None,
              out.ref, callbacks=callbacks, arguments=lambda: _root_problem(root))
        return out.bytes()


def tlog_root(store: Any, tree_size: int, size: Optional[int] = None) -> bytes:
    """The 32-byte root of the first ``size`` entries (all of them by default) of the log of
    ``tree_size`` entries, read from its tiles. ``tlog_root(store, 0)`` is the root a new log
    signs in its first checkpoint and appends to; it reads nothing."""
    callbacks = _Callbacks()
    with _Out() as out:
        _call(_lib.nemb_tlog_root, _number(tree_size, "tree_size"),
              _number(tree_size if size is None else size, "size"), _reader(callbacks, store),
              None, out.ref, callbacks=callbacks)
        return out.bytes()


def tlog_prove_inclusion(store: Any, tree_size: int, index: int,
                         size: Optional[int] = None) -> bytes:
    """The inclusion proof of entry ``index`` in the tree of the first ``size`` entries (all by
    default) of the log of ``tree_size`` entries, from its tiles: the hashes ``verify_inclusion``
    takes. Nothing is checked against a root: verify the proof with a verified checkpoint's."""
    callbacks = _Callbacks()
    with _Out() as out:
        _call(_lib.nemb_tlog_prove_inclusion, _number(tree_size, "tree_size"),
              _number(index, "index"), _number(tree_size if size is None else size, "size"),
              _reader(callbacks, store), None, out.ref, callbacks=callbacks)
        return out.bytes()


def tlog_prove_consistency(store: Any, tree_size: int, old_size: int,
                           new_size: Optional[int] = None) -> bytes:
    """The consistency proof from the first ``old_size`` (at least 1) to the first ``new_size``
    entries (all by default) of the log of ``tree_size`` entries, from its tiles: the hashes
    ``verify_consistency`` takes. Nothing is checked against a root."""
    callbacks = _Callbacks()
    with _Out() as out:
        _call(_lib.nemb_tlog_prove_consistency, _number(tree_size, "tree_size"),
              _number(old_size, "old_size"),
              _number(tree_size if new_size is None else new_size, "new_size"),
              _reader(callbacks, store), None, out.ref, callbacks=callbacks)
        return out.bytes()


def tlog_check(store: Any, tree_size: int, root: BytesLike,
               on_entry: Optional[Callable[[int, bytes], Any]] = None) -> None:
    """Reads every tile and bundle of the log of ``tree_size`` entries once and checks the whole
    store against ``root`` (a verified checkpoint's): every entry against its leaf, every full
    tile against the tile above, the rightmost tiles against the root. ``on_entry(index, entry)``
    is called for each entry, in order, once its bundle and tile have matched (raise to stop);
    the store as a whole is sound only when this returns. A mismatch raises AuthenticationFailed
    and a tile of the wrong form Malformed, with the tile, bundle or entry as ``position``."""
    root = _bytes(root, "root")
    callbacks = _Callbacks()
    taker = _EntryCallback()
    if on_entry is not None:
        def take(_ctx, index, entry, length):
            on_entry(index, ctypes.string_at(entry, length))
            return 0
        taker = callbacks.make(_EntryCallback, take)
    _call(_lib.nemb_tlog_check, _number(tree_size, "tree_size"), root, len(root),
          _reader(callbacks, store), None, taker, None, callbacks=callbacks,
          arguments=lambda: _root_problem(root))


def checkpoint_sign(origin: str, tree_size: int, root: BytesLike, log_identity: "SigningIdentity",
                    ed25519: bool = False) -> bytes:
    """The signed checkpoint of the log named ``origin`` (1 to 256 printable ASCII characters
    without spaces or "+") at ``tree_size`` entries with ``root``: its canonical text with the
    hybrid signature line of ``log_identity``, which ``checkpoint_verify`` accepts with the
    identity's public key. With ``ed25519`` a standard C2SP signed-note Ed25519 line by the log's
    Ed25519 checkpoint key follows, for clients and witnesses that know only Ed25519
    (``checkpoint_verifier_key`` gives its key). Deterministic.

    Sign only a root ``tlog_append`` (or ``tlog_root(store, 0)``, for a new log) returned for the
    store: a log signs only checkpoints consistent with every one it signed before."""
    root = _bytes(root, "root")
    with _Out() as out:
        _call(_lib.nemb_checkpoint_sign, _text(origin, "origin"), _number(tree_size, "tree_size"),
              root, len(root), log_identity._get(), CHECKPOINT_ED25519 if ed25519 else 0,
              out.ref, arguments=lambda: _root_problem(root))
        return out.bytes()


def checkpoint_verifier_key(origin: str, log_identity: "SigningIdentity", key_type: int) -> str:
    """The C2SP verifier key, "<origin>+<key ID>+<Base64 of the typed key>", of one of the log's
    checkpoint keys: NOTE_KEY_HYBRID (the identity's hybrid key) or NOTE_KEY_ED25519 (the log's
    Ed25519 checkpoint key). It names the key of a signature line of ``checkpoint_sign``, and is
    what tlog-tiles clients and witnesses are configured with."""
    with _Out() as out:
        _call(_lib.nemb_checkpoint_verifier_key, _text(origin, "origin"), log_identity._get(),
              _number(key_type, "key_type", 32), out.ref,
              arguments=lambda: None if key_type in (NOTE_KEY_ED25519, NOTE_KEY_HYBRID) else
              f"key_type is NOTE_KEY_ED25519 or NOTE_KEY_HYBRID, not {key_type}")
        return out.bytes().decode("ascii")


def checkpoint_verifier_key_parse(text: Text) -> VerifierKey:
    """Reads a verifier key strictly (its key ID must be the one its name and key give; an Ed25519
    key must be a curve point and a hybrid key must parse). A hybrid verifier key gives the
    ``key_name`` and ``public_key`` of ``checkpoint_verify`` and ``tlog_proof_verify``."""
    key_type = ctypes.c_uint32()
    with _Out() as name, _Out() as public_key:
        _call(_lib.nemb_checkpoint_verifier_key_parse, _text(text, "text"), name.ref,
              ctypes.byref(key_type), public_key.ref)
        return VerifierKey(name.bytes().decode("utf-8"), key_type.value, public_key.bytes())


def tlog_proof_make(store: Any, checkpoint: Text, origin: str, public_key: BytesLike, index: int,
                    extra: Optional[BytesLike] = None) -> bytes:
    """A C2SP tlog-proof of entry ``index``, which lets anyone check offline that the entry is in
    the log (``tlog_proof_verify``): the inclusion proof from the store's tiles at the tree size
    of ``checkpoint`` (the log's, as stored), and the checkpoint itself. ``extra`` is optional
    data of 1 to MAX_TLOG_PROOF_EXTRA_BYTES bytes carried along, which nothing authenticates.

    The checkpoint is verified first against ``origin`` and the log's 1984-byte ``public_key``,
    and the proof must lead from the stored leaf to its root; otherwise nothing is made."""
    checkpoint = _context(checkpoint, "checkpoint")
    public_key = _bytes(public_key, "public_key")
    if extra is not None:
        extra = _bytes(extra, "extra")
        if not 1 <= len(extra) <= MAX_TLOG_PROOF_EXTRA_BYTES:
            raise ValueError(f"extra has 1 to {MAX_TLOG_PROOF_EXTRA_BYTES} bytes, not "
                             f"{len(extra)} (None for none)")
    callbacks = _Callbacks()
    with _Out() as out:
        _call(_lib.nemb_tlog_proof_make, checkpoint, len(checkpoint), _text(origin, "origin"),
              public_key, len(public_key), _number(index, "index"), extra,
              0 if extra is None else len(extra), _reader(callbacks, store), None, out.ref,
              callbacks=callbacks,
              arguments=lambda: _size_problem(checkpoint, "checkpoint", MAX_CHECKPOINT_BYTES))
        return out.bytes()


def tlog_proof_verify(proof: Text, entry: BytesLike, origin: str,
                      public_key: BytesLike) -> ProvenEntry:
    """Checks a tlog-proof offline: that ``entry`` is the entry at the proof's index in the log
    named ``origin`` with the 1984-byte hybrid ``public_key``. The proof must be in its canonical
    form, its checkpoint must verify, and its inclusion proof must lead from the entry's leaf to
    the checkpoint's root; otherwise this raises (AuthenticationFailed for another entry or a
    changed hash, Malformed for a text not in its form). Returns the index, the checkpoint's tree
    size and the extra data, which nothing authenticates."""
    proof = _context(proof, "proof")
    entry = _bytes(entry, "entry")
    public_key = _bytes(public_key, "public_key")
    index, tree_size = ctypes.c_uint64(), ctypes.c_uint64()
    with _Out() as extra:
        _call(_lib.nemb_tlog_proof_verify, proof, len(proof), entry, len(entry),
              _text(origin, "origin"), public_key, len(public_key), ctypes.byref(index),
              ctypes.byref(tree_size), extra.ref)
        return ProvenEntry(index.value, tree_size.value,
                           extra.bytes() if extra.buffer.len else None)


def _hash_field(head: IdentityHead, name: str) -> bytes:
    value = _bytes(getattr(head, name), name)
    if len(value) != HASH_BYTES:
        raise ValueError(f"{name} has {HASH_BYTES} bytes, not {len(value)}")
    return value


def tlog_identity_head_encode(head: IdentityHead) -> bytes:
    """The TLOG_IDENTITY_HEAD_BYTES-byte log entry that records an identity's state. The epoch
    head is 32 zero bytes exactly when the epoch count is 0 (else InvalidArgument with
    REASON_IDENTITY_HEAD_EPOCHS)."""
    head = IdentityHead(*head)
    values = _IdentityHead()
    for name in ("identity_id", "log_head", "epoch_head"):
        ctypes.memmove(getattr(values, name), _hash_field(head, name), HASH_BYTES)
    values.epoch_count = _number(head.epoch_count, "epoch_count")
    with _Out() as out:
        _call(_lib.nemb_tlog_identity_head_encode, ctypes.byref(values), out.ref)
        return out.bytes()


def tlog_identity_head_decode(entry: BytesLike) -> IdentityHead:
    """Reads an identity head entry strictly (Malformed with REASON_IDENTITY_HEAD_MALFORMED for
    anything else). Nothing in it is verified: compare its values with a verified identity log
    and epoch chain."""
    entry = _bytes(entry, "entry")
    values = _IdentityHead()
    _call(_lib.nemb_tlog_identity_head_decode, entry, len(entry), ctypes.byref(values))
    return IdentityHead(bytes(values.identity_id), bytes(values.log_head),
                        bytes(values.epoch_head), values.epoch_count)


class FolderTileStore:
    """The tiles and entry bundles of a log as files below the folder ``path``, at the paths of
    ``tlog_tile_path`` (the layout tlog-tiles clients fetch, so a web server can publish the
    folder as it is), with the latest checkpoint beside them in the file ``checkpoint``.

    Each file is written whole to a new file in its folder, flushed to disk, and renamed over the
    old one, and the folder is flushed too: after a crash a tile is either the old one or the new
    one, never a part. The store takes no lock: run one writer at a time."""

    def __init__(self, path: Union[str, "os.PathLike[str]"]):
        self.path = pathlib.Path(path)

    def read_tile(self, tile: Tile) -> bytes:
        """The stored bytes of a tile; FileNotFoundError when there is none."""
        # One byte more than any tile of its kind holds, so that a longer file is refused.
        most = MAX_TLOG_BUNDLE_BYTES if tile.kind == TILE_ENTRIES else TLOG_FULL_TILE_BYTES
        with open(self.path / tlog_tile_path(tile), "rb") as stored:
            return stored.read(most + 1)

    def write_tile(self, tile: Tile, data: bytes) -> None:
        """Stores a tile, replacing what is stored at its path."""
        self._replace(tlog_tile_path(tile), data)

    def read_checkpoint(self) -> Optional[bytes]:
        """The stored checkpoint, or None for a log that has none yet."""
        try:
            with open(self.path / "checkpoint", "rb") as stored:
                return stored.read(MAX_CHECKPOINT_BYTES + 1)
        except FileNotFoundError:
            return None

    def write_checkpoint(self, text: Text) -> None:
        """Stores the log's new checkpoint, once the tiles it covers are stored."""
        self._replace("checkpoint", _context(text, "text"))

    def _replace(self, relative: str, data: bytes) -> None:
        target = self.path / relative
        self._make_folders(target.parent)
        # os.open rather than tempfile.mkstemp: the file gets the umask's permissions (mkstemp
        # gives 0600), so that a web server can publish it.
        temporary = target.parent / f".{target.name}.{os.urandom(8).hex()}.tmp"
        handle = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
        try:
            with os.fdopen(handle, "wb") as stored:
                stored.write(data)
                stored.flush()
                os.fsync(stored.fileno())
            os.replace(temporary, target)
        except BaseException:
            try:
                os.unlink(temporary)
            except FileNotFoundError:
                pass
            raise
        _sync_folder(target.parent)

    @staticmethod
    def _make_folders(folder: pathlib.Path) -> None:
        missing: List[pathlib.Path] = []
        while not folder.is_dir():
            missing.append(folder)
            folder = folder.parent
        for new in reversed(missing):
            try:
                new.mkdir()
            except FileExistsError:
                pass
            _sync_folder(new.parent)


def _sync_folder(folder: pathlib.Path) -> None:
    handle = os.open(folder, os.O_RDONLY)
    try:
        os.fsync(handle)
    finally:
        os.close(handle)
