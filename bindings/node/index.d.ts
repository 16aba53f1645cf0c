// Type declarations of the nemb package (lib/index.js). test/types.test.js checks that every
// name the package exports is declared here and that nothing else is.
/// <reference types="node" />
import type { FileHandle } from 'node:fs/promises';
import { Transform } from 'node:stream';

/** Bytes in: a Buffer, any TypedArray or DataView, or an ArrayBuffer. */
export type BytesLike = ArrayBufferView | ArrayBuffer | SharedArrayBuffer;
/** A text argument: a string (UTF-8) or its bytes. */
export type TextLike = string | BytesLike;
/** A 64-bit unsigned integer: a safe integer Number, or a bigint. */
export type Integer = number | bigint;
/** What streams read from: a Readable, an async iterable or iterable of chunks, or one chunk. */
export type Source = AsyncIterable<Uint8Array> | Iterable<Uint8Array> | Uint8Array;
/** A recipient: its 1216-byte public key, or the text of its armor. */
export type Recipient = BytesLike | string;

// ---- Errors ----

export class NembError extends Error {
  /** The name of the result code's constant, as 'NEMB_ERR_MALFORMED'. */
  readonly code: string;
  /** The result code. */
  readonly resultCode: number;
  /** The library's fixed text for the code. */
  readonly libraryMessage: string;
  /** What the failure means for the arguments, where the binding or the library can tell. */
  readonly detail: string | undefined;
  /** The REASON_ constant, from the exports that report a failure detail. */
  readonly reason: number | undefined;
  /** The entry, epoch, chunk, index or size the reason names (0 for none). */
  readonly position: number | undefined;
  /** The library's export that failed. */
  readonly function: string;
  /** From a refusal for the sender: the container's verified signer (empty when unsigned). */
  readonly sender?: Buffer;
  /** From a stream whose temporary copy of the input failed: the system's error text. */
  readonly spoolError?: string;
}
export class InvalidArgumentError extends NembError {}
export class BadPassphraseError extends NembError {}
export class NotKeyFileError extends NembError {}
export class AuthenticationError extends NembError {}
export class NoRecipientError extends NembError {}
export class MalformedError extends NembError {}
export class TooLargeError extends NembError {}
export class ChallengeExpiredError extends NembError {}
export class ChallengeReplayedError extends NembError {}
export class PanicError extends NembError {}
export class InternalError extends NembError {}

export function errorMessage(code: number): string;
export function reasonMessage(reason: number): string;

// ---- Frame ----

export function version(): string;
export function testPanic(): void;

// ---- Handles ----

declare class Handle {
  protected constructor();
  /** True once close() has released the handle. */
  readonly closed: boolean;
  /** Releases the handle, wiping its secret; later use throws. */
  close(): void;
  [Symbol.dispose](): void;
}

// ---- Recipient keys and key files ----

export class SecretKey extends Handle {
  readonly publicKey: Buffer;
  protect(passphrase: TextLike): Promise<Buffer>;
  protectSync(passphrase: TextLike): Buffer;
  static open(data: BytesLike, passphrase?: TextLike | null): Promise<SecretKey>;
  static openSync(data: BytesLike, passphrase?: TextLike | null): SecretKey;
}

export function generateKeyPair(): { secretKey: SecretKey; publicKey: Buffer };
export function armorPublicKey(publicKey: BytesLike): string;
export function dearmorPublicKey(text: TextLike): Buffer;
export function fingerprint(publicKey: BytesLike): string;
export function armor(kind: number, data: BytesLike): string;
export function dearmor(text: TextLike, kind: number): { data: Buffer; checked: boolean };

export function generateIdentity(passphrase: TextLike): Promise<Buffer>;
export function generateIdentitySync(passphrase: TextLike): Buffer;
export function changePassphrase(file: BytesLike, oldPassphrase: TextLike,
  newPassphrase: TextLike): Promise<Buffer>;
export function changePassphraseSync(file: BytesLike, oldPassphrase: TextLike,
  newPassphrase: TextLike): Buffer;
export function isKeyFile(data: BytesLike): boolean;
export interface KeyFileInfo {
  version: number;
  /** KEY_FILE_IDENTITY or KEY_FILE_RECIPIENT. */
  kind: number;
  lanes: number;
  memoryKiB: number;
  iterations: number;
}
export function inspectKeyFile(data: BytesLike): KeyFileInfo;
export function checkPassphrase(passphrase: TextLike): void;

