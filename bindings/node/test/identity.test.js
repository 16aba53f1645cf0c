// Identity logs made and read through the binding, the samples the build writes, and epochs.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import * as nemb from '../lib/index.js';
import { folder } from './helpers.js';

const seed = (n) => Buffer.alloc(32, n);

// deviceId(key) = SHA-256("NEMB/0.6 device id" || key), the id a log and a fingerprint show.
const deviceId = (key) => createHash('sha256').update('NEMB/0.6 device id').update(key).digest();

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
  assert.deepEqual(id, nemb.identityId(log));
  assert.deepEqual(listing, { identityId: id, head: id, entryCount: 1, devices: [
    { deviceId: deviceId(laptop.publicKey), publicKey: laptop.publicKey, label: 'laptop',
      added: 0 }] });

  const request = nemb.enrolmentRequest(phone, id, 'téléphone');
  log = await nemb.addDevice(log, binding, listing.head, laptop, request);
  // The head the caller read is the one extended: the old one is refused, nothing is signed.
  await assert.rejects(nemb.addDevice(log, binding, listing.head, laptop,
    nemb.enrolmentRequest(tablet, id, 'tablet')), (error) =>
    error instanceof nemb.AuthenticationError && error.reason === nemb.REASON_IDENTITY_STALE_HEAD);
  listing = nemb.identityDevicesSync(log, binding, id);
  assert.equal(listing.entryCount, 2);
  assert.notDeepEqual(listing.head, id);
  assert.deepEqual(listing.devices.map((d) => [d.label, d.added, d.publicKey, d.deviceId]), [
    ['laptop', 0, laptop.publicKey, deviceId(laptop.publicKey)],
    ['téléphone', 1, phone.publicKey, deviceId(phone.publicKey)]]);
  assert.equal(await nemb.verifyPinnedIdentity(log, binding, id), 2);

  log = nemb.removeDeviceSync(log, binding, listing.head, phone, listing.devices[0].deviceId);
  listing = nemb.identityDevicesSync(log, binding, id);
  assert.deepEqual(listing.devices.map((d) => [d.label, d.added]), [['téléphone', 1]]);
  assert.throws(() => nemb.removeDeviceSync(log, binding, listing.head, phone,
    listing.devices[0].deviceId), (error) => error.reason === nemb.REASON_IDENTITY_LAST_DEVICE);

  log = await nemb.recoverIdentity(log, binding, listing.head, recovery,
    nemb.enrolmentRequest(tablet, id, 'tablet'));
  const [laptopId, phoneId, tabletId, recoveryId] =
    [laptop, phone, tablet, recovery].map((device) => deviceId(device.publicKey));
  const history = await nemb.identityHistory(log, binding, id);
  assert.deepEqual(history, [
    { seq: 0, event: nemb.IDENTITY_EVENT_CREATE, deviceId: laptopId, label: 'laptop',
      signerId: laptopId },
    { seq: 1, event: nemb.IDENTITY_EVENT_ADD_DEVICE, deviceId: phoneId, label: 'téléphone',
      signerId: laptopId },
    { seq: 2, event: nemb.IDENTITY_EVENT_REMOVE_DEVICE, deviceId: laptopId, label: '',
      signerId: phoneId },
    { seq: 3, event: nemb.IDENTITY_EVENT_RECOVER, deviceId: tabletId, label: 'tablet',
      signerId: recoveryId }]);
  assert.deepEqual(nemb.identityHistorySync(log, binding, id), history);
  listing = await nemb.identityDevices(log, binding, id);
  assert.deepEqual([listing.entryCount, listing.devices.map((d) => [d.label, d.added])],
    [4, [['tablet', 3]]]);
  assert.equal(nemb.verifyIdentitySync(log, recovery.publicKey), 1);
  assert.deepEqual(await nemb.identityHead(log, recovery.publicKey), listing.head);
  assert.equal(await nemb.identityTrustsDevice(log, recovery.publicKey, tablet.publicKey), true);
  assert.equal(nemb.identityTrustsDeviceSync(log, recovery.publicKey, laptop.publicKey), false);
  assert.throws(() => nemb.createIdentity(laptop, 'x'.repeat(257)),
    (error) => error.reason === nemb.REASON_IDENTITY_LABEL_TOO_LONG);
  assert.throws(() => nemb.enrolmentRequest(laptop, id.subarray(1), ''),
    /identityId has 31 bytes; a hash has 32/);
});

