package nemb

/*
#include <nemb.h>
*/
import "C"

import "fmt"

// Checkpoint is the tree head a verified checkpoint names.
type Checkpoint struct {
	TreeSize uint64
	Root     []byte // HashBytes bytes
}

// VerifyInclusion checks a Merkle inclusion proof of an RFC 9162 SHA-256 tree: that leafHash is
// the leaf at leafIndex of the tree of treeSize leaves with this root. proof is the proof's hashes
// back to back, from the leaf upwards. It returns nil when the proof holds, an error matching
// ErrAuthentication when not.
func VerifyInclusion(leafHash []byte, leafIndex, treeSize uint64, proof, root []byte) error {
	hp, hn := bytesArg(leafHash)
	pp, pn := bytesArg(proof)
	rp, rn := bytesArg(root)
	return check("verify inclusion", C.nemb_transparency_verify_inclusion(hp, hn,
		C.uint64_t(leafIndex), C.uint64_t(treeSize), pp, pn, rp, rn), meanings{
		ErrInvalidArgument: hashesProblem(proof, leafHash, root),
		ErrAuthentication: fmt.Sprintf("the proof does not place this leaf hash at index %d of "+
			"the tree of %d with this root", leafIndex, treeSize)})
}

// VerifyConsistency checks a Merkle consistency proof: that the tree of oldSize leaves with
// oldRoot is a prefix of the tree of newSize leaves with newRoot. It returns nil when the proof
// holds, an error matching ErrAuthentication when not.
func VerifyConsistency(oldSize, newSize uint64, proof, oldRoot, newRoot []byte) error {
	pp, pn := bytesArg(proof)
	op, on := bytesArg(oldRoot)
	np, nn := bytesArg(newRoot)
	return check("verify consistency", C.nemb_transparency_verify_consistency(C.uint64_t(oldSize),
		C.uint64_t(newSize), pp, pn, op, on, np, nn), meanings{
		ErrInvalidArgument: hashesProblem(proof, oldRoot, newRoot),
		ErrAuthentication: fmt.Sprintf("the proof does not show the tree of %d with the old root "+
			"as a prefix of the tree of %d with the new root", oldSize, newSize)})
}

func hashesProblem(proof []byte, hashes ...[]byte) string {
	for _, h := range hashes {
		if len(h) != HashBytes {
			return fmt.Sprintf("a hash has %d bytes, not %d", HashBytes, len(h))
		}
	}
	return fmt.Sprintf("a proof is a multiple of %d bytes, at most %d, not %d", HashBytes,
		MaxProofBytes, len(proof))
}

// VerifyCheckpoint verifies the signed checkpoint text of the transparency log keyName with the
// log's signature public key and returns its tree head.
func VerifyCheckpoint(text []byte, keyName string, publicKey []byte) (*Checkpoint, error) {
	const op = "verify checkpoint"
	name, err := newCString(op, "the key name", []byte(keyName))
	if err != nil {
		return nil, err
	}
	defer name.free()
	tp, tn := bytesArg(text)
	kp, kn := bytesArg(publicKey)
	var size C.uint64_t
	var root buffer
	if err := check(op, C.nemb_checkpoint_verify(tp, tn, name.p, kp, kn, &size, root.ref()),
		meanings{
			ErrInvalidArgument: firstOf(sizeProblem("the checkpoint", text, MaxCheckpointBytes),
				"the key name is not valid UTF-8"),
			ErrNotKeyFile:     "the key is not a signature public key",
			ErrMalformed:      "the text is not a checkpoint in its canonical form",
			ErrAuthentication: "the checkpoint is not signed by this key under this name"}); err != nil {
		return nil, err
	}
	return &Checkpoint{TreeSize: uint64(size), Root: root.take()}, nil
}
