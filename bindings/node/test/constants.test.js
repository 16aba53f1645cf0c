// The binding mirrors every NEMB_ constant of the header with its value, and binds every export.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { readFileSync } from 'node:fs';

import * as nemb from '../lib/index.js';
import { positions } from '../lib/errors.js';
import { native } from '../lib/native.js';
import { header, headerDefines, headerExports } from './helpers.js';

const notConstants = new Set(['NEMB_H', 'NEMB_EXPORT', 'NEMB_NODISCARD', 'NEMB_NOEXCEPT']);

function headerValue(text) {
  if (text === 'UINT64_MAX') {
    return 2n ** 64n - 1n;
  }
  const match = /^(?:UINT64_C\((\d+)\)|(\d+))$/.exec(text);
  assert.ok(match, `a constant the test cannot read: ${text}`);
  return BigInt(match[1] ?? match[2]);
}

test('every NEMB_ constant of the header is mirrored with its value, and no other', () => {
  const defines = [...headerDefines()].filter(([name]) => !notConstants.has(name));
  assert.ok(defines.length > 100, 'the header defines its constants');
  for (const [name, text] of defines) {
    const mirrored = nemb[name.slice('NEMB_'.length)];
    assert.notEqual(mirrored, undefined, `${name} is not mirrored`);
    assert.equal(BigInt(mirrored), headerValue(text), name);
    assert.ok(typeof mirrored === 'bigint' || Number.isSafeInteger(mirrored), name);
  }
  const names = new Set(defines.map(([name]) => name.slice('NEMB_'.length)));
  const extra = Object.keys(nemb).filter((key) => /^[A-Z][A-Z0-9_]+$/.test(key) &&
    !names.has(key));
  assert.deepEqual(extra, [], 'constants the header does not define');
});

// The header documents, for each reason whose position means something, what it is ("the
// position is its seq", "`position` is that size"); the armor kinds' reasons give the kind their
// text already names. Those and only those are explained with their position, so a reason that
// starts to name one, or stops, fails here until the binding follows.
test('every reason that names a position is explained with it, and no other', () => {
  const text = readFileSync(header, 'utf8');
  const named = new Set();
  const documented = /\/\*\*((?:(?!\*\/)[\s\S])*)\*\/\s*#define NEMB_(REASON_\w+) /g;
  for (const [, comment, name] of text.matchAll(documented)) {
    const description = comment.replaceAll('*', ' ').split(/\s+/).join(' ');
    if (/position`? is (?!NEMB_)/.test(description)) {
      named.add(nemb[name]);
    }
  }
  assert.ok(named.size >= 30, `only ${named.size} reasons that name a position`);
  const message = (reasons) => [...reasons].map((r) => nemb.reasonMessage(r)).sort();
  assert.deepEqual(message([...named].filter((r) => !positions.has(r))), [],
    'reasons that name a position the binding does not explain');
  assert.deepEqual(message([...positions.keys()].filter((r) => !named.has(r))), [],
    'reasons the binding explains with a position they do not name');
});

// The exports whose work a detailed twin does with a failure detail (the same checks, codes and
// outputs), and those the addon uses for every call instead of binding them.
const covered = new Map([
  ['nemb_encrypt', 'encrypt_detailed'],
  ['nemb_encrypt_signed', 'encrypt_detailed'],
  ['nemb_decrypt', 'decrypt_detailed'],
  ['nemb_decrypt_verified', 'decrypt_detailed'],
  ['nemb_buffer_empty', 'every call (its out-parameters)'],
  ['nemb_buffer_free', 'every call (its out-parameters)'],
]);

test('every export of the header is bound by the addon', () => {
  const exports = headerExports();
  assert.ok(exports.length >= 66, `the header exports ${exports.length} functions`);
  const unbound = exports.filter((name) => {
    const bare = name.slice('nemb_'.length);
    return typeof native[bare] !== 'function' && typeof native[`${bare}_detailed`] !== 'function'
      && !covered.has(name);
  });
  assert.deepEqual(unbound, []);
  for (const twin of covered.values()) {
    if (!twin.startsWith('every')) {
      assert.equal(typeof native[twin], 'function', twin);
    }
  }
});

test('result codes and reasons have the library\'s texts', () => {
  assert.equal(nemb.errorMessage(nemb.ERR_AUTHENTICATION),
    'authentication failed; the data was altered');
  assert.equal(nemb.errorMessage(12345), 'internal error');
  assert.equal(nemb.reasonMessage(99999), 'unknown reason');
  assert.match(nemb.reasonMessage(nemb.REASON_CHUNK_CHANGED), /chunk/);
  assert.equal(nemb.version(), '0.9.1');
});

test('a fault inside the library is a PanicError, three times, and the library stays usable', () => {
  for (let i = 0; i < 3; i++) {
    assert.throws(() => nemb.testPanic(), (error) => error instanceof nemb.PanicError &&
      error instanceof nemb.NembError && error.code === 'NEMB_ERR_PANIC' &&
      error.resultCode === nemb.ERR_PANIC);
  }
  assert.equal(nemb.generateKeyPair().publicKey.length, nemb.RECIPIENT_PUBLIC_KEY_BYTES);
});
