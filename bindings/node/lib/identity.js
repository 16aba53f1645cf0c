// Identity logs (verifying and making them), recovery bindings and epochs. The verifications
// replay whole logs (up to 16 MiB, each entry's signature checked), so each runs off the main
// thread, with a Sync form on the calling one.
import { Buffer } from 'node:buffer';

import * as a from './args.js';
import { both, runSync } from './call.js';
import * as C from './constants.js';
import { handleOf } from './handles.js';
import { SigningIdentity } from './signatures.js';

const log = (value) => a.bytes(value, 'log');
const logArgument = (value) => a.most(value, 'log', C.MAX_LOG_BYTES, 'an identity log');
const keyArgument = (value, name) => a.first(
  a.most(value, name, C.MAX_KEY_ARGUMENT_BYTES, 'a key argument'),
  a.size(value, name, C.HYBRID_PUBLIC_KEY_BYTES, 'a signature public key'));
const hashArgument = (value, name) => a.size(value, name, C.HASH_BYTES, 'a hash');
const bindingArgument = (value) => a.most(value, 'recoveryBinding', C.RECOVERY_BINDING_BYTES,
  'a recovery binding');
const identity = (value, name) => handleOf(value, SigningIdentity, name);

// What the codes of identity_head mean, which reports no reason; the other calls explain their
// failures with the library's reason and the entry it names.
const unpinned = {
  [C.ERR_NOT_KEY_FILE]: 'recoveryKey is not a signature public key',
  [C.ERR_MALFORMED]: 'log is not an identity log in its canonical form',
  [C.ERR_AUTHENTICATION]: 'log does not replay: an empty log, a broken link or a bad signature',
};

function unpinnedCall(run, name, logBytes, recoveryKey, extra = [], post) {
  const data = log(logBytes);
  const key = a.bytes(recoveryKey, 'recoveryKey');
  return run(name, [data, key, ...extra], {
    arguments: a.first(logArgument(data), keyArgument(key, 'recoveryKey'),
      ...extra.map((value, i) => keyArgument(value, `deviceKey${i || ''}`))),
    meanings: unpinned,
  }, post);
}

function pinnedArguments(logBytes, recoveryBinding, identityId) {
  const data = log(logBytes);
  const binding = a.bytes(recoveryBinding, 'recoveryBinding');
  const id = a.bytes(identityId, 'identityId');
  return [[data, binding, id],
    a.first(logArgument(data), bindingArgument(binding), hashArgument(id, 'identityId'))];
}

/**
 * verifyIdentity replays a log against its recovery key and gives the number of trusted
 * devices. It anchors nothing without a pinned identity id: use verifyPinnedIdentity to decide
 * whether to trust a log. A refusal carries its `reason` and, where the reason names an entry,
 * the entry's seq as `position`: a changed entry is REASON_IDENTITY_LINK_MISMATCH at its seq.
 */
export const [verifyIdentity, verifyIdentitySync] = both((run, logBytes, recoveryKey) =>
  unpinnedCall(run, 'identity_verify_detailed', logBytes, recoveryKey));

/**
 * identityHead verifies a log as verifyIdentity does and gives its 32-byte head; its errors carry
 * no reason (verifyIdentity gives it).
 */
export const [identityHead, identityHeadSync] = both((run, logBytes, recoveryKey) =>
  unpinnedCall(run, 'identity_head', logBytes, recoveryKey));

/**
 * identityTrustsDevice verifies a log as verifyIdentity does and says whether a device key is
 * trusted after it; a device key that does not parse is REASON_IDENTITY_INVALID_DEVICE_KEY.
 */
export const [identityTrustsDevice, identityTrustsDeviceSync] = both((run, logBytes, recoveryKey,
  deviceKey) => unpinnedCall(run, 'identity_trusts_device_detailed', logBytes, recoveryKey,
  [a.bytes(deviceKey, 'deviceKey')]));

/**
 * verifyPinnedIdentity verifies a log against the 32-byte identity id pinned when the identity
 * was first seen, through its recovery binding; gives the number of trusted devices. A binding
 * for another identity is REASON_IDENTITY_MISMATCH, one whose signature does not verify
 * REASON_IDENTITY_BAD_BINDING, and a log that fails its replay gives the replay's reason at the
 * entry it stopped at.
 */
