#!/usr/bin/env python3
"""Rewrites the trailer size of a distributive and signs it again with a private key
record, computing the signature with Python integers (MD5 digest padded bare and
reversed, block type 1, numbers least significant byte first):
    resign.py PRIVATE.KEY DIST SIZE"""
import hashlib
import struct
import sys


def read_len(b, i):
    n = b[i]
    if n < 0x80:
        return n, i + 1
    k = n & 0x7F
    return int.from_bytes(b[i + 1:i + 1 + k], 'big'), i + 1 + k


def read_key(b):
    assert b[0] & 0x1F == 16
    _, i = read_len(b, 1)
    nums = []
    for _ in range(2):
        assert b[i] == 2
        n, i = read_len(b, i + 1)
        c = b[i:i + n]
        i += n
        if len(c) > 1 and c[0] == 0 and c[1] > 0x80:
            c = c[1:]
        nums.append(int.from_bytes(c, 'little'))
    return nums


def main():
    key, dist, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    n, d = read_key(open(key, 'rb').read())
    data = bytearray(open(dist, 'rb').read()[:-64])
    data[len(data) - 20:len(data) - 16] = struct.pack('<I', size)
    block = hashlib.md5(bytes(data)).digest() + b'\x00' + b'\xff' * 45 + b'\x01\x00'
    s = pow(int.from_bytes(block, 'little'), d, n)
    open(dist, 'wb').write(bytes(data) + s.to_bytes(64, 'little'))


main()
