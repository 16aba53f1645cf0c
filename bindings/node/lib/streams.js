// Node streams over the addon's stream jobs. A job runs one stream export on a thread of its own;
// it takes one chunk at a time (the next is written once it reports the last one consumed, so
// memory stays flat however fast the source is), gives its output as 'data' events and ends with
// one 'done' event carrying a Failure or the outcome.
import { pipeline } from 'node:stream/promises';
import { Transform, Writable } from 'node:stream';

import { explained } from './call.js';
import { native } from './native.js';

class Bridge {
  #job;
  #pending = null; // the callback of the chunk being consumed, or of the end
  #done = false;
  #error = null;
  #outcome;

  constructor(start, about, onData, onOutcome, onError) {
    this.about = about;
    this.onOutcome = onOutcome;
    this.onError = onError;
    this.#job = start((kind, first, second) => {
      if (kind === 'data') {
        onData(first);
      } else if (kind === 'consumed') {
        native.stream_consumed(this.#job);
        this.#settle(null);
      } else {
        this.#finish(first, second);
      }
    });
  }

  write(chunk, callback) {
    if (this.#error !== null || this.#done) {
      callback(this.#error ?? new Error('the stream has ended: the input has more bytes than ' +
        'the length given'));
      return;
    }
    if (chunk.length === 0) {
      callback();
      return;
    }
    this.#pending = callback;
    native.stream_write(this.#job, chunk);
  }

  end(callback) {
    if (this.#done || this.#error !== null) {
      this.#finishEnd(callback);
      return;
    }
    this.#pending = () => this.#finishEnd(callback);
    native.stream_end(this.#job);
  }

  cancel() {
    if (!this.#done) {
      native.stream_cancel(this.#job);
    }
  }

  #finishEnd(callback) {
    if (this.#error !== null) {
      callback(this.#error);
      return;
    }
    this.onOutcome?.(this.#outcome);
    callback();
  }

  #settle(error) {
    const pending = this.#pending;
    this.#pending = null;
    pending?.(error);
  }

  #finish(failure, outcome) {
    this.#done = true;
    if (failure !== null) {
      this.#error = explained(failure, this.about);
      if (this.#pending !== null) {
        this.#settle(this.#error);
      } else {
        this.onError(this.#error);
      }
      return;
    }
    this.#outcome = outcome;
    // The end's callback (a job that finished before its end was written waits for it).
    if (this.#pending !== null) {
      this.#settle(null);
    }
  }
}

/** NativeTransform is a Transform over a job that writes output. */
export class NativeTransform extends Transform {
  #bridge;

  constructor(start, about, onOutcome) {
    super();
    this.#bridge = new Bridge(start, about, (data) => this.push(data), onOutcome,
      (error) => this.destroy(error));
  }

  _transform(chunk, encoding, callback) {
    this.#bridge.write(chunk, callback);
  }

  _flush(callback) {
    this.#bridge.end(callback);
  }

  _destroy(error, callback) {
    this.#bridge.cancel();
    callback(error);
  }
}

/** NativeWritable is a Writable over a job that only reads; `outcome` is set once it finishes. */
export class NativeWritable extends Writable {
  #bridge;
  outcome;

  constructor(start, about) {
    super();
    this.#bridge = new Bridge(start, about, () => {}, (outcome) => { this.outcome = outcome; },
      (error) => this.destroy(error));
  }

  _write(chunk, encoding, callback) {
    this.#bridge.write(chunk, callback);
  }

  _final(callback) {
    this.#bridge.end(callback);
  }

  _destroy(error, callback) {
    this.#bridge.cancel();
    callback(error);
  }
}

/**
 * consume writes every chunk of `source` (a Readable, an async iterable or an iterable of
 * Uint8Array chunks, or one Uint8Array) to a NativeWritable and gives its outcome.
 */
export async function consume(source, writable) {
  const input = source instanceof Uint8Array ? [source] : source;
  await pipeline(input, writable);
  return writable.outcome;
}