export const [verifyPinnedIdentity, verifyPinnedIdentitySync] = both((run, logBytes,
  recoveryBinding, identityId) => {
  const [args, about] = pinnedArguments(logBytes, recoveryBinding, identityId);
  return run('identity_verify_pinned_detailed', args, { arguments: about });
});

/**
 * identityId gives the 32-byte identity id a log names (its first entry's link hash), decoding the
 * log strictly but verifying nothing: the value to compare with the id the owner gives, or to pin;
 * verifyPinnedIdentity then decides whether the log is that identity's.
 */
export function identityId(logBytes) {
  const data = log(logBytes);
  return runSync('identity_id', [data], { arguments: logArgument(data) });
}

/** recoveryBindingKey reads the recovery key a recovery binding names (it only parses). */
export function recoveryBindingKey(recoveryBinding) {
  const binding = a.bytes(recoveryBinding, 'recoveryBinding');
  return runSync('recovery_binding_key', [binding], {
    arguments: bindingArgument(binding),
    meanings: { [C.ERR_MALFORMED]: 'recoveryBinding is not a recovery binding' },
  });
}

/**
 * identityDevices verifies a log as verifyPinnedIdentity does and lists what a front end shows:
 * { identityId, head, entryCount, devices: [{ deviceId, publicKey, label, added }] }, the
 * devices trusted after the last entry in the order they were added (`added` is the seq of the
 * entry that made each trusted). `head` is the expectedHead for the functions that extend the log.
 */
export const [identityDevices, identityDevicesSync] = both((run, logBytes, recoveryBinding,
  identityId) => {
  const [args, about] = pinnedArguments(logBytes, recoveryBinding, identityId);
  return run('identity_devices', args, { arguments: about });
});

/**
 * identityHistory verifies a log as verifyPinnedIdentity does and gives one record per entry, in
 * log order: [{ seq, event (IDENTITY_EVENT_...), deviceId, label, signerId }]. deviceId is the
 * device the entry creates, adds, removes or recovers onto (its label is empty for a
 * RemoveDevice), signerId the key that signed it: a device, or the recovery key for a Recover.
 */
export const [identityHistory, identityHistorySync] = both((run, logBytes, recoveryBinding,
  identityId) => {
  const [args, about] = pinnedArguments(logBytes, recoveryBinding, identityId);
  return run('identity_history', args, { arguments: about });
});

// Making identity logs.

const labelArgument = (value) => () => Buffer.byteLength(value ?? '') <= C.MAX_DEVICE_LABEL_BYTES
  ? undefined
  : `label has ${Buffer.byteLength(value)} bytes, more than the ${C.MAX_DEVICE_LABEL_BYTES} a ` +
    'device label may have';

/**
 * createIdentity makes a new identity log: one Create entry for `firstDevice` (a SigningIdentity)
 * with its label. Its link hash is the identity id; make the recovery binding next.
 */
export function createIdentity(firstDevice, label = '') {
  const text = a.text(label, 'label');
  return runSync('identity_create', [identity(firstDevice, 'firstDevice'), text],
    { arguments: labelArgument(text) });
}

/**
 * createRecoveryBinding makes the 5389-byte recovery binding of a log that `firstDevice`
 * created, naming `recoveryKey` (a 1984-byte signature public key) as the recovery key.
 */
export const [createRecoveryBinding, createRecoveryBindingSync] = both((run, logBytes,
  firstDevice, recoveryKey) => {
  const data = log(logBytes);
  const key = a.bytes(recoveryKey, 'recoveryKey');
  return run('recovery_binding_create', [data, identity(firstDevice, 'firstDevice'), key],
    { arguments: a.first(logArgument(data), a.most(key, 'recoveryKey', C.MAX_KEY_ARGUMENT_BYTES,
      'a key argument')) });
});

/**
 * enrolmentRequest makes the enrolment request of `newDevice`: its consent, signed by itself, to
 * join the identity `identityId` under `label`.
 */
export function enrolmentRequest(newDevice, identityId, label = '') {
  const id = a.bytes(identityId, 'identityId');
  const text = a.text(label, 'label');
  return runSync('device_enrolment_request', [identity(newDevice, 'newDevice'), id, text],
    { arguments: a.first(hashArgument(id, 'identityId'), labelArgument(text)) });
}

const requestArgument = (value) => a.most(value, 'request', C.MAX_ENROLMENT_REQUEST_BYTES,
  'an enrolment request');

