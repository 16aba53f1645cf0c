// Epochs and identity cards made through the binding, and opened as a sender opens them.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as nemb from '../lib/index.js';

test('an identity with an epoch becomes a card that a sender opens to encrypt', async () => {
  const device = nemb.SigningIdentity.openSync(Buffer.alloc(32, 50));
  const recovery = nemb.SigningIdentity.openSync(Buffer.alloc(32, 51));
  const log = nemb.createIdentity(device, 'laptop');
  const binding = await nemb.createRecoveryBinding(log, device, recovery.publicKey);
  const id = binding.subarray(0, 32);
  const epochKeys = [nemb.generateKeyPair(), nemb.generateKeyPair()];
  let chain = null;
  for (const { publicKey } of epochKeys) {
    chain = nemb.appendEpoch(chain, publicKey);
  }
  assert.equal(await nemb.verifyEpochs(chain), 2);
  const epochBinding = await nemb.createEpochBinding(log, binding, id, chain, device);
  assert.equal(epochBinding.length, nemb.EPOCH_BINDING_BYTES);
  assert.equal(await nemb.verifyBoundEpochs(log, binding, id, chain, epochBinding), 2);

  const card = await nemb.makeIdentityCard(log, binding, chain, epochBinding);
  const opened = await nemb.openIdentityCard(card, id);
  assert.deepEqual(opened, { publicKey: epochKeys[1].publicKey, epoch: 1, deviceCount: 1 });
  assert.deepEqual(nemb.identityCardPieces(card), { identityId: Buffer.from(id), log, recoveryBinding:
    binding, chain, epochBinding, proof: Buffer.alloc(0) });
  const container = await nemb.encrypt(Buffer.from('to a person'), opened.publicKey);
  assert.equal((await nemb.decrypt(container, epochKeys[1].secretKey)).plaintext.toString(),
    'to a person');

  await assert.rejects(nemb.openIdentityCard(card, Buffer.alloc(32)), (error) =>
    error instanceof nemb.AuthenticationError && error.reason === nemb.REASON_IDENTITY_MISMATCH);
  assert.throws(() => nemb.identityCardPieces(card.subarray(0, 10)), nemb.MalformedError);
  assert.throws(() => nemb.appendEpoch(chain, Buffer.alloc(nemb.RECIPIENT_PUBLIC_KEY_BYTES)),
    (error) => error.reason === nemb.REASON_EPOCH_KEY_REFUSED && /epoch 2/.test(error.message));
  await assert.rejects(nemb.createEpochBinding(log, binding, id, nemb.appendEpoch(null,
    epochKeys[0].publicKey), recovery), (error) => error instanceof nemb.NembError);
});
