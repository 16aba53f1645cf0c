package nemb_test

import (
	"bytes"
	"crypto/ed25519"
	"crypto/sha256"
	"encoding/base64"
	"encoding/binary"
	"errors"
	"fmt"
	"reflect"
	"strings"
	"testing"

	"nemb"
)

// memoryStore keeps a log's tiles in memory, by path.
type memoryStore struct {
	t     *testing.T
	tiles map[string][]byte
	fail  error // returned by every read once set
}

func newMemoryStore(t *testing.T) *memoryStore {
	return &memoryStore{t: t, tiles: map[string][]byte{}}
}

func (m *memoryStore) ReadTile(tile nemb.Tile) ([]byte, error) {
	if m.fail != nil {
		return nil, m.fail
	}
	data, ok := m.tiles[get(tile.Path())(m.t)]
	if !ok {
		return nil, fmt.Errorf("no %v", tile)
	}
	return data, nil
}

func (m *memoryStore) WriteTile(tile nemb.Tile, data []byte) error {
	m.tiles[get(tile.Path())(m.t)] = append([]byte(nil), data...)
	return nil
}

func (m *memoryStore) snapshot() map[string]string {
	s := map[string]string{}
	for path, data := range m.tiles {
		s[path] = string(data)
	}
	return s
}

// merkleRoot is the RFC 6962 root of the entries from its definition:
// MTH({}) = SHA-256(), MTH({d}) = SHA-256(0x00 || d),
// MTH(D[n]) = SHA-256(0x01 || MTH(D[0:k]) || MTH(D[k:n])) for the largest power of two k < n.
func merkleRoot(entries [][]byte) []byte {
	var h [32]byte
	switch len(entries) {
	case 0:
		h = sha256.Sum256(nil)
	case 1:
		h = sha256.Sum256(append([]byte{0}, entries[0]...))
	default:
		k := 1
		for k*2 < len(entries) {
			k *= 2
		}
		h = sha256.Sum256(append(append([]byte{1}, merkleRoot(entries[:k])...),
			merkleRoot(entries[k:])...))
	}
	return h[:]
}

func logEntries(n int) [][]byte {
	entries := make([][]byte, n)
	for i := range entries {
		entries[i] = []byte(fmt.Sprintf("entry %d %s", i, strings.Repeat("x", i%7)))
	}
	entries[7] = bytes.Repeat([]byte{7}, nemb.MaxTlogEntryBytes)
	return entries
}