/**
 * inspectEnrolmentRequest reads an enrolment request as addDevice does, checks that the key it
 * carries signed it, and gives what it asks: { identityId, deviceId, publicKey, label }. Show
 * these before approving it, for the person to compare the device's signing fingerprint with the
 * one the new device shows; whether the request is for this identity, and whether its key is
 * trusted already, addDevice and recoverIdentity check when they enrol it.
 */
export function inspectEnrolmentRequest(request) {
  const data = a.bytes(request, 'request');
  return runSync('device_enrolment_request_inspect', [data], {
    arguments: requestArgument(data),
    meanings: {
      [C.ERR_MALFORMED]: 'request is not an enrolment request in its canonical form',
      [C.ERR_AUTHENTICATION]: 'request is not signed by the key it carries',
    },
  });
}

function extend(run, name, logBytes, recoveryBinding, expectedHead, signer, signerName, last,
  lastName, lastArgument) {
  const data = log(logBytes);
  const binding = a.bytes(recoveryBinding, 'recoveryBinding');
  const head = a.bytes(expectedHead, 'expectedHead');
  const tail = a.bytes(last, lastName);
  return run(name, [data, binding, head, identity(signer, signerName), tail], {
    arguments: a.first(logArgument(data), bindingArgument(binding),
      hashArgument(head, 'expectedHead'), lastArgument(tail)),
  });
}

/**
 * addDevice appends an AddDevice entry, signed by `signer` (a trusted device), for the device of
 * an enrolment request, and gives the new log. `expectedHead` is the head read with the log
 * (identityDevices gives it): a log changed since is refused and nothing is signed.
 */
export const [addDevice, addDeviceSync] = both((run, logBytes, recoveryBinding, expectedHead,
  signer, request) => extend(run, 'identity_add_device', logBytes, recoveryBinding, expectedHead,
  signer, 'signer', request, 'request', requestArgument));

/**
 * recoverIdentity appends a Recover entry, signed by the recovery key's SigningIdentity, that
 * replaces every trusted device with the device of an enrolment request.
 */
export const [recoverIdentity, recoverIdentitySync] = both((run, logBytes, recoveryBinding,
  expectedHead, recovery, request) => extend(run, 'identity_recover', logBytes, recoveryBinding,
  expectedHead, recovery, 'recovery', request, 'request', requestArgument));

/** removeDevice appends a RemoveDevice entry, signed by `signer`, for the device `deviceId`. */
export const [removeDevice, removeDeviceSync] = both((run, logBytes, recoveryBinding,
  expectedHead, signer, deviceId) => extend(run, 'identity_remove_device', logBytes,
  recoveryBinding, expectedHead, signer, 'signer', deviceId, 'deviceId',
  (value) => hashArgument(value, 'deviceId')));

// Epochs.

const chainArgument = (value) => a.most(value, 'chain', C.MAX_LOG_BYTES, 'an epoch chain');
const chainMeanings = {
  [C.ERR_MALFORMED]: 'chain is not an epoch chain in its canonical form',
  [C.ERR_AUTHENTICATION]: 'an epoch\'s index, key length or hash is wrong',
};

/** verifyEpochs checks every epoch of a chain and gives their number. */
export const [verifyEpochs, verifyEpochsSync] = both((run, chain) => {
  const data = a.bytes(chain, 'chain');
  return run('epoch_verify', [data], { arguments: chainArgument(data), meanings: chainMeanings });
});

/** epochPublicKey verifies a chain and gives the 1216-byte recipient public key of an epoch. */
export const [epochPublicKey, epochPublicKeySync] = both((run, chain, epoch) => {
  const data = a.bytes(chain, 'chain');
  const index = a.integer(epoch, 'epoch');
  return run('epoch_public_key', [data, index], {
    arguments: a.first(chainArgument(data), () => `epoch ${index} is not below the chain's ` +
      'number of epochs'),
    meanings: chainMeanings,
  });
});

/**
 * verifyBoundEpochs opens an identity as verifyPinnedIdentity does, then checks that an epoch
 * binding ties the chain to it; gives the number of epochs. Besides the refusals of
 * verifyPinnedIdentity: REASON_EPOCH_MALFORMED_CHAIN, REASON_EPOCH_MALFORMED_BINDING (a binding
 * cut short), REASON_EPOCH_NOT_BOUND (one that does not match the chain or the log) and
 * REASON_EPOCH_UNTRUSTED_SIGNER (one signed by a device the identity no longer trusts).
 */
