// A transparency log run through the binding: tiles in a folder, checkpoints signed and
// verified, proofs made from the tiles, and the layouts checked against their definitions.
import assert from 'node:assert/strict';
import { createHash, createPublicKey, verify as edVerify } from 'node:crypto';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import * as nemb from '../lib/index.js';

const origin = 'example.com/log';
const logIdentity = nemb.SigningIdentity.openSync(Buffer.alloc(32, 40));
const entry = (i) => Buffer.from(`entry ${i}`);

function files(folder) {
  return readdirSync(folder, { recursive: true }).sort();
}

test('tile paths and leaf hashes follow their definitions', () => {
  const cases = [
    [{ kind: nemb.TILE_HASHES, level: 1, index: 5, width: 17 }, 'tile/1/005.p/17'],
    [{ kind: nemb.TILE_HASHES, level: 0, index: 1234067, width: 256 }, 'tile/0/x001/x234/067'],
    [{ kind: nemb.TILE_ENTRIES, level: 0, index: 0, width: 3 }, 'tile/entries/000.p/3'],
  ];
  for (const [tile, expected] of cases) {
    assert.equal(nemb.tilePath(tile), expected);
  }
  assert.throws(() => nemb.tilePath({ kind: nemb.TILE_HASHES, level: 0, index: 0, width: 0 }),
    nemb.InvalidArgumentError);
  const hash = createHash('sha256').update(Buffer.from([0])).update(entry(7)).digest();
  assert.deepEqual(nemb.leafHash(entry(7)), hash);
});

