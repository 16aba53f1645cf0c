package nemb

/*
#include <stdlib.h>
#include <nemb.h>

extern int32_t nembGoReadTile(void* ctx, NembTile* tile, uint8_t* buf, size_t capacity,
                              size_t* got);
extern int32_t nembGoWriteTile(void* ctx, NembTile* tile, uint8_t* data, size_t len);
extern int32_t nembGoEntry(void* ctx, uint64_t index, uint8_t* entry, size_t len);

static int32_t nemb_go_read_tile(void* ctx, const NembTile* tile, uint8_t* buf, size_t capacity,
                                 size_t* got) {
  return nembGoReadTile(ctx, (NembTile*)tile, buf, capacity, got);
}
static int32_t nemb_go_write_tile(void* ctx, const NembTile* tile, const uint8_t* data,
                                  size_t len) {
  return nembGoWriteTile(ctx, (NembTile*)tile, (uint8_t*)data, len);
}
static int32_t nemb_go_entry(void* ctx, uint64_t index, const uint8_t* entry, size_t len) {
  return nembGoEntry(ctx, index, (uint8_t*)entry, len);
}

// The store's context is a runtime/cgo handle, a number that becomes a pointer only here.
static int32_t nemb_go_tlog_append(uint64_t tree_size, const uint8_t* root, size_t root_len,
                                   const uint8_t* const* entries, const size_t* entry_lens,
                                   size_t entry_count, uintptr_t store, NembBuffer* out_root,
                                   NembDetail* out_detail) {
  return nemb_tlog_append(tree_size, root, root_len, entries, entry_lens, entry_count,
                          nemb_go_read_tile, nemb_go_write_tile, (void*)store, out_root,
                          out_detail);
}

static int32_t nemb_go_tlog_root(uint64_t tree_size, uint64_t size, uintptr_t store,
                                 NembBuffer* out_root, NembDetail* out_detail) {
  return nemb_tlog_root(tree_size, size, nemb_go_read_tile, (void*)store, out_root, out_detail);
}

static int32_t nemb_go_tlog_prove_inclusion(uint64_t tree_size, uint64_t index, uint64_t size,
                                            uintptr_t store, NembBuffer* out_proof,
                                            NembDetail* out_detail) {
  return nemb_tlog_prove_inclusion(tree_size, index, size, nemb_go_read_tile, (void*)store,
                                   out_proof, out_detail);
}

static int32_t nemb_go_tlog_prove_consistency(uint64_t tree_size, uint64_t old_size,
                                              uint64_t new_size, uintptr_t store,
                                              NembBuffer* out_proof, NembDetail* out_detail) {
  return nemb_tlog_prove_consistency(tree_size, old_size, new_size, nemb_go_read_tile,
                                     (void*)store, out_proof, out_detail);
}

static int32_t nemb_go_tlog_check(uint64_t tree_size, const uint8_t* root, size_t root_len,
                                  uintptr_t store, int with_entries, NembDetail* out_detail) {
  return nemb_tlog_check(tree_size, root, root_len, nemb_go_read_tile, (void*)store,
                         with_entries ? nemb_go_entry : NULL, (void*)store, out_detail);
}

static int32_t nemb_go_tlog_proof_make(const uint8_t* checkpoint, size_t checkpoint_len,
                                       const char* origin, const uint8_t* public_key,
                                       size_t public_key_len, uint64_t index, const uint8_t* extra,
                                       size_t extra_len, uintptr_t store, NembBuffer* out_proof,
                                       NembDetail* out_detail) {
  return nemb_tlog_proof_make(checkpoint, checkpoint_len, origin, public_key, public_key_len,
                              index, extra, extra_len, nemb_go_read_tile, (void*)store, out_proof,
                              out_detail);
}
*/
import "C"

import (
	"fmt"
	"unsafe"
)