// ---- Encrypted objects ----

export interface EncryptOptions {
  fileName?: TextLike | null;
  label?: TextLike | null;
  /** Signs the container. */
  sender?: SigningIdentity | null;
}
export interface DecryptOptions {
  /**
   * The sender the container must be signed by: its 1984-byte signature public key, or its
   * 32-byte device id (the digest its signing fingerprint shows).
   */
  expectedSender?: BytesLike | null;
}
export interface Decrypted {
  plaintext: Buffer;
  fileName: string | null;
  label: string | null;
  sender: Buffer | null;
}
export function encrypt(plaintext: BytesLike, recipients: Recipient | Recipient[],
  options?: EncryptOptions): Promise<Buffer>;
export function encryptSync(plaintext: BytesLike, recipients: Recipient | Recipient[],
  options?: EncryptOptions): Buffer;
export function decrypt(container: BytesLike, secretKey: SecretKey,
  options?: DecryptOptions): Promise<Decrypted>;
export function decryptSync(container: BytesLike, secretKey: SecretKey,
  options?: DecryptOptions): Decrypted;

export interface ContainerInfo {
  versionByte: number;
  isSigned: boolean;
  recipientCount: number;
  headerLength: number;
  payloadLength: number;
  chunkCount: number;
  plaintextLength: number;
  /** PAYLOAD_COMPLETE, PAYLOAD_CUT_SHORT or PAYLOAD_MALFORMED. */
  payloadState: number;
}
export function inspectContainer(container: BytesLike): ContainerInfo;
/** A path is opened and closed again; an open FileHandle or descriptor stays open. */
export function inspectContainerFile(file: string | URL | Buffer | FileHandle | number):
  Promise<ContainerInfo>;

export interface EncryptStreamOptions extends EncryptOptions {
  /** The plaintext's length, when known; the input must then have exactly that many bytes. */
  length?: Integer;
  /** Where a signed encryption keeps its unnamed temporary copy (default os.tmpdir()). */
  tmpdir?: string;
}
export function encryptStream(recipients: Recipient | Recipient[],
  options?: EncryptStreamOptions): Transform;
export class DecryptStream extends Transform {
  private constructor();
  /** Set once the stream has verified, before 'end'. */
  fileName: string | null;
  label: string | null;
  sender: Buffer | null;
}
export function decryptStream(secretKey: SecretKey, options?: DecryptOptions): DecryptStream;

// ---- Signatures and challenges ----

export interface SignOptions {
  /** What the signature is for; at most MAX_CONTEXT_BYTES, not beginning with "NEMB/". */
  context?: TextLike;
}
export interface SignStreamOptions extends SignOptions {
  tmpdir?: string;
}
export class SigningIdentity extends Handle {
  readonly publicKey: Buffer;
  sign(message: BytesLike, options?: SignOptions): Promise<Buffer>;
  signSync(message: BytesLike, options?: SignOptions): Buffer;
  signStream(source: Source, options?: SignStreamOptions): Promise<Buffer>;
  answerChallenge(challenge: BytesLike): Buffer;
  static open(data: BytesLike, passphrase?: TextLike | null): Promise<SigningIdentity>;
  static openSync(data: BytesLike, passphrase?: TextLike | null): SigningIdentity;
}
export function verify(publicKey: BytesLike, message: BytesLike, signature: BytesLike,
  options?: SignOptions): Promise<boolean>;
export function verifySync(publicKey: BytesLike, message: BytesLike, signature: BytesLike,
  options?: SignOptions): boolean;
export function verifyStream(source: Source, publicKey: BytesLike, signature: BytesLike,
  options?: SignOptions): Promise<boolean>;

export function newChallenge(purpose: TextLike, issuedAt: Integer, lifetime: Integer): Buffer;
export function inspectChallenge(challenge: BytesLike):
  { purpose: string; issuedAt: bigint; lifetime: bigint };
export class SpentNonces extends Handle {
  constructor();
  accept(challenge: BytesLike, answer: BytesLike, publicKey: BytesLike, now: Integer): void;
}

// ---- Identity logs and epochs ----

