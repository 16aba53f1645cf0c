// Streams: containers written by a stream open whole and the reverse; the decrypting stream
// never gives out the final chunk of a container that fails; errors come back as stream errors.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { Readable, Writable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { test } from 'node:test';

import * as nemb from '../lib/index.js';

const chunk = 65536;
const { secretKey, publicKey } = nemb.generateKeyPair();
const sender = nemb.SigningIdentity.openSync(Buffer.alloc(32, 5));

function pattern(size, seed = 0) {
  const data = Buffer.alloc(size);
  for (let i = 0; i < size; i++) {
    data[i] = (i * 7 + seed + (i >> 9)) & 0xff;
  }
  return data;
}

// pieces cuts bytes into chunks of varying sizes, as a source would give them.
function* pieces(data, sizes = [1, 1000, chunk + 3, 17]) {
  for (let at = 0, i = 0; at < data.length; i++) {
    const size = sizes[i % sizes.length];
    yield data.subarray(at, at + size);
    at += size;
  }
}

function collector() {
  const chunks = [];
  const sink = new Writable({
    write(piece, encoding, callback) {
      chunks.push(Buffer.from(piece));
      callback();
    },
  });
  return { sink, bytes: () => Buffer.concat(chunks) };
}

async function encryptThroughStream(plaintext, options) {
  const out = collector();
  await pipeline(Readable.from(pieces(plaintext)), nemb.encryptStream(publicKey, options), out.sink);
  return out.bytes();
}

async function decryptThroughStream(container, options) {
  const out = collector();
  const stream = nemb.decryptStream(secretKey, options);
  await pipeline(Readable.from(pieces(container)), stream, out.sink);
  return { plaintext: out.bytes(), fileName: stream.fileName, label: stream.label,
    sender: stream.sender };
}

test('streams and whole buffers open each other, signed or not, at the chunk sizes', async () => {
  for (const size of [0, 1, chunk - 1, chunk, chunk + 1, 3 * chunk + 11]) {
    for (const signer of [null, sender]) {
      const plaintext = pattern(size, size);
      const options = { fileName: 'data.bin', label: 'stream', sender: signer };
      const streamed = await encryptThroughStream(plaintext, { ...options, length: size });
      assert.deepEqual(await nemb.decrypt(streamed, secretKey), { plaintext,
        fileName: 'data.bin', label: 'stream', sender: signer && signer.publicKey });
      const whole = await nemb.encrypt(plaintext, publicKey, options);
      assert.deepEqual(await decryptThroughStream(whole, { expectedSender: signer?.publicKey }),
        { plaintext, fileName: 'data.bin', label: 'stream', sender: signer && signer.publicKey });
    }
  }
});

test('a failing container gives out no final chunk, and fails the pipeline with its reason', async () => {
  const plaintext = pattern(2 * chunk + 100);
  const container = await nemb.encrypt(plaintext, publicKey, { sender });
  const cases = [
    ['final chunk changed', (c) => { c[c.length - 2] ^= 1; return c; },
      nemb.REASON_CHUNK_CHANGED, 2 * chunk],
    ['cut after the second chunk', (c) => c.subarray(0, c.length - 100 - 16 - 5),
      nemb.REASON_CUT_SHORT, 2 * chunk],
    ['trailing bytes', (c) => Buffer.concat([c, Buffer.alloc(1)]), nemb.REASON_TRAILING_DATA,
      2 * chunk],
  ];
  for (const [name, damage, reason, released] of cases) {
    const out = collector();
    await assert.rejects(pipeline(Readable.from([damage(Buffer.from(container))]),
      nemb.decryptStream(secretKey), out.sink), (error) => {
      assert.ok(error instanceof nemb.NembError, `${name}: ${error}`);
      assert.equal(error.reason, reason, name);
      return true;
    });
    assert.ok(out.bytes().length <= released, `${name}: ${out.bytes().length} bytes came out`);
    assert.deepEqual(out.bytes(), plaintext.subarray(0, out.bytes().length), name);
  }
  // The wrong sender is found in the header: nothing comes out at all.
  const out = collector();
  await assert.rejects(pipeline(Readable.from([container]), nemb.decryptStream(secretKey,
    { expectedSender: nemb.SigningIdentity.openSync(Buffer.alloc(32, 6)).publicKey }), out.sink),
  (error) => error.reason === nemb.REASON_SENDER_MISMATCH && error.sender.equals(sender.publicKey));
  assert.equal(out.bytes().length, 0);
});

test('an input of another length than announced is refused', async () => {
  for (const given of [99, 101]) {
    await assert.rejects(encryptThroughStream(pattern(given), { length: 100 }), (error) =>
      error instanceof nemb.InvalidArgumentError && error.reason === nemb.REASON_LENGTH_MISMATCH);
  }
});

test('stream signatures are the whole-buffer ones, and verify as they do', async () => {
  for (const size of [0, 1, chunk, 3 * chunk + 1]) {
    const message = pattern(size, 3);
    const context = 'release';
    const signature = await sender.signStream(Readable.from(pieces(message)), { context });
    assert.deepEqual(signature, await sender.sign(message, { context }));
    assert.equal(await nemb.verifyStream(pieces(message), sender.publicKey, signature,
      { context }), true);
    const changed = Buffer.concat([message, Buffer.from('!')]);
    assert.equal(await nemb.verifyStream([changed], sender.publicKey, signature, { context }),
      false);
  }
  await assert.rejects(sender.signStream([Buffer.from('x')], { context: 'NEMB/1.0 container' }),
    (error) => error.reason === nemb.REASON_RESERVED_CONTEXT);
  await assert.rejects(nemb.verifyStream([Buffer.from('x')], Buffer.alloc(10), Buffer.alloc(3373)),
    /publicKey has 10 bytes; a signature public key has 1984/);
});

test('a source that fails destroys the stream, and an abandoned stream lets the process end', async () => {
  async function* failing() {
    yield pattern(1000);
    throw new Error('the disk went away');
  }
  await assert.rejects(pipeline(failing(), nemb.encryptStream(publicKey), collector().sink),
    /the disk went away/);
  // Written to and never ended: the test's process must still exit (node --test waits for it).
  const abandoned = nemb.encryptStream(publicKey);
  abandoned.write(pattern(10));
  abandoned.destroy();
  const hash = createHash('sha256');
  await pipeline(Readable.from([pattern(chunk * 2)]), nemb.encryptStream(publicKey, { sender }),
    new Writable({ write(c, e, cb) { hash.update(c); cb(); } }));
});
