// Owned library handles. The addon gives each handle as an object whose finalizer releases (and
// so wipes) it when it is collected; close() releases it at a known point. A call that is
// running when the handle is closed keeps it until the call has returned.
import { native } from './native.js';

const handles = new WeakMap();
// token is the binding's own key to the constructors (not offered by the package).
export const token = Symbol('nemb handle');

export class Handle {
  constructor(key, handle, free) {
    if (key !== token) {
      throw new TypeError(`${new.target.name} objects come from the binding's functions`);
    }
    handles.set(this, { handle, free });
  }

  /** True once close() has released the handle. */
  get closed() {
    return handles.get(this).handle === null;
  }

  /** Releases the handle, wiping the secret it holds; later use throws. Closing twice is fine. */
  close() {
    const entry = handles.get(this);
    if (entry.handle !== null) {
      native[entry.free](entry.handle);
      entry.handle = null;
    }
  }
}

if (typeof Symbol.dispose === 'symbol') {
  Handle.prototype[Symbol.dispose] = function dispose() {
    this.close();
  };
}

/** make creates an object of a Handle class around a handle the addon gave. */
export function make(Class, handle) {
  return new Class(token, handle);
}

/** handleOf gives the addon's handle of an object of `Class`, checking its type and state. */
export function handleOf(value, Class, name) {
  if (!(value instanceof Class)) {
    const error = new TypeError(`The "${name}" argument must be a ${Class.name}`);
    error.code = 'ERR_INVALID_ARG_TYPE';
    throw error;
  }
  const { handle } = handles.get(value);
  if (handle === null) {
    const error = new Error(`${name} is a closed ${Class.name}`);
    error.code = 'ERR_NEMB_CLOSED';
    throw error;
  }
  return handle;
}
