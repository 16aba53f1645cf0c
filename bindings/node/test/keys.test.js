// Recipient keys, armor, key files and the handles that hold keys.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as nemb from '../lib/index.js';

test('a key pair round-trips through armor, a key file and both forms of opening', async () => {
  const { secretKey, publicKey } = nemb.generateKeyPair();
  assert.equal(publicKey.length, nemb.RECIPIENT_PUBLIC_KEY_BYTES);
  assert.deepEqual(secretKey.publicKey, publicKey);
  const text = nemb.armorPublicKey(publicKey);
  assert.equal(text.length, nemb.ARMOR_BYTES);
  assert.deepEqual(nemb.dearmorPublicKey(text.replaceAll('\n', '\r\n')), publicKey);
  const file = await secretKey.protect('correct horse');
  assert.equal(file.length, nemb.KEY_FILE_BYTES);
  assert.ok(nemb.isKeyFile(file));
  assert.equal(nemb.inspectKeyFile(file).kind, nemb.KEY_FILE_RECIPIENT);
  for (const opened of [await nemb.SecretKey.open(file, 'correct horse'),
    nemb.SecretKey.openSync(file, Buffer.from('correct horse'))]) {
    assert.deepEqual(opened.publicKey, publicKey);
    opened.close();
  }
  const changed = await nemb.changePassphrase(file, 'correct horse', 'battery staple');
  assert.deepEqual(nemb.SecretKey.openSync(changed, 'battery staple').publicKey, publicKey);
  await assert.rejects(nemb.SecretKey.open(changed, 'correct horse'), (error) =>
    error instanceof nemb.BadPassphraseError && error.reason === nemb.REASON_WRONG_PASSPHRASE);
  secretKey.close();
});

test('canonically equivalent passphrases open the same key file', async () => {
  const { secretKey, publicKey } = nemb.generateKeyPair();
  const file = secretKey.protectSync('caf\u00e9 au lait');
  const key = await nemb.SecretKey.open(file, 'cafe\u0301 au lait');
  assert.deepEqual(key.publicKey, publicKey);
});

test('an identity file opens as a signing identity and as its encryption key', async () => {
  const file = await nemb.generateIdentity('correct horse');
  assert.equal(nemb.inspectKeyFile(file).kind, nemb.KEY_FILE_IDENTITY);
  const identity = await nemb.SigningIdentity.open(file, 'correct horse');
  assert.equal(identity.publicKey.length, nemb.HYBRID_PUBLIC_KEY_BYTES);
  assert.equal((await nemb.SecretKey.open(file, 'correct horse')).publicKey.length,
    nemb.RECIPIENT_PUBLIC_KEY_BYTES);
  const { secretKey } = nemb.generateKeyPair();
  await assert.rejects(nemb.SigningIdentity.open(secretKey.protectSync('correct horse'),
    'correct horse'), (error) => error instanceof nemb.NotKeyFileError &&
    error.reason === nemb.REASON_RECIPIENT_KEY_FILE);
});

test('checked armor round-trips for every kind and refuses damage with its reason', () => {
  const identity = nemb.SigningIdentity.openSync(Buffer.alloc(32, 3));
  const challenge = nemb.newChallenge('login', 1, 2);
  const values = [
    [nemb.ARMOR_RECIPIENT_KEY, nemb.generateKeyPair().publicKey, 'nemb-public-key:'],
    [nemb.ARMOR_SIGNATURE_KEY, identity.publicKey, 'nemb-signature-key:'],
    [nemb.ARMOR_SIGNATURE, identity.signSync(Buffer.from('m')), 'nemb-signature:'],
    [nemb.ARMOR_CHALLENGE_ANSWER, identity.answerChallenge(challenge), 'nemb-challenge-answer:'],
    [nemb.ARMOR_CHALLENGE, challenge, 'nemb-challenge:'],
  ];
  for (const [kind, data, header] of values) {
    const text = nemb.armor(kind, data);
    const [first, ...lines] = text.split('\n');
    assert.ok(first.startsWith(`${header} `), header);
    assert.equal(lines.join(''), data.toString('base64'));
    assert.deepEqual(nemb.dearmor(`> ${text.replaceAll('\n', '\n> ')}`, kind),
      { data, checked: true });
    const damaged = text.slice(0, -10) + (text.at(-10) === 'A' ? 'B' : 'A') + text.slice(-9);
    assert.throws(() => nemb.dearmor(damaged, kind), (error) =>
      error instanceof nemb.MalformedError && error.reason === nemb.REASON_ARMOR_CHECKSUM_MISMATCH);
  }
  assert.throws(() => nemb.dearmor(nemb.armor(nemb.ARMOR_SIGNATURE_KEY, identity.publicKey),
    nemb.ARMOR_RECIPIENT_KEY), (error) => error.reason === nemb.REASON_ARMOR_IS_SIGNATURE_KEY);
});

