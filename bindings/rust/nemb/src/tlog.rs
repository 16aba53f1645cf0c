//! The exports that run a transparency log, offered by [`crate::transparency`].

use std::ffi::c_void;
use std::fmt;
use std::io;
use std::ptr;

use nemb_sys as sys;

use crate::buffer::{c_text, check_detail, plain, ptr_of, size_problem, OutBuffer};
use crate::error::Detail;
use crate::streams::{finish, Failure};
use crate::{
    Reason, Result, SigningIdentity, HASH_BYTES, MAX_CHECKPOINT_BYTES, MAX_KEY_ARGUMENT_BYTES,
    MAX_TLOG_ENTRY_BYTES, MAX_TLOG_PROOF_BYTES, MAX_TLOG_PROOF_EXTRA_BYTES, MAX_TLOG_TILE_LEVEL,
    MAX_VERIFIER_KEY_BYTES, TLOG_TILE_WIDTH,
};

/// What a tile holds.
#[derive(Debug, Clone, Copy, PartialEq, Eq, Hash)]
#[non_exhaustive]
pub enum TileKind {
    /// Hashes, at `tile/<L>/<N>[.p/<W>]`.
    Hashes,
    /// An entry bundle, at `tile/entries/<N>[.p/<W>]`.
    Entries,
}

impl TileKind {
    /// The library's number for the kind.
    pub fn value(self) -> u32 {
        match self {
            TileKind::Hashes => sys::NEMB_TILE_HASHES,
            TileKind::Entries => sys::NEMB_TILE_ENTRIES,
        }
    }
}

/// One tile of hashes or entry bundle of a log: its level (0 for bundles), its index within the
/// level and its width, 1 to [`TLOG_TILE_WIDTH`] (full) hashes or entries. A full tile never
/// changes once a checkpoint covers it; the rightmost tile of a level is partial and has a path of
/// its own for each width.
#[derive(Debug, Clone, Copy, PartialEq, Eq, Hash)]
pub struct Tile {
    pub kind: TileKind,
    pub level: u32,
    pub index: u64,
    pub width: u32,
}

impl Tile {
    fn raw(&self) -> sys::NembTile {
        sys::NembTile {
            kind: self.kind.value(),
            level: self.level,
            index: self.index,
            width: self.width,
        }
    }

    /// The tile the library names; `None` for a kind this binding does not know.
    fn from_raw(tile: &sys::NembTile) -> Option<Tile> {
        let kind =
            [TileKind::Hashes, TileKind::Entries].into_iter().find(|k| k.value() == tile.kind)?;
        Some(Tile { kind, level: tile.level, index: tile.index, width: tile.width })
    }

    /// The tile's path below the log's prefix, such as "tile/1/005.p/17" or
    /// "tile/entries/x001/x234/067".
    pub fn path(&self) -> Result<String> {
        let tile = self.raw();
        let mut path = OutBuffer::new();
        let mut detail = sys::NembDetail::default();
        // SAFETY: a valid tile and out-parameters.
        let code = unsafe { sys::nemb_tlog_tile_path(&tile, path.as_mut_ptr(), &mut detail) };
        check_detail("tile path", code, &detail, |_| {
            Some(
                format!(
                    "{self} is not a tile: a width of 1 to {TLOG_TILE_WIDTH}, a level of at most \
                     {MAX_TLOG_TILE_LEVEL} (0 for a bundle)"
                )
                .into(),
            )
        })?;
        Ok(path.to_text())
    }
}

impl fmt::Display for Tile {
    /// "tile 5 of level 1 (17 wide)" or "entry bundle 5 (17 wide)".
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self.kind {
            TileKind::Entries => write!(f, "entry bundle {} ({} wide)", self.index, self.width),
            TileKind::Hashes => {
                write!(f, "tile {} of level {} ({} wide)", self.index, self.level, self.width)
            }
        }
    }
}

