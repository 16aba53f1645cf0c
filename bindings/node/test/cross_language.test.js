// Containers cross between this binding, the Python binding and the command-line tool: signed
// here, they decrypt and verify their sender there, and the reverse. One identity seed is the
// recipient's key and the sender's signing identity on every side.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import * as nemb from '../lib/index.js';
import { folder } from './helpers.js';

const cli = process.env.NEMB_CLI;
const python = process.env.NEMB_PYTHON || '/usr/bin/python3';
const binding = folder('NEMB_PYTHON_BINDING');
const missing = !cli || !existsSync(cli) ? 'NEMB_CLI does not name the nemb tool'
  : !binding || !existsSync(python) ? 'no Python binding (NEMB_PYTHON_BINDING) or no python3'
    : false;

// The Python side: decrypts a container requiring a sender, or encrypts one signed by the seed.
const script = `
import sys, nemb
seed = open(sys.argv[2], "rb").read()
with nemb.SecretKey.open(seed) as key, nemb.SigningIdentity.open(seed) as identity:
    if sys.argv[1] == "decrypt":
        opened = nemb.decrypt(open(sys.argv[3], "rb").read(), key,
                              expected_sender=open(sys.argv[4], "rb").read())
        sys.stdout.buffer.write(opened.plaintext)
    else:
        open(sys.argv[3], "wb").write(nemb.encrypt(b"signed in python", [key.public_key()],
                                                   sender=identity))
`;

function runPython(...args) {
  return execFileSync(python, ['-c', script, ...args], {
    env: { ...process.env, PYTHONPATH: binding, PYTHONDONTWRITEBYTECODE: '1' },
  });
}

test('containers signed here open there, and the reverse', { skip: missing }, async () => {
  const work = mkdtempSync(path.join(tmpdir(), 'nemb-node-cross-'));
  try {
    const file = (name) => path.join(work, name);
    const seed = randomBytes(32);
    writeFileSync(file('seed'), seed, { mode: 0o600 });
    const key = nemb.SecretKey.openSync(seed);
    const identity = nemb.SigningIdentity.openSync(seed);
    writeFileSync(file('sigkey'), identity.publicKey);
    execFileSync(cli, ['identity', 'public', '-o', file('tool-sigkey'), file('seed')]);
    // The tool writes the key as checked armor.
    assert.deepEqual(nemb.dearmor(readFileSync(file('tool-sigkey'), 'utf8'),
      nemb.ARMOR_SIGNATURE_KEY), { data: identity.publicKey, checked: true });

    // Made here, streamed and whole.
    const plaintext = Buffer.from('signed in node\n');
    writeFileSync(file('node.nemb'), await nemb.encrypt(plaintext, key.publicKey,
      { sender: identity, fileName: 'node.txt' }));
    assert.deepEqual(runPython('decrypt', file('seed'), file('node.nemb'), file('sigkey')),
      plaintext);
    const fromTool = execFileSync(cli, ['decrypt', '-i', file('seed'), '--from', file('sigkey'),
      file('node.nemb')], { stdio: ['ignore', 'pipe', 'pipe'] });
    assert.deepEqual(fromTool, plaintext);

    // Made there, opened here with the sender required.
    runPython('encrypt', file('seed'), file('python.nemb'));
    const fromPython = await nemb.decrypt(readFileSync(file('python.nemb')), key,
      { expectedSender: identity.publicKey });
    assert.equal(fromPython.plaintext.toString(), 'signed in python');
    writeFileSync(file('key.pub'), nemb.armorPublicKey(key.publicKey));
    writeFileSync(file('message'), 'signed by the tool');
    execFileSync(cli, ['encrypt', '-r', file('key.pub'), '--sign-with', file('seed'), '-o',
      file('tool.nemb'), file('message')], { stdio: 'ignore' });
    const fromCli = nemb.decryptStream(key, { expectedSender: identity.publicKey });
    const chunks = [];
    fromCli.on('data', (chunk) => chunks.push(chunk));
    fromCli.end(readFileSync(file('tool.nemb')));
    await new Promise((resolve, reject) => fromCli.on('end', resolve).on('error', reject));
    assert.equal(Buffer.concat(chunks).toString(), 'signed by the tool');
    assert.deepEqual(fromCli.sender, identity.publicKey);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
