// Identity logs made and read through the binding, the samples the build writes, and epochs.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import * as nemb from '../lib/index.js';
import { folder } from './helpers.js';

const seed = (n) => Buffer.alloc(32, n);

test('an identity is made, grown, shrunk and recovered, and reads back as it was made', async () => {
  const laptop = nemb.SigningIdentity.openSync(seed(21));
  const phone = nemb.SigningIdentity.openSync(seed(22));
  const recovery = nemb.SigningIdentity.openSync(seed(23));
  const tablet = nemb.SigningIdentity.openSync(seed(24));
  let log = nemb.createIdentity(laptop, 'laptop');
  const binding = await nemb.createRecoveryBinding(log, laptop, recovery.publicKey);
  assert.equal(binding.length, nemb.RECOVERY_BINDING_BYTES);
  assert.deepEqual(nemb.recoveryBindingKey(binding), recovery.publicKey);
  let listing = await nemb.identityDevices(log, binding, binding.subarray(0, 32));
  const id = listing.identityId;
  assert.deepEqual(id, binding.subarray(0, 32));

  const request = nemb.enrolmentRequest(phone, id, 'phone');
  log = await nemb.addDevice(log, binding, listing.head, laptop, request);
  // The head the caller read is the one extended: the old one is refused, nothing is signed.
  await assert.rejects(nemb.addDevice(log, binding, listing.head, laptop,
    nemb.enrolmentRequest(tablet, id, 'tablet')), (error) =>
    error instanceof nemb.AuthenticationError && error.reason === nemb.REASON_IDENTITY_STALE_HEAD);
  listing = nemb.identityDevicesSync(log, binding, id);
  assert.deepEqual(listing.devices.map((d) => [d.label, d.added, d.publicKey.equals(
    d.label === 'laptop' ? laptop.publicKey : phone.publicKey)]),
  [['laptop', 0, true], ['phone', 1, true]]);
  assert.equal(await nemb.verifyPinnedIdentity(log, binding, id), 2);

  log = nemb.removeDeviceSync(log, binding, listing.head, phone, listing.devices[0].deviceId);
  listing = nemb.identityDevicesSync(log, binding, id);
  assert.deepEqual(listing.devices.map((d) => d.label), ['phone']);
  assert.throws(() => nemb.removeDeviceSync(log, binding, listing.head, phone,
    listing.devices[0].deviceId), (error) => error.reason === nemb.REASON_IDENTITY_LAST_DEVICE);

  log = await nemb.recoverIdentity(log, binding, listing.head, recovery,
    nemb.enrolmentRequest(tablet, id, 'tablet'));
  const history = await nemb.identityHistory(log, binding, id);
  assert.deepEqual(history.map((r) => [r.seq, r.event, r.label]), [
    [0, nemb.IDENTITY_EVENT_CREATE, 'laptop'], [1, nemb.IDENTITY_EVENT_ADD_DEVICE, 'phone'],
    [2, nemb.IDENTITY_EVENT_REMOVE_DEVICE, ''], [3, nemb.IDENTITY_EVENT_RECOVER, 'tablet']]);
  assert.equal(nemb.verifyIdentitySync(log, recovery.publicKey), 1);
  assert.deepEqual(await nemb.identityHead(log, recovery.publicKey),
    nemb.identityDevicesSync(log, binding, id).head);
  assert.equal(await nemb.identityTrustsDevice(log, recovery.publicKey, tablet.publicKey), true);
  assert.equal(nemb.identityTrustsDeviceSync(log, recovery.publicKey, laptop.publicKey), false);
  assert.throws(() => nemb.createIdentity(laptop, 'x'.repeat(257)),
    (error) => error.reason === nemb.REASON_IDENTITY_LABEL_TOO_LONG);
  assert.throws(() => nemb.enrolmentRequest(laptop, id.subarray(1), ''),
    /identityId has 31 bytes; a hash has 32/);
});