export interface Device {
  deviceId: Buffer;
  publicKey: Buffer;
  label: string;
  /** The seq of the entry that made the device trusted. */
  added: number;
}
export interface Devices {
  identityId: Buffer;
  head: Buffer;
  entryCount: number;
  devices: Device[];
}
export interface HistoryRecord {
  seq: number;
  /** IDENTITY_EVENT_CREATE, _ADD_DEVICE, _REMOVE_DEVICE or _RECOVER. */
  event: number;
  /** The device the entry creates, adds, removes or recovers onto. */
  deviceId: Buffer;
  /** "" for a RemoveDevice. */
  label: string;
  /** The key that signed the entry: a device, or the recovery key for a Recover. */
  signerId: Buffer;
}
export interface EnrolmentRequestInfo {
  /** The identity the new device agrees to join. */
  identityId: Buffer;
  deviceId: Buffer;
  /** The new device's signature public key, which signed the request. */
  publicKey: Buffer;
  label: string;
}
export function verifyIdentity(log: BytesLike, recoveryKey: BytesLike): Promise<number>;
export function verifyIdentitySync(log: BytesLike, recoveryKey: BytesLike): number;
export function identityHead(log: BytesLike, recoveryKey: BytesLike): Promise<Buffer>;
export function identityHeadSync(log: BytesLike, recoveryKey: BytesLike): Buffer;
export function identityTrustsDevice(log: BytesLike, recoveryKey: BytesLike,
  deviceKey: BytesLike): Promise<boolean>;
export function identityTrustsDeviceSync(log: BytesLike, recoveryKey: BytesLike,
  deviceKey: BytesLike): boolean;
export function verifyPinnedIdentity(log: BytesLike, recoveryBinding: BytesLike,
  identityId: BytesLike): Promise<number>;
export function verifyPinnedIdentitySync(log: BytesLike, recoveryBinding: BytesLike,
  identityId: BytesLike): number;
export function identityId(log: BytesLike): Buffer;
export function recoveryBindingKey(recoveryBinding: BytesLike): Buffer;
export function identityDevices(log: BytesLike, recoveryBinding: BytesLike,
  identityId: BytesLike): Promise<Devices>;
export function identityDevicesSync(log: BytesLike, recoveryBinding: BytesLike,
  identityId: BytesLike): Devices;
export function identityHistory(log: BytesLike, recoveryBinding: BytesLike,
  identityId: BytesLike): Promise<HistoryRecord[]>;
export function identityHistorySync(log: BytesLike, recoveryBinding: BytesLike,
  identityId: BytesLike): HistoryRecord[];

export function createIdentity(firstDevice: SigningIdentity, label?: TextLike): Buffer;
export function createRecoveryBinding(log: BytesLike, firstDevice: SigningIdentity,
  recoveryKey: BytesLike): Promise<Buffer>;
export function createRecoveryBindingSync(log: BytesLike, firstDevice: SigningIdentity,
  recoveryKey: BytesLike): Buffer;
export function enrolmentRequest(newDevice: SigningIdentity, identityId: BytesLike,
  label?: TextLike): Buffer;
export function inspectEnrolmentRequest(request: BytesLike): EnrolmentRequestInfo;
export function addDevice(log: BytesLike, recoveryBinding: BytesLike, expectedHead: BytesLike,
  signer: SigningIdentity, request: BytesLike): Promise<Buffer>;
export function addDeviceSync(log: BytesLike, recoveryBinding: BytesLike,
  expectedHead: BytesLike, signer: SigningIdentity, request: BytesLike): Buffer;
export function recoverIdentity(log: BytesLike, recoveryBinding: BytesLike,
  expectedHead: BytesLike, recovery: SigningIdentity, request: BytesLike): Promise<Buffer>;
export function recoverIdentitySync(log: BytesLike, recoveryBinding: BytesLike,
  expectedHead: BytesLike, recovery: SigningIdentity, request: BytesLike): Buffer;
export function removeDevice(log: BytesLike, recoveryBinding: BytesLike,
  expectedHead: BytesLike, signer: SigningIdentity, deviceId: BytesLike): Promise<Buffer>;
export function removeDeviceSync(log: BytesLike, recoveryBinding: BytesLike,
  expectedHead: BytesLike, signer: SigningIdentity, deviceId: BytesLike): Buffer;

export function verifyEpochs(chain: BytesLike): Promise<number>;
export function verifyEpochsSync(chain: BytesLike): number;
export function epochPublicKey(chain: BytesLike, epoch: Integer): Promise<Buffer>;
export function epochPublicKeySync(chain: BytesLike, epoch: Integer): Buffer;
export function verifyBoundEpochs(log: BytesLike, recoveryBinding: BytesLike,
  identityId: BytesLike, chain: BytesLike, epochBinding: BytesLike): Promise<number>;
