// Transparency logs: Merkle proofs and signed checkpoints.
import { Buffer } from 'node:buffer';

import { mkdir, readFile, rename, writeFile } from 'node:fs/promises';
import path from 'node:path';

import * as a from './args.js';
import { both, runSync } from './call.js';
import * as C from './constants.js';
import { AuthenticationError, Failure, toError } from './errors.js';
import { handleOf } from './handles.js';
import { native } from './native.js';
import { SigningIdentity } from './signatures.js';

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
 * leaves with this root, else false. Arguments it cannot take (a hash of another size, a proof
 * that is not whole hashes) throw an InvalidArgumentError.
 */
export function verifyInclusion(leafHash, leafIndex, treeSize, proof, root) {
  const leaf = a.bytes(leafHash, 'leafHash');
  const hashes = a.bytes(proof, 'proof');
  const top = a.bytes(root, 'root');
  return verdict('transparency_verify_inclusion_detailed', [leaf, a.integer(leafIndex, 'leafIndex'),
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
  return verdict('transparency_verify_consistency_detailed', [a.integer(oldSize, 'oldSize'),
    a.integer(newSize, 'newSize'), hashes, older, newer], {
    arguments: a.first(proofArgument(hashes), hashArgument(older, 'oldRoot'),
      hashArgument(newer, 'newRoot')),
  });
}

const checkpointText = (text) => typeof text === 'string' ? Buffer.from(text, 'utf8')
  : a.bytes(text, 'text');

/**
 * verifyCheckpoint checks a log's signed checkpoint text against the log's name and its
 * 1984-byte public key: { treeSize (a bigint), root }. A refusal carries its reason:
 * REASON_LOG_KEY (a key that does not parse), REASON_CHECKPOINT_MALFORMED (a text not in its
 * canonical form), REASON_CHECKPOINT_ORIGIN (another log's checkpoint),
 * REASON_CHECKPOINT_UNSIGNED (no signature by the key) or REASON_CHECKPOINT_SIGNATURE.
 */
export const [verifyCheckpoint, verifyCheckpointSync] = both((run, text, keyName, publicKey) => {
  const data = checkpointText(text);
  const key = a.bytes(publicKey, 'publicKey');
  return run('checkpoint_verify_detailed', [data, a.text(keyName, 'keyName'), key], {
    arguments: a.first(a.most(data, 'text', C.MAX_CHECKPOINT_BYTES, 'a checkpoint'),
      a.most(key, 'publicKey', C.MAX_KEY_ARGUMENT_BYTES, 'a key argument')),
  });
});

/**
 * parseCheckpoint reads a checkpoint text in its one canonical form, as verifyCheckpoint reads it
 * before it looks at any key, and gives what it claims: { origin, treeSize (a bigint), root }. It
 * checks no signature and knows no log, so what it gives proves nothing: anyone can write a
 * checkpoint for any origin, size and root. It tells a checkpoint from other text and shows what
 * one claims (which log's key to fetch); only verifyCheckpoint with the log's name and key makes
 * the claim the log's. Text that breaks the form is a MalformedError with
 * REASON_CHECKPOINT_MALFORMED.
 */
export function parseCheckpoint(text) {
  const data = checkpointText(text);
  return runSync('checkpoint_parse', [data], {
    arguments: a.most(data, 'text', C.MAX_CHECKPOINT_BYTES, 'a checkpoint'),
  });
}

// Running a log: tiles kept by the caller's store, checkpoints signed, tlog-proofs.

const rootArgument = (value) => hashArgument(value, 'root');

/** tilePath gives the path of a tile or entry bundle ({ kind, level, index, width }). */
export function tilePath(tile) {
  const o = a.options(tile, 'tile');
  return runSync('tlog_tile_path', [{ kind: a.integer(o.kind, 'tile.kind'),
    level: a.integer(o.level, 'tile.level'), index: a.integer(o.index, 'tile.index'),
    width: a.integer(o.width, 'tile.width') }]);
}

/** leafHash gives an entry's 32-byte leaf hash, SHA-256(0x00 || entry). */
export function leafHash(entry) {
  return runSync('tlog_leaf_hash', [a.bytes(entry, 'entry')]);
}

/**
 * storeCall runs a store job: the library's tile reads and writes (and entries, for tlogCheck) go
 * to the store's methods, which may return Promises; an error the store throws rejects the call
 * with that error.
 */
function storeCall(name, args, store, about, onEntry) {
  const s = a.options(store, 'store');
  if (typeof s.read !== 'function') {
    throw a.typeErrorFor('store.read', 'a function', s.read);
  }
  return new Promise((resolve, reject) => {
    let kept = null;
    const job = native[name](...args, (kind, subject, data) => {
      if (kind === 'done') {
        if (kept !== null) {
          reject(kept);
        } else if (subject !== null) {
          reject(toError(subject, about));
        } else {
          resolve(data);
        }
        return;
      }
      const answer = async () => {
        if (kept !== null) {
          throw kept;
        }
        if (kind === 'read') {
          return a.bytes(await s.read(subject), 'the tile store.read gave');
        }
        if (kind === 'write') {
          await s.write(subject, data);
        } else {
          await onEntry(subject, data);
        }
        return null;
      };
      answer().then((bytes) => native.store_reply(job, 0, bytes), (error) => {
        kept ??= error;
        native.store_reply(job, 1, null);
      });
    });
  });
}

/**
 * tlogAppend adds entries (each 1 to MAX_TLOG_ENTRY_BYTES bytes) to the log of `treeSize` entries
 * whose stored root is `root`, writes every tile and bundle the larger log needs through
 * `store.write(tile, data)` (reading with `store.read(tile)`), and gives the new root. Sign it with
 * checkpointSign and store the checkpoint only then. A store that does not match treeSize and
 * root is refused before anything is written.
 */
export async function tlogAppend(treeSize, root, entries, store) {
  const top = a.bytes(root, 'root');
  const list = [...entries].map((entry, i) => a.bytes(entry, `entries[${i}]`));
  return storeCall('tlog_append', [a.integer(treeSize, 'treeSize'), top, list], store,
    { arguments: rootArgument(top) });
}

/** tlogRoot gives the root of the first `size` entries of the log of `treeSize` entries. */
export async function tlogRoot(treeSize, size, store) {
  return storeCall('tlog_root', [a.integer(treeSize, 'treeSize'), a.integer(size, 'size')],
    store);
}

/** tlogProveInclusion gives the inclusion proof of entry `index` in the tree of `size` entries. */
export async function tlogProveInclusion(treeSize, index, size, store) {
  return storeCall('tlog_prove_inclusion', [a.integer(treeSize, 'treeSize'),
    a.integer(index, 'index'), a.integer(size, 'size')], store);
}

/** tlogProveConsistency gives the consistency proof from oldSize to newSize entries. */
export async function tlogProveConsistency(treeSize, oldSize, newSize, store) {
  return storeCall('tlog_prove_consistency', [a.integer(treeSize, 'treeSize'),
    a.integer(oldSize, 'oldSize'), a.integer(newSize, 'newSize')], store);
}

/**
 * tlogCheck reads the whole store once and checks it against `root`; `onEntry(index, entry)`
 * (optional, may return a Promise) takes each entry once its bundle and tile matched. The store is
 * sound only when the Promise resolves.
 */
export async function tlogCheck(treeSize, root, store, onEntry) {
  const top = a.bytes(root, 'root');
  return storeCall('tlog_check', [a.integer(treeSize, 'treeSize'), top, onEntry !== undefined],
    store, { arguments: rootArgument(top) }, async (index, entry) => onEntry(BigInt(index), entry));
}

/**
 * tlogProofMake gives the tlog-proof text of entry `index`: verified first against the
 * checkpoint (which must verify with `origin` and the log's 1984-byte `publicKey`) and the tiles.
 * `extra` (optional bytes) travels in the proof unauthenticated.
 */
export async function tlogProofMake(checkpoint, origin, publicKey, index, store, extra) {
  const text = typeof checkpoint === 'string' ? Buffer.from(checkpoint, 'utf8')
    : a.bytes(checkpoint, 'checkpoint');
  const key = a.bytes(publicKey, 'publicKey');
  return storeCall('tlog_proof_make', [text, a.text(origin, 'origin'), key,
    a.integer(index, 'index'), a.bytes(extra, 'extra', { optional: true })], store, {
    arguments: a.first(a.most(text, 'checkpoint', C.MAX_CHECKPOINT_BYTES, 'a checkpoint'),
      a.most(key, 'publicKey', C.MAX_KEY_ARGUMENT_BYTES, 'a key argument')),
  });
}

/**
 * tlogProofVerify checks a tlog-proof offline: that `entry` is the entry at the proof's index in
 * the log named `origin` with the hybrid `publicKey`. Gives { index, treeSize, extra } (extra is
 * unauthenticated, empty when none).
 */
export function tlogProofVerify(proof, entry, origin, publicKey) {
  const text = typeof proof === 'string' ? Buffer.from(proof, 'utf8') : a.bytes(proof, 'proof');
  const key = a.bytes(publicKey, 'publicKey');
  return runSync('tlog_proof_verify', [text, a.bytes(entry, 'entry'), a.text(origin, 'origin'),
    key], {
    arguments: a.first(a.most(text, 'proof', C.MAX_TLOG_PROOF_BYTES, 'a tlog-proof'),
      a.most(key, 'publicKey', C.MAX_KEY_ARGUMENT_BYTES, 'a key argument')),
  });
}

/**
 * checkpointSign signs a log's tree head: the checkpoint text with the hybrid signature line by
 * `logIdentity` (and, with `options.ed25519`, a standard Ed25519 signed-note line by the log's
 * Ed25519 checkpoint key). Sign only roots tlogAppend or tlogRoot gave for the store.
 */
export function checkpointSign(origin, treeSize, root, logIdentity, options) {
  const top = a.bytes(root, 'root');
  const flags = a.options(options).ed25519 ? C.CHECKPOINT_ED25519 : 0;
  return runSync('checkpoint_sign', [a.text(origin, 'origin'), a.integer(treeSize, 'treeSize'),
    top, handleOf(logIdentity, SigningIdentity, 'logIdentity'), flags],
  { arguments: rootArgument(top) });
}

/**
 * checkpointVerifierKey gives the C2SP verifier key ("<origin>+<key ID>+<Base64>") of the log's
 * NOTE_KEY_ED25519 or NOTE_KEY_HYBRID checkpoint key.
 */
export function checkpointVerifierKey(origin, logIdentity, keyType) {
  return runSync('checkpoint_verifier_key', [a.text(origin, 'origin'),
    handleOf(logIdentity, SigningIdentity, 'logIdentity'), a.integer(keyType, 'keyType')], {
    arguments: () => keyType === C.NOTE_KEY_ED25519 || keyType === C.NOTE_KEY_HYBRID ? undefined
      : `keyType ${keyType} is neither NOTE_KEY_ED25519 nor NOTE_KEY_HYBRID`,
  });
}

/** parseVerifierKey reads a verifier key strictly: { name, keyType, publicKey }. */
export function parseVerifierKey(text) {
  return runSync('checkpoint_verifier_key_parse', [a.text(text, 'text')]);
}

/**
 * encodeIdentityHead gives the identity head entry of { identityId, logHead, epochHead,
 * epochCount }: the log entry that records an identity's state in a transparency log.
 */
export function encodeIdentityHead(head) {
  const o = a.options(head, 'head');
  const parts = ['identityId', 'logHead', 'epochHead'].map((name) =>
    a.bytes(o[name], `head.${name}`));
  parts.forEach((part, i) => {
    if (part.length !== C.HASH_BYTES) {
      throw toError(new Failure('nemb_tlog_identity_head_encode', C.ERR_INVALID_ARGUMENT,
        C.REASON_ARGUMENT, 0), { arguments: hashArgument(part,
        `head.${['identityId', 'logHead', 'epochHead'][i]}`) });
    }
  });
  return runSync('tlog_identity_head_encode', [...parts, a.integer(o.epochCount,
    'head.epochCount')]);
}

/** decodeIdentityHead reads an identity head entry strictly. */
export function decodeIdentityHead(entry) {
  return runSync('tlog_identity_head_decode', [a.bytes(entry, 'entry')]);
}

/**
 * directoryStore is a tile store in a folder, as a web server would serve it: each tile at its
 * tilePath. Writes go to a temporary file in the same folder that is then renamed into place.
 */
export function directoryStore(folder) {
  return {
    async read(tile) {
      return readFile(path.join(folder, tilePath(tile)));
    },
    async write(tile, data) {
      const target = path.join(folder, tilePath(tile));
      await mkdir(path.dirname(target), { recursive: true });
      const temporary = `${target}.${process.pid}.tmp`;
      await writeFile(temporary, data, { mode: 0o644 });
      await rename(temporary, target);
    },
  };
}
