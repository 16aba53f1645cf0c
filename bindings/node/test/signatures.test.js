// Message signatures and challenges.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as nemb from '../lib/index.js';

const identity = nemb.SigningIdentity.openSync(Buffer.alloc(32, 9));
const other = nemb.SigningIdentity.openSync(Buffer.alloc(32, 10));

test('signatures are deterministic, verify in both forms, and fail when anything changes', async () => {
  const message = Buffer.from('the release notes');
  const signature = await identity.sign(message, { context: 'release' });
  assert.equal(signature.length, nemb.HYBRID_SIGNATURE_BYTES);
  assert.deepEqual(identity.signSync(message, { context: Buffer.from('release') }), signature);
  assert.equal(await nemb.verify(identity.publicKey, message, signature, { context: 'release' }),
    true);
  assert.equal(nemb.verifySync(identity.publicKey, message, signature, { context: 'release' }),
    true);
  const flipped = Buffer.from(signature);
  flipped[100] ^= 1;
  const changes = [
    [identity.publicKey, message, flipped, 'release'],
    [identity.publicKey, Buffer.from('the release notes!'), signature, 'release'],
    [identity.publicKey, message, signature, 'other'],
    [other.publicKey, message, signature, 'release'],
  ];
  for (const [key, text, sig, context] of changes) {
    assert.equal(await nemb.verify(key, text, sig, { context }), false);
    assert.equal(nemb.verifySync(key, text, sig, { context }), false);
  }
  // Arguments of the wrong size, and reserved contexts, are errors, not a false verdict.
  assert.throws(() => nemb.verifySync(identity.publicKey, message, signature.subarray(1)),
    /signature has 3372 bytes; a signature has 3373/);
  await assert.rejects(identity.sign(message, { context: 'NEMB/1.0 container' }),
    /context begins with "NEMB\/"/);
  const notAPoint = Buffer.from(identity.publicKey);
  notAPoint.fill(0xff, 0, 32);
  assert.throws(() => nemb.verifySync(notAPoint, message, signature), nemb.NotKeyFileError);
});

test('a challenge is answered once within its window', () => {
  const challenge = nemb.newChallenge('login to example', 1000n, 60);
  assert.deepEqual(nemb.inspectChallenge(challenge),
    { purpose: 'login to example', issuedAt: 1000n, lifetime: 60n });
  const answer = identity.answerChallenge(challenge);
  const spent = new nemb.SpentNonces();
  const cases = [
    [() => spent.accept(challenge, answer, other.publicKey, 1010), nemb.AuthenticationError],
    [() => spent.accept(challenge, answer, identity.publicKey, 1061), nemb.ChallengeExpiredError],
    [() => spent.accept(challenge, answer, identity.publicKey, 1060), null],
    [() => spent.accept(challenge, answer, identity.publicKey, 1060), nemb.ChallengeReplayedError],
    [() => spent.accept(challenge.subarray(0, 40), answer, identity.publicKey, 1),
      nemb.MalformedError],
  ];
  for (const [call, ErrorClass] of cases) {
    if (ErrorClass === null) {
      call();
    } else {
      assert.throws(call, ErrorClass);
    }
  }
  spent.close();
  assert.throws(() => spent.accept(challenge, answer, identity.publicKey, 1),
    { code: 'ERR_NEMB_CLOSED' });
  // Times beyond 2^53 are bigints.
  const late = nemb.newChallenge('', 2n ** 63n, 2n ** 62n);
  assert.deepEqual(nemb.inspectChallenge(late), { purpose: '', issuedAt: 2n ** 63n,
    lifetime: 2n ** 62n });
});