test('a log grows past a full tile, proves what it holds and refuses a stale root', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'nemb-node-tlog-'));
  try {
    const store = nemb.directoryStore(folder);
    let size = 0;
    let root = await nemb.tlogRoot(0, 0, store);
    assert.deepEqual(root, createHash('sha256').digest());
    for (const count of [200, 100]) {
      const batch = Array.from({ length: count }, (_, i) => entry(size + i));
      root = await nemb.tlogAppend(size, root, batch, store);
      size += count;
    }
    assert.ok(files(folder).includes(path.join('tile', '0', '000')));
    assert.ok(files(folder).includes(path.join('tile', 'entries', '001.p', '44')));

    const checkpoint = nemb.checkpointSign(origin, size, root, logIdentity, { ed25519: true });
    const verified = await nemb.verifyCheckpoint(checkpoint, origin, logIdentity.publicKey);
    assert.deepEqual(verified, { treeSize: 300n, root });
    assert.deepEqual(await nemb.tlogRoot(size, size, store), root);

    const proof = await nemb.tlogProveInclusion(size, 257, size, store);
    assert.equal(nemb.verifyInclusion(nemb.leafHash(entry(257)), 257, size, proof, root), true);
    assert.equal(nemb.verifyInclusion(nemb.leafHash(entry(256)), 257, size, proof, root), false);
    const old = await nemb.tlogRoot(size, 200, store);
    const consistency = await nemb.tlogProveConsistency(size, 200, size, store);
    assert.equal(nemb.verifyConsistency(200, size, consistency, old, root), true);

    const seen = [];
    await nemb.tlogCheck(size, root, store, (index, data) => {
      seen.push([index, data.toString()]);
    });
    assert.deepEqual(seen, Array.from({ length: size }, (_, i) => [BigInt(i), `entry ${i}`]));

    // A root that is not the store's: refused before anything is written.
    const before = files(folder);
    await assert.rejects(nemb.tlogAppend(size, old, [entry(300)], store),
      (error) => error instanceof nemb.AuthenticationError);
    assert.deepEqual(files(folder), before);
    await assert.rejects(nemb.tlogCheck(size, old, store), nemb.AuthenticationError);
    await assert.rejects(nemb.tlogAppend(size, root, [Buffer.alloc(0)], store),
      (error) => error.reason === nemb.REASON_LOG_ENTRY_SIZE && /entry 0 of the batch/.test(
        error.message));
    // An error of the store's own comes back as it is.
    await assert.rejects(nemb.tlogRoot(size, size, { read() { throw new Error('no disk'); } }),
      /no disk/);

    const text = await nemb.tlogProofMake(checkpoint, origin, logIdentity.publicKey, 42, store,
      Buffer.from('why'));
    assert.ok(text.startsWith('c2sp.org/tlog-proof@v1\nextra '));
    assert.deepEqual(nemb.tlogProofVerify(text, entry(42), origin, logIdentity.publicKey),
      { index: 42n, treeSize: 300n, extra: Buffer.from('why') });
    assert.throws(() => nemb.tlogProofVerify(text, entry(43), origin, logIdentity.publicKey),
      nemb.AuthenticationError);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('verifier keys name the checkpoint keys, and the Ed25519 line verifies as a signed note', () => {
  const root = createHash('sha256').update('r').digest();
  const checkpoint = nemb.checkpointSign(origin, 5, root, logIdentity, { ed25519: true });
  const hybrid = nemb.parseVerifierKey(nemb.checkpointVerifierKey(origin, logIdentity,
    nemb.NOTE_KEY_HYBRID));
  assert.deepEqual(hybrid, { name: origin, keyType: nemb.NOTE_KEY_HYBRID,
    publicKey: logIdentity.publicKey });
  const text = nemb.checkpointVerifierKey(origin, logIdentity, nemb.NOTE_KEY_ED25519);
  const [name, keyId, typed] = text.split('+');
  const typedKey = Buffer.from(typed, 'base64');
  assert.equal(name, origin);
  assert.equal(typedKey[0], 0x01);
  // key ID = SHA-256(name || 0x0A || typed key)[:4]
  assert.equal(keyId, createHash('sha256').update(`${origin}\n`).update(typedKey).digest()
    .subarray(0, 4).toString('hex'));
  // The body, a blank line, then "— <name> <Base64 of key ID || signature>" lines.
  const [body, signatures] = checkpoint.split('\n\n');
  assert.equal(body, `${origin}\n5\n${root.toString('base64')}`);
  const line = signatures.split('\n').find((l) => l.startsWith('\u2014 ') &&
    Buffer.from(l.split(' ')[2], 'base64').subarray(0, 4).toString('hex') === keyId);
  assert.ok(line, 'no Ed25519 line');
  const signature = Buffer.from(line.split(' ')[2], 'base64').subarray(4);
  const spki = Buffer.concat([Buffer.from('302a300506032b6570032100', 'hex'), typedKey.subarray(1)]);
  assert.ok(edVerify(null, Buffer.from(`${body}\n`), createPublicKey({ key: spki, format: 'der',
    type: 'spki' }), signature));
  assert.throws(() => nemb.parseVerifierKey(text.replace('+', '+0')), nemb.MalformedError);
});

test('an identity head entry has its layout and reads back', () => {
  const head = { identityId: Buffer.alloc(32, 1), logHead: Buffer.alloc(32, 2),
    epochHead: Buffer.alloc(32, 3), epochCount: 4 };
  const encoded = nemb.encodeIdentityHead(head);
  assert.equal(encoded.length, nemb.TLOG_IDENTITY_HEAD_BYTES);
  const count = Buffer.alloc(8);
  count.writeBigUInt64BE(4n);
  assert.deepEqual(encoded, Buffer.concat([Buffer.from('NEMB/1.1 identity head'),
    head.identityId, head.logHead, head.epochHead, count]));
  assert.deepEqual(nemb.decodeIdentityHead(encoded), head);
  assert.throws(() => nemb.decodeIdentityHead(encoded.subarray(1)), nemb.NembError);
  assert.throws(() => nemb.encodeIdentityHead({ ...head, logHead: Buffer.alloc(31) }),
    /head.logHead has 31 bytes; a hash has 32/);
});