const samples = folder('NEMB_IDENTITY_SAMPLES');

test('the sample identity and its epochs verify, and their refusals carry reasons', {
  skip: samples ? false : 'NEMB_IDENTITY_SAMPLES does not name the sample folder',
}, async () => {
  const read = (name) => readFileSync(path.join(samples, name));
  const log = read('log');
  const binding = read('recovery_binding');
  const id = read('identity_id');
  const chain = read('chain');
  assert.equal(await nemb.verifyPinnedIdentity(log, binding, id), 1);
  assert.deepEqual(nemb.identityId(log), id);
  assert.throws(() => nemb.identityId(log.subarray(0, 100)),
    (error) => error.reason === nemb.REASON_IDENTITY_MALFORMED_LOG);
  assert.equal(await nemb.verifyEpochs(chain), 3);
  assert.deepEqual(await nemb.epochPublicKey(chain, 2), read('epoch_key_2'));
  assert.deepEqual(nemb.epochPublicKeySync(chain, 0n), read('epoch_key_0'));
  await assert.rejects(nemb.epochPublicKey(chain, 3), nemb.InvalidArgumentError);
  assert.equal(await nemb.verifyBoundEpochs(log, binding, id, chain, read('epoch_binding')), 3);
  assert.equal(nemb.verifyBoundEpochsSync(log, binding, id, chain, read('epoch_binding')), 3);
  await assert.rejects(nemb.verifyBoundEpochs(log, binding, id, chain,
    read('epoch_binding_by_removed')), nemb.AuthenticationError);
  await assert.rejects(nemb.verifyPinnedIdentity(log, binding, Buffer.alloc(32)),
    nemb.AuthenticationError);
  await assert.rejects(nemb.verifyIdentity(read('replay_swapped'), read('recovery_key')),
    nemb.AuthenticationError);
  await assert.rejects(nemb.verifyIdentity(log.subarray(0, 1000), read('recovery_key')),
    /log is not an identity log in its canonical form/);
  assert.throws(() => nemb.verifyPinnedIdentitySync(log, binding, id.subarray(0, 5)),
    /identityId has 5 bytes; a hash has 32/);
});

const logs = folder('NEMB_LOG_SAMPLES');

test('a checkpoint verifies and its proofs check', {
  skip: logs ? false : 'NEMB_LOG_SAMPLES does not name the sample folder',
}, async () => {
  const read = (name) => readFileSync(path.join(logs, name));
  const name = read('log_name').toString();
  const key = read('log_key');
  const { treeSize, root } = await nemb.verifyCheckpoint(read('checkpoint'), name, key);
  const old = nemb.verifyCheckpointSync(read('checkpoint_old').toString(), name, key);
  assert.deepEqual([treeSize, old.treeSize], [7n, 4n]);
  assert.equal(old.root.toString('hex'), read('old_root').toString());
  const leaf = Buffer.from(read('leaf_hash_3').toString(), 'hex');
  assert.equal(nemb.verifyInclusion(leaf, 3, treeSize, read('inclusion_3'), root), true);
  assert.equal(nemb.verifyInclusion(leaf, 2, treeSize, read('inclusion_3'), root), false);
  assert.equal(nemb.verifyConsistency(4, 7n, read('consistency_4_7'), old.root, root), true);
  assert.equal(nemb.verifyConsistency(4, 7, read('consistency_4_7'), root, root), false);
  assert.throws(() => nemb.verifyInclusion(leaf, 3, 7, Buffer.alloc(33), root),
    /proof has 33 bytes; a proof is a multiple of 32 bytes/);
  await assert.rejects(nemb.verifyCheckpoint(read('checkpoint'), 'other.example/log', key),
    nemb.AuthenticationError);
  await assert.rejects(nemb.verifyCheckpoint(read('checkpoint'), name, read('other_key')),
    nemb.AuthenticationError);
});