/// Reads a log's stored tiles. `read_tile` returns the whole tile, or an error when it cannot be
/// read. A tile of hashes has exactly its width of [`HASH_BYTES`] hashes, a bundle at most width
/// times (2 + [`MAX_TLOG_ENTRY_BYTES`]) bytes; the library checks what it is given against the
/// log's root.
pub trait TileRead {
    fn read_tile(&mut self, tile: &Tile) -> io::Result<Vec<u8>>;
}

/// A [`TileRead`] that also stores tiles: `write_tile` stores `data` as the tile at its path
/// ([`Tile::path`]), replacing what is there.
pub trait TileStore: TileRead {
    fn write_tile(&mut self, tile: &Tile, data: &[u8]) -> io::Result<()>;
}

/// What takes the entries [`check_log`] checked.
type OnEntry<'e> = &'e mut dyn FnMut(u64, &[u8]) -> io::Result<()>;

/// The callbacks' context: the caller's store, and what stopped it.
struct Context<'a, 'e, S: ?Sized> {
    store: &'a mut S,
    on_entry: Option<OnEntry<'e>>,
    failure: Failure,
}

impl<'a, S: ?Sized> Context<'a, '_, S> {
    fn new(store: &'a mut S) -> Self {
        Context { store, on_entry: None, failure: Failure::default() }
    }

    fn as_ptr(&mut self) -> *mut c_void {
        self as *mut Self as *mut c_void
    }
}

fn unknown_tile() -> io::Error {
    io::Error::other("the library named a tile of a kind this binding does not know")
}

unsafe extern "C" fn read_tile<S: TileRead + ?Sized>(
    ctx: *mut c_void,
    tile: *const sys::NembTile,
    buf: *mut u8,
    capacity: usize,
    got: *mut usize,
) -> i32 {
    // SAFETY: the context is the Context<S> of this call, used by one callback at a time; the
    // library passes valid pointers.
    let (context, tile) = unsafe { (&mut *(ctx as *mut Context<S>), &*tile) };
    // SAFETY: as above.
    unsafe { *got = 0 };
    let store = &mut *context.store;
    let mut count = 0;
    let code = context.failure.run(Reason::READ_FAILED, || {
        let tile = Tile::from_raw(tile).ok_or_else(unknown_tile)?;
        let data = store.read_tile(&tile)?;
        if data.len() > capacity {
            return Err(io::Error::other(format!(
                "the store gave {} bytes for {tile}, more than the {capacity} it can have",
                data.len()
            )));
        }
        // SAFETY: the library's buffer holds `capacity` bytes for this callback.
        unsafe { ptr::copy_nonoverlapping(data.as_ptr(), buf, data.len()) };
        count = data.len();
        Ok(())
    });
    // SAFETY: as above.
    unsafe { *got = count };
    code
}

unsafe extern "C" fn write_tile<S: TileStore + ?Sized>(
    ctx: *mut c_void,
    tile: *const sys::NembTile,
    data: *const u8,
    len: usize,
) -> i32 {
    // SAFETY: the context is the Context<S> of this call; the library passes a valid tile and
    // `len` valid bytes for the duration of the callback.
    let (context, tile, data) = unsafe {
        (
            &mut *(ctx as *mut Context<S>),
            &*tile,
            if len == 0 { &[][..] } else { std::slice::from_raw_parts(data, len) },
        )
    };
    let store = &mut *context.store;
    context.failure.run(Reason::WRITE_FAILED, || {
        store.write_tile(&Tile::from_raw(tile).ok_or_else(unknown_tile)?, data)
    })
}

unsafe extern "C" fn take_entry<S: ?Sized>(
    ctx: *mut c_void,
    index: u64,
    entry: *const u8,
    len: usize,
) -> i32 {
    // SAFETY: the context is the Context<S> of this call; the library passes `len` valid bytes
    // for the duration of the callback.
    let (context, entry) = unsafe {
        (
            &mut *(ctx as *mut Context<S>),
            if len == 0 { &[][..] } else { std::slice::from_raw_parts(entry, len) },
        )
    };
    match context.on_entry.as_mut() {
        Some(on_entry) => context.failure.run(Reason::WRITE_FAILED, || on_entry(index, entry)),
        None => 0,
    }
}