test('labels come back as their bytes of UTF-8, up to the longest a record holds', async () => {
  // A record's label is label_len bytes: characters of two and four bytes, and one that fills
  // all 256 bytes, are read to their last byte, not to a count of characters or a NUL.
  const labels = ['', 'a', 'é'.repeat(128), `${'x'.repeat(252)}🔑`, `${'y'.repeat(255)}z`];
  for (const label of labels) {
    const device = nemb.SigningIdentity.openSync(seed(30));
    const log = nemb.createIdentity(device, label);
    const binding = nemb.createRecoveryBindingSync(log, device,
      nemb.SigningIdentity.openSync(seed(31)).publicKey);
    const id = nemb.identityId(log);
    const [listed] = nemb.identityDevicesSync(log, binding, id).devices;
    const [entry] = nemb.identityHistorySync(log, binding, id);
    const asked = nemb.inspectEnrolmentRequest(nemb.enrolmentRequest(device, id, label));
    assert.deepEqual([listed.label, entry.label, asked.label], [label, label, label],
      `a label of ${Buffer.byteLength(label)} bytes`);
  }
});

test('an enrolment request shows what it asks, and a damaged one is refused', async () => {
  const laptop = nemb.SigningIdentity.openSync(seed(40));
  const phone = nemb.SigningIdentity.openSync(seed(41));
  const log = nemb.createIdentity(laptop, 'laptop');
  const binding = nemb.createRecoveryBindingSync(log, laptop,
    nemb.SigningIdentity.openSync(seed(42)).publicKey);
  const id = nemb.identityId(log);
  const request = nemb.enrolmentRequest(phone, id, 'phone');
  const asked = nemb.inspectEnrolmentRequest(request);
  assert.deepEqual(asked, { identityId: id, deviceId: deviceId(phone.publicKey),
    publicKey: phone.publicKey, label: 'phone' });
  assert.equal(nemb.fingerprint(phone.publicKey).replaceAll(' ', ''),
    asked.deviceId.toString('hex'));
  // What the approver saw is what the log then trusts.
  const grown = await nemb.addDevice(log, binding, id, laptop, request);
  assert.deepEqual(nemb.identityDevicesSync(grown, binding, id).devices[1],
    { deviceId: asked.deviceId, publicKey: asked.publicKey, label: asked.label, added: 1 });

  // Inspection leaves the identity to addDevice: a request for another one reads, and is refused
  // there.
  const elsewhere = nemb.enrolmentRequest(phone, Buffer.alloc(32, 7), 'phone');
  assert.deepEqual(nemb.inspectEnrolmentRequest(elsewhere).identityId, Buffer.alloc(32, 7));
  await assert.rejects(nemb.addDevice(log, binding, id, laptop, elsewhere), (error) =>
    error.reason === nemb.REASON_IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY);

  const flipped = (at) => {
    const copy = Buffer.from(request);
    copy[at] ^= 0x01;
    return copy;
  };
  const cases = [
    ['a flipped signature byte', flipped(request.length - 1), nemb.AuthenticationError,
      nemb.REASON_IDENTITY_BAD_REQUEST_SIGNATURE],
    ['a flipped identity id byte', flipped(5 + nemb.HYBRID_PUBLIC_KEY_BYTES + 2),
      nemb.AuthenticationError, nemb.REASON_IDENTITY_BAD_REQUEST_SIGNATURE],
    ['a flipped label byte', flipped(request.indexOf('phone') + 1), nemb.AuthenticationError,
      nemb.REASON_IDENTITY_BAD_REQUEST_SIGNATURE],
    ['a wrong array head', flipped(0), nemb.MalformedError,
      nemb.REASON_IDENTITY_MALFORMED_REQUEST],
    ['one byte short', request.subarray(0, request.length - 1), nemb.MalformedError,
      nemb.REASON_IDENTITY_MALFORMED_REQUEST],
    ['a byte after it', Buffer.concat([request, Buffer.alloc(1)]), nemb.MalformedError,
      nemb.REASON_IDENTITY_MALFORMED_REQUEST],
    ['empty', Buffer.alloc(0), nemb.MalformedError, nemb.REASON_IDENTITY_MALFORMED_REQUEST],
  ];
  for (const [name, bytes, kind, reason] of cases) {
    assert.throws(() => nemb.inspectEnrolmentRequest(bytes), (error) => error instanceof kind &&
      error.reason === reason, name);
  }
  assert.throws(() => nemb.inspectEnrolmentRequest(Buffer.alloc(nemb.MAX_ENROLMENT_REQUEST_BYTES +
    1)), (error) => error instanceof nemb.InvalidArgumentError &&
    /request has 5658 bytes, more than the 5657 an enrolment request may have/.test(error.message));
  assert.throws(() => nemb.inspectEnrolmentRequest('request'), { code: 'ERR_INVALID_ARG_TYPE' });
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
    /the identity log is not in its canonical form/);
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
  const checkpoint = read('checkpoint');
  const refusals = [
    ['another log\'s name', checkpoint, 'other.example/log', key, nemb.AuthenticationError,
      nemb.REASON_CHECKPOINT_ORIGIN],
    ['another log\'s key', checkpoint, name, read('other_key'), nemb.AuthenticationError,
      nemb.REASON_CHECKPOINT_UNSIGNED],
    ['a changed size', checkpoint.toString().replace('\n7\n', '\n8\n'), name, key,
      nemb.AuthenticationError, nemb.REASON_CHECKPOINT_SIGNATURE],
    ['a line more', `${checkpoint}\n`, name, key, nemb.MalformedError,
      nemb.REASON_CHECKPOINT_MALFORMED],
    ['a key cut short', checkpoint, name, key.subarray(1), nemb.NotKeyFileError,
      nemb.REASON_LOG_KEY],
  ];
  for (const [what, text, keyName, publicKey, kind, reason] of refusals) {
    await assert.rejects(nemb.verifyCheckpoint(text, keyName, publicKey), (error) =>
      error instanceof kind && error.reason === reason &&
      error.detail === nemb.reasonMessage(reason), what);
  }
});