// A transparency log runs as a C2SP tlog-tiles log: the caller stores its tiles, entry bundles
// and latest signed checkpoint (as static files any web server can serve), and the library
// computes every byte of them, keeping nothing between calls. The tree is RFC 6962's: the proofs
// made here verify with VerifyInclusion and VerifyConsistency, and anyone checks an entry offline
// with a tlog-proof (MakeTlogProof, VerifyTlogProof).
//
// One writer per store: hold the store's lock from reading its checkpoint to storing the new one,
// and pass the checkpoint's tree size and root as the state the store is in.

// Sizes of transparency logs.
const (
	TlogTileWidth          = C.NEMB_TLOG_TILE_WIDTH
	TlogFullTileBytes      = C.NEMB_TLOG_FULL_TILE_BYTES
	MaxTlogEntryBytes      = C.NEMB_MAX_TLOG_ENTRY_BYTES
	MaxTlogBundleBytes     = C.NEMB_MAX_TLOG_BUNDLE_BYTES
	MaxTlogTileLevel       = C.NEMB_MAX_TLOG_TILE_LEVEL
	MaxTlogProofExtraBytes = C.NEMB_MAX_TLOG_PROOF_EXTRA_BYTES
	MaxTlogProofBytes      = C.NEMB_MAX_TLOG_PROOF_BYTES
	TlogIdentityHeadBytes  = C.NEMB_TLOG_IDENTITY_HEAD_BYTES
	MaxVerifierKeyBytes    = C.NEMB_MAX_VERIFIER_KEY_BYTES
)

// Failure reasons of transparency logs. Where a reason names a tile, bundle or entry,
// Error.Position is its index; for ReasonLogSize and ReasonLogEntrySize, the size, index or place
// in the batch refused.
const (
	ReasonCheckpointMalformed   Reason = C.NEMB_REASON_CHECKPOINT_MALFORMED
	ReasonCheckpointOrigin      Reason = C.NEMB_REASON_CHECKPOINT_ORIGIN
	ReasonCheckpointUnsigned    Reason = C.NEMB_REASON_CHECKPOINT_UNSIGNED
	ReasonCheckpointSignature   Reason = C.NEMB_REASON_CHECKPOINT_SIGNATURE
	ReasonLogKey                Reason = C.NEMB_REASON_LOG_KEY
	ReasonProofIndex            Reason = C.NEMB_REASON_PROOF_INDEX
	ReasonProofSizes            Reason = C.NEMB_REASON_PROOF_SIZES
	ReasonProofMismatch         Reason = C.NEMB_REASON_PROOF_MISMATCH
	ReasonLogOrigin             Reason = C.NEMB_REASON_LOG_ORIGIN
	ReasonLogSize               Reason = C.NEMB_REASON_LOG_SIZE
	ReasonLogEntrySize          Reason = C.NEMB_REASON_LOG_ENTRY_SIZE
	ReasonTileSize              Reason = C.NEMB_REASON_TILE_SIZE
	ReasonBundleMalformed       Reason = C.NEMB_REASON_BUNDLE_MALFORMED
	ReasonBundleMismatch        Reason = C.NEMB_REASON_BUNDLE_MISMATCH
	ReasonTileMismatch          Reason = C.NEMB_REASON_TILE_MISMATCH
	ReasonRootMismatch          Reason = C.NEMB_REASON_ROOT_MISMATCH
	ReasonTlogProofMalformed    Reason = C.NEMB_REASON_TLOG_PROOF_MALFORMED
	ReasonIdentityHeadMalformed Reason = C.NEMB_REASON_IDENTITY_HEAD_MALFORMED
	ReasonIdentityHeadEpochs    Reason = C.NEMB_REASON_IDENTITY_HEAD_EPOCHS
	ReasonVerifierKeyMalformed  Reason = C.NEMB_REASON_VERIFIER_KEY_MALFORMED
)

// TileKind says what a tile holds.
type TileKind uint32

// Kinds of tiles.
const (
	TileHashes  TileKind = C.NEMB_TILE_HASHES  // hashes, at "tile/<L>/<N>[.p/<W>]"
	TileEntries TileKind = C.NEMB_TILE_ENTRIES // an entry bundle, at "tile/entries/<N>[.p/<W>]"
)

