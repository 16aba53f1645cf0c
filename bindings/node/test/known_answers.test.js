// The known answers every binding checks, one record per family (bindings/testdata), and the
// Merkle proof vectors of the shared vector folder. Each answer is also checked, where it can
// be, against its definition computed here with node:crypto, not through the library.
import assert from 'node:assert/strict';
import { createHash, createPublicKey, verify as edVerify } from 'node:crypto';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { Readable } from 'node:stream';
import { test } from 'node:test';

import * as nemb from '../lib/index.js';
import { readRecords, repository, vectorDir } from './helpers.js';

const families = new Map(readRecords(path.join(repository, 'bindings', 'testdata',
  'known_answers.txt')).map((r) => [r.text('family'), r]));

function family(name) {
  const record = families.get(name);
  assert.ok(record, `no known answer for ${name}`);
  return record;
}

// fingerprint from its definition: SHA-256(label || key) in hex, 16 groups of 4 digits.
function grouped(label, key) {
  const hex = createHash('sha256').update(label).update(key).digest('hex');
  return hex.match(/.{4}/g).join(' ');
}

// The Ed25519 half of a hybrid signature, checked by node:crypto: the key's first 32 bytes
// sign be64(len(context)) || context || message.
function ed25519Verifies(publicKey, context, message, signature) {
  const spki = Buffer.concat([Buffer.from('302a300506032b6570032100', 'hex'),
    publicKey.subarray(0, 32)]);
  const length = Buffer.alloc(8);
  length.writeBigUInt64BE(BigInt(context.length));
  return edVerify(null, Buffer.concat([length, context, message]),
    createPublicKey({ key: spki, format: 'der', type: 'spki' }), signature.subarray(0, 64));
}

test('keys: the identity seed\'s encryption key, its fingerprint and armor', () => {
  const r = family('keys');
  const key = nemb.SecretKey.openSync(r.bytes('identity_seed'));
  const publicKey = r.bytes('public_key');
  assert.deepEqual(key.publicKey, publicKey);
  const fingerprint = r.text('fingerprint');
  assert.equal(nemb.fingerprint(publicKey), fingerprint);
  assert.equal(fingerprint, grouped('NEMB/1.0 recipient fingerprint', publicKey));
  // nemb-public-key:, then the Base64 in lines of 64, each opened by a line feed, and one more.
  const base64 = publicKey.toString('base64');
  assert.equal(nemb.armorPublicKey(publicKey),
    `nemb-public-key:${base64.match(/.{1,64}/g).map((line) => `\n${line}`).join('')}\n`);
  key.close();
  r.done();
});

test('key files: what a key file says without its passphrase, and the key it holds', async () => {
  const r = family('key files');
  const file = r.bytes('key_file');
  assert.deepEqual(nemb.inspectKeyFile(file), {
    version: Number(r.integer('version')), kind: Number(r.integer('kind')),
    lanes: Number(r.integer('lanes')), memoryKiB: Number(r.integer('memory_kib')),
    iterations: Number(r.integer('iterations')),
  });
  const key = await nemb.SecretKey.open(file, r.text('passphrase'));
  assert.deepEqual(key.publicKey, r.bytes('public_key'));
  key.close();
  r.done();
});

test('signatures: the identity seed\'s signature key and a signature', async () => {
  const r = family('signatures');
  const identity = nemb.SigningIdentity.openSync(r.bytes('identity_seed'));
  const publicKey = r.bytes('public_key');
  assert.deepEqual(identity.publicKey, publicKey);
  assert.equal(nemb.fingerprint(publicKey), r.text('fingerprint'));
  assert.equal(r.text('fingerprint'), grouped('NEMB/0.6 device id', publicKey));
  const context = Buffer.from(r.text('context'));
  const message = Buffer.from(r.text('message'));
  const signature = r.bytes('signature');
  assert.deepEqual(await identity.sign(message, { context }), signature);
  assert.deepEqual(await identity.signStream(Readable.from([message.subarray(0, 3),
    message.subarray(3)]), { context }), signature);
  assert.equal(await nemb.verify(publicKey, message, signature, { context }), true);
  assert.ok(ed25519Verifies(publicKey, context, message, signature));
  identity.close();
  r.done();
});

