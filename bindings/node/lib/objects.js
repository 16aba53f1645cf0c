// Encrypted objects: whole buffers, streams, and what a container shows without a key.
import { Buffer } from 'node:buffer';
import { fstat } from 'node:fs';
import { open } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { promisify } from 'node:util';

import * as a from './args.js';
import { both, runAsync, runSync } from './call.js';
import * as C from './constants.js';
import { Failure, toError } from './errors.js';
import { handleOf } from './handles.js';
import { dearmor, SecretKey } from './keys.js';
import { SigningIdentity } from './signatures.js';
import { NativeTransform } from './streams.js';
import { native } from './native.js';

/**
 * recipientKeys reads the recipients argument: one key or an array of them, each 1216 bytes or
 * the text of its (checked) armor; gives the keys back to back, their count and what to say
 * about them when the library refuses them as arguments.
 */
function recipientKeys(recipients) {
  const list = Array.isArray(recipients) ? recipients : [recipients];
  const keys = list.map((key, i) => typeof key === 'string'
    ? dearmor(key, C.ARMOR_RECIPIENT_KEY).data
    : a.bytes(key, `recipients[${i}]`));
  // A count of keys outside 1 to MAX_RECIPIENTS has a reason of its own, with the count.
  const about = a.first(...keys.map((key, i) => a.size(key, `recipients[${i}]`,
    C.RECIPIENT_PUBLIC_KEY_BYTES, 'a recipient public key')));
  // The library reads count * 1216 bytes: a key of another size never reaches it.
  const wrong = keys.findIndex((key) => key.length !== C.RECIPIENT_PUBLIC_KEY_BYTES);
  if (wrong !== -1) {
    throw toError(new Failure('nemb_encrypt_detailed', C.ERR_INVALID_ARGUMENT,
      C.REASON_ARGUMENT, 0), { arguments: about });
  }
  return { joined: Buffer.concat(keys), count: keys.length, about };
}

function metadata(options) {
  const o = a.options(options);
  return {
    fileName: a.text(o.fileName, 'options.fileName', { optional: true }),
    label: a.text(o.label, 'options.label', { optional: true }),
    sender: o.sender === undefined || o.sender === null
      ? null : handleOf(o.sender, SigningIdentity, 'options.sender'),
  };
}

function expectedSender(options) {
  const o = a.options(options);
  return a.bytes(o.expectedSender, 'options.expectedSender', { optional: true });
}

const senderArgument = (expected) => () => expected === null || expected.length === 0 ||
  expected.length === C.HYBRID_PUBLIC_KEY_BYTES || expected.length === C.HASH_BYTES ? undefined
  : `options.expectedSender has ${expected.length} bytes; a signature public key has ` +
    `${C.HYBRID_PUBLIC_KEY_BYTES}, a device id ${C.HASH_BYTES}`;

/**
 * encrypt encrypts `plaintext` (at most MAX_OBJECT_BYTES) to 1 to 64 recipients, with an
 * optional file name and label, and signed by `options.sender` (a SigningIdentity) when given;
 * gives the container. The work runs off the main thread; encryptSync runs on the calling one.
 */
export const [encrypt, encryptSync] = both((run, plaintext, recipients, options) => {
  const data = a.bytes(plaintext, 'plaintext');
  const keys = recipientKeys(recipients);
  const { fileName, label, sender } = metadata(options);
  return run('encrypt_detailed', [data, keys.joined, keys.count, fileName, label, sender], {
    arguments: a.first(a.most(data, 'plaintext', C.MAX_OBJECT_BYTES, 'a whole-buffer plaintext'),
      keys.about),
  });
});

/**
 * decrypt decrypts and verifies a container with a SecretKey: { plaintext, fileName, label,
 * sender }, the last three null when the container has none. With `options.expectedSender` the
 * container must be signed by exactly that sender, given by its 1984-byte signature public key or
 * its 32-byte device id (the digest its signing fingerprint shows, `deviceId` of
 * identityDevices): a caller who knows only the fingerprint decrypts once. A refusal for the
 * sender carries the container's verified signer in `error.sender`. Nothing decrypted is handed
 * out unless the whole container verified.
 */
export const [decrypt, decryptSync] = both((run, container, secretKey, options) => {
  const data = a.bytes(container, 'container');
  const expected = expectedSender(options);
  return run('decrypt_detailed', [data, handleOf(secretKey, SecretKey, 'secretKey'), expected], {
    arguments: a.first(a.most(data, 'container', C.MAX_CONTAINER_BYTES, 'a whole-buffer container'),
      senderArgument(expected)),
  }, ([plaintext, fileName, label, sender]) => ({
    plaintext, fileName: fileName || null, label: label || null,
    sender: sender.length > 0 ? sender : null,
  }));
});