// Tile names one tile of hashes or entry bundle of a log: its level (0 for bundles), its index
// within the level and its width, 1 to TlogTileWidth (full) hashes or entries. A full tile never
// changes once a checkpoint covers it; the rightmost tile of a level is partial and has a path of
// its own for each width.
type Tile struct {
	Kind  TileKind
	Level uint32
	Index uint64
	Width uint32
}

func (t Tile) c() C.NembTile {
	return C.NembTile{kind: C.uint32_t(t.Kind), level: C.uint32_t(t.Level),
		index: C.uint64_t(t.Index), width: C.uint32_t(t.Width)}
}

// String reads "tile 5 of level 1 (17 wide)" or "entry bundle 5 (17 wide)".
func (t Tile) String() string {
	if t.Kind == TileEntries {
		return fmt.Sprintf("entry bundle %d (%d wide)", t.Index, t.Width)
	}
	return fmt.Sprintf("tile %d of level %d (%d wide)", t.Index, t.Level, t.Width)
}

// Path returns the tile's path below the log's prefix, such as "tile/1/005.p/17" or
// "tile/entries/x001/x234/067".
func (t Tile) Path() (string, error) {
	tile := t.c()
	var path buffer
	var detail C.NembDetail
	if err := checkDetail("tile path", C.nemb_tlog_tile_path(&tile, path.ref(), &detail), &detail,
		meanings{ErrInvalidArgument: fmt.Sprintf("%v is not a tile: a kind of 1 or 2, a width "+
			"of 1 to %d, a level of at most %d (0 for a bundle)", t, TlogTileWidth,
			MaxTlogTileLevel)}); err != nil {
		return "", err
	}
	return path.text(), nil
}

// TileReader reads a log's stored tiles. ReadTile returns the whole tile, or an error when it
// cannot be read. A tile of hashes has exactly its width of HashBytes hashes, a bundle at most
// width times (2 + MaxTlogEntryBytes) bytes; the library checks what it is given against the
// log's root.
type TileReader interface {
	ReadTile(tile Tile) ([]byte, error)
}

// TileStore is a TileReader that also stores tiles. WriteTile stores data as the tile at its path
// (Tile.Path), replacing what is there; data is valid only during the call (copy it to keep it),
// as with io.Writer.
type TileStore interface {
	TileReader
	WriteTile(tile Tile, data []byte) error
}

// logCall runs one export of a tile store and turns its outcome into an error.
func logCall(op string, store TileReader, onEntry func(uint64, []byte) error,
	call func(h C.uintptr_t, detail *C.NembDetail) C.int32_t, m meanings) error {
	if store == nil {
		return argumentError(op, "the tile store is nil")
	}
	var detail C.NembDetail
	s := &stream{tiles: store, onEntry: onEntry}
	return s.run(op, func(h C.uintptr_t) C.int32_t { return call(h, &detail) }, &detail,
		func(C.int32_t) meanings {
			if Reason(detail.reason) == ReasonArgument {
				return m
			}
			return nil
		})
}

// LeafHash returns the leaf hash of a log entry (1 to MaxTlogEntryBytes bytes),
// SHA-256(0x00 || entry), the leaf hash VerifyInclusion takes.
func LeafHash(entry []byte) ([]byte, error) {
	p, n := bytesArg(entry)
	var hash buffer
	var detail C.NembDetail
	if err := checkDetail("leaf hash", C.nemb_tlog_leaf_hash(p, n, hash.ref(), &detail), &detail,
		meanings{ErrInvalidArgument: entryProblem(entry)}); err != nil {
		return nil, err
	}
	return hash.take(), nil
}

func entryProblem(entry []byte) string {
	return fmt.Sprintf("an entry has 1 to %d bytes, not %d", MaxTlogEntryBytes, len(entry))
}

