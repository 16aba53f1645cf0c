// The Node.js binding of the nemb library: hybrid post-quantum encryption and signatures.
//
// Bytes go in as Buffer, Uint8Array, any other ArrayBufferView or ArrayBuffer, and come out as
// Buffer; texts (passphrases, contexts, labels) as strings or bytes. Handles (SecretKey,
// SigningIdentity, SpentNonces) wipe and release their secret on close() and when collected.
// Failures are NembError subclasses, one per result code, that say what the code means for the
// arguments. Work that can take milliseconds (key files under Argon2id, whole payloads, log
// replays, signatures of large messages) runs off the main thread and returns a Promise; each such
// function has a ...Sync twin. Streams of any size go through Node streams (encryptStream,
// decryptStream, signStream, verifyStream) in constant memory.
export * from './constants.js';
export {
  AuthenticationError, BadPassphraseError, ChallengeExpiredError, ChallengeReplayedError,
  errorMessage, InternalError, InvalidArgumentError, MalformedError, NembError, NoRecipientError,
  NotKeyFileError, PanicError, reasonMessage, TooLargeError,
} from './errors.js';
export { testPanic, version } from './frame.js';
export {
  armor, armorPublicKey, changePassphrase, changePassphraseSync, checkPassphrase, dearmor,
  dearmorPublicKey, fingerprint, generateIdentity, generateIdentitySync, generateKeyPair,
  inspectKeyFile, isKeyFile, SecretKey,
} from './keys.js';
export {
  decrypt, decryptStream, decryptSync, DecryptStream, encrypt, encryptStream, encryptSync,
  inspectContainer, inspectContainerFile,
} from './objects.js';
export {
  inspectChallenge, newChallenge, SigningIdentity, SpentNonces, verify, verifyStream, verifySync,
} from './signatures.js';
export {
  addDevice, addDeviceSync, appendEpoch, createEpochBinding, createEpochBindingSync,
  identityCardPieces, identityId, makeIdentityCard, makeIdentityCardSync, openIdentityCard,
  openIdentityCardSync, createIdentity, createRecoveryBinding, createRecoveryBindingSync,
  enrolmentRequest, epochPublicKey, epochPublicKeySync, identityDevices, identityDevicesSync,
  identityHead, identityHeadSync, identityHistory, identityHistorySync, identityTrustsDevice,
  identityTrustsDeviceSync, inspectEnrolmentRequest, recoverIdentity, recoverIdentitySync,
  recoveryBindingKey, removeDevice, removeDeviceSync, verifyBoundEpochs, verifyBoundEpochsSync,
  verifyEpochs, verifyEpochsSync, verifyIdentity, verifyIdentitySync, verifyPinnedIdentity,
  verifyPinnedIdentitySync,
} from './identity.js';
export {
  checkpointSign, checkpointVerifierKey, decodeIdentityHead, directoryStore, encodeIdentityHead,
  leafHash, parseCheckpoint, parseVerifierKey, tilePath, tlogAppend, tlogCheck, tlogProofMake, tlogProofVerify,
  tlogProveConsistency, tlogProveInclusion, tlogRoot, verifyCheckpoint, verifyCheckpointSync,
  verifyConsistency, verifyInclusion,
} from './transparency.js';
