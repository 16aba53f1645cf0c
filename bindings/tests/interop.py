"""Signs and verifies files, and verifies identity logs and transparency checkpoints, through the
Python binding, as the Go and Rust examples named interop do (the binding makes no identity logs
or checkpoints, so identity-make and log-make are theirs alone):

    interop.py sign SEED CONTEXT INPUT SIGNATURE
    interop.py verify SIGKEY CONTEXT INPUT SIGNATURE
    interop.py identity-verify DIR DEVICE.sigkey
    interop.py log-verify SIGKEY ORIGIN DIR
"""
import hashlib
import os
import sys

import nemb

PROVEN_ENTRY = 257


def read(*path):
    with open(os.path.join(*path), "rb") as f:
        return f.read()


def sign(seed, context, source, target):
    with nemb.SigningIdentity.open(read(seed)) as identity, open(source, "rb") as i:
        signature = identity.sign_stream(i, context=context.encode())
    with open(target, "wb") as o:
        o.write(signature)


def verify(key, context, source, signature):
    with open(source, "rb") as i:
        nemb.verify_stream(read(key), i, read(signature), context=context.encode())


def identity_verify(folder, device):
    log, binding, identity_id = (read(folder, name) for name in ("log", "binding", "id"))
    count = nemb.identity_verify_pinned(log, binding, identity_id)
    print(f"{count} trusted devices")
    # The recovery key the binding names is the identity's once the pinned log verified.
    if not nemb.identity_trusts_device(log, nemb.recovery_binding_key(binding), read(device)):
        raise SystemExit("interop.py: the device is not trusted")


def log_verify(key, origin, folder):
    tree_size, root = nemb.checkpoint_verify(read(folder, "checkpoint"), origin, read(key))
    # The leaf hash of the entry from its definition, SHA-256(0x00 || entry).
    leaf = hashlib.sha256(b"\0" + read(folder, "entry")).digest()
    nemb.verify_inclusion(leaf, PROVEN_ENTRY, tree_size, read(folder, "proof"), root)


def main():
    commands = {"sign": (sign, 4), "verify": (verify, 4), "identity-verify": (identity_verify, 2),
                "log-verify": (log_verify, 3)}
    command = commands.get(sys.argv[1] if len(sys.argv) > 1 else "")
    if command is None or len(sys.argv) != command[1] + 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        command[0](*sys.argv[2:])
    except nemb.NembError as error:
        print(f"interop.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