// AppendLogEntries adds entries to the log of treeSize entries whose root is root (the store's
// latest checkpoint's), writes every tile and bundle the larger log needs to the store, and
// returns the new root, which SignCheckpoint signs. The store is checked against treeSize and root
// before anything is written, so a stale checkpoint or a changed store is refused
// (ReasonRootMismatch) and nothing is written. Store the new checkpoint only once this returned:
// it is what makes the new tiles part of the log; after a failure, the next append from the same
// tree size overwrites what was written.
func AppendLogEntries(store TileStore, treeSize uint64, root []byte, entries [][]byte) ([]byte, error) {
	const op = "append log entries"
	// cgo lets no Go memory hold pointers that C reads, so the entries and their addresses are
	// copied into one block of C memory: the addresses first, then the entries back to back.
	total := 0
	for _, entry := range entries {
		total += len(entry)
	}
	pointerSize := int(unsafe.Sizeof((*C.uint8_t)(nil)))
	block := C.malloc(C.size_t(pointerSize*(len(entries)+1) + total))
	defer C.free(block)
	pointers := unsafe.Slice((**C.uint8_t)(block), len(entries)+1)
	lengths := make([]C.size_t, len(entries)+1)
	at := unsafe.Add(block, pointerSize*(len(entries)+1))
	for i, entry := range entries {
		pointers[i], lengths[i] = (*C.uint8_t)(at), C.size_t(len(entry))
		if len(entry) > 0 {
			copy(unsafe.Slice((*byte)(at), len(entry)), entry)
			at = unsafe.Add(at, len(entry))
		}
	}
	rp, rn := bytesArg(root)
	var newRoot buffer
	problem := lengthProblem("the root", root, HashBytes)
	err := logCall(op, store, nil, func(h C.uintptr_t, detail *C.NembDetail) C.int32_t {
		return C.nemb_go_tlog_append(C.uint64_t(treeSize), rp, rn, &pointers[0], &lengths[0],
			C.size_t(len(entries)), h, newRoot.ref(), detail)
	}, meanings{ErrInvalidArgument: problem})
	if err != nil {
		if e, ok := err.(*Error); ok && e.Reason == ReasonLogEntrySize && e.Err == nil {
			e.Detail = fmt.Sprintf("entry %d: %s", e.Position, entryProblem(entries[e.Position]))
		}
		return nil, err
	}
	return newRoot.take(), nil
}

// LogRoot returns the root of the first size entries of the log of treeSize entries, read from
// the store's tiles; the root of 0 entries, which a new log's first checkpoint signs, reads none.
func LogRoot(store TileReader, treeSize, size uint64) ([]byte, error) {
	var root buffer
	err := logCall("log root", store, nil, func(h C.uintptr_t, detail *C.NembDetail) C.int32_t {
		return C.nemb_go_tlog_root(C.uint64_t(treeSize), C.uint64_t(size), h, root.ref(), detail)
	}, nil)
	if err != nil {
		return nil, err
	}
	return root.take(), nil
}

// ProveInclusion returns the inclusion proof of the entry at index in the tree of the first size
// entries of the log of treeSize entries, as VerifyInclusion takes it. Nothing is checked against
// a root: verify the proof with a verified checkpoint's.
func ProveInclusion(store TileReader, treeSize, index, size uint64) ([]byte, error) {
	var proof buffer
	err := logCall("prove inclusion", store, nil,
		func(h C.uintptr_t, detail *C.NembDetail) C.int32_t {
			return C.nemb_go_tlog_prove_inclusion(C.uint64_t(treeSize), C.uint64_t(index),
				C.uint64_t(size), h, proof.ref(), detail)
		}, nil)
	if err != nil {
		return nil, err
	}
	return proof.take(), nil
}