export const [verifyBoundEpochs, verifyBoundEpochsSync] = both((run, logBytes, recoveryBinding,
  identityId, chain, epochBinding) => {
  const [args, about] = pinnedArguments(logBytes, recoveryBinding, identityId);
  const data = a.bytes(chain, 'chain');
  const binding = a.bytes(epochBinding, 'epochBinding');
  return run('epoch_verify_bound_detailed', [...args, data, binding], {
    arguments: a.first(about, chainArgument(data),
      a.most(binding, 'epochBinding', C.EPOCH_BINDING_BYTES, 'an epoch binding')),
  });
});

// Epochs and identity cards made.

/**
 * appendEpoch verifies a chain (empty for a new one) and appends the next epoch with a 1216-byte
 * recipient public key, which must be one encrypt() accepts; gives the new chain. The chain is
 * bound to the identity once createEpochBinding has signed it.
 */
export function appendEpoch(chain, publicKey) {
  const data = a.bytes(chain ?? Buffer.alloc(0), 'chain');
  const key = a.bytes(publicKey, 'publicKey');
  return runSync('epoch_chain_append', [data, key], {
    arguments: a.first(chainArgument(data), a.size(key, 'publicKey', C.RECIPIENT_PUBLIC_KEY_BYTES,
      'a recipient public key')),
  });
}

/**
 * createEpochBinding makes the epoch binding of a (non-empty) chain for the identity, signed by
 * `device` (a SigningIdentity trusted at the end of the log), naming the log's current head.
 */
export const [createEpochBinding, createEpochBindingSync] = both((run, logBytes, recoveryBinding,
  identityId, chain, device) => {
  const [args, about] = pinnedArguments(logBytes, recoveryBinding, identityId);
  const data = a.bytes(chain, 'chain');
  return run('epoch_binding_create', [...args, data, identity(device, 'device')],
    { arguments: a.first(about, chainArgument(data)) });
});

/**
 * makeIdentityCard puts an identity's log, recovery binding, epoch chain and epoch binding (and a
 * tlog-proof text, when given) in one identity card, the file a sender needs.
 */
export const [makeIdentityCard, makeIdentityCardSync] = both((run, logBytes, recoveryBinding,
  chain, epochBinding, proof) => {
  const data = log(logBytes);
  const binding = a.bytes(recoveryBinding, 'recoveryBinding');
  const epochs = a.bytes(chain, 'chain');
  const bound = a.bytes(epochBinding, 'epochBinding');
  const text = proof === undefined || proof === null ? null
    : typeof proof === 'string' ? Buffer.from(proof, 'utf8') : a.bytes(proof, 'proof');
  return run('identity_card_make', [data, binding, epochs, bound, text], {
    arguments: a.first(logArgument(data), bindingArgument(binding), chainArgument(epochs),
      a.most(bound, 'epochBinding', C.EPOCH_BINDING_BYTES, 'an epoch binding'),
      text && a.most(text, 'proof', C.MAX_IDENTITY_CARD_PROOF_BYTES, 'a card\'s proof')),
  });
});

/**
 * openIdentityCard checks that a card's pieces verify together, pinned to `identityId`, and gives
 * what a sender encrypts to: { publicKey (the newest epoch's), epoch, deviceCount }.
 */
export const [openIdentityCard, openIdentityCardSync] = both((run, card, identityId) => {
  const data = a.bytes(card, 'card');
  const id = a.bytes(identityId, 'identityId');
  return run('identity_card_open', [data, id], {
    arguments: a.first(a.most(data, 'card', C.MAX_IDENTITY_CARD_BYTES, 'an identity card'),
      hashArgument(id, 'identityId')),
  });
});

/**
 * identityCardPieces reads a card strictly, verifying nothing, and gives its pieces:
 * { identityId, log, recoveryBinding, chain, epochBinding, proof } (proof empty when none).
 */
export function identityCardPieces(card) {
  const data = a.bytes(card, 'card');
  return runSync('identity_card_pieces', [data],
    { arguments: a.most(data, 'card', C.MAX_IDENTITY_CARD_BYTES, 'an identity card') });
}