fn entry_problem(entry: &[u8]) -> Detail {
    format!("an entry has 1 to {MAX_TLOG_ENTRY_BYTES} bytes, not {}", entry.len()).into()
}

fn root_problem(root: &[u8]) -> Option<Detail> {
    (root.len() != HASH_BYTES)
        .then(|| format!("the root has {} bytes, not {HASH_BYTES}", root.len()).into())
}

/// The leaf hash of a log entry (1 to [`MAX_TLOG_ENTRY_BYTES`] bytes), SHA-256(0x00 || entry),
/// the leaf hash [`crate::transparency::verify_inclusion`] takes.
pub fn leaf_hash(entry: &[u8]) -> Result<Vec<u8>> {
    let mut hash = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    // SAFETY: a valid input and out-parameters.
    let code = unsafe {
        sys::nemb_tlog_leaf_hash(ptr_of(entry), entry.len(), hash.as_mut_ptr(), &mut detail)
    };
    check_detail("leaf hash", code, &detail, |_| Some(entry_problem(entry)))?;
    Ok(hash.to_vec())
}

/// Adds `entries` to the log of `tree_size` entries whose root is `root` (the store's latest
/// checkpoint's), writes every tile and bundle the larger log needs to the store, and returns the
/// new root, which [`sign_checkpoint`] signs. The store is checked against `tree_size` and `root`
/// before anything is written, so a stale checkpoint or a changed store is refused
/// ([`Reason::ROOT_MISMATCH`]) and nothing is written. Store the new checkpoint only once this
/// returned: it is what makes the new tiles part of the log; after a failure, the next append
/// from the same tree size overwrites what was written.
pub fn append<S: TileStore + ?Sized, E: AsRef<[u8]>>(
    store: &mut S,
    tree_size: u64,
    root: &[u8],
    entries: &[E],
) -> Result<Vec<u8>> {
    const OP: &str = "append log entries";
    let pointers: Vec<*const u8> = entries.iter().map(|e| ptr_of(e.as_ref())).collect();
    let lengths: Vec<usize> = entries.iter().map(|e| e.as_ref().len()).collect();
    let mut context = Context::new(store);
    let mut new_root = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    // SAFETY: the callbacks match their context, which outlives the call; the entries outlive
    // it too, and the other arguments are valid.
    let code = unsafe {
        sys::nemb_tlog_append(
            tree_size,
            ptr_of(root),
            root.len(),
            if entries.is_empty() { ptr::null() } else { pointers.as_ptr() },
            if entries.is_empty() { ptr::null() } else { lengths.as_ptr() },
            entries.len(),
            Some(read_tile::<S>),
            Some(write_tile::<S>),
            context.as_ptr(),
            new_root.as_mut_ptr(),
            &mut detail,
        )
    };
    finish(OP, code, [context.failure], Some(&detail), |_| match Reason(detail.reason) {
        Reason::LOG_ENTRY_SIZE => {
            let at = detail.position as usize;
            entries
                .get(at)
                .map(|e| format!("entry {at}: {}", entry_problem(e.as_ref()).text).into())
        }
        Reason::ARGUMENT => root_problem(root),
        _ => None,
    })?;
    Ok(new_root.to_vec())
}

/// Runs one read-only export of a store.
fn read_only<S: TileRead + ?Sized>(
    op: &'static str,
    store: &mut S,
    call: impl FnOnce(sys::NembTileReadCallback, *mut c_void, &mut sys::NembDetail) -> i32,
    meaning: impl FnOnce(i32) -> Option<Detail>,
) -> Result<()> {
    let mut context = Context::new(store);
    let mut detail = sys::NembDetail::default();
    let code = call(Some(read_tile::<S>), context.as_ptr(), &mut detail);
    finish(op, code, [context.failure], Some(&detail), meaning)
}

