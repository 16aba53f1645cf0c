// index.d.ts declares exactly what the package exports, each as what it is.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import * as nemb from '../lib/index.js';

const declarations = readFileSync(new URL('../index.d.ts', import.meta.url), 'utf8');

function declared(kind) {
  const pattern = new RegExp(`^export (?:declare )?${kind} (\\w+)`, 'gm');
  return new Set([...declarations.matchAll(pattern)].map((m) => m[1]));
}

test('index.d.ts declares every export of the package, and no other', () => {
  const functions = declared('function');
  const classes = declared('class');
  const constants = declared('const');
  for (const [name, value] of Object.entries(nemb)) {
    if (typeof value === 'function' && /^[A-Z]/.test(name)) {
      assert.ok(classes.has(name), `class ${name} is not declared`);
    } else if (typeof value === 'function') {
      assert.ok(functions.has(name), `function ${name} is not declared`);
    } else {
      assert.ok(constants.has(name), `constant ${name} is not declared`);
      const type = new RegExp(`^export const ${name}: (\\w+);`, 'm').exec(declarations)[1];
      assert.equal(type, typeof value, name);
    }
  }
  for (const name of [...functions, ...classes, ...constants]) {
    assert.ok(name in nemb, `${name} is declared but not exported`);
  }
});
