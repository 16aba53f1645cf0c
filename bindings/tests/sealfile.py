"""Seals a file for a recipient, signed by its sender, and opens it again, through the Python
binding, as the Go and Rust examples named sealfile do:

    sealfile.py seal RECIPIENT.pub SENDER.seed INPUT OUTPUT
    sealfile.py open RECIPIENT.seed SENDER.sigkey INPUT OUTPUT
"""
import os
import sys

import nemb


def seal(recipient, sender, source, target):
    with open(recipient, encoding="ascii") as f:
        key = nemb.dearmor(f.read())
    with open(sender, "rb") as f:
        seed = f.read()
    with nemb.SigningIdentity.open(seed) as identity, open(source, "rb") as i, \
            open(target, "wb") as o:
        nemb.encrypt_stream(i, o, [key], sender=identity)


def open_(recipient, sender, source, target):
    with open(recipient, "rb") as f:
        seed = f.read()
    with open(sender, "rb") as f:
        expected = f.read()
    try:
        with nemb.SecretKey.open(seed) as key, open(source, "rb") as i, open(target, "wb") as o:
            nemb.decrypt_stream(i, o, key, expected_sender=expected)
    except BaseException:
        os.remove(target)
        raise


def main():
    if len(sys.argv) != 6 or sys.argv[1] not in ("seal", "open"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        (seal if sys.argv[1] == "seal" else open_)(*sys.argv[2:])
    except nemb.NembError as error:
        print(f"sealfile.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
