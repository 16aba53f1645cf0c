// How the families call the addon. Each export of the addon comes in two forms, `name` (runs on
// the calling thread) and `name_async` (runs on libuv's thread pool and returns a Promise); a
// function of the binding is written once, as a body that receives `run`, and `both` makes its
// asynchronous and synchronous forms from it.
import { Failure, toError } from './errors.js';
import { native } from './native.js';

const same = (value) => value;

function rethrow(error, about) {
  throw error instanceof Failure ? toError(error, about) : error;
}

/**
 * runSync calls the addon's `name` with `args` and gives post(result); a failure becomes its
 * NembError, explained with `about` (see toError).
 */
export function runSync(name, args, about = {}, post = same) {
  let result;
  try {
    result = native[name](...args);
  } catch (error) {
    rethrow(error, about);
  }
  return post(result);
}

/** runAsync is runSync on the thread pool: it gives a Promise of post(result). */
export function runAsync(name, args, about = {}, post = same) {
  return native[`${name}_async`](...args).then(post, (error) => rethrow(error, about));
}

/**
 * both makes [asynchronous, synchronous] functions from a body(run, ...args); the asynchronous
 * one returns a Promise, and throws nothing synchronously (argument errors reject it too).
 */
export function both(body) {
  const asynchronous = async (...args) => body(runAsync, ...args);
  const synchronous = (...args) => body(runSync, ...args);
  return [asynchronous, synchronous];
}

/** explained turns a Failure from a stream's outcome into its NembError. */
export function explained(failure, about = {}) {
  return failure instanceof Failure ? toError(failure, about) : failure;
}
