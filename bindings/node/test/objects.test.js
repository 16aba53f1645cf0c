// Encrypted objects as whole buffers: round trips at the chunk boundaries, senders, refusals.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { open } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Readable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { pathToFileURL } from 'node:url';
import { test } from 'node:test';

import * as nemb from '../lib/index.js';

const chunk = 65536;
const alice = nemb.generateKeyPair();
const bob = nemb.generateKeyPair();
const sender = nemb.SigningIdentity.openSync(Buffer.alloc(32, 1));
const stranger = nemb.SigningIdentity.openSync(Buffer.alloc(32, 2));

function pattern(size) {
  const data = Buffer.alloc(size);
  for (let i = 0; i < size; i++) {
    data[i] = (i * 31 + (i >> 8)) & 0xff;
  }
  return data;
}

test('objects of 0, 1 and around one chunk round-trip to two recipients, signed or not', async () => {
  for (const size of [0, 1, chunk - 1, chunk, chunk + 1]) {
    for (const signer of [null, sender]) {
      const plaintext = pattern(size);
      const container = await nemb.encrypt(plaintext, [alice.publicKey, bob.publicKey],
        { fileName: 'notes.txt', label: 'weekly', sender: signer });
      const info = nemb.inspectContainer(container);
      assert.equal(info.recipientCount, 2);
      assert.equal(info.isSigned, signer !== null);
      assert.equal(info.plaintextLength, size);
      assert.equal(info.payloadState, nemb.PAYLOAD_COMPLETE);
      for (const key of [alice.secretKey, bob.secretKey]) {
        const opened = nemb.decryptSync(container, key);
        assert.deepEqual(opened, { plaintext, fileName: 'notes.txt', label: 'weekly',
          sender: signer && signer.publicKey });
      }
    }
  }
});

test('armored recipients are read through the checked armor', async () => {
  const container = await nemb.encrypt(Buffer.from('x'), [nemb.armor(nemb.ARMOR_RECIPIENT_KEY,
    alice.publicKey), nemb.armorPublicKey(bob.publicKey)]);
  assert.equal((await nemb.decrypt(container, bob.secretKey)).plaintext.toString(), 'x');
  const text = nemb.armor(nemb.ARMOR_RECIPIENT_KEY, alice.publicKey);
  await assert.rejects(nemb.encrypt(Buffer.from('x'), text.replace('A', 'B')),
    (error) => error.reason === nemb.REASON_ARMOR_CHECKSUM_MISMATCH);
});

test('an expected sender is required, and a refusal names the real signer', async () => {
  const container = await nemb.encrypt(Buffer.from('signed'), alice.publicKey, { sender });
  const opened = await nemb.decrypt(container, alice.secretKey,
    { expectedSender: sender.publicKey });
  assert.deepEqual(opened.sender, sender.publicKey);
  await assert.rejects(nemb.decrypt(container, alice.secretKey,
    { expectedSender: stranger.publicKey }), (error) =>
    error instanceof nemb.AuthenticationError && error.reason === nemb.REASON_SENDER_MISMATCH &&
    error.sender.equals(sender.publicKey));
  const unsigned = await nemb.encrypt(Buffer.from('unsigned'), alice.publicKey);
  await assert.rejects(nemb.decrypt(unsigned, alice.secretKey,
    { expectedSender: sender.publicKey }), (error) =>
    error.reason === nemb.REASON_NOT_SIGNED && error.sender.length === 0);
});

// deviceId(key) = SHA-256("NEMB/0.6 device id" || key), the id its signing fingerprint shows.
const deviceId = (key) => createHash('sha256').update('NEMB/0.6 device id').update(key).digest();