// ProveConsistency returns the consistency proof from the first oldSize to the first newSize
// entries of the log of treeSize entries, as VerifyConsistency takes it. Nothing is checked
// against a root.
func ProveConsistency(store TileReader, treeSize, oldSize, newSize uint64) ([]byte, error) {
	var proof buffer
	err := logCall("prove consistency", store, nil,
		func(h C.uintptr_t, detail *C.NembDetail) C.int32_t {
			return C.nemb_go_tlog_prove_consistency(C.uint64_t(treeSize), C.uint64_t(oldSize),
				C.uint64_t(newSize), h, proof.ref(), detail)
		}, nil)
	if err != nil {
		return nil, err
	}
	return proof.take(), nil
}

// CheckLog reads every tile and bundle of the log of treeSize entries once and checks the whole
// store against root: bundles against their tiles, tiles against the tiles above, the rightmost
// ones against root. Each entry is handed to onEntry (nil: not wanted), in order, once its bundle
// and tile have matched; entry is valid only during the call. An error of onEntry stops the check
// and is returned wrapped. The store is sound only when CheckLog returns nil.
func CheckLog(store TileReader, treeSize uint64, root []byte, onEntry func(index uint64, entry []byte) error) error {
	rp, rn := bytesArg(root)
	with := C.int(0)
	if onEntry != nil {
		with = 1
	}
	return logCall("check log", store, onEntry, func(h C.uintptr_t, detail *C.NembDetail) C.int32_t {
		return C.nemb_go_tlog_check(C.uint64_t(treeSize), rp, rn, h, with, detail)
	}, meanings{ErrInvalidArgument: lengthProblem("the root", root, HashBytes)})
}

// CheckpointFlags choose the signature lines of a checkpoint besides the hybrid one.
type CheckpointFlags uint32

// CheckpointEd25519 adds a standard signed-note Ed25519 line by the log's Ed25519 checkpoint key,
// for clients and witnesses that know only Ed25519.
const CheckpointEd25519 CheckpointFlags = C.NEMB_CHECKPOINT_ED25519

// NoteKeyType is the signed-note type of one of a log's two checkpoint keys.
type NoteKeyType uint32

// Types of checkpoint keys.
const (
	NoteKeyEd25519 NoteKeyType = C.NEMB_NOTE_KEY_ED25519 // the Ed25519 checkpoint key
	NoteKeyHybrid  NoteKeyType = C.NEMB_NOTE_KEY_HYBRID  // the log's hybrid signature key
)

var originMeaning = "the origin is not valid UTF-8"

// SignCheckpoint returns the signed checkpoint of a log's tree head: the checkpoint text with the
// hybrid signature line by logIdentity under the origin (the log's name, 1 to 256 printable ASCII
// characters without spaces or "+"), which VerifyCheckpoint accepts with the identity's public
// key, and with CheckpointEd25519 a standard Ed25519 line as well. Sign only roots that
// AppendLogEntries (or LogRoot, for a new log) returned for the store: a log signs only
// checkpoints it can prove consistent with the ones before. Signing is deterministic.
func SignCheckpoint(logIdentity *SigningIdentity, origin string, treeSize uint64, root []byte, flags CheckpointFlags) ([]byte, error) {
	const op = "sign checkpoint"
	ptr, err := logIdentity.acquire(op)
	if err != nil {
		return nil, err
	}
	defer logIdentity.release()
	name, err := newCString(op, "the origin", []byte(origin))
	if err != nil {
		return nil, err
	}
	defer name.free()
	rp, rn := bytesArg(root)
	var text buffer
	var detail C.NembDetail
	if err := checkDetail(op, C.nemb_checkpoint_sign(name.p, C.uint64_t(treeSize), rp, rn, ptr,
		C.uint32_t(flags), text.ref(), &detail), &detail, meanings{ErrInvalidArgument: firstOf(
		lengthProblem("the root", root, HashBytes), flagsProblem(flags), originMeaning)}); err != nil {
		return nil, err
	}
	return text.take(), nil
}

func flagsProblem(flags CheckpointFlags) string {
	if flags&^CheckpointEd25519 != 0 {
		return fmt.Sprintf("unknown checkpoint flags %#x", uint32(flags&^CheckpointEd25519))
	}
	return ""
}

