#!/usr/bin/env python3
r"""Reads a transparency log's files as their public definitions give them, for the tool's tests.

Usage: tlog_files.py entries DIR          print every entry of the log at its checkpoint's size,
                                          each followed by a line feed
       tlog_files.py check DIR            recompute every tile the checkpoint's size needs from
                                          the entry bundles, compare each with its file and the
                                          root with the checkpoint's; print "ok SIZE"
       tlog_files.py proof PROOF ENTRY    check a tlog-proof against an entry; print
                                          "ok index INDEX size SIZE"
       tlog_files.py serve DIR [PATH]     serve DIR over HTTP on 127.0.0.1, on a free port that
                                          the first line of output names; with PATH, every
                                          answer for that file has its last byte changed

Written from C2SP tlog-tiles (tile and bundle paths and contents), tlog-checkpoint (the three body
lines), tlog-proof (its lines) and RFC 6962 Section 2.1 (leaf and node hashes, inclusion proofs),
without the library: what the tool writes is checked against the definitions, not against the
code that wrote it. Signatures are not checked here. Exits with 1 and a message on the first
difference.
"""

import base64
import hashlib
import http.server
import os
import sys

WIDTH = 256


def fail(message):
    print("tlog_files: " + message, file=sys.stderr)
    sys.exit(1)


def leaf_hash(entry):
    return hashlib.sha256(b"\x00" + entry).digest()


def node_hash(left, right):
    return hashlib.sha256(b"\x01" + left + right).digest()


def mth(hashes):
    """The Merkle tree hash of a list of leaf (or subtree) hashes, splitting at the largest power
    of two below the count (RFC 6962, Section 2.1)."""
    if len(hashes) == 1:
        return hashes[0]
    k = 1
    while k * 2 < len(hashes):
        k *= 2
    return node_hash(mth(hashes[:k]), mth(hashes[k:]))


def tile_path(level, index, width):
    """tile/<L>/<N>[.p/<W>], N in zero-padded groups of three digits, all but the last after an
    "x"; level "entries" for bundles."""
    groups = []
    while True:
        groups.append("%03d" % (index % 1000))
        index //= 1000
        if index == 0:
            break
    groups.reverse()
    path = "/".join(["x" + g for g in groups[:-1]] + [groups[-1]])
    suffix = "" if width == WIDTH else ".p/%d" % width
    return "tile/%s/%s%s" % (level, path, suffix)


def read_checkpoint(text):
    lines = text.split(b"\n")
    if len(lines) < 4 or lines[3] != b"":
        fail("the checkpoint has no three body lines")
    return lines[0].decode(), int(lines[1]), base64.b64decode(lines[2], validate=True)


def read_file(folder, path):
    try:
        with open(os.path.join(folder, path), "rb") as f:
            return f.read()
    except OSError as e:
        fail("cannot read %s: %s" % (path, e.strerror))


def bundle_entries(data, path):
    entries = []
    at = 0
    while at < len(data):
        if at + 2 > len(data):
            fail("%s ends inside a length" % path)
        length = int.from_bytes(data[at:at + 2], "big")
        at += 2
        if length == 0 or at + length > len(data):
            fail("%s holds an entry of a wrong length" % path)
        entries.append(data[at:at + length])
        at += length
    return entries


def log_entries(folder):
    _, size, _ = read_checkpoint(read_file(folder, "checkpoint"))
    entries = []
    for n in range((size + WIDTH - 1) // WIDTH):
        width = min(WIDTH, size - n * WIDTH)
        path = tile_path("entries", n, width)
        bundle = bundle_entries(read_file(folder, path), path)
        if len(bundle) != width:
            fail("%s holds %d entries, not %d" % (path, len(bundle), width))
        entries.extend(bundle)
    return entries, size


def check(folder):
    _, size, root = read_checkpoint(read_file(folder, "checkpoint"))
    entries, _ = log_entries(folder)
    # Level by level: the hashes of a level are the leaf hashes at level 0 and, above it, the
    # Merkle tree hash of each full tile of the level below.
    hashes = [leaf_hash(e) for e in entries]
    level = 0
    while hashes:
        for n in range((len(hashes) + WIDTH - 1) // WIDTH):
            tile = hashes[n * WIDTH:(n + 1) * WIDTH]
            path = tile_path(level, n, len(tile))
            if read_file(folder, path) != b"".join(tile):
                fail("%s is not the tile its entries give" % path)
        full = len(hashes) // WIDTH
        hashes = [mth(hashes[n * WIDTH:(n + 1) * WIDTH]) for n in range(full)]
        level += 1
    expected = mth([leaf_hash(e) for e in entries]) if entries else hashlib.sha256(b"").digest()
    if expected != root:
        fail("the checkpoint's root is not the root of the entries")
    print("ok %d" % size)


def root_from_path(index, size, leaf, path):
    """The root that an inclusion proof gives (RFC 9162, Section 2.1.3.2)."""
    if index >= size:
        fail("the index is not below the tree size")
    fn, sn, r = index, size - 1, leaf
    for p in path:
        if sn == 0:
            fail("the proof has too many hashes")
        if fn % 2 == 1 or fn == sn:
            r = node_hash(p, r)
            while fn % 2 == 0 and fn != 0:
                fn >>= 1
                sn >>= 1
        else:
            r = node_hash(r, p)
        fn >>= 1
        sn >>= 1
    if sn != 0:
        fail("the proof has too few hashes")
    return r


def proof(proof_path, entry_path):
    with open(proof_path, "rb") as f:
        text = f.read()
    with open(entry_path, "rb") as f:
        entry = f.read()
    lines = text.split(b"\n")
    if lines[0] != b"c2sp.org/tlog-proof@v1":
        fail("the first line is not c2sp.org/tlog-proof@v1")
    at = 1
    if lines[at].startswith(b"extra "):
        at += 1
    if not lines[at].startswith(b"index "):
        fail("no index line")
    index = int(lines[at][len(b"index "):])
    at += 1
    hashes = []
    while lines[at] != b"":
        hashes.append(base64.b64decode(lines[at], validate=True))
        at += 1
    checkpoint = b"\n".join(lines[at + 1:])
    _, size, root = read_checkpoint(checkpoint)
    if root_from_path(index, size, leaf_hash(entry), hashes) != root:
        fail("the proof does not lead from the entry to the checkpoint's root")
    print("ok index %d size %d" % (index, size))


def serve(folder, changed):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=folder, **kwargs)

        def do_GET(self):
            path = self.path.lstrip("/")
            if changed is None or path != changed:
                return super().do_GET()
            body = bytearray(read_file(folder, path))
            body[-1] ^= 0x01
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(bytes(body))

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "entries":
        entries, _ = log_entries(args[1])
        for entry in entries:
            sys.stdout.buffer.write(entry + b"\n")
    elif len(args) == 2 and args[0] == "check":
        check(args[1])
    elif len(args) == 3 and args[0] == "proof":
        proof(args[1], args[2])
    elif len(args) in (2, 3) and args[0] == "serve":
        serve(args[1], args[2] if len(args) == 3 else None)
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