export function verifyBoundEpochsSync(log: BytesLike, recoveryBinding: BytesLike,
  identityId: BytesLike, chain: BytesLike, epochBinding: BytesLike): number;

export function appendEpoch(chain: BytesLike | null, publicKey: BytesLike): Buffer;
export function createEpochBinding(log: BytesLike, recoveryBinding: BytesLike,
  identityId: BytesLike, chain: BytesLike, device: SigningIdentity): Promise<Buffer>;
export function createEpochBindingSync(log: BytesLike, recoveryBinding: BytesLike,
  identityId: BytesLike, chain: BytesLike, device: SigningIdentity): Buffer;
export function makeIdentityCard(log: BytesLike, recoveryBinding: BytesLike, chain: BytesLike,
  epochBinding: BytesLike, proof?: TextLike | null): Promise<Buffer>;
export function makeIdentityCardSync(log: BytesLike, recoveryBinding: BytesLike,
  chain: BytesLike, epochBinding: BytesLike, proof?: TextLike | null): Buffer;
export interface OpenedCard {
  /** The newest epoch's 1216-byte recipient public key. */
  publicKey: Buffer;
  epoch: number;
  deviceCount: number;
}
export function openIdentityCard(card: BytesLike, identityId: BytesLike): Promise<OpenedCard>;
export function openIdentityCardSync(card: BytesLike, identityId: BytesLike): OpenedCard;
export function identityCardPieces(card: BytesLike): {
  identityId: Buffer; log: Buffer; recoveryBinding: Buffer; chain: Buffer; epochBinding: Buffer;
  proof: Buffer;
};

// ---- Transparency logs ----

export function verifyInclusion(leafHash: BytesLike, leafIndex: Integer, treeSize: Integer,
  proof: BytesLike, root: BytesLike): boolean;
export function verifyConsistency(oldSize: Integer, newSize: Integer, proof: BytesLike,
  oldRoot: BytesLike, newRoot: BytesLike): boolean;
export function verifyCheckpoint(text: TextLike, keyName: TextLike, publicKey: BytesLike):
  Promise<{ treeSize: bigint; root: Buffer }>;
export function verifyCheckpointSync(text: TextLike, keyName: TextLike, publicKey: BytesLike):
  { treeSize: bigint; root: Buffer };
/** What a checkpoint text claims, unverified. */
export interface UnverifiedCheckpoint {
  origin: string;
  treeSize: bigint;
  root: Buffer;
}
export function parseCheckpoint(text: TextLike): UnverifiedCheckpoint;

/** A tile of hashes (kind TILE_HASHES) or an entry bundle (TILE_ENTRIES). */
export interface Tile {
  kind: number;
  level: number;
  index: number;
  /** 1 to 256 (256: full). */
  width: number;
}
/** Where a log keeps its tiles; each method may return a Promise. */
export interface TileStore {
  read(tile: Tile): BytesLike | Promise<BytesLike>;
  write?(tile: Tile, data: Buffer): void | Promise<void>;
}
export function tilePath(tile: { kind: Integer; level: Integer; index: Integer; width: Integer }):
  string;
export function leafHash(entry: BytesLike): Buffer;
export function tlogAppend(treeSize: Integer, root: BytesLike, entries: Iterable<BytesLike>,
  store: TileStore): Promise<Buffer>;
export function tlogRoot(treeSize: Integer, size: Integer, store: TileStore): Promise<Buffer>;
export function tlogProveInclusion(treeSize: Integer, index: Integer, size: Integer,
  store: TileStore): Promise<Buffer>;
export function tlogProveConsistency(treeSize: Integer, oldSize: Integer, newSize: Integer,
  store: TileStore): Promise<Buffer>;
export function tlogCheck(treeSize: Integer, root: BytesLike, store: TileStore,
  onEntry?: (index: bigint, entry: Buffer) => void | Promise<void>): Promise<void>;
export function tlogProofMake(checkpoint: TextLike, origin: TextLike, publicKey: BytesLike,
  index: Integer, store: TileStore, extra?: BytesLike | null): Promise<string>;