/// The root of the first `size` entries of the log of `tree_size` entries, read from the store's
/// tiles; the root of 0 entries, which a new log's first checkpoint signs, reads none.
pub fn log_root<S: TileRead + ?Sized>(store: &mut S, tree_size: u64, size: u64) -> Result<Vec<u8>> {
    let mut root = OutBuffer::new();
    read_only(
        "log root",
        store,
        // SAFETY: the callback matches its context, which outlives the call.
        |read, ctx, detail| unsafe {
            sys::nemb_tlog_root(tree_size, size, read, ctx, root.as_mut_ptr(), detail)
        },
        plain,
    )?;
    Ok(root.to_vec())
}

/// The inclusion proof of the entry at `index` in the tree of the first `size` entries of the log
/// of `tree_size` entries, as [`crate::transparency::verify_inclusion`] takes it. Nothing is
/// checked against a root: verify the proof with a verified checkpoint's.
pub fn prove_inclusion<S: TileRead + ?Sized>(
    store: &mut S,
    tree_size: u64,
    index: u64,
    size: u64,
) -> Result<Vec<u8>> {
    let mut proof = OutBuffer::new();
    read_only(
        "prove inclusion",
        store,
        // SAFETY: the callback matches its context, which outlives the call.
        |read, ctx, detail| unsafe {
            sys::nemb_tlog_prove_inclusion(
                tree_size,
                index,
                size,
                read,
                ctx,
                proof.as_mut_ptr(),
                detail,
            )
        },
        plain,
    )?;
    Ok(proof.to_vec())
}

/// The consistency proof from the first `old_size` to the first `new_size` entries of the log of
/// `tree_size` entries, as [`crate::transparency::verify_consistency`] takes it. Nothing is
/// checked against a root.
pub fn prove_consistency<S: TileRead + ?Sized>(
    store: &mut S,
    tree_size: u64,
    old_size: u64,
    new_size: u64,
) -> Result<Vec<u8>> {
    let mut proof = OutBuffer::new();
    read_only(
        "prove consistency",
        store,
        // SAFETY: the callback matches its context, which outlives the call.
        |read, ctx, detail| unsafe {
            sys::nemb_tlog_prove_consistency(
                tree_size,
                old_size,
                new_size,
                read,
                ctx,
                proof.as_mut_ptr(),
                detail,
            )
        },
        plain,
    )?;
    Ok(proof.to_vec())
}

/// Reads every tile and bundle of the log of `tree_size` entries once and checks the whole store
/// against `root`: bundles against their tiles, tiles against the tiles above, the rightmost ones
/// against `root`. Each entry is handed to `on_entry` (`None`: not wanted), in order, once its
/// bundle and tile have matched; an error of `on_entry` stops the check and is the returned
/// error's source. The store is sound only when this returns `Ok`.
#[allow(clippy::type_complexity)]
pub fn check_log<S: TileRead + ?Sized>(
    store: &mut S,
    tree_size: u64,
    root: &[u8],
    on_entry: Option<&mut dyn FnMut(u64, &[u8]) -> io::Result<()>>,
) -> Result<()> {
    let with_entries = on_entry.is_some();
    let mut context = Context { store, on_entry, failure: Failure::default() };
    let mut detail = sys::NembDetail::default();
    let ctx = context.as_ptr();
    // SAFETY: the callbacks match their context, which outlives the call; the root is valid.
    let code = unsafe {
        sys::nemb_tlog_check(
            tree_size,
            ptr_of(root),
            root.len(),
            Some(read_tile::<S>),
            ctx,
            if with_entries { Some(take_entry::<S>) } else { None },
            ctx,
            &mut detail,
        )
    };
    finish("check log", code, [context.failure], Some(&detail), |_| root_problem(root))
}