// A log of 300 entries grows in batches across its first full tile; every root is the RFC 6962
// root of its entries, the tiles and bundles are those of their definitions, every proof
// verifies, and the store is refused once it is stale or changed.
func TestTileLog(t *testing.T) {
	if p := get(nemb.Tile{Kind: nemb.TileHashes, Level: 1, Index: 5, Width: 17}.Path())(t); p != "tile/1/005.p/17" {
		t.Errorf("%q", p)
	}
	if p := get(nemb.Tile{Kind: nemb.TileEntries, Index: 1234067, Width: 256}.Path())(t); p != "tile/entries/x001/x234/067" {
		t.Errorf("%q", p)
	}
	store := newMemoryStore(t)
	entries := logEntries(300)
	root := get(nemb.LogRoot(store, 0, 0))(t)
	size := 0
	for _, batch := range []int{1, 254, 1, 44} {
		root = get(nemb.AppendLogEntries(store, uint64(size), root, entries[size:size+batch]))(t)
		size += batch
		if !bytes.Equal(root, merkleRoot(entries[:size])) {
			t.Fatalf("the root of %d entries differs", size)
		}
		if !bytes.Equal(get(nemb.LogRoot(store, uint64(size), uint64(size)))(t), root) {
			t.Fatalf("LogRoot of %d differs", size)
		}
	}
	var bundle, leaves []byte
	for _, entry := range entries[:256] {
		bundle = binary.BigEndian.AppendUint16(bundle, uint16(len(entry)))
		bundle = append(bundle, entry...)
		leaves = append(leaves, get(nemb.LeafHash(entry))(t)...)
	}
	if !bytes.Equal(store.tiles["tile/entries/000"], bundle) || !bytes.Equal(store.tiles["tile/0/000"], leaves) ||
		!bytes.Equal(store.tiles["tile/1/000.p/1"], merkleRoot(entries[:256])) ||
		len(store.tiles["tile/0/001.p/44"]) != 44*nemb.HashBytes {
		t.Error("the tiles are not those of their definition")
	}
	for _, c := range []struct{ index, size uint64 }{{0, 300}, {255, 300}, {256, 300}, {299, 300},
		{0, 1}, {200, 257}} {
		proof := get(nemb.ProveInclusion(store, 300, c.index, c.size))(t)
		if err := nemb.VerifyInclusion(get(nemb.LeafHash(entries[c.index]))(t), c.index, c.size,
			proof, merkleRoot(entries[:c.size])); err != nil {
			t.Errorf("entry %d of %d: %v", c.index, c.size, err)
		}
	}
	for _, old := range []uint64{1, 255, 256, 257, 300} {
		proof := get(nemb.ProveConsistency(store, 300, old, 300))(t)
		if err := nemb.VerifyConsistency(old, 300, proof, merkleRoot(entries[:old]), root); err != nil {
			t.Errorf("from %d: %v", old, err)
		}
	}
	var checked [][]byte
	if err := nemb.CheckLog(store, 300, root, func(index uint64, entry []byte) error {
		if index != uint64(len(checked)) {
			return fmt.Errorf("entry %d out of order", index)
		}
		checked = append(checked, append([]byte(nil), entry...))
		return nil
	}); err != nil || !reflect.DeepEqual(checked, entries) {
		t.Errorf("%v, %d entries", err, len(checked))
	}

	before := store.snapshot()
	// A tree head that is not the store's: the size of its latest checkpoint with another root.
	_, stale := nemb.AppendLogEntries(store, 300, merkleRoot(entries[:299]), [][]byte{[]byte("late")})
	if !reflect.DeepEqual(store.snapshot(), before) {
		t.Error("a refused append wrote tiles")
	}
	changed := newMemoryStore(t)
	for path, data := range store.tiles {
		changed.tiles[path] = data
	}
	changed.tiles["tile/entries/000"] = flip(bundle, 2+len(entries[0])+5)
	boom := errors.New("disk on fire")
	failing := newMemoryStore(t)
	failing.fail = boom
	stop := errors.New("enough")
	cases := []struct {
		name     string
		err      error
		code     nemb.Code
		reason   nemb.Reason
		position uint64
	}{
		{"stale tree head", stale, nemb.ErrAuthentication, nemb.ReasonRootMismatch, 0},
		{"changed entry", nemb.CheckLog(changed, 300, root, nil), nemb.ErrAuthentication,
			nemb.ReasonBundleMismatch, 1},
		{"empty entry", second(nemb.AppendLogEntries(store, 300, root, [][]byte{[]byte("a"), nil})),
			nemb.ErrInvalidArgument, nemb.ReasonLogEntrySize, 1},
		{"entry too long", second(nemb.LeafHash(make([]byte, nemb.MaxTlogEntryBytes+1))),
			nemb.ErrInvalidArgument, nemb.ReasonLogEntrySize, 0},
		{"index beyond the tree", second(nemb.ProveInclusion(store, 300, 300, 300)),
			nemb.ErrInvalidArgument, nemb.ReasonLogSize, 300},
		{"store fails", second(nemb.LogRoot(failing, 300, 300)), nemb.ErrInternal,
			nemb.ReasonReadFailed, 0},
		{"entry function stops", nemb.CheckLog(store, 300, root, func(uint64, []byte) error {
			return stop
		}), nemb.ErrInternal, nemb.ReasonWriteFailed, 0},
		{"not a tile", second(nemb.Tile{Kind: nemb.TileEntries, Level: 1, Width: 1}.Path()),
			nemb.ErrInvalidArgument, nemb.ReasonArgument, 0},
	}
	for _, c := range cases {
		var e *nemb.Error
		if !errors.Is(c.err, c.code) || !errors.As(c.err, &e) || e.Reason != c.reason ||
			e.Position != c.position {
			t.Errorf("%s: %v, want code %d, reason %d at %d", c.name, c.err, c.code, c.reason,
				c.position)
		}
	}
	if err := second(nemb.LogRoot(failing, 300, 300)); !errors.Is(err, boom) {
		t.Errorf("the store's error is not kept: %v", err)
	}
}