test('an expected sender may be its device id, with the outcomes of its key', async () => {
  const plaintext = pattern(chunk + 10); // two chunks, so a stream could give out the first
  const signed = nemb.encryptSync(plaintext, alice.publicKey, { sender });
  const unsigned = nemb.encryptSync(plaintext, alice.publicKey);
  const byId = { expectedSender: deviceId(sender.publicKey) };
  assert.equal(nemb.fingerprint(sender.publicKey).replaceAll(' ', ''),
    byId.expectedSender.toString('hex'));
  assert.deepEqual(await nemb.decrypt(signed, alice.secretKey, byId),
    { plaintext, fileName: null, label: null, sender: sender.publicKey });
  const stream = nemb.decryptStream(alice.secretKey, byId);
  const given = [];
  stream.on('data', (piece) => given.push(piece));
  await pipeline(Readable.from([signed]), stream);
  assert.deepEqual([Buffer.concat(given), stream.sender], [plaintext, sender.publicKey]);

  const cases = [
    ['another id', signed, deviceId(stranger.publicKey), nemb.AuthenticationError,
      nemb.REASON_SENDER_MISMATCH, sender.publicKey],
    ['an id, unsigned', unsigned, deviceId(sender.publicKey), nemb.AuthenticationError,
      nemb.REASON_NOT_SIGNED, Buffer.alloc(0)],
    ['31 bytes', signed, deviceId(sender.publicKey).subarray(1), nemb.InvalidArgumentError,
      nemb.REASON_ARGUMENT, undefined],
  ];
  for (const [name, container, expectedSender, kind, reason, signer] of cases) {
    const refused = (error) => {
      assert.ok(error instanceof kind && error.reason === reason, `${name}: ${error.message}`);
      assert.deepEqual(error.sender, signer, name);
      return true;
    };
    await assert.rejects(nemb.decrypt(container, alice.secretKey, { expectedSender }), refused);
    const refusing = nemb.decryptStream(alice.secretKey, { expectedSender });
    const out = [];
    refusing.on('data', (piece) => out.push(piece));
    await assert.rejects(pipeline(Readable.from([container]), refusing), refused);
    assert.equal(Buffer.concat(out).length, 0, `${name}: nothing is given out`);
  }
});

test('a byte changed in each region is refused with its code and reason', () => {
  const container = nemb.encryptSync(pattern(2 * chunk + 5), alice.publicKey, { sender });
  const info = nemb.inspectContainer(container);
  const cases = [
    ['magic', 0, nemb.MalformedError, nemb.REASON_NOT_A_CONTAINER],
    ['header', 40, nemb.NoRecipientError, nemb.REASON_NO_RECIPIENT],
    ['first chunk', info.headerLength + 40, nemb.AuthenticationError, nemb.REASON_CHUNK_CHANGED, 0],
    ['final chunk', container.length - 3, nemb.AuthenticationError, nemb.REASON_CHUNK_CHANGED, 2],
  ];
  for (const [region, at, ErrorClass, reason, position] of cases) {
    const damaged = Buffer.from(container);
    damaged[at] ^= 0x01;
    assert.throws(() => nemb.decryptSync(damaged, alice.secretKey), (error) => {
      assert.ok(error instanceof ErrorClass, `${region}: ${error.name}`);
      assert.equal(error.reason, reason, region);
      if (position !== undefined) {
        assert.equal(error.position, position, region);
        assert.match(error.message, new RegExp(`chunk ${position}`));
      }
      return true;
    });
  }
  assert.throws(() => nemb.decryptSync(container.subarray(0, container.length - 100),
    alice.secretKey), (error) => error.reason === nemb.REASON_CUT_SHORT);
  const other = nemb.generateKeyPair();
  assert.throws(() => nemb.decryptSync(container, other.secretKey), nemb.NoRecipientError);
});

test('refused arguments and metadata name what was wrong', async () => {
  const cases = [
    [[Buffer.alloc(1), []], /a container has 1 to 64 recipients; 0 given/],
    [[Buffer.alloc(1), Array(65).fill(alice.publicKey)], /1 to 64 recipients; 65 given/],
    [[Buffer.alloc(1), [alice.publicKey, Buffer.alloc(1000)]],
      /recipients\[1\] has 1000 bytes; a recipient public key has 1216/],
    [[Buffer.alloc(1), [alice.publicKey, Buffer.alloc(1216)]], /recipient 1, counted from 0/],
    [[Buffer.alloc(1), alice.publicKey, { fileName: 'a/b' }], /file name/],
    [[Buffer.alloc(1), alice.publicKey, { label: 'tab\there' }], /label/],
  ];
  for (const [args, message] of cases) {
    await assert.rejects(nemb.encrypt(...args), (error) => {
      assert.ok(error instanceof nemb.NembError, error.message);
      assert.match(error.message, message);
      return true;
    });
  }
  const container = nemb.encryptSync(Buffer.from('x'), alice.publicKey);
  assert.throws(() => nemb.decryptSync(container, alice.secretKey,
    { expectedSender: Buffer.alloc(5) }),
  /options.expectedSender has 5 bytes; a signature public key has 1984, a device id 32/);
  assert.throws(() => nemb.inspectContainer(Buffer.alloc(20)), nemb.MalformedError);
});

// outcome is what inspecting gives: the description, or the error's kind and code (and its
// reason, which only the reading from a file reports).
async function outcome(inspect) {
  try {
    return { info: await inspect() };
  } catch (error) {
    return { error: [error.constructor.name, error.code], reason: error.reason };
  }
}

