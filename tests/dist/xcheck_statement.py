#!/usr/bin/env python3
"""The statement of signing keys read and made the way the README documents it, with an
Ed25519 of its own (the cryptography package), independent of the product's code.
    xcheck_statement.py check STATEMENT ROOT.PUB
        exit 0 and a summary when the root key signed it, 1 when it did not, 2 when the
        file breaks the format
    xcheck_statement.py make DIR SEQUENCE
        writes DIR/root.pub, DIR/signing.pub and DIR/signing-keys.statement: the signing
        key listed with the last day 2031-12-31, one other key ID revoked"""
import hashlib
import os
import struct
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey

CONTEXT = b'OrvelLib signing keys 1\x00'


def key_id(public):
    return hashlib.sha256(public).digest()[:8]


def key_file(magic, public):
    return magic + b'\x01\x01\x00\x00' + key_id(public) + public


def raw(public_key):
    return public_key.public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def parse(data):
    if len(data) < 96 or data[:8] != b'OKST\x01\x01\x00\x00' or data[28:32] != b'\0' * 4:
        raise ValueError('not a statement of format 1 with a whole header')
    sequence, root_id, keys, revoked = struct.unpack_from('<Q8sHH', data, 8)
    if len(data) != 96 + 48 * keys + 8 * revoked:
        raise ValueError('%d bytes, not %d' % (len(data), 96 + 48 * keys + 8 * revoked))
    listed = []
    for i in range(keys):
        kid, public, last_day, zero = struct.unpack_from('<8s32sII', data, 32 + 48 * i)
        if kid != key_id(public) or zero != 0:
            raise ValueError('signing key %d damaged' % (i + 1))
        listed.append((kid.hex().upper(), last_day))
    at = 32 + 48 * keys
    gone = [data[at + 8 * i:at + 8 * i + 8].hex().upper() for i in range(revoked)]
    return sequence, root_id, listed, gone, data[:-64], data[-64:]


def check(statement, root_pub):
    data = open(statement, 'rb').read()
    root = open(root_pub, 'rb').read()
    if len(root) != 48 or root[:8] != b'ORPK\x01\x01\x00\x00' or root[8:16] != key_id(root[16:]):
        print('root key file: not 48 bytes of "ORPK" format 1 algorithm 1 with its key ID')
        return 2
    try:
        sequence, root_id, listed, gone, signed, signature = parse(data)
    except ValueError as e:
        print('statement: %s' % e)
        return 2
    if root_id != root[8:16]:
        print('signed by key %s, not by %s' % (root_id.hex().upper(), root[8:16].hex().upper()))
        return 1
    try:
        Ed25519PublicKey.from_public_bytes(root[16:]).verify(signature, CONTEXT + signed)
    except InvalidSignature:
        print('the signature does not hold')
        return 1
    print('valid, sequence %d, root key %s, keys %s, revoked %s' %
          (sequence, root_id.hex().upper(), ' '.join('%s:%d' % k for k in listed) or '-', ' '.join(gone) or '-'))
    return 0


def make(folder, sequence):
    root = Ed25519PrivateKey.generate()
    signing = raw(Ed25519PrivateKey.generate().public_key())
    other = raw(Ed25519PrivateKey.generate().public_key())
    root_public = raw(root.public_key())
    body = (b'OKST\x01\x01\x00\x00' + struct.pack('<Q', sequence) + key_id(root_public) + struct.pack('<HH', 1, 1) +
            b'\0' * 4 + key_id(signing) + signing + struct.pack('<II', 20311231, 0) + key_id(other))
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, 'root.pub'), 'wb').write(key_file(b'ORPK', root_public))
    open(os.path.join(folder, 'signing.pub'), 'wb').write(key_file(b'OPUB', signing))
    open(os.path.join(folder, 'signing-keys.statement'), 'wb').write(body + root.sign(CONTEXT + body))
    print('%s %s' % (key_id(signing).hex().upper(), key_id(other).hex().upper()))
    return 0


if __name__ == '__main__':
    if sys.argv[1] == 'check':
        sys.exit(check(sys.argv[2], sys.argv[3]))
    sys.exit(make(sys.argv[2], int(sys.argv[3])))