test('a checkpoint parses without a key into what it claims, which proves nothing', {
  skip: logs ? false : 'NEMB_LOG_SAMPLES does not name the sample folder',
}, () => {
  const read = (name) => readFileSync(path.join(logs, name));
  const checkpoint = read('checkpoint').toString();
  // What it claims, from the checkpoint format: the origin, size and Base64 root lines.
  const [origin, size, root] = checkpoint.split('\n');
  const claim = nemb.parseCheckpoint(checkpoint);
  assert.deepEqual(claim, { origin, treeSize: BigInt(size), root: Buffer.from(root, 'base64') });
  assert.deepEqual(nemb.parseCheckpoint(Buffer.from(checkpoint)), claim);
  assert.deepEqual(nemb.verifyCheckpointSync(checkpoint, origin, read('log_key')).root, claim.root);
  // No signature is checked: a changed size parses as what it now claims.
  assert.equal(nemb.parseCheckpoint(checkpoint.replace('\n7\n', '\n8\n')).treeSize, 8n);
  const body = `${origin}\n${size}\n${root}\n`;
  const signature = checkpoint.slice(body.length);
  const refused = [
    ['no signature line', `${body}\n`],
    ['no blank line', body + signature.slice(1)],
    ['a size with a leading zero', body.replace('\n7\n', '\n07\n') + signature],
    ['a root of 31 bytes', body.replace(root, Buffer.alloc(31).toString('base64')) + signature],
    ['lines ended by CR LF', checkpoint.replaceAll('\n', '\r\n')],
    ['not a checkpoint', 'hello\n'],
    ['empty', ''],
  ];
  for (const [what, text] of refused) {
    assert.throws(() => nemb.parseCheckpoint(text), (error) =>
      error instanceof nemb.MalformedError && error.reason === nemb.REASON_CHECKPOINT_MALFORMED,
    what);
  }
  assert.throws(() => nemb.parseCheckpoint(Buffer.alloc(nemb.MAX_CHECKPOINT_BYTES + 1)),
    /text has 196609 bytes, more than the 196608 a checkpoint may have/);
});

