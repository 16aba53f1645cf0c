// 3 GiB from a generator through encryptStream and decryptStream in one pipeline: the plaintext
// comes out whole and memory stays flat (the process's peak resident size grows by far less than
// what went through).
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { Readable, Writable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { test } from 'node:test';

import * as nemb from '../lib/index.js';

const total = 3 * 2 ** 30;
const piece = 2 ** 20;

test('3 GiB stream through encryption and decryption in flat memory', { timeout: 800000 },
  async () => {
    const { secretKey, publicKey } = nemb.generateKeyPair();
    const block = Buffer.alloc(piece);
    for (let i = 0; i < piece; i++) {
      block[i] = (i * 131 + (i >> 11)) & 0xff;
    }
    const sent = createHash('sha256');
    async function* generate() {
      for (let at = 0; at < total; at += piece) {
        // A fresh Buffer each time: the stream reads a chunk in place until it has consumed it.
        const chunk = Buffer.from(block);
        chunk.writeUInt32BE(at / piece, 0);
        sent.update(chunk);
        yield chunk;
      }
    }
    const received = createHash('sha256');
    let length = 0;
    let peak = 0;
    const sample = setInterval(() => {
      peak = Math.max(peak, process.memoryUsage().rss);
    }, 50);
    globalThis.gc?.();
    const before = process.memoryUsage().rss;
    try {
      await pipeline(Readable.from(generate()), nemb.encryptStream(publicKey, { length: total }),
        nemb.decryptStream(secretKey), new Writable({
          write(chunk, encoding, callback) {
            received.update(chunk);
            length += chunk.length;
            callback();
          },
        }));
    } finally {
      clearInterval(sample);
    }
    assert.equal(length, total);
    assert.equal(received.digest('hex'), sent.digest('hex'));
    const grown = peak - before;
    assert.ok(grown < 256 * 2 ** 20, `the resident size grew by ${grown} bytes`);
  });
