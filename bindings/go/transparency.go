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

// UnverifiedCheckpoint is what a checkpoint text claims, as ParseCheckpoint reads it: the log it
// names, its tree size and root. Nothing of it is verified.
type UnverifiedCheckpoint struct {
	Origin   string
	TreeSize uint64
	Root     []byte // HashBytes bytes
}

// VerifyInclusion checks a Merkle inclusion proof of an RFC 9162 SHA-256 tree: that leafHash is
// the leaf at leafIndex of the tree of treeSize leaves with this root. proof is the proof's hashes
// back to back, from the leaf upwards. It returns nil when the proof holds, an error matching
// ErrAuthentication when not: ReasonProofIndex (Position the index) for an index at or beyond the
// tree size, ReasonProofMismatch for a proof that does not lead to root.
func VerifyInclusion(leafHash []byte, leafIndex, treeSize uint64, proof, root []byte) error {
	hp, hn := bytesArg(leafHash)
	pp, pn := bytesArg(proof)
	rp, rn := bytesArg(root)
	var detail C.NembDetail
	return checkDetail("verify inclusion", C.nemb_transparency_verify_inclusion_detailed(hp, hn,
		C.uint64_t(leafIndex), C.uint64_t(treeSize), pp, pn, rp, rn, &detail), &detail,
		meanings{ErrInvalidArgument: hashesProblem(proof, leafHash, root)})
}

// VerifyConsistency checks a Merkle consistency proof: that the tree of oldSize leaves with
// oldRoot is a prefix of the tree of newSize leaves with newRoot. It returns nil when the proof
// holds, an error matching ErrAuthentication when not: ReasonProofSizes for an old size of 0 or
// above the new one, ReasonProofMismatch for a proof that does not lead to both roots.
func VerifyConsistency(oldSize, newSize uint64, proof, oldRoot, newRoot []byte) error {
	pp, pn := bytesArg(proof)
	op, on := bytesArg(oldRoot)
	np, nn := bytesArg(newRoot)
	var detail C.NembDetail
	return checkDetail("verify consistency", C.nemb_transparency_verify_consistency_detailed(
		C.uint64_t(oldSize), C.uint64_t(newSize), pp, pn, op, on, np, nn, &detail), &detail,
		meanings{ErrInvalidArgument: hashesProblem(proof, oldRoot, newRoot)})
}

func hashesProblem(proof []byte, hashes ...[]byte) string {
	for _, h := range hashes {
		if len(h) != HashBytes {
			return fmt.Sprintf("a hash has %d bytes, not %d", len(h), HashBytes)
		}
	}
	return fmt.Sprintf("a proof is a multiple of %d bytes, at most %d, not %d", HashBytes,
		MaxProofBytes, len(proof))
}

// VerifyCheckpoint verifies the signed checkpoint text of the transparency log keyName with the
// log's signature public key and returns its tree head. A refusal carries its Reason:
// ReasonLogKey for a key that does not parse, ReasonCheckpointMalformed for a text not in its
// canonical form, ReasonCheckpointOrigin for another log's checkpoint, ReasonCheckpointUnsigned
// when no signature is by the key and ReasonCheckpointSignature when one by it does not verify.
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
	var detail C.NembDetail
	if err := checkDetail(op, C.nemb_checkpoint_verify_detailed(tp, tn, name.p, kp, kn, &size,
		root.ref(), &detail), &detail, meanings{
		ErrInvalidArgument: firstOf(sizeProblem("the checkpoint", text, MaxCheckpointBytes),
			"the key name is not valid UTF-8")}); err != nil {
		return nil, err
	}
	return &Checkpoint{TreeSize: uint64(size), Root: root.take()}, nil
}

// ParseCheckpoint reads a checkpoint text in its one canonical form, as VerifyCheckpoint reads it
// before it looks at any key, and returns what it claims. It checks no signature and knows no log,
// so what it returns proves nothing: anyone can write a checkpoint for any origin, size and root.
// It tells a checkpoint from other text and shows what one claims (which log's key to fetch);
// only VerifyCheckpoint with the log's name and key makes the claim the log's. Text that breaks
// the form is refused with ReasonCheckpointMalformed.
func ParseCheckpoint(text []byte) (*UnverifiedCheckpoint, error) {
	tp, tn := bytesArg(text)
	var origin, root buffer
	var size C.uint64_t
	var detail C.NembDetail
	if err := checkDetail("parse checkpoint", C.nemb_checkpoint_parse(tp, tn, origin.ref(), &size,
		root.ref(), &detail), &detail, meanings{
		ErrInvalidArgument: sizeProblem("the checkpoint", text, MaxCheckpointBytes)}); err != nil {
		return nil, err
	}
	return &UnverifiedCheckpoint{Origin: origin.text(), TreeSize: uint64(size),
		Root: root.take()}, nil
}