/// The signature lines of a checkpoint besides the hybrid one.
#[derive(Debug, Clone, Copy, PartialEq, Eq, Hash, Default)]
pub struct CheckpointFlags(pub u32);

impl CheckpointFlags {
    /// The hybrid line alone.
    pub const NONE: CheckpointFlags = CheckpointFlags(0);
    /// A standard signed-note Ed25519 line by the log's Ed25519 checkpoint key as well, for
    /// clients and witnesses that know only Ed25519.
    pub const ED25519: CheckpointFlags = CheckpointFlags(sys::NEMB_CHECKPOINT_ED25519);
}

/// The signed-note type of one of a log's two checkpoint keys.
#[derive(Debug, Clone, Copy, PartialEq, Eq, Hash)]
#[non_exhaustive]
pub enum NoteKeyType {
    /// The log's Ed25519 checkpoint key.
    Ed25519,
    /// The log's hybrid signature key.
    Hybrid,
}

impl NoteKeyType {
    /// The library's number for the type.
    pub fn value(self) -> u32 {
        match self {
            NoteKeyType::Ed25519 => sys::NEMB_NOTE_KEY_ED25519,
            NoteKeyType::Hybrid => sys::NEMB_NOTE_KEY_HYBRID,
        }
    }
}

const ORIGIN_NOT_UTF8: &str = "the origin is not valid UTF-8";

/// The signed checkpoint of a log's tree head: the checkpoint text with the hybrid signature line
/// by `log_identity` under `origin` (the log's name, 1 to 256 printable ASCII characters without
/// spaces or "+"), which [`crate::transparency::verify_checkpoint`] accepts with the identity's
/// public key, and with [`CheckpointFlags::ED25519`] a standard Ed25519 line as well. Sign only
/// roots that [`append`] (or [`log_root`], for a new log) returned for the store: a log signs only
/// checkpoints it can prove consistent with the ones before. Signing is deterministic.
pub fn sign_checkpoint(
    log_identity: &SigningIdentity,
    origin: &str,
    tree_size: u64,
    root: &[u8],
    flags: CheckpointFlags,
) -> Result<Vec<u8>> {
    const OP: &str = "sign checkpoint";
    let name = c_text(OP, "the origin", origin)?;
    let mut text = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    // SAFETY: a NUL-terminated origin, a valid root, handle and out-parameters.
    let code = unsafe {
        sys::nemb_checkpoint_sign(
            name.as_ptr(),
            tree_size,
            ptr_of(root),
            root.len(),
            log_identity.as_ptr(),
            flags.0,
            text.as_mut_ptr(),
            &mut detail,
        )
    };
    check_detail(OP, code, &detail, |_| {
        root_problem(root).or_else(|| {
            let unknown = flags.0 & !CheckpointFlags::ED25519.0;
            Some(match unknown {
                0 => ORIGIN_NOT_UTF8.into(),
                _ => format!("unknown checkpoint flags {unknown:#x}").into(),
            })
        })
    })?;
    Ok(text.to_vec())
}

/// The verifier key of one of the log's checkpoint keys, `<origin>+<key ID>+<Base64 of the
/// typed key>`: what tlog-tiles clients and witnesses are configured with, and what
/// [`parse_verifier_key`] reads.
pub fn verifier_key(
    log_identity: &SigningIdentity,
    origin: &str,
    key_type: NoteKeyType,
) -> Result<String> {
    const OP: &str = "checkpoint verifier key";
    let name = c_text(OP, "the origin", origin)?;
    let mut text = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    // SAFETY: a NUL-terminated origin, a valid handle and out-parameters.
    let code = unsafe {
        sys::nemb_checkpoint_verifier_key(
            name.as_ptr(),
            log_identity.as_ptr(),
            key_type.value(),
            text.as_mut_ptr(),
            &mut detail,
        )
    };
    check_detail(OP, code, &detail, |_| Some(ORIGIN_NOT_UTF8.into()))?;
    Ok(text.to_text())
}