// CheckpointVerifierKey returns the verifier key of one of the log's checkpoint keys,
// "<origin>+<key ID>+<Base64 of the typed key>": what tlog-tiles clients and witnesses are
// configured with, and what ParseVerifierKey reads.
func CheckpointVerifierKey(logIdentity *SigningIdentity, origin string, keyType NoteKeyType) (string, error) {
	const op = "checkpoint verifier key"
	ptr, err := logIdentity.acquire(op)
	if err != nil {
		return "", err
	}
	defer logIdentity.release()
	name, err := newCString(op, "the origin", []byte(origin))
	if err != nil {
		return "", err
	}
	defer name.free()
	var text buffer
	var detail C.NembDetail
	problem := originMeaning
	if keyType != NoteKeyEd25519 && keyType != NoteKeyHybrid {
		problem = fmt.Sprintf("%d is not a checkpoint key type", uint32(keyType))
	}
	if err := checkDetail(op, C.nemb_checkpoint_verifier_key(name.p, ptr, C.uint32_t(keyType),
		text.ref(), &detail), &detail, meanings{ErrInvalidArgument: problem}); err != nil {
		return "", err
	}
	return text.text(), nil
}

// VerifierKey is a parsed verifier key: the log's name, the key's type and its public key
// (32 bytes for Ed25519, HybridPublicKeyBytes for a hybrid key, whose Name and PublicKey are what
// VerifyCheckpoint and VerifyTlogProof take).
type VerifierKey struct {
	Name      string
	Type      NoteKeyType
	PublicKey []byte
}

// ParseVerifierKey reads a verifier key strictly: its key ID must be the one its name and key
// give, and its key must be a valid key of its type.
func ParseVerifierKey(text string) (*VerifierKey, error) {
	const op = "parse verifier key"
	s, err := newCString(op, "the verifier key", []byte(text))
	if err != nil {
		return nil, err
	}
	defer s.free()
	var name, key buffer
	var keyType C.uint32_t
	var detail C.NembDetail
	if err := checkDetail(op, C.nemb_checkpoint_verifier_key_parse(s.p, name.ref(), &keyType,
		key.ref(), &detail), &detail, meanings{ErrInvalidArgument: firstOf(sizeProblem(
		"the verifier key", []byte(text), MaxVerifierKeyBytes), "the verifier key is not valid UTF-8")}); err != nil {
		return nil, err
	}
	return &VerifierKey{Name: name.text(), Type: NoteKeyType(keyType), PublicKey: key.take()}, nil
}

// MakeTlogProof returns a C2SP tlog-proof of the entry at index: its inclusion proof and the
// log's checkpoint, with optional extra data (at most MaxTlogProofExtraBytes, which nothing
// authenticates), so that anyone can check offline that the entry is in the log. The checkpoint
// must verify with origin and the log's public key, and the proof read from the store must lead
// to its root; otherwise nothing is made.
func MakeTlogProof(store TileReader, checkpoint []byte, origin string, publicKey []byte, index uint64, extra []byte) ([]byte, error) {
	const op = "make tlog-proof"
	name, err := newCString(op, "the origin", []byte(origin))
	if err != nil {
		return nil, err
	}
	defer name.free()
	cp, cn := bytesArg(checkpoint)
	kp, kn := bytesArg(publicKey)
	ep, en := bytesArg(extra)
	var proof buffer
	err = logCall(op, store, nil, func(h C.uintptr_t, detail *C.NembDetail) C.int32_t {
		return C.nemb_go_tlog_proof_make(cp, cn, name.p, kp, kn, C.uint64_t(index), ep, en, h,
			proof.ref(), detail)
	}, meanings{ErrInvalidArgument: firstOf(
		sizeProblem("the checkpoint", checkpoint, MaxCheckpointBytes),
		sizeProblem("the public key", publicKey, MaxKeyArgumentBytes),
		sizeProblem("the extra data", extra, MaxTlogProofExtraBytes), originMeaning)})
	if err != nil {
		return nil, err
	}
	return proof.take(), nil
}

