// Signing identities, message signatures (whole and streamed) and challenges.
import { Buffer } from 'node:buffer';
import { tmpdir } from 'node:os';

import * as a from './args.js';
import { both, runSync } from './call.js';
import * as C from './constants.js';
import { AuthenticationError } from './errors.js';
import { Handle, handleOf, make, token } from './handles.js';
import { native } from './native.js';
import { consume, NativeWritable } from './streams.js';

const keyArgument = (value, name) => a.size(value, name, C.HYBRID_PUBLIC_KEY_BYTES,
  'a signature public key');
const signatureArgument = (value, name) => a.size(value, name, C.HYBRID_SIGNATURE_BYTES,
  'a signature');
const contextArgument = (value) => a.first(
  a.most(value, 'context', C.MAX_CONTEXT_BYTES, 'a context'),
  () => Buffer.from(value.subarray(0, 5)).toString('latin1') === 'NEMB/'
    ? 'context begins with "NEMB/", which the library keeps for its own signatures' : undefined);

/**
 * A signing identity: the hybrid (Ed25519 with ML-DSA-65) signing key of an identity key file or
 * raw 32-byte identity seed. close() wipes it, and so does collection.
 */
export class SigningIdentity extends Handle {
  #publicKey;

  constructor(key, handle) {
    super(key, handle, 'signing_identity_free');
  }

  /** The 1984-byte signature public key. */
  get publicKey() {
    this.#publicKey ??= runSync('signing_identity_public',
      [handleOf(this, SigningIdentity, 'this')]);
    return Buffer.from(this.#publicKey);
  }

  /**
   * sign gives the 3373-byte signature of `message` (at most MAX_MESSAGE_BYTES) under
   * `options.context` (a string or bytes, default empty); signing is deterministic.
   */
  sign(message, options) {
    return sign[0](this, message, options);
  }

  signSync(message, options) {
    return sign[1](this, message, options);
  }

  /**
   * signStream signs the message that `source` gives (a Readable, an async iterable or an iterable
   * of chunks), of any size in constant memory: the same signature as sign() for the same bytes.
   * The message is needed twice, so its first reading is copied to an unnamed temporary file in
   * `options.tmpdir` (default os.tmpdir()), readable by its owner only, gone when closed.
   */
  async signStream(source, options) {
    const o = a.options(options);
    const context = a.context(o.context);
    const handle = handleOf(this, SigningIdentity, 'this');
    const writable = new NativeWritable((onEvent) => native.sign_stream(handle, context,
      o.tmpdir ?? tmpdir(), onEvent), { arguments: contextArgument(context) });
    return consume(source, writable);
  }

  /** answerChallenge signs a challenge's bytes: the 3373-byte answer. */
  answerChallenge(challenge) {
    const data = a.bytes(challenge, 'challenge');
    return runSync('challenge_answer', [handleOf(this, SigningIdentity, 'this'), data], {
      arguments: a.most(data, 'challenge', C.MAX_CHALLENGE_BYTES, 'a challenge'),
      meanings: { [C.ERR_MALFORMED]: 'challenge is not a challenge' },
    });
  }

  /**
   * open opens an identity key file with its passphrase, or a raw 32-byte identity seed (the
   * passphrase is then ignored), off the main thread; openSync on the calling one.
   */
  static open(data, passphrase) {
    return openIdentity[0](data, passphrase);
  }

  static openSync(data, passphrase) {
    return openIdentity[1](data, passphrase);
  }
}

const openIdentity = both((run, data, passphrase) => {
  const file = a.bytes(data, 'data');
  return run('signing_identity_open_detailed',
    [file, a.text(passphrase, 'passphrase', { optional: true })],
    { arguments: a.most(file, 'data', C.MAX_KEY_ARGUMENT_BYTES, 'a key file argument') },
    (handle) => make(SigningIdentity, handle));
});

const sign = both((run, identity, message, options) => {
  const data = a.bytes(message, 'message');
  const context = a.context(a.options(options).context);
  return run('sign_message', [handleOf(identity, SigningIdentity, 'this'), context, data], {
    arguments: a.first(contextArgument(context),
      a.most(data, 'message', C.MAX_MESSAGE_BYTES, 'a message')),
  });
});

function verifyArguments(key, context, signature) {
  return a.first(keyArgument(key, 'publicKey'), a.most(context, 'context', C.MAX_CONTEXT_BYTES,
    'a context'), signatureArgument(signature, 'signature'));
}

const notVerified = (error) => {
  if (error instanceof AuthenticationError) {
    return false;
  }
  throw error;
};