/// A parsed verifier key: the log's name, the key's type and its public key (32 bytes for
/// Ed25519, [`crate::HYBRID_PUBLIC_KEY_BYTES`] for a hybrid key, whose name and public key are
/// what [`crate::transparency::verify_checkpoint`] and [`verify_proof`] take).
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct VerifierKey {
    pub name: String,
    pub key_type: NoteKeyType,
    pub public_key: Vec<u8>,
}

/// Reads a verifier key strictly: its key ID must be the one its name and key give, and its key
/// must be a valid key of its type.
pub fn parse_verifier_key(text: &str) -> Result<VerifierKey> {
    const OP: &str = "parse verifier key";
    let text_c = c_text(OP, "the verifier key", text)?;
    let (mut name, mut key) = (OutBuffer::new(), OutBuffer::new());
    let mut key_type = 0u32;
    let mut detail = sys::NembDetail::default();
    // SAFETY: a NUL-terminated text and valid out-parameters.
    let code = unsafe {
        sys::nemb_checkpoint_verifier_key_parse(
            text_c.as_ptr(),
            name.as_mut_ptr(),
            &mut key_type,
            key.as_mut_ptr(),
            &mut detail,
        )
    };
    check_detail(OP, code, &detail, |_| {
        size_problem("the verifier key", text.as_bytes(), MAX_VERIFIER_KEY_BYTES)
    })?;
    let key_type = [NoteKeyType::Ed25519, NoteKeyType::Hybrid]
        .into_iter()
        .find(|t| t.value() == key_type)
        .ok_or_else(|| {
            crate::Error::new(OP, sys::NEMB_ERR_INTERNAL).with_detail(Some(
                format!(
                    "the library read a key of type {key_type}, which this binding does not know"
                )
                .into(),
            ))
        })?;
    Ok(VerifierKey { name: name.to_text(), key_type, public_key: key.to_vec() })
}

/// A C2SP tlog-proof of the entry at `index`: its inclusion proof and the log's checkpoint, with
/// optional `extra` data (at most [`MAX_TLOG_PROOF_EXTRA_BYTES`], empty for none, which nothing
/// authenticates), so that anyone can check offline that the entry is in the log. The checkpoint
/// must verify with `origin` and the log's public key, and the proof read from the store must
/// lead to its root; otherwise nothing is made.
pub fn make_proof<S: TileRead + ?Sized>(
    store: &mut S,
    checkpoint: &[u8],
    origin: &str,
    public_key: &[u8],
    index: u64,
    extra: &[u8],
) -> Result<Vec<u8>> {
    const OP: &str = "make tlog-proof";
    let name = c_text(OP, "the origin", origin)?;
    let mut proof = OutBuffer::new();
    read_only(
        OP,
        store,
        // SAFETY: the callback matches its context, which outlives the call; the other arguments
        // are valid.
        |read, ctx, detail| unsafe {
            sys::nemb_tlog_proof_make(
                ptr_of(checkpoint),
                checkpoint.len(),
                name.as_ptr(),
                ptr_of(public_key),
                public_key.len(),
                index,
                ptr_of(extra),
                extra.len(),
                read,
                ctx,
                proof.as_mut_ptr(),
                detail,
            )
        },
        |_| {
            size_problem("the checkpoint", checkpoint, MAX_CHECKPOINT_BYTES)
                .or_else(|| size_problem("the public key", public_key, MAX_KEY_ARGUMENT_BYTES))
                .or_else(|| size_problem("the extra data", extra, MAX_TLOG_PROOF_EXTRA_BYTES))
        },
    )?;
    Ok(proof.to_vec())
}

/// What a verified tlog-proof says besides that its entry is in the log: the entry's index, the
/// checkpoint's tree size and the extra data (`None` when absent), which nothing authenticates.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct TlogProof {
    pub index: u64,
    pub tree_size: u64,
    pub extra: Option<Vec<u8>>,
}

