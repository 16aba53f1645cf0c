// What the tests share: the folders CTest names in the environment, and a reader of the
// known-answer format (blocks of `name = value` lines: hex bytes, "text" with escapes, decimal).
import { existsSync, readFileSync, statSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repository = path.resolve(here, '..', '..', '..');

/** folder gives the folder an environment variable names, or undefined when it names none. */
export function folder(variable) {
  const value = process.env[variable];
  return value && existsSync(value) && statSync(value).isDirectory() ? value : undefined;
}

export const header = process.env.NEMB_HEADER || path.join(repository, 'include', 'nemb.h');
export const vectorDir = process.env.NEMB_VECTOR_DIR || path.join(repository, '..', 'shared',
  'vectors');

function unquote(text, where) {
  const body = text.slice(1, -1);
  const bytes = [];
  for (let i = 0; i < body.length; i++) {
    if (body[i] !== '\\') {
      bytes.push(...Buffer.from(body[i], 'utf8'));
      continue;
    }
    const next = body[++i];
    const simple = { '\\': 0x5c, '"': 0x22, n: 0x0a, r: 0x0d, t: 0x09 }[next];
    if (simple !== undefined) {
      bytes.push(simple);
    } else if (next === 'x') {
      bytes.push(parseInt(body.slice(i + 1, i + 3), 16));
      i += 2;
    } else {
      throw new Error(`${where}: unknown escape \\${next}`);
    }
  }
  return Buffer.from(bytes).toString('utf8');
}

/**
 * Record is one block of a vector file. Each value is read once with bytes(), text() or
 * integer(); done() fails for a name that was never read, which catches a misspelt name.
 */
export class Record {
  constructor(where, fields) {
    this.where = where;
    this.fields = fields;
    this.read = new Set();
  }

  #raw(name) {
    if (!this.fields.has(name)) {
      throw new Error(`${this.where}: no ${name}`);
    }
    this.read.add(name);
    return this.fields.get(name);
  }

  bytes(name) {
    return Buffer.from(this.#raw(name), 'hex');
  }

  text(name) {
    return unquote(this.#raw(name), this.where);
  }

  integer(name) {
    return BigInt(this.#raw(name));
  }

  word(name) {
    return this.#raw(name);
  }

  ignore(...names) {
    for (const name of names) {
      this.read.add(name);
    }
  }

  done() {
    const unread = [...this.fields.keys()].filter((name) => !this.read.has(name));
    if (unread.length > 0) {
      throw new Error(`${this.where}: never read ${unread.join(', ')}`);
    }
  }
}

/** readRecords reads every block of a file in the vector format. */
export function readRecords(file) {
  const records = [];
  let fields = null;
  let start = 0;
  readFileSync(file, 'utf8').split('\n').forEach((line, i) => {
    const trimmed = line.trim();
    if (trimmed === '' || trimmed.startsWith('#')) {
      if (trimmed === '' && fields !== null) {
        records.push(new Record(`${path.basename(file)}:${start}`, fields));
        fields = null;
      }
      return;
    }
    const at = trimmed.indexOf('=');
    if (fields === null) {
      fields = new Map();
      start = i + 1;
    }
    fields.set(trimmed.slice(0, at).trim(), trimmed.slice(at + 1).trim());
  });
  if (fields !== null) {
    records.push(new Record(`${path.basename(file)}:${start}`, fields));
  }
  return records;
}

/** headerDefines gives every `#define NEMB_...` value of nemb.h, by name. */
export function headerDefines() {
  const text = readFileSync(header, 'utf8');
  const defines = new Map();
  for (const [, name, value] of text.matchAll(/^#define (NEMB_[A-Z0-9_]+) (.+)$/gm)) {
    defines.set(name, value.trim());
  }
  return defines;
}

/** headerExports gives the names of the functions nemb.h exports. */
export function headerExports() {
  const text = readFileSync(header, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
  return [...text.matchAll(/NEMB_EXPORT[^;(]*?\b(nemb_\w+)\s*\(/g)].map((m) => m[1]);
}
