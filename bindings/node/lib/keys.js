// Recipient keys, their armor and fingerprints, the checked armor, and key files.
import { Buffer } from 'node:buffer';
import * as a from './args.js';
import { both, runSync } from './call.js';
import * as C from './constants.js';
import { Handle, handleOf, make } from './handles.js';

const keyArgument = (value, name) => a.size(value, name, C.RECIPIENT_PUBLIC_KEY_BYTES,
  'a recipient public key');
const passphraseRules = 'a passphrase needs at least 8 characters after NFC normalisation';

/**
 * A recipient's secret key (its 32-byte seed, held by the library). Get one from
 * generateKeyPair() or SecretKey.open(); close() wipes it, and so does collection.
 */
export class SecretKey extends Handle {
  #publicKey;

  constructor(key, handle) {
    super(key, handle, 'secret_key_free');
  }

  /** The 1216-byte recipient public key. */
  get publicKey() {
    this.#publicKey ??= runSync('secret_key_public', [handleOf(this, SecretKey, 'this')]);
    return Buffer.from(this.#publicKey);
  }

  /**
   * protect seals the key under a passphrase into a 95-byte key file (one Argon2id derivation,
   * off the main thread). protectSync is the same on the calling thread.
   */
  protect(passphrase) {
    return protect[0](this, passphrase);
  }

  protectSync(passphrase) {
    return protect[1](this, passphrase);
  }

  /**
   * open opens a key file with its passphrase, or a raw 32-byte identity seed (whose encryption
   * key it gives; the passphrase is then ignored). Key files you did not make can set costly
   * Argon2id parameters: open runs off the main thread. openSync runs on the calling thread.
   */
  static open(data, passphrase) {
    return openKey[0](data, passphrase);
  }

  static openSync(data, passphrase) {
    return openKey[1](data, passphrase);
  }
}

const protect = both((run, key, passphrase) => run('secret_key_protect',
  [handleOf(key, SecretKey, 'this'), a.text(passphrase, 'passphrase')],
  { meanings: { [C.ERR_INVALID_ARGUMENT]: passphraseRules } }));

const openKey = both((run, data, passphrase) => {
  const file = a.bytes(data, 'data');
  return run('secret_key_open_detailed', [file, a.text(passphrase, 'passphrase', { optional: true })],
    { arguments: a.most(file, 'data', C.MAX_KEY_ARGUMENT_BYTES, 'a key file argument') },
    (handle) => make(SecretKey, handle));
});

/** generateKeyPair draws a new recipient key: { secretKey, publicKey }. */
export function generateKeyPair() {
  return runSync('keypair_generate', [], {}, ([handle, publicKey]) => {
    return { secretKey: make(SecretKey, handle), publicKey };
  });
}

/** armorPublicKey gives the 1667-character text armor of a recipient public key. */
export function armorPublicKey(publicKey) {
  const key = a.bytes(publicKey, 'publicKey');
  return runSync('public_key_armor', [key], { arguments: keyArgument(key, 'publicKey') });
}

/** dearmorPublicKey reads the armor of a recipient public key (with or without its header). */
export function dearmorPublicKey(text) {
  const given = a.text(text, 'text');
  return runSync('public_key_dearmor', [given], {
    meanings: {
      [C.ERR_INVALID_ARGUMENT]: 'the text is not the armor of a 1216-byte recipient public key',
      [C.ERR_MALFORMED]: 'the armor is not strict Base64',
    },
  });
}

/**
 * fingerprint gives the fingerprint of a recipient public key (1216 bytes) or of a signature
 * public key (1984 bytes): 64 hex digits in 16 groups of 4, for people to compare.
 */
export function fingerprint(publicKey) {
  const key = a.bytes(publicKey, 'publicKey');
  return runSync('public_key_fingerprint', [key], {
    arguments: a.first(a.sizes(key, 'publicKey', [
      [C.RECIPIENT_PUBLIC_KEY_BYTES, 'a recipient public key'],
      [C.HYBRID_PUBLIC_KEY_BYTES, 'a signature public key']]),
    () => key.length === C.RECIPIENT_PUBLIC_KEY_BYTES
      ? 'publicKey is not a sound X-Wing public key' : undefined),
    meanings: { [C.ERR_NOT_KEY_FILE]: 'publicKey is not a signature public key' },
  });
}

const armorSizes = new Map([
  [C.ARMOR_RECIPIENT_KEY, [C.RECIPIENT_PUBLIC_KEY_BYTES, 'a recipient public key']],
  [C.ARMOR_SIGNATURE_KEY, [C.HYBRID_PUBLIC_KEY_BYTES, 'a signature public key']],
  [C.ARMOR_SIGNATURE, [C.HYBRID_SIGNATURE_BYTES, 'a signature']],
  [C.ARMOR_CHALLENGE_ANSWER, [C.HYBRID_SIGNATURE_BYTES, 'an answer to a challenge']],
]);

function armorKind(kind) {
  return () => armorSizes.has(kind) || kind === C.ARMOR_CHALLENGE ? undefined
    : `kind ${kind} is none of the ARMOR_ kinds`;
}

/**
 * armor writes the checked armor of `data` as `kind` (ARMOR_RECIPIENT_KEY, ARMOR_SIGNATURE_KEY,
 * ARMOR_SIGNATURE, ARMOR_CHALLENGE_ANSWER or ARMOR_CHALLENGE): a header line with a checksum,
 * then Base64, that finds a character changed on the way.
 */
export function armor(kind, data) {
  const given = a.bytes(data, 'data');
  const checkedKind = a.integer(kind, 'kind');
  return runSync('armor', [checkedKind, given], {
    arguments: a.first(armorKind(checkedKind), () => {
      if (checkedKind === C.ARMOR_CHALLENGE) {
        return given.length >= C.MIN_CHALLENGE_BYTES && given.length <= C.MAX_CHALLENGE_BYTES
          ? undefined
          : `data has ${given.length} bytes; a challenge has ${C.MIN_CHALLENGE_BYTES} to ` +
            `${C.MAX_CHALLENGE_BYTES}`;
      }
      const [n, what] = armorSizes.get(checkedKind);
      return a.size(given, 'data', n, what)();
    }),
  });
}

/**
 * dearmor reads a checked armor of `kind` (or the same data without its checksum or header):
 * { data, checked }, where checked is false when no checksum came with the text.
 */
export function dearmor(text, kind) {
  const given = a.text(text, 'text');
  const checkedKind = a.integer(kind, 'kind');
  return runSync('dearmor', [given, checkedKind], { arguments: armorKind(checkedKind) });
}

// Key files.

/**
 * generateIdentity draws a new identity seed and gives its 95-byte key file, sealed under the
 * passphrase (off the main thread); the file is the only copy of the identity.
 */
export const [generateIdentity, generateIdentitySync] = both((run, passphrase) =>
  run('identity_generate', [a.text(passphrase, 'passphrase')],
    { meanings: { [C.ERR_INVALID_ARGUMENT]: passphraseRules } }));

/**
 * changePassphrase opens a key file of either kind with the old passphrase and seals the same
 * seed under the new one (two Argon2id derivations, off the main thread).
 */
export const [changePassphrase, changePassphraseSync] = both((run, file, oldPassphrase,
  newPassphrase) => {
  const data = a.bytes(file, 'file');
  return run('key_file_change_passphrase',
    [data, a.text(oldPassphrase, 'oldPassphrase'), a.text(newPassphrase, 'newPassphrase')], {
      arguments: a.first(a.most(data, 'file', C.MAX_KEY_ARGUMENT_BYTES, 'a key file argument'),
        () => `newPassphrase: ${passphraseRules}`),
      meanings: {
        [C.ERR_NOT_KEY_FILE]: 'file is not a key file, or of a version this library does not read',
        [C.ERR_MALFORMED]: 'file is a damaged key file',
        [C.ERR_BAD_PASSPHRASE]: 'oldPassphrase does not open the file, or the file was modified',
      },
    });
});

/** isKeyFile says whether `data` begins with the key-file magic; nothing else is examined. */
export function isKeyFile(data) {
  const given = a.bytes(data, 'data');
  return runSync('inspect_key', [given],
    { arguments: a.most(given, 'data', C.MAX_KEY_ARGUMENT_BYTES, 'a key file argument') });
}

/**
 * inspectKeyFile describes a key file without its passphrase:
 * { version, kind (KEY_FILE_IDENTITY or KEY_FILE_RECIPIENT), lanes, memoryKiB, iterations }.
 */
export function inspectKeyFile(data) {
  const given = a.bytes(data, 'data');
  return runSync('inspect_key_file', [given], {
    arguments: a.most(given, 'data', C.MAX_KEY_ARGUMENT_BYTES, 'a key file argument'),
    meanings: {
      [C.ERR_NOT_KEY_FILE]: 'data is not a key file, or of a version this library does not read',
      [C.ERR_MALFORMED]: 'data is a damaged key file',
    },
  });
}

/**
 * checkPassphrase throws InvalidArgumentError (with its reason) unless the passphrase may seal a
 * key file; it derives nothing and costs microseconds.
 */
export function checkPassphrase(passphrase) {
  runSync('passphrase_check', [a.text(passphrase, 'passphrase')]);
}