test('a damaged container in a file is described as the same bytes in memory', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'nemb-node-inspect-'));
  try {
    const container = nemb.encryptSync(pattern(2 * chunk + 7), [alice.publicKey, bob.publicKey],
      { sender });
    const { headerLength } = nemb.inspectContainer(container);
    const flipped = (at) => {
      const copy = Buffer.from(container);
      copy[at] ^= 0x80;
      return copy;
    };
    // Each region in turn: the prefix, the header, the payload salt and the first chunk head, a
    // sealed byte, the final chunk's head and tag; cuts inside each; bytes after the end.
    const damaged = [['whole', container], ['empty', Buffer.alloc(0)],
      ['15 bytes', container.subarray(0, 15)], ['a byte after the end',
        Buffer.concat([container, Buffer.alloc(1)])]];
    for (const at of [0, 8, 15, 16, 40, headerLength - 1, container.length - 1,
      container.length - 30]) {
      damaged.push([`byte ${at} flipped`, flipped(at)]);
    }
    for (let at = headerLength; at < headerLength + 48; at++) {
      damaged.push([`byte ${at} flipped`, flipped(at)]);
    }
    for (const length of [16, 100, headerLength - 1, headerLength, headerLength + 1,
      headerLength + 40, container.length - chunk, container.length - 1]) {
      damaged.push([`cut to ${length} bytes`, container.subarray(0, length)]);
    }
    const states = new Set();
    const file = path.join(folder, 'c.nemb');
    for (const [name, bytes] of damaged) {
      writeFileSync(file, bytes);
      const { reason, ...fromFile } = await outcome(() => nemb.inspectContainerFile(file));
      const { reason: none, ...inMemory } = await outcome(() => nemb.inspectContainer(bytes));
      assert.deepEqual([fromFile, none], [inMemory, undefined], name);
      states.add(fromFile.error ? reason : fromFile.info.payloadState);
    }
    // The table reaches every state and every refusal, so the agreement means something.
    for (const state of [nemb.PAYLOAD_COMPLETE, nemb.PAYLOAD_CUT_SHORT, nemb.PAYLOAD_MALFORMED,
      nemb.REASON_HEADER_CUT_SHORT, nemb.REASON_NOT_A_CONTAINER, nemb.REASON_HEADER_MALFORMED]) {
      assert.ok(states.has(state), `no case gives ${state}`);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a file is inspected through its path, an open FileHandle or a descriptor', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'nemb-node-inspect-'));
  try {
    const container = nemb.encryptSync(pattern(chunk + 1), alice.publicKey);
    const file = path.join(folder, 'c.nemb');
    writeFileSync(file, container);
    const expected = nemb.inspectContainer(container);
    assert.deepEqual(await nemb.inspectContainerFile(pathToFileURL(file)), expected);
    assert.deepEqual(await nemb.inspectContainerFile(Buffer.from(file)), expected);
    const handle = await open(file, 'r');
    try {
      assert.deepEqual(await nemb.inspectContainerFile(handle), expected);
      assert.deepEqual(await nemb.inspectContainerFile(handle.fd), expected);
      // Left open: the caller's handle still reads.
      assert.equal((await handle.stat()).size, container.length);
    } finally {
      await handle.close();
    }
    await assert.rejects(nemb.inspectContainerFile(handle), { code: 'EBADF' });
    writeFileSync(path.join(folder, 'text'), 'not a container at all');
    await assert.rejects(nemb.inspectContainerFile(path.join(folder, 'text')), (error) =>
      error instanceof nemb.MalformedError && error.reason === nemb.REASON_NOT_A_CONTAINER);
    await assert.rejects(nemb.inspectContainerFile(path.join(folder, 'missing')),
      { code: 'ENOENT' });
    for (const wrong of [{}, -1, 1.5, null]) {
      await assert.rejects(nemb.inspectContainerFile(wrong), { code: 'ERR_INVALID_ARG_TYPE' });
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a file of a terabyte is described from its heads, without reading it', async (t) => {
  // A container followed by a hole of 2^40 bytes: the description reads the header and the chunk
  // heads, finds bytes after the final chunk, and never reads the hole (reading it would take
  // hours). Its length passes 2^32, which a 32-bit length would cut.
  const folder = mkdtempSync(path.join(tmpdir(), 'nemb-node-inspect-'));
  try {
    const container = nemb.encryptSync(pattern(3 * chunk + 7), alice.publicKey, { sender });
    const file = path.join(folder, 'huge.nemb');
    writeFileSync(file, container);
    try {
      truncateSync(file, container.length + 2 ** 40);
    } catch (error) {
      t.skip(`the file system of ${folder} holds no sparse terabyte (${error.code})`);
      return;
    }
    const trailing = nemb.inspectContainer(Buffer.concat([container, Buffer.alloc(1)]));
    assert.equal(trailing.payloadState, nemb.PAYLOAD_MALFORMED);
    assert.deepEqual(await nemb.inspectContainerFile(file),
      { ...trailing, payloadLength: trailing.payloadLength + 2 ** 40 - 1 });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
