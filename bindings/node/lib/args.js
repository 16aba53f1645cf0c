// Argument conversion: what JavaScript callers pass becomes what the addon takes (Uint8Array for
// bytes, strings or bytes for C strings, numbers or bigints for 64-bit integers), with Node's own
// TypeError for a value of the wrong type; and the texts that say which argument failed the
// library's checks.
import { Buffer } from 'node:buffer';

/** typeErrorFor is Node's TypeError for an argument of the wrong type. */
export function typeErrorFor(name, expected, value) {
  return typeError(name, expected, value);
}

function typeError(name, expected, value) {
  const got = value === null ? 'null' : Array.isArray(value) ? 'an array' : typeof value;
  const error = new TypeError(`The "${name}" argument must be ${expected}. Received ${got}`);
  error.code = 'ERR_INVALID_ARG_TYPE';
  return error;
}

/** bytes gives a Uint8Array view of a Buffer, TypedArray, DataView or ArrayBuffer argument. */
export function bytes(value, name, { optional = false } = {}) {
  if (value instanceof Uint8Array) {
    return value;
  }
  if (ArrayBuffer.isView(value)) {
    return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }
  if (value instanceof ArrayBuffer || value instanceof SharedArrayBuffer) {
    return new Uint8Array(value);
  }
  if (optional && (value === undefined || value === null)) {
    return null;
  }
  throw typeError(name, 'a Buffer, TypedArray, DataView or ArrayBuffer', value);
}

/** text gives a string or bytes argument for a C string: no NUL, since C would stop there. */
export function text(value, name, { optional = false } = {}) {
  if (optional && (value === undefined || value === null)) {
    return null;
  }
  const given = typeof value === 'string' ? value : bytes(value, name);
  if (typeof given === 'string' ? given.includes('\0') : given.includes(0)) {
    const error = new TypeError(`The "${name}" argument contains a NUL character`);
    error.code = 'ERR_INVALID_ARG_VALUE';
    throw error;
  }
  return given;
}

/** context gives a context argument: a string is its UTF-8 bytes; the default is empty. */
export function context(value, name = 'context') {
  if (value === undefined || value === null) {
    return Buffer.alloc(0);
  }
  return typeof value === 'string' ? Buffer.from(value, 'utf8') : bytes(value, name);
}

/** integer gives a number or bigint argument from 0 to 2^64 - 1. */
export function integer(value, name) {
  if (typeof value === 'bigint' ? value >= 0n && value < 2n ** 64n
    : Number.isSafeInteger(value) && value >= 0) {
    return value;
  }
  if (typeof value === 'number' || typeof value === 'bigint') {
    const error = new RangeError(
      `The "${name}" argument must be an integer from 0 to 2^64 - 1 (a bigint above 2^53). ` +
      `Received ${value}`);
    error.code = 'ERR_OUT_OF_RANGE';
    throw error;
  }
  throw typeError(name, 'a number or bigint', value);
}

/** options checks an options argument: an object or undefined. */
export function options(value, name = 'options') {
  if (value === undefined) {
    return {};
  }
  if (typeof value !== 'object' || value === null) {
    throw typeError(name, 'an object', value);
  }
  return value;
}

/** instance checks that an argument is an object of the binding's class. */
export function instance(value, Class, name, { optional = false } = {}) {
  if (value instanceof Class || (optional && (value === undefined || value === null))) {
    return value ?? null;
  }
  throw typeError(name, `a ${Class.name}`, value);
}

// The checks behind the texts: each gives what is wrong with an argument, or undefined.

/** size: the bytes must have exactly `n` (`what` names the value, "a recipient public key"). */
export function size(value, name, n, what) {
  return () => value.length === n ? undefined
    : `${name} has ${value.length} bytes; ${what} has ${n}`;
}

/** most: the bytes must have at most `n`. */
export function most(value, name, n, what) {
  return () => value.length <= n ? undefined
    : `${name} has ${value.length} bytes, more than the ${n} ${what} may have`;
}

/** sizes: the bytes must have one of the sizes listed, each with what it is. */
export function sizes(value, name, choices) {
  return () => choices.some(([n]) => value.length === n) ? undefined
    : `${name} has ${value.length} bytes; ${choices.map(([n, what]) => `${what} has ${n}`).join(', ')}`;
}

/** first gives the text of the first check that fails, for the `arguments` of a call. */
export function first(...checks) {
  return () => {
    for (const check of checks) {
      const problem = check?.();
      if (problem !== undefined) {
        return problem;
      }
    }
    return undefined;
  };
}