test('challenges: what a challenge says, its layout, and the answer', () => {
  const r = family('challenges');
  const challenge = r.bytes('challenge');
  const purpose = r.text('purpose');
  const issuedAt = r.integer('issued_at');
  const lifetime = r.integer('lifetime');
  assert.deepEqual(nemb.inspectChallenge(challenge), { purpose, issuedAt, lifetime });
  // nonce (32) || be64(n) || purpose || be64(issued_at) || be64(lifetime)
  const tail = Buffer.alloc(8 + Buffer.byteLength(purpose) + 16);
  tail.writeBigUInt64BE(BigInt(Buffer.byteLength(purpose)), 0);
  tail.write(purpose, 8);
  tail.writeBigUInt64BE(issuedAt, tail.length - 16);
  tail.writeBigUInt64BE(lifetime, tail.length - 8);
  assert.deepEqual(challenge.subarray(32), tail);
  const identity = nemb.SigningIdentity.openSync(r.bytes('identity_seed'));
  const answer = identity.answerChallenge(challenge);
  assert.deepEqual(answer, r.bytes('answer'));
  const spent = new nemb.SpentNonces();
  spent.accept(challenge, answer, identity.publicKey, issuedAt);
  assert.throws(() => spent.accept(challenge, answer, identity.publicKey, issuedAt),
    nemb.ChallengeReplayedError);
  spent.close();
  identity.close();
  r.done();
});

test('objects: a signed container and what it decrypts to, whole and streamed', async () => {
  const r = family('objects');
  const key = nemb.SecretKey.openSync(r.bytes('identity_seed'));
  const container = r.bytes('container');
  const sender = r.bytes('sender');
  const expected = {
    plaintext: Buffer.from(r.text('plaintext')), fileName: r.text('file_name'),
    label: r.text('label'), sender,
  };
  assert.deepEqual(await nemb.decrypt(container, key, { expectedSender: sender }), expected);
  const stream = nemb.decryptStream(key, { expectedSender: sender });
  const chunks = [];
  for await (const chunk of Readable.from([container]).pipe(stream)) {
    chunks.push(chunk);
  }
  assert.deepEqual(Buffer.concat(chunks), expected.plaintext);
  assert.deepEqual([stream.fileName, stream.label, stream.sender],
    [expected.fileName, expected.label, sender]);
  key.close();
  r.done();
});

const present = existsSync(vectorDir);

test('transparency: the Merkle proof vectors', {
  skip: present ? false : `the vector folder ${vectorDir} is absent (NEMB_VECTOR_DIR)`,
}, () => {
  const expected = { ok: true, 'auth-fail': false, 'arg-error': nemb.InvalidArgumentError };
  const check = (v, outcome, call) => {
    if (outcome === nemb.InvalidArgumentError) {
      assert.throws(call, outcome, v.where);
    } else {
      assert.equal(call(), outcome, v.where);
    }
    v.done();
  };
  let count = 0;
  for (const v of readRecords(path.join(vectorDir, 'merkle_inclusion.txt'))) {
    v.ignore('name', 'desc', 'proof_lengths', 'source_expected');
    check(v, expected[v.word('expected')], () => nemb.verifyInclusion(v.bytes('leaf_hash'),
      v.integer('leaf_index'), v.integer('tree_size'), v.bytes('proof'), v.bytes('root')));
    count++;
  }
  for (const v of readRecords(path.join(vectorDir, 'merkle_consistency.txt'))) {
    v.ignore('name', 'desc', 'proof_lengths', 'source_expected');
    check(v, expected[v.word('expected')], () => nemb.verifyConsistency(v.integer('size1'),
      v.integer('size2'), v.bytes('proof'), v.bytes('root1'), v.bytes('root2')));
    count++;
  }
  assert.ok(count > 10);
});
