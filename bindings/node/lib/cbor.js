// A reader of the few CBOR items the library hands back (arrays of unsigned integers, byte
import { Buffer } from 'node:buffer';

// strings and text), for the listings of identity logs. The library writes them in its profile;
// anything else here is a fault of the binding's, never the caller's input.

function head(data, at) {
  const initial = data[at];
  const major = initial >> 5;
  const info = initial & 0x1f;
  if (info < 24) {
    return [major, info, at + 1];
  }
  const width = { 24: 1, 25: 2, 26: 4, 27: 8 }[info];
  if (width === undefined || at + 1 + width > data.length) {
    throw new Error('the library handed back a CBOR item this binding cannot read');
  }
  let value = 0n;
  for (let i = 0; i < width; i++) {
    value = (value << 8n) | BigInt(data[at + 1 + i]);
  }
  return [major, Number(value), at + 1 + width];
}

function item(data, at) {
  const [major, value, next] = head(data, at);
  switch (major) {
    case 0:
      return [value, next];
    case 2:
      return [data.subarray(next, next + value), next + value];
    case 3:
      return [Buffer.from(data.subarray(next, next + value)).toString('utf8'), next + value];
    case 4: {
      const items = [];
      let cursor = next;
      for (let i = 0; i < value; i++) {
        const [element, after] = item(data, cursor);
        items.push(element);
        cursor = after;
      }
      return [items, cursor];
    }
    default:
      throw new Error('the library handed back a CBOR item this binding cannot read');
  }
}

/** decode reads one item that fills `data`. */
export function decode(data) {
  const [value, end] = item(data, 0);
  if (end !== data.length) {
    throw new Error('the library handed back a CBOR item this binding cannot read');
  }
  return value;
}