export function tlogProofVerify(proof: TextLike, entry: BytesLike, origin: TextLike,
  publicKey: BytesLike): { index: bigint; treeSize: bigint; extra: Buffer };
export function checkpointSign(origin: TextLike, treeSize: Integer, root: BytesLike,
  logIdentity: SigningIdentity, options?: { ed25519?: boolean }): string;
export function checkpointVerifierKey(origin: TextLike, logIdentity: SigningIdentity,
  keyType: number): string;
export function parseVerifierKey(text: TextLike):
  { name: string; keyType: number; publicKey: Buffer };
export interface IdentityHead {
  identityId: Buffer;
  logHead: Buffer;
  /** 32 zero bytes when the identity has no epoch. */
  epochHead: Buffer;
  epochCount: number;
}
export function encodeIdentityHead(head: { identityId: BytesLike; logHead: BytesLike;
  epochHead: BytesLike; epochCount: Integer }): Buffer;
export function decodeIdentityHead(entry: BytesLike): IdentityHead;
/** A TileStore over a folder, each tile at its tilePath. */
export function directoryStore(folder: string): Required<TileStore>;

// ---- Constants (the NEMB_ constants of nemb.h, without the prefix) ----
export const OK: number;
export const ERR_INVALID_ARGUMENT: number;
export const ERR_BAD_PASSPHRASE: number;
export const ERR_NOT_KEY_FILE: number;
export const ERR_AUTHENTICATION: number;
export const ERR_NO_RECIPIENT: number;
export const ERR_MALFORMED: number;
export const ERR_TOO_LARGE: number;
export const ERR_CHALLENGE_EXPIRED: number;
export const ERR_CHALLENGE_REPLAYED: number;
export const ERR_PANIC: number;
export const ERR_INTERNAL: number;
export const RECIPIENT_PUBLIC_KEY_BYTES: number;
export const HYBRID_PUBLIC_KEY_BYTES: number;
export const HYBRID_SIGNATURE_BYTES: number;
export const SEED_BYTES: number;
export const KEY_FILE_BYTES: number;
export const ARMOR_BYTES: number;
export const MIN_PASSPHRASE_CHARACTERS: number;
export const MAX_KEY_ARGUMENT_BYTES: number;
export const MAX_CONTEXT_BYTES: number;
export const MAX_MESSAGE_BYTES: number;
export const MAX_CHALLENGE_BYTES: number;
export const MAX_LOG_BYTES: number;
export const HASH_BYTES: number;
export const RECOVERY_BINDING_BYTES: number;
export const EPOCH_BINDING_BYTES: number;
export const MAX_CHECKPOINT_BYTES: number;
export const MAX_PROOF_BYTES: number;
export const MAX_RECIPIENTS: number;
export const MAX_OBJECT_BYTES: number;
export const MAX_CONTAINER_BYTES: number;
export const MAX_STREAM_PLAINTEXT_BYTES: number;
export const MAX_STREAM_CONTAINER_BYTES: number;
export const LENGTH_UNKNOWN: bigint;
export const FINGERPRINT_TEXT_BYTES: number;
export const REASON_NONE: number;
export const REASON_ARGUMENT: number;
export const REASON_READ_FAILED: number;
export const REASON_WRITE_FAILED: number;
export const REASON_REWIND_FAILED: number;
export const REASON_RANDOM_FAILED: number;
export const REASON_INTERNAL_FAULT: number;
export const REASON_INPUT_CHANGED: number;
export const ARMOR_RECIPIENT_KEY: number;
export const ARMOR_SIGNATURE_KEY: number;
export const ARMOR_SIGNATURE: number;
export const ARMOR_CHALLENGE_ANSWER: number;
export const ARMOR_CHALLENGE: number;
export const ARMOR_LINE_CHARACTERS: number;
export const ARMOR_CHECKSUM_TEXT_BYTES: number;
export const MIN_CHALLENGE_BYTES: number;
export const ARMOR_RECIPIENT_KEY_TEXT_BYTES: number;
export const ARMOR_SIGNATURE_KEY_TEXT_BYTES: number;
export const ARMOR_SIGNATURE_TEXT_BYTES: number;
export const ARMOR_CHALLENGE_ANSWER_TEXT_BYTES: number;
export const ARMOR_MAX_CHALLENGE_TEXT_BYTES: number;
export const REASON_ARMOR_CHECKSUM_MISMATCH: number;
export const REASON_ARMOR_NOT_BASE64: number;
export const REASON_ARMOR_WRONG_LENGTH: number;
export const REASON_ARMOR_UNKNOWN_HEADER: number;
export const REASON_ARMOR_MALFORMED_CHECKSUM: number;
export const REASON_ARMOR_IS_RECIPIENT_KEY: number;
export const REASON_ARMOR_IS_SIGNATURE_KEY: number;
export const REASON_ARMOR_IS_SIGNATURE: number;
export const REASON_ARMOR_IS_CHALLENGE_ANSWER: number;
export const REASON_ARMOR_IS_CHALLENGE: number;
export const KEY_FILE_IDENTITY: number;
export const KEY_FILE_RECIPIENT: number;
export const REASON_NOT_KEY_FILE: number;
export const REASON_NOT_KEY_FILE_OR_SEED: number;
export const REASON_KEY_FILE_VERSION: number;
export const REASON_KEY_FILE_DAMAGED: number;
export const REASON_KEY_FILE_COSTS: number;
export const REASON_WRONG_PASSPHRASE: number;
export const REASON_PASSPHRASE_NEEDED: number;
export const REASON_PASSPHRASE_TOO_SHORT: number;
export const REASON_PASSPHRASE_NOT_UTF8: number;
export const REASON_RECIPIENT_KEY_FILE: number;
export const PAYLOAD_COMPLETE: number;
export const PAYLOAD_CUT_SHORT: number;
export const PAYLOAD_MALFORMED: number;
export const REASON_NOT_A_CONTAINER: number;
export const REASON_HEADER_CUT_SHORT: number;
export const REASON_HEADER_MALFORMED: number;
export const REASON_NO_RECIPIENT: number;
export const REASON_METADATA_CHANGED: number;
export const REASON_METADATA_MALFORMED: number;
export const REASON_CUT_SHORT: number;
export const REASON_BAD_CHUNK: number;
export const REASON_CHUNK_CHANGED: number;
export const REASON_TRAILING_DATA: number;
export const REASON_TOO_MANY_CHUNKS: number;
export const REASON_SENDER_SIGNATURE_INVALID: number;
export const REASON_SENDER_SIGNATURE_TWICE: number;
export const REASON_SENDER_SIGNATURE_UNEXPECTED: number;
export const REASON_SENDER_SIGNATURE_MISSING: number;
export const REASON_SENDER_MISMATCH: number;
export const REASON_NOT_SIGNED: number;
export const REASON_LENGTH_MISMATCH: number;
export const REASON_FILE_NAME_REFUSED: number;
export const REASON_LABEL_REFUSED: number;
export const REASON_RECIPIENT_KEY_REFUSED: number;
export const REASON_RECIPIENT_COUNT: number;
export const REASON_WRAP_FAILED: number;
export const REASON_EXPECTED_SENDER_KEY: number;
export const TLOG_TILE_WIDTH: number;
export const TLOG_FULL_TILE_BYTES: number;
export const MAX_TLOG_ENTRY_BYTES: number;
export const MAX_TLOG_BUNDLE_BYTES: number;
export const MAX_TLOG_TILE_LEVEL: number;
export const MAX_TLOG_PROOF_EXTRA_BYTES: number;
export const MAX_TLOG_PROOF_BYTES: number;
export const TLOG_IDENTITY_HEAD_BYTES: number;
export const MAX_VERIFIER_KEY_BYTES: number;
export const TILE_HASHES: number;
export const TILE_ENTRIES: number;
export const CHECKPOINT_ED25519: number;
export const NOTE_KEY_ED25519: number;
export const NOTE_KEY_HYBRID: number;
export const REASON_CHECKPOINT_MALFORMED: number;
export const REASON_CHECKPOINT_ORIGIN: number;
export const REASON_CHECKPOINT_UNSIGNED: number;
export const REASON_CHECKPOINT_SIGNATURE: number;
export const REASON_LOG_KEY: number;
export const REASON_PROOF_INDEX: number;
export const REASON_PROOF_SIZES: number;
export const REASON_PROOF_MISMATCH: number;
export const REASON_LOG_ORIGIN: number;
export const REASON_LOG_SIZE: number;
export const REASON_LOG_ENTRY_SIZE: number;
export const REASON_TILE_SIZE: number;
export const REASON_BUNDLE_MALFORMED: number;
export const REASON_BUNDLE_MISMATCH: number;
export const REASON_TILE_MISMATCH: number;
export const REASON_ROOT_MISMATCH: number;
export const REASON_TLOG_PROOF_MALFORMED: number;
export const REASON_IDENTITY_HEAD_MALFORMED: number;
export const REASON_IDENTITY_HEAD_EPOCHS: number;
export const REASON_VERIFIER_KEY_MALFORMED: number;
export const REASON_RESERVED_CONTEXT: number;
export const REASON_SIGNATURE_KEY_INVALID: number;
export const REASON_SIGNATURE_INVALID: number;
export const REASON_CHALLENGE_MALFORMED: number;
export const REASON_IDENTITY_MALFORMED_LOG: number;
export const REASON_IDENTITY_TOO_MANY_ENTRIES: number;
export const REASON_IDENTITY_LABEL_TOO_LONG: number;
export const REASON_IDENTITY_MALFORMED_RECOVERY_BINDING: number;
export const REASON_IDENTITY_INVALID_RECOVERY_KEY: number;
export const REASON_IDENTITY_INVALID_DEVICE_KEY: number;
export const REASON_IDENTITY_EMPTY_LOG: number;
export const REASON_IDENTITY_FIRST_NOT_CREATE: number;
export const REASON_IDENTITY_LATER_CREATE: number;
export const REASON_IDENTITY_SEQUENCE_MISMATCH: number;
export const REASON_IDENTITY_LINK_MISMATCH: number;
export const REASON_IDENTITY_UNKNOWN_SIGNER: number;
export const REASON_IDENTITY_BAD_ENTRY_SIGNATURE: number;
export const REASON_IDENTITY_KEY_PAYLOAD_SIZE: number;
export const REASON_IDENTITY_DEVICE_ALREADY_TRUSTED: number;
export const REASON_IDENTITY_UNKNOWN_DEVICE: number;
export const REASON_IDENTITY_LAST_DEVICE: number;
export const REASON_IDENTITY_MISMATCH: number;
export const REASON_IDENTITY_BAD_BINDING: number;
export const REASON_EPOCH_NOT_BOUND: number;
export const REASON_EPOCH_MALFORMED_BINDING: number;
export const REASON_EPOCH_MALFORMED_CHAIN: number;
export const REASON_EPOCH_TOO_MANY: number;
export const REASON_EPOCH_INDEX_MISMATCH: number;
export const REASON_EPOCH_KEY_LENGTH: number;
export const REASON_EPOCH_HASH_MISMATCH: number;
export const REASON_IDENTITY_STALE_HEAD: number;
export const REASON_IDENTITY_LOG_TOO_LARGE: number;
export const REASON_IDENTITY_NOT_CREATOR: number;
export const REASON_IDENTITY_MALFORMED_REQUEST: number;
export const REASON_IDENTITY_BAD_REQUEST_SIGNATURE: number;
export const REASON_IDENTITY_REQUEST_FOR_ANOTHER_IDENTITY: number;
export const MAX_DEVICE_LABEL_BYTES: number;
export const MAX_LOG_ENTRIES: number;
export const MIN_ENROLMENT_REQUEST_BYTES: number;
export const MAX_ENROLMENT_REQUEST_BYTES: number;
export const IDENTITY_EVENT_CREATE: number;
export const IDENTITY_EVENT_ADD_DEVICE: number;
export const IDENTITY_EVENT_REMOVE_DEVICE: number;
export const IDENTITY_EVENT_RECOVER: number;
export const IDENTITY_SUMMARY_BYTES: number;
export const DEVICE_BYTES: number;
export const HISTORY_ENTRY_BYTES: number;
export const ENROLMENT_REQUEST_INFO_BYTES: number;
export const MAX_EPOCHS: number;
export const MAX_IDENTITY_CARD_PROOF_BYTES: number;
export const MAX_IDENTITY_CARD_BYTES: number;
export const REASON_EPOCH_KEY_REFUSED: number;
export const REASON_EPOCH_CHAIN_TOO_LARGE: number;
export const REASON_EPOCH_CHAIN_EMPTY: number;
export const REASON_EPOCH_UNTRUSTED_SIGNER: number;
export const REASON_IDENTITY_CARD_MALFORMED: number;
export const REASON_IDENTITY_CARD_VERSION: number;
export const REASON_IDENTITY_CARD_PIECE_SIZE: number;
