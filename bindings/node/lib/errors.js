// The error classes, one per result code, and how a failed call becomes one: the library's text
// for the code, and what the failure means for the caller's arguments.
import * as C from './constants.js';
import { native } from './native.js';

/**
 * A result code other than OK. `code` is the name of the code's constant ('NEMB_ERR_MALFORMED'),
 * as Node's own errors name theirs; `resultCode` is its number and `libraryMessage` the library's
 * fixed text for it. `detail` says what the failure means for the arguments, where the binding or
 * the library can tell; the message is the detail followed by the library's text in parentheses.
 * From the exports that report a failure detail, `reason` is its REASON_ constant and `position`
 * the entry, epoch, chunk, index or size that reason is about (0 where it names none).
 */
export class NembError extends Error {
  constructor(message, fields) {
    super(message);
    this.name = new.target.name;
    this.code = fields.code;
    this.resultCode = fields.resultCode;
    this.libraryMessage = fields.libraryMessage;
    this.detail = fields.detail;
    this.reason = fields.reason;
    this.position = fields.position;
    this.function = fields.function;
  }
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

const classes = new Map([
  [C.ERR_INVALID_ARGUMENT, [InvalidArgumentError, 'NEMB_ERR_INVALID_ARGUMENT']],
  [C.ERR_BAD_PASSPHRASE, [BadPassphraseError, 'NEMB_ERR_BAD_PASSPHRASE']],
  [C.ERR_NOT_KEY_FILE, [NotKeyFileError, 'NEMB_ERR_NOT_KEY_FILE']],
  [C.ERR_AUTHENTICATION, [AuthenticationError, 'NEMB_ERR_AUTHENTICATION']],
  [C.ERR_NO_RECIPIENT, [NoRecipientError, 'NEMB_ERR_NO_RECIPIENT']],
  [C.ERR_MALFORMED, [MalformedError, 'NEMB_ERR_MALFORMED']],
  [C.ERR_TOO_LARGE, [TooLargeError, 'NEMB_ERR_TOO_LARGE']],
  [C.ERR_CHALLENGE_EXPIRED, [ChallengeExpiredError, 'NEMB_ERR_CHALLENGE_EXPIRED']],
  [C.ERR_CHALLENGE_REPLAYED, [ChallengeReplayedError, 'NEMB_ERR_CHALLENGE_REPLAYED']],
  [C.ERR_PANIC, [PanicError, 'NEMB_ERR_PANIC']],
  [C.ERR_INTERNAL, [InternalError, 'NEMB_ERR_INTERNAL']],
]);

/** Returns the library's fixed message for a result code. */
export function errorMessage(code) {
  return native.error_message(code);
}

/** Returns the library's fixed text for a failure reason (one of the REASON_ constants). */
export function reasonMessage(reason) {
  return native.reason_message(reason);
}

// What `position` is, in words that follow the reason's text, for the reasons whose description
// names one; other reasons leave it 0, which then means nothing. A test holds this table to the
// header's descriptions.
export const positions = new Map([
  [C.REASON_ARMOR_WRONG_LENGTH, (n) => `it decodes to ${n} bytes`],
  [C.REASON_KEY_FILE_VERSION, (n) => `the file's version is ${n}`],
  [C.REASON_CUT_SHORT, (n) => `after ${n} whole chunks`],
  [C.REASON_BAD_CHUNK, (n) => `chunk ${n}`],
  [C.REASON_CHUNK_CHANGED, (n) => `chunk ${n}`],
  [C.REASON_TRAILING_DATA, (n) => `after the final chunk, ${n}`],
  [C.REASON_RECIPIENT_KEY_REFUSED, (n) => `recipient ${n}, counted from 0`],
  [C.REASON_RECIPIENT_COUNT, (n) => `${n} given`],
  [C.REASON_IDENTITY_TOO_MANY_ENTRIES, (n) => `${n} entries`],
  [C.REASON_IDENTITY_LATER_CREATE, (n) => `entry ${n}`],
  [C.REASON_IDENTITY_SEQUENCE_MISMATCH, (n) => `entry ${n}`],
  [C.REASON_IDENTITY_LINK_MISMATCH, (n) => `entry ${n}`],
  [C.REASON_IDENTITY_UNKNOWN_SIGNER, (n) => `entry ${n}`],
  [C.REASON_IDENTITY_BAD_ENTRY_SIGNATURE, (n) => `entry ${n}`],
  [C.REASON_IDENTITY_KEY_PAYLOAD_SIZE, (n) => `entry ${n}`],
  [C.REASON_IDENTITY_DEVICE_ALREADY_TRUSTED, (n) => `entry ${n}`],
  [C.REASON_IDENTITY_UNKNOWN_DEVICE, (n) => `entry ${n}`],
  [C.REASON_IDENTITY_LAST_DEVICE, (n) => `entry ${n}`],
  [C.REASON_IDENTITY_LOG_TOO_LARGE, (n) => `it would have ${n} bytes`],
  [C.REASON_EPOCH_TOO_MANY, (n) => `${n} epochs`],
  [C.REASON_EPOCH_INDEX_MISMATCH, (n) => `epoch ${n}`],
  [C.REASON_EPOCH_KEY_LENGTH, (n) => `epoch ${n}`],
  [C.REASON_EPOCH_HASH_MISMATCH, (n) => `epoch ${n}`],
  [C.REASON_EPOCH_KEY_REFUSED, (n) => `epoch ${n}`],
  [C.REASON_EPOCH_CHAIN_TOO_LARGE, (n) => `it would have ${n} bytes`],
  [C.REASON_IDENTITY_CARD_VERSION, (n) => `the card's version is ${n}`],
  [C.REASON_IDENTITY_CARD_PIECE_SIZE, (n) => `piece ${n}`],
  [C.REASON_PROOF_INDEX, (n) => `index ${n}`],
  [C.REASON_LOG_SIZE, (n) => `${n}`],
  [C.REASON_LOG_ENTRY_SIZE, (n) => `entry ${n} of the batch, counted from 0`],
  [C.REASON_TILE_SIZE, (n) => `tile ${n}`],
  [C.REASON_BUNDLE_MALFORMED, (n) => `bundle ${n}`],
  [C.REASON_BUNDLE_MISMATCH, (n) => `entry ${n}`],
  [C.REASON_TILE_MISMATCH, (n) => `tile ${n}`],
]);

// Failure is what the addon reports for a failed call (its error factory makes one); it becomes
// a NembError once the binding has said what the call's arguments meant.
export class Failure {
  constructor(exportName, resultCode, reason, position) {
    this.exportName = exportName;
    this.resultCode = resultCode;
    this.reason = reason;
    this.position = position;
  }
}

native.set_error_factory(
  (exportName, resultCode, reason, position) =>
    new Failure(exportName, resultCode, reason, position));

/**
 * toError turns a Failure into its NembError. `about` is what the binding knows of the call:
 * `arguments()` names the argument that failed its check (a text, or undefined when it cannot
 * tell), and `meanings` maps a result code to what it means for this call's inputs, for the
 * exports that report no reason.
 */
export function toError(failure, about = {}) {
  const { resultCode, reason, position } = failure;
  const [ErrorClass, code] = classes.get(resultCode) ?? [InternalError, 'NEMB_ERR_INTERNAL'];
  const libraryMessage = errorMessage(resultCode);
  let detail;
  if (resultCode === C.ERR_INVALID_ARGUMENT && (reason === undefined || reason === C.REASON_ARGUMENT)) {
    detail = about.arguments?.();
  }
  if (failure.spoolError !== undefined) {
    detail = `the temporary copy of the input failed: ${failure.spoolError}`;
  }
  if (detail === undefined && reason !== undefined && reason !== C.REASON_NONE) {
    detail = reasonMessage(reason);
    const where = positions.get(reason);
    if (where) {
      detail += `; ${where(position)}`;
    }
  }
  if (detail === undefined) {
    detail = about.meanings?.[resultCode];
  }
  const message = detail ? `${detail} (${libraryMessage})` : libraryMessage;
  const error = new ErrorClass(message, {
    code, resultCode, libraryMessage, detail, reason, position, function: failure.exportName,
  });
  for (const extra of ['sender', 'spoolError']) {
    if (failure[extra] !== undefined) {
      error[extra] = failure[extra];
    }
  }
  return error;
}