/// Checks a tlog-proof offline: that `entry` is the entry at the proof's index of the log named
/// `origin` with the signature public key `public_key`. The proof's checkpoint must verify as
/// [`crate::transparency::verify_checkpoint`] requires, and its inclusion proof must lead to the
/// checkpoint's root.
pub fn verify_proof(
    proof: &[u8],
    entry: &[u8],
    origin: &str,
    public_key: &[u8],
) -> Result<TlogProof> {
    const OP: &str = "verify tlog-proof";
    let name = c_text(OP, "the origin", origin)?;
    let (mut index, mut tree_size) = (0u64, 0u64);
    let mut extra = OutBuffer::new();
    let mut detail = sys::NembDetail::default();
    // SAFETY: valid inputs, a NUL-terminated origin and valid out-parameters.
    let code = unsafe {
        sys::nemb_tlog_proof_verify(
            ptr_of(proof),
            proof.len(),
            ptr_of(entry),
            entry.len(),
            name.as_ptr(),
            ptr_of(public_key),
            public_key.len(),
            &mut index,
            &mut tree_size,
            extra.as_mut_ptr(),
            &mut detail,
        )
    };
    check_detail(OP, code, &detail, |_| {
        size_problem("the proof", proof, MAX_TLOG_PROOF_BYTES)
            .or_else(|| size_problem("the public key", public_key, MAX_KEY_ARGUMENT_BYTES))
    })?;
    Ok(TlogProof {
        index,
        tree_size,
        extra: (!extra.as_slice().is_empty()).then(|| extra.to_vec()),
    })
}

/// The state of an identity that an identity head entry records in a transparency log: its
/// identity id, its log's head, its last epoch's hash (zero without epochs) and its number of
/// epochs. Nothing in it is verified against the identity: compare it with a verified identity
/// log and epoch chain.
#[derive(Debug, Clone, Copy, PartialEq, Eq, Hash, Default)]
pub struct IdentityHead {
    pub identity_id: [u8; HASH_BYTES],
    pub log_head: [u8; HASH_BYTES],
    pub epoch_head: [u8; HASH_BYTES],
    pub epoch_count: u64,
}

impl IdentityHead {
    /// The identity head entry ([`crate::TLOG_IDENTITY_HEAD_BYTES`]) to append to a log. The
    /// epoch head is zero exactly when the epoch count is 0 (else
    /// [`Reason::IDENTITY_HEAD_EPOCHS`]).
    pub fn encode(&self) -> Result<Vec<u8>> {
        let head = sys::NembIdentityHead {
            identity_id: self.identity_id,
            log_head: self.log_head,
            epoch_head: self.epoch_head,
            epoch_count: self.epoch_count,
        };
        let mut entry = OutBuffer::new();
        let mut detail = sys::NembDetail::default();
        // SAFETY: a valid head and out-parameters.
        let code =
            unsafe { sys::nemb_tlog_identity_head_encode(&head, entry.as_mut_ptr(), &mut detail) };
        check_detail("encode identity head", code, &detail, plain)?;
        Ok(entry.to_vec())
    }

    /// Reads an identity head entry strictly.
    pub fn decode(entry: &[u8]) -> Result<IdentityHead> {
        let mut head = sys::NembIdentityHead::default();
        let mut detail = sys::NembDetail::default();
        // SAFETY: a valid input and out-parameters.
        let code = unsafe {
            sys::nemb_tlog_identity_head_decode(ptr_of(entry), entry.len(), &mut head, &mut detail)
        };
        check_detail("decode identity head", code, &detail, |_| {
            size_problem("the entry", entry, MAX_TLOG_ENTRY_BYTES)
        })?;
        Ok(IdentityHead {
            identity_id: head.identity_id,
            log_head: head.log_head,
            epoch_head: head.epoch_head,
            epoch_count: head.epoch_count,
        })
    }
}