test('errors say what the arguments meant', () => {
  const cases = [
    [() => nemb.armorPublicKey(Buffer.alloc(1215)), nemb.InvalidArgumentError,
      /^publicKey has 1215 bytes; a recipient public key has 1216 \(invalid argument\)$/],
    [() => nemb.fingerprint(Buffer.alloc(10)), nemb.InvalidArgumentError,
      /publicKey has 10 bytes; a recipient public key has 1216, a signature public key has 1984/],
    [() => nemb.armor(nemb.ARMOR_CHALLENGE, Buffer.alloc(10)), nemb.InvalidArgumentError,
      /data has 10 bytes; a challenge has 56 to 4096/],
    [() => nemb.armor(77, Buffer.alloc(10)), nemb.InvalidArgumentError, /kind 77 is none/],
    [() => nemb.checkPassphrase('short'), nemb.InvalidArgumentError,
      /the passphrase is too short/],
    [() => nemb.SecretKey.openSync(Buffer.alloc(5000)), nemb.InvalidArgumentError,
      /data has 5000 bytes, more than the 4096 a key file argument may have/],
    [() => nemb.SecretKey.openSync(Buffer.alloc(31)), nemb.MalformedError,
      /neither a key file nor a 32-byte identity seed/],
    [() => nemb.inspectKeyFile(Buffer.alloc(95)), nemb.NotKeyFileError, /data is not a key file/],
  ];
  for (const [call, ErrorClass, message] of cases) {
    assert.throws(call, (error) => {
      assert.ok(error instanceof ErrorClass, `${error.name}: ${error.message}`);
      assert.match(error.message, message);
      assert.equal(error.resultCode, { InvalidArgumentError: 1, MalformedError: 6,
        NotKeyFileError: 3 }[ErrorClass.name]);
      return true;
    });
  }
});

test('arguments of the wrong type are TypeErrors, before the library is called', () => {
  assert.throws(() => nemb.fingerprint('not bytes'), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => nemb.checkPassphrase('a\0bcdefghi'), { code: 'ERR_INVALID_ARG_VALUE' });
  assert.throws(() => nemb.newChallenge('x', -1, 0), { code: 'ERR_OUT_OF_RANGE' });
  assert.throws(() => nemb.decryptSync(Buffer.alloc(10), {}), { code: 'ERR_INVALID_ARG_TYPE' });
  // Any view of bytes is taken, at its own offset and length.
  const { publicKey } = nemb.generateKeyPair();
  const padded = new Uint8Array(publicKey.length + 8);
  padded.set(publicKey, 4);
  const view = new DataView(padded.buffer, 4, publicKey.length);
  assert.equal(nemb.fingerprint(view), nemb.fingerprint(publicKey));
  assert.equal(nemb.fingerprint(publicKey.buffer.slice(publicKey.byteOffset,
    publicKey.byteOffset + publicKey.length)), nemb.fingerprint(publicKey));
});

test('a closed handle refuses use, closing twice is fine, and a running call keeps its key', async () => {
  const { secretKey, publicKey } = nemb.generateKeyPair();
  const container = nemb.encryptSync(Buffer.from('kept'), publicKey);
  const pending = nemb.decrypt(container, secretKey);
  secretKey.close();
  secretKey.close();
  assert.ok(secretKey.closed);
  assert.deepEqual((await pending).plaintext, Buffer.from('kept'));
  assert.throws(() => nemb.decryptSync(container, secretKey), { code: 'ERR_NEMB_CLOSED' });
  assert.throws(() => secretKey.publicKey, { code: 'ERR_NEMB_CLOSED' });
  assert.throws(() => new nemb.SecretKey(), TypeError);
  if (typeof Symbol.dispose === 'symbol') {
    const { secretKey: disposed } = nemb.generateKeyPair();
    disposed[Symbol.dispose]();
    assert.ok(disposed.closed);
  }
});

test('handles that are never closed are released when collected', { skip:
  typeof globalThis.gc === 'function' ? false : 'needs node --expose-gc' }, async () => {
  // Each identity holds some 80 KiB of expanded keys: 20000 of them kept would be 1.6 GB. Node runs
  // the finalizers of collected handles on the event loop, after the collection.
  const collect = async () => {
    globalThis.gc();
    await new Promise((resolve) => setImmediate(resolve));
  };
  await collect();
  const before = process.memoryUsage().rss;
  for (let i = 0; i < 20000; i++) {
    nemb.SigningIdentity.openSync(Buffer.alloc(32, i & 0xff));
    if (i % 500 === 0) {
      await collect();
    }
  }
  await collect();
  const grown = process.memoryUsage().rss - before;
  assert.ok(grown < 200 * 2 ** 20, `rss grew by ${grown} bytes`);
});