test('verifications give their reason, and the entry a replay stopped at', {
  skip: samples ? false : 'NEMB_IDENTITY_SAMPLES does not name the sample folder',
}, async () => {
  const read = (name) => readFileSync(path.join(samples, name));
  const [log, recovery, binding, id] = ['log', 'recovery_key', 'recovery_binding',
    'identity_id'].map(read);
  const [chain, epochBinding] = [read('chain'), read('epoch_binding')];
  const changed = read('replay_label_changed'); // its second entry's label was changed
  const notAKey = Buffer.alloc(nemb.HYBRID_PUBLIC_KEY_BYTES, 0xff);
  const flippedChain = Buffer.from(chain);
  flippedChain[10] ^= 1;
  const replay = (sample) => () => nemb.verifyIdentity(read(sample), recovery);
  // [what, the call (made in turn), the error class, reason, position, what follows the
  // reason's text]
  const cases = [
    ['a changed entry', replay('replay_label_changed'), nemb.AuthenticationError,
      nemb.REASON_IDENTITY_LINK_MISMATCH, 1, '; entry 1'],
    ['a Create after the first entry', replay('replay_later_create'), nemb.AuthenticationError,
      nemb.REASON_IDENTITY_LATER_CREATE, 1, '; entry 1'],
    ['a key payload cut short', replay('replay_short_key_payload'), nemb.AuthenticationError,
      nemb.REASON_IDENTITY_KEY_PAYLOAD_SIZE, 1, '; entry 1'],
    ['signed by a removed device', replay('replay_removed_signer'), nemb.AuthenticationError,
      nemb.REASON_IDENTITY_UNKNOWN_SIGNER, 3, '; entry 3'],
    ['a Create signed by another key', replay('replay_create_signer'), nemb.AuthenticationError,
      nemb.REASON_IDENTITY_UNKNOWN_SIGNER, 0, '; entry 0'],
    ['a first entry that is no Create', replay('replay_first_not_create'),
      nemb.AuthenticationError, nemb.REASON_IDENTITY_FIRST_NOT_CREATE, 0, ''],
    ['a recovery key that does not parse', () => nemb.verifyIdentity(log, notAKey),
      nemb.NotKeyFileError, nemb.REASON_IDENTITY_INVALID_RECOVERY_KEY, 0, ''],
    ['a changed entry, asking for a device', () => nemb.identityTrustsDevice(changed, recovery,
      read('phone_key')), nemb.AuthenticationError, nemb.REASON_IDENTITY_LINK_MISMATCH, 1,
    '; entry 1'],
    ['a device key that does not parse', () => nemb.identityTrustsDevice(log, recovery, notAKey),
      nemb.NotKeyFileError, nemb.REASON_IDENTITY_INVALID_DEVICE_KEY, 0, ''],
    ['a changed entry, pinned', () => nemb.verifyPinnedIdentity(changed, binding, id),
      nemb.AuthenticationError, nemb.REASON_IDENTITY_LINK_MISMATCH, 1, '; entry 1'],
    ['another pinned id', () => nemb.verifyPinnedIdentity(log, binding, Buffer.alloc(32)),
      nemb.AuthenticationError, nemb.REASON_IDENTITY_MISMATCH, 0, ''],
    ['a binding signed by another device', () => nemb.verifyPinnedIdentity(log,
      read('recovery_binding_by_phone'), id), nemb.AuthenticationError,
    nemb.REASON_IDENTITY_BAD_BINDING, 0, ''],
    ['a changed entry under an epoch binding', () => nemb.verifyBoundEpochs(changed, binding, id,
      chain, epochBinding), nemb.AuthenticationError, nemb.REASON_IDENTITY_LINK_MISMATCH, 1,
    '; entry 1'],
    ['an epoch binding by a removed device', () => nemb.verifyBoundEpochs(log, binding, id, chain,
      read('epoch_binding_by_removed')), nemb.AuthenticationError,
    nemb.REASON_EPOCH_UNTRUSTED_SIGNER, 0, ''],
    ['an epoch binding cut short', () => nemb.verifyBoundEpochs(log, binding, id, chain,
      epochBinding.subarray(1)), nemb.MalformedError, nemb.REASON_EPOCH_MALFORMED_BINDING, 0, ''],
    ['a changed chain', () => nemb.verifyBoundEpochs(log, binding, id, flippedChain, epochBinding),
      nemb.AuthenticationError, nemb.REASON_EPOCH_NOT_BOUND, 0, ''],
  ];
  for (const [what, call, kind, reason, position, words] of cases) {
    await assert.rejects(call(), (error) => {
      assert.ok(error instanceof kind, `${what}: ${error.message}`);
      assert.deepEqual([error.reason, error.position], [reason, position], what);
      assert.equal(error.detail, nemb.reasonMessage(reason) + words, what);
      return true;
    });
  }
});
