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

test('a card carries its proof as given, and follows its log as devices come and go', async () => {
  const laptop = nemb.SigningIdentity.openSync(Buffer.alloc(32, 60));
  const phone = nemb.SigningIdentity.openSync(Buffer.alloc(32, 61));
  const recovery = nemb.SigningIdentity.openSync(Buffer.alloc(32, 62));
  let log = nemb.createIdentity(laptop, 'laptop');
  const binding = nemb.createRecoveryBindingSync(log, laptop, recovery.publicKey);
  const id = nemb.identityId(log);
  const epoch = nemb.generateKeyPair();
  const chain = nemb.appendEpoch(null, epoch.publicKey);
  const byLaptop = nemb.createEpochBindingSync(log, binding, id, chain, laptop);

  // The proof is carried byte for byte, unchecked; the pieces list the identity.
  const proof = 'c2sp.org/tlog-proof@v1\nindex 0\n';
  const card = nemb.makeIdentityCardSync(log, binding, chain, byLaptop, proof);
  const pieces = nemb.identityCardPieces(card);
  assert.deepEqual(pieces.proof, Buffer.from(proof));
  assert.deepEqual(nemb.openIdentityCardSync(card, id),
    { publicKey: epoch.publicKey, epoch: 0, deviceCount: 1 });
  assert.deepEqual((await nemb.identityDevices(pieces.log, pieces.recoveryBinding,
    pieces.identityId)).devices.map((d) => d.label), ['laptop']);

  // An epoch binding stays valid as the log grows while its signer is trusted...
  log = nemb.addDeviceSync(log, binding, id, laptop, nemb.enrolmentRequest(phone, id, 'phone'));
  const grown = await nemb.makeIdentityCard(log, binding, chain, byLaptop);
  assert.deepEqual(await nemb.openIdentityCard(grown, id),
    { publicKey: epoch.publicKey, epoch: 0, deviceCount: 2 });
  // ...and not once a later entry removed it: the card needs a binding by a device still trusted.
  const { head, devices } = nemb.identityDevicesSync(log, binding, id);
  log = nemb.removeDeviceSync(log, binding, head, phone, devices[0].deviceId);
  await assert.rejects(nemb.makeIdentityCard(log, binding, chain, byLaptop), (error) =>
    error instanceof nemb.AuthenticationError &&
    error.reason === nemb.REASON_EPOCH_UNTRUSTED_SIGNER);
  const byPhone = await nemb.createEpochBinding(log, binding, id, chain, phone);
  const opened = await nemb.openIdentityCard(
    await nemb.makeIdentityCard(log, binding, chain, byPhone), id);
  assert.deepEqual(opened, { publicKey: epoch.publicKey, epoch: 0, deviceCount: 1 });
  const container = nemb.encryptSync(Buffer.from('after the laptop left'), opened.publicKey,
    { sender: phone });
  assert.deepEqual(await nemb.decrypt(container, epoch.secretKey, { expectedSender:
    phone.publicKey }), { plaintext: Buffer.from('after the laptop left'), fileName: null,
    label: null, sender: phone.publicKey });
});