const verifyMessage = both((run, publicKey, message, signature, options) => {
  const key = a.bytes(publicKey, 'publicKey');
  const data = a.bytes(message, 'message');
  const sig = a.bytes(signature, 'signature');
  const context = a.context(a.options(options).context);
  return run('verify_message', [key, context, data, sig], {
    arguments: a.first(verifyArguments(key, context, sig),
      a.most(data, 'message', C.MAX_MESSAGE_BYTES, 'a message')),
    meanings: { [C.ERR_NOT_KEY_FILE]: 'publicKey is not a signature public key' },
  }, () => true);
});

/**
 * verify checks a signature of `message` under `options.context` by a 1984-byte signature public
 * key: true when both halves are valid, false when not; a key that does not parse, or arguments of
 * the wrong size, throw. verifySync is the same on the calling thread.
 */
export async function verify(publicKey, message, signature, options) {
  return verifyMessage[0](publicKey, message, signature, options).catch(notVerified);
}

export function verifySync(publicKey, message, signature, options) {
  try {
    return verifyMessage[1](publicKey, message, signature, options);
  } catch (error) {
    return notVerified(error);
  }
}

/**
 * verifyStream checks a signature of the message that `source` gives, read once in constant
 * memory; it decides as verify() does.
 */
export async function verifyStream(source, publicKey, signature, options) {
  const key = a.bytes(publicKey, 'publicKey');
  const sig = a.bytes(signature, 'signature');
  const context = a.context(a.options(options).context);
  const writable = new NativeWritable((onEvent) => native.verify_stream(key, context, sig, onEvent),
    { arguments: verifyArguments(key, context, sig) });
  try {
    await consume(source, writable);
    return true;
  } catch (error) {
    return notVerified(error);
  }
}

// Challenges.

/**
 * newChallenge makes a challenge: a fresh random nonce, the purpose, and the issue time and
 * lifetime in the caller's own unit (numbers or bigints; the library reads no clock).
 */
export function newChallenge(purpose, issuedAt, lifetime) {
  return runSync('challenge_new', [a.text(purpose, 'purpose'), a.integer(issuedAt, 'issuedAt'),
    a.integer(lifetime, 'lifetime')]);
}

/**
 * inspectChallenge decodes a challenge, unverified, so that whoever answers it sees what they
 * sign: { purpose, issuedAt, lifetime } (the times as bigints).
 */
export function inspectChallenge(challenge) {
  const data = a.bytes(challenge, 'challenge');
  return runSync('challenge_inspect', [data], {
    arguments: a.most(data, 'challenge', C.MAX_CHALLENGE_BYTES, 'a challenge'),
    meanings: { [C.ERR_MALFORMED]: 'challenge is not a challenge' },
  });
}

/**
 * The challenge nonces already accepted. accept() accepts an answer once; close() releases the
 * set, and so does collection (`new SpentNonces()` makes an empty one). One set must not be used by two calls at once (the binding's calls
 * on it are synchronous, so JavaScript on one thread cannot).
 */
export class SpentNonces extends Handle {
  /** A new, empty set. */
  constructor() {
    super(token, native.spent_nonces_new(), 'spent_nonces_free');
  }

  /**
   * accept checks an answer to a challenge this application issued, at time `now` (in the
   * challenge's unit), and records its nonce: it throws ChallengeExpiredError,
   * AuthenticationError or ChallengeReplayedError (among others) when the answer is refused.
   */
  accept(challenge, answer, publicKey, now) {
    const data = a.bytes(challenge, 'challenge');
    const sig = a.bytes(answer, 'answer');
    const key = a.bytes(publicKey, 'publicKey');
    runSync('challenge_accept', [handleOf(this, SpentNonces, 'this'), data, sig, key,
      a.integer(now, 'now')], {
      arguments: a.first(a.most(data, 'challenge', C.MAX_CHALLENGE_BYTES, 'a challenge'),
        signatureArgument(sig, 'answer'), keyArgument(key, 'publicKey')),
      meanings: {
        [C.ERR_MALFORMED]: 'challenge is not a challenge',
        [C.ERR_NOT_KEY_FILE]: 'publicKey is not a signature public key',
        [C.ERR_CHALLENGE_EXPIRED]: 'now is past the challenge\'s issue time plus its lifetime',
        [C.ERR_AUTHENTICATION]: 'answer is not this key\'s signature of this challenge',
        [C.ERR_CHALLENGE_REPLAYED]: 'this challenge\'s nonce was accepted before',
      },
    });
  }
}