// Checkpoints of a tile log verify, with and without their Ed25519 line, which a standard
// Ed25519 verifier accepts with the verifier key; tlog-proofs of its entries verify offline.
func TestCheckpointsOfATileLog(t *testing.T) {
	store := newMemoryStore(t)
	entries := logEntries(20)
	root := get(nemb.AppendLogEntries(store, 0, get(nemb.LogRoot(store, 0, 0))(t), entries))(t)
	logID := get(nemb.OpenSigningIdentity(randomBytes(t, nemb.SeedBytes), nil))(t)
	defer logID.Close()
	logKey := get(logID.PublicKey())(t)
	const origin = "example.com/log"
	body := fmt.Sprintf("%s\n20\n%s\n", origin, base64.StdEncoding.EncodeToString(root))

	hybrid := get(nemb.ParseVerifierKey(get(nemb.CheckpointVerifierKey(logID, origin,
		nemb.NoteKeyHybrid))(t)))(t)
	if hybrid.Name != origin || hybrid.Type != nemb.NoteKeyHybrid || !bytes.Equal(hybrid.PublicKey, logKey) {
		t.Errorf("%+v", hybrid)
	}
	edText := get(nemb.CheckpointVerifierKey(logID, origin, nemb.NoteKeyEd25519))(t)
	ed := get(nemb.ParseVerifierKey(edText))(t)
	// <name>+<hex of the first 4 bytes of SHA-256(name || LF || 0x01 || key)>+<Base64 of 0x01 || key>
	keyID := sha256.Sum256(append([]byte(origin+"\n\x01"), ed.PublicKey...))
	if ed.Type != nemb.NoteKeyEd25519 || len(ed.PublicKey) != ed25519.PublicKeySize ||
		edText != fmt.Sprintf("%s+%x+%s", origin, keyID[:4],
			base64.StdEncoding.EncodeToString(append([]byte{1}, ed.PublicKey...))) {
		t.Errorf("%q", edText)
	}

	for _, flags := range []nemb.CheckpointFlags{0, nemb.CheckpointEd25519} {
		checkpoint := get(nemb.SignCheckpoint(logID, origin, 20, root, flags))(t)
		lines := strings.Split(strings.TrimSuffix(string(checkpoint), "\n"), "\n")
		if !strings.HasPrefix(string(checkpoint), body+"\n") || len(lines) != 5+int(flags) {
			t.Fatalf("%q", checkpoint)
		}
		head := get(nemb.VerifyCheckpoint(checkpoint, origin, logKey))(t)
		if head.TreeSize != 20 || !bytes.Equal(head.Root, root) {
			t.Errorf("%+v", head)
		}
		if flags == nemb.CheckpointEd25519 {
			// "— <name> <Base64 of key ID (4) || signature (64)>" over the body.
			signature := get(base64.StdEncoding.DecodeString(strings.TrimPrefix(lines[5],
				"\u2014 "+origin+" ")))(t)
			if len(signature) != 68 || !bytes.Equal(signature[:4], keyID[:4]) ||
				!ed25519.Verify(ed.PublicKey, []byte(body), signature[4:]) {
				t.Errorf("the Ed25519 line %q does not verify", lines[5])
			}
		}
		if !bytes.Equal(get(nemb.SignCheckpoint(logID, origin, 20, root, flags))(t), checkpoint) {
			t.Error("signing is not deterministic")
		}
	}

	checkpoint := get(nemb.SignCheckpoint(logID, origin, 20, root, nemb.CheckpointEd25519))(t)
	proof := get(nemb.MakeTlogProof(store, checkpoint, origin, logKey, 12, []byte("seen")))(t)
	var hashes strings.Builder
	inclusion := get(nemb.ProveInclusion(store, 20, 12, 20))(t)
	for i := 0; i < len(inclusion); i += nemb.HashBytes {
		hashes.WriteString(base64.StdEncoding.EncodeToString(inclusion[i:i+nemb.HashBytes]) + "\n")
	}
	if want := "c2sp.org/tlog-proof@v1\nextra " + base64.StdEncoding.EncodeToString([]byte("seen")) +
		"\nindex 12\n" + hashes.String() + "\n" + string(checkpoint); string(proof) != want {
		t.Errorf("%q\nwant %q", proof, want)
	}
	got := get(nemb.VerifyTlogProof(proof, entries[12], origin, logKey))(t)
	if !reflect.DeepEqual(*got, nemb.TlogProof{Index: 12, TreeSize: 20, Extra: []byte("seen")}) {
		t.Errorf("%+v", got)
	}
	plain := get(nemb.MakeTlogProof(store, checkpoint, origin, logKey, 0, nil))(t)
	if got := get(nemb.VerifyTlogProof(plain, entries[0], origin, logKey))(t); got.Extra != nil {
		t.Errorf("%+v", got)
	}

	stranger := get(nemb.OpenSigningIdentity(randomBytes(t, nemb.SeedBytes), nil))(t)
	defer stranger.Close()
	strangerKey := get(stranger.PublicKey())(t)
	cases := []struct {
		name   string
		err    error
		code   nemb.Code
		reason nemb.Reason
	}{
		{"other entry", second(nemb.VerifyTlogProof(proof, entries[13], origin, logKey)),
			nemb.ErrAuthentication, nemb.ReasonProofMismatch},
		{"other log's key", second(nemb.VerifyTlogProof(proof, entries[12], origin, strangerKey)),
			nemb.ErrAuthentication, nemb.ReasonCheckpointUnsigned},
		{"changed proof", second(nemb.VerifyTlogProof(proof[1:], entries[12], origin, logKey)),
			nemb.ErrMalformed, nemb.ReasonTlogProofMalformed},
		{"checkpoint of another log", second(nemb.MakeTlogProof(store, checkpoint, origin,
			strangerKey, 12, nil)), nemb.ErrAuthentication, nemb.ReasonCheckpointUnsigned},
		{"index beyond the checkpoint", second(nemb.MakeTlogProof(store, checkpoint, origin,
			logKey, 20, nil)), nemb.ErrInvalidArgument, nemb.ReasonLogSize},
		{"origin with a space", second(nemb.SignCheckpoint(logID, "example.com log", 20, root, 0)),
			nemb.ErrInvalidArgument, nemb.ReasonLogOrigin},
		{"unknown flag", second(nemb.SignCheckpoint(logID, origin, 20, root, 2)),
			nemb.ErrInvalidArgument, nemb.ReasonArgument},
		{"verifier key with another key ID", second(nemb.ParseVerifierKey(fmt.Sprintf("%s+%x+%s",
			origin, keyID[1:5], strings.SplitN(edText, "+", 3)[2]))), nemb.ErrMalformed,
			nemb.ReasonVerifierKeyMalformed},
	}
	for _, c := range cases {
		var e *nemb.Error
		if !errors.Is(c.err, c.code) || !errors.As(c.err, &e) || e.Reason != c.reason {
			t.Errorf("%s: %v, want code %d and reason %d", c.name, c.err, c.code, c.reason)
		}
	}
}

