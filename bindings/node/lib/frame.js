// The frame: the library's version, and the panic that shows faults are caught at the boundary.
import { runSync } from './call.js';
import { native } from './native.js';

/** version gives the library's version, "0.9.1". */
export function version() {
  return native.version();
}

/** testPanic raises an internal fault inside the library's guard: it always throws PanicError. */
export function testPanic() {
  runSync('test_panic', []);
}