// TlogProof is what a verified tlog-proof says besides that its entry is in the log: the entry's
// index, the checkpoint's tree size and the extra data (nil when absent), which nothing
// authenticates.
type TlogProof struct {
	Index    uint64
	TreeSize uint64
	Extra    []byte
}

// VerifyTlogProof checks a tlog-proof offline: that entry is the entry at the proof's index of
// the log named origin with the signature public key publicKey. The proof's checkpoint must
// verify as VerifyCheckpoint requires, and its inclusion proof must lead to the checkpoint's root.
func VerifyTlogProof(proof, entry []byte, origin string, publicKey []byte) (*TlogProof, error) {
	const op = "verify tlog-proof"
	name, err := newCString(op, "the origin", []byte(origin))
	if err != nil {
		return nil, err
	}
	defer name.free()
	pp, pn := bytesArg(proof)
	ep, en := bytesArg(entry)
	kp, kn := bytesArg(publicKey)
	var index, size C.uint64_t
	var extra buffer
	var detail C.NembDetail
	if err := checkDetail(op, C.nemb_tlog_proof_verify(pp, pn, ep, en, name.p, kp, kn, &index,
		&size, extra.ref(), &detail), &detail, meanings{ErrInvalidArgument: firstOf(
		sizeProblem("the proof", proof, MaxTlogProofBytes),
		sizeProblem("the public key", publicKey, MaxKeyArgumentBytes), originMeaning)}); err != nil {
		return nil, err
	}
	return &TlogProof{Index: uint64(index), TreeSize: uint64(size), Extra: extra.take()}, nil
}

// IdentityHeadEntry is the state of an identity that an identity head entry records in a
// transparency log: its identity id, its log's head, its last epoch's hash (zero without epochs)
// and its number of epochs. Nothing in it is verified against the identity: compare it with a
// verified identity log and epoch chain.
type IdentityHeadEntry struct {
	IdentityID [HashBytes]byte
	LogHead    [HashBytes]byte
	EpochHead  [HashBytes]byte
	EpochCount uint64
}

// Encode returns the identity head entry, TlogIdentityHeadBytes bytes, to append to a log. The
// epoch head is zero exactly when the epoch count is 0 (else ReasonIdentityHeadEpochs).
func (h IdentityHeadEntry) Encode() ([]byte, error) {
	var head C.NembIdentityHead
	copyHash(&head.identity_id, h.IdentityID)
	copyHash(&head.log_head, h.LogHead)
	copyHash(&head.epoch_head, h.EpochHead)
	head.epoch_count = C.uint64_t(h.EpochCount)
	var entry buffer
	var detail C.NembDetail
	if err := checkDetail("encode identity head", C.nemb_tlog_identity_head_encode(&head,
		entry.ref(), &detail), &detail, nil); err != nil {
		return nil, err
	}
	return entry.take(), nil
}

func copyHash(dst *[32]C.uint8_t, src [HashBytes]byte) {
	for i, b := range src {
		dst[i] = C.uint8_t(b)
	}
}

// DecodeIdentityHead reads an identity head entry strictly.
func DecodeIdentityHead(entry []byte) (*IdentityHeadEntry, error) {
	p, n := bytesArg(entry)
	var head C.NembIdentityHead
	var detail C.NembDetail
	if err := checkDetail("decode identity head", C.nemb_tlog_identity_head_decode(p, n, &head,
		&detail), &detail, meanings{ErrInvalidArgument: sizeProblem("the entry", entry,
		MaxTlogEntryBytes)}); err != nil {
		return nil, err
	}
	h := &IdentityHeadEntry{EpochCount: uint64(head.epoch_count)}
	for i := 0; i < HashBytes; i++ {
		h.IdentityID[i] = byte(head.identity_id[i])
		h.LogHead[i] = byte(head.log_head[i])
		h.EpochHead[i] = byte(head.epoch_head[i])
	}
	return h, nil
}