// An identity head entry is its layout: the tag, the id, the log head, the epoch head and the
// big-endian epoch count.
func TestIdentityHeadEntries(t *testing.T) {
	head := nemb.IdentityHeadEntry{EpochCount: 3}
	copy(head.IdentityID[:], randomBytes(t, 32))
	copy(head.LogHead[:], randomBytes(t, 32))
	copy(head.EpochHead[:], randomBytes(t, 32))
	entry := get(head.Encode())(t)
	want := append([]byte("NEMB/1.1 identity head"), head.IdentityID[:]...)
	want = append(append(want, head.LogHead[:]...), head.EpochHead[:]...)
	want = binary.BigEndian.AppendUint64(want, 3)
	if !bytes.Equal(entry, want) || len(entry) != nemb.TlogIdentityHeadBytes {
		t.Fatalf("%x", entry)
	}
	if got := get(nemb.DecodeIdentityHead(entry))(t); *got != head {
		t.Errorf("%+v", got)
	}
	without := head
	without.EpochCount = 0
	cases := []struct {
		name   string
		err    error
		code   nemb.Code
		reason nemb.Reason
	}{
		{"epoch head without epochs", second(without.Encode()), nemb.ErrInvalidArgument,
			nemb.ReasonIdentityHeadEpochs},
		{"cut entry", second(nemb.DecodeIdentityHead(entry[:125])), nemb.ErrMalformed,
			nemb.ReasonIdentityHeadMalformed},
		{"other tag", second(nemb.DecodeIdentityHead(flip(entry, 0))), nemb.ErrMalformed,
			nemb.ReasonIdentityHeadMalformed},
	}
	for _, c := range cases {
		var e *nemb.Error
		if !errors.Is(c.err, c.code) || !errors.As(c.err, &e) || e.Reason != c.reason {
			t.Errorf("%s: %v, want code %d and reason %d", c.name, c.err, c.code, c.reason)
		}
	}
}