/**
 * inspectContainer describes a container without a key: { versionByte, isSigned,
 * recipientCount, headerLength, payloadLength, chunkCount, plaintextLength, payloadState }.
 */
export function inspectContainer(container) {
  const data = a.bytes(container, 'container');
  return runSync('inspect_container', [data], {
    meanings: { [C.ERR_MALFORMED]: 'container is not a container: a wrong prefix or header' },
  });
}

const fstatOf = promisify(fstat);
const fileHandle = (value) => typeof value === 'object' && value !== null &&
  typeof value.fd === 'number' && typeof value.stat === 'function';

/**
 * inspectContainerFile describes the container in a regular file as inspectContainer does for
 * its bytes, reading only its header and chunk heads (with pread, off the main thread), so a file
 * of any size is described in constant memory. `file` is a path (string, URL or Buffer), which is
 * opened and closed again, or a file already open (a FileHandle or a descriptor), which stays
 * open; the container is the file's bytes from its start up to its size when the call begins.
 */
export async function inspectContainerFile(file) {
  if (fileHandle(file)) {
    // stat() first: a closed FileHandle refuses it (EBADF) before its fd of -1 is read.
    const { size } = await file.stat();
    return inspectAt(file.fd, size);
  }
  if (typeof file === 'number') {
    if (!Number.isInteger(file) || file < 0) {
      throw a.typeErrorFor('file', 'a path, a FileHandle or an open file descriptor', file);
    }
    const { size } = await fstatOf(file);
    return inspectAt(file, size);
  }
  if (typeof file !== 'string' && !(file instanceof URL) && !Buffer.isBuffer(file)) {
    throw a.typeErrorFor('file', 'a path, a FileHandle or an open file descriptor', file);
  }
  const handle = await open(file, 'r');
  try {
    const { size } = await handle.stat();
    return await inspectAt(handle.fd, size);
  } finally {
    await handle.close();
  }
}

function inspectAt(fd, size) {
  return runAsync('inspect_container_at', [fd, size], {
    arguments: () => size > C.MAX_STREAM_CONTAINER_BYTES
      ? `the file has ${size} bytes, more than the ${C.MAX_STREAM_CONTAINER_BYTES} a container ` +
        'may have'
      : undefined,
    meanings: {
      [C.ERR_MALFORMED]: 'the file is not a container: a wrong prefix or header',
      [C.ERR_INTERNAL]: 'the file could not be read, or it became shorter while it was read',
    },
  });
}

/**
 * encryptStream gives a Transform that encrypts what is written to it, of any size in constant
 * memory, and reads out the container. `options.length` is the plaintext's length when known
 * (the input must then have exactly that many bytes). With `options.sender` the container is
 * signed, which needs the plaintext twice: the first reading is copied to an unnamed temporary
 * file in `options.tmpdir` (default os.tmpdir()), readable by its owner only, gone when closed.
 */
export function encryptStream(recipients, options) {
  const keys = recipientKeys(recipients);
  const o = a.options(options);
  const { fileName, label, sender } = metadata(o);
  const length = o.length === undefined ? C.LENGTH_UNKNOWN : a.integer(o.length, 'options.length');
  const spool = sender === null ? null : o.tmpdir ?? tmpdir();
  return new NativeTransform((onEvent) => native.encrypt_stream_detailed(keys.joined, keys.count,
    fileName, label, sender, length, spool, onEvent), { arguments: keys.about });
}

/**
 * DecryptStream is the Transform of decryptStream. Every chunk of plaintext it reads out has
 * authenticated, and the final one comes out only once the whole container, its sender
 * signature and the expected sender have passed; but a stream that fails (an 'error' event) may
 * already have given out plaintext before the failure, which the reader must discard. Once it has
 * ended, `fileName`, `label` and `sender` hold the container's metadata (null for none).
 */
export class DecryptStream extends NativeTransform {
  fileName = null;
  label = null;
  sender = null;

  constructor(start, about) {
    super(start, about, ([fileName, label, sender]) => {
      this.fileName = fileName || null;
      this.label = label || null;
      this.sender = sender.length > 0 ? sender : null;
      this.emit('verified', { fileName: this.fileName, label: this.label, sender: this.sender });
    });
  }
}

/**
 * decryptStream gives a DecryptStream that decrypts, with a SecretKey, the container written to
 * it (of any size, in constant memory); options.expectedSender as for decrypt (a key or a device
 * id), and a container refused for its sender gives out nothing.
 */
export function decryptStream(secretKey, options) {
  const key = handleOf(secretKey, SecretKey, 'secretKey');
  const expected = expectedSender(options);
  return new DecryptStream((onEvent) => native.decrypt_stream_detailed(key, expected, onEvent),
    { arguments: senderArgument(expected) });
}
