// Transparency logs: Merkle proofs and signed checkpoints.
import { Buffer } from 'node:buffer';

import * as a from './args.js';
import { both, runSync } from './call.js';
import * as C from './constants.js';
import { AuthenticationError } from './errors.js';

const hashArgument = (value, name) => a.size(value, name, C.HASH_BYTES, 'a hash');
const proofArgument = (value) => () => value.length <= C.MAX_PROOF_BYTES &&
  value.length % C.HASH_BYTES === 0 ? undefined
  : `proof has ${value.length} bytes; a proof is a multiple of ${C.HASH_BYTES} bytes, at most ` +
    `${C.MAX_PROOF_BYTES}`;

function verdict(name, args, about) {
  try {
    return runSync(name, args, about, () => true);
  } catch (error) {
    if (error instanceof AuthenticationError) {
      return false;
    }
    throw error;
  }
}

/**
 * verifyInclusion checks a Merkle inclusion proof (the proof hashes back to back, from the leaf
 * upwards): true when the 32-byte leaf hash is the leaf at leafIndex of the tree of treeSize
 * leaves with this root, else false.
 */
export function verifyInclusion(leafHash, leafIndex, treeSize, proof, root) {
  const leaf = a.bytes(leafHash, 'leafHash');
  const hashes = a.bytes(proof, 'proof');
  const top = a.bytes(root, 'root');
  return verdict('transparency_verify_inclusion', [leaf, a.integer(leafIndex, 'leafIndex'),
    a.integer(treeSize, 'treeSize'), hashes, top], {
    arguments: a.first(hashArgument(leaf, 'leafHash'), proofArgument(hashes),
      hashArgument(top, 'root')),
  });
}

/**
 * verifyConsistency checks a Merkle consistency proof: true when the tree of oldSize leaves with
 * oldRoot is a prefix of the tree of newSize leaves with newRoot, else false.
 */
export function verifyConsistency(oldSize, newSize, proof, oldRoot, newRoot) {
  const hashes = a.bytes(proof, 'proof');
  const older = a.bytes(oldRoot, 'oldRoot');
  const newer = a.bytes(newRoot, 'newRoot');
  return verdict('transparency_verify_consistency', [a.integer(oldSize, 'oldSize'),
    a.integer(newSize, 'newSize'), hashes, older, newer], {
    arguments: a.first(proofArgument(hashes), hashArgument(older, 'oldRoot'),
      hashArgument(newer, 'newRoot')),
  });
}

/**
 * verifyCheckpoint checks a log's signed checkpoint text against the log's name and its
 * 1984-byte public key: { treeSize (a bigint), root }.
 */
export const [verifyCheckpoint, verifyCheckpointSync] = both((run, text, keyName, publicKey) => {
  const data = typeof text === 'string' ? Buffer.from(text, 'utf8') : a.bytes(text, 'text');
  const key = a.bytes(publicKey, 'publicKey');
  return run('checkpoint_verify', [data, a.text(keyName, 'keyName'), key], {
    arguments: a.first(a.most(data, 'text', C.MAX_CHECKPOINT_BYTES, 'a checkpoint'),
      a.most(key, 'publicKey', C.MAX_KEY_ARGUMENT_BYTES, 'a key argument')),
    meanings: {
      [C.ERR_NOT_KEY_FILE]: 'publicKey is not a signature public key',
      [C.ERR_MALFORMED]: 'text is not a checkpoint in its canonical form',
      [C.ERR_AUTHENTICATION]: 'the checkpoint is not for keyName, or not signed by publicKey',
    },
  });
});
