#!/usr/bin/env python3
"""Checks a distributive's side file the way its format is documented, with an Ed25519
of its own (the cryptography package), independent of the product's code:
    xcheck_strong.py DIST DIST.sig ED25519.PUB RELATIVE-PATH VERSION
Exit 0 when the signature holds, 1 when it does not, 2 on a malformed file."""
import hashlib
import struct
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey


def main(dist, sig, pub, relative, version):
    side = open(sig, 'rb').read()
    key = open(pub, 'rb').read()
    if len(side) != 80 or side[:8] != b'OSIG\x01\x01\x00\x00':
        print('side file: not 80 bytes of "OSIG" format 1 algorithm 1')
        return 2
    if len(key) != 48 or key[:8] != b'OPUB\x01\x01\x00\x00':
        print('public key file: not 48 bytes of "OPUB" format 1 algorithm 1')
        return 2
    public = key[16:]
    key_id = hashlib.sha256(public).digest()[:8]
    if key[8:16] != key_id or side[8:16] != key_id:
        print('key IDs differ: file %s, side file %s, SHA-256 %s' % (key[8:16].hex(), side[8:16].hex(), key_id.hex()))
        return 1
    path = relative.upper().encode('cp1251')
    ver = version.encode('ascii')
    statement = (b'OrvelLib distributive 1\x00' + hashlib.sha512(open(dist, 'rb').read()).digest() +
                 struct.pack('<I', len(path)) + path + struct.pack('<I', len(ver)) + ver)
    try:
        Ed25519PublicKey.from_public_bytes(public).verify(side[16:], statement)
    except InvalidSignature:
        print('the signature does not hold for %s version %s' % (relative, version))
        return 1
    print('valid, key ID %s' % key_id.hex().upper())
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:6]))
