#!/usr/bin/env python3
"""Checks the signature scheme of the Windows side with plain Python integers.

Reads the key records, data and signature written by xcheck_sig.exe, verifies with
pow(s, e, n) and hashlib's MD5, then signs other data itself and lets the Windows side
verify it. Usage: xcheck_sig.py <wine-run.sh> <xcheck_sig.exe> <work folder>
"""
import hashlib
import os
import random
import shutil
import subprocess
import sys


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def read_record(raw):
    """Key record: 0x30 L {0x02 L1 modulus} {0x02 L2 exponent}, integers LSB first."""
    pos = 0

    def length():
        nonlocal pos
        b = raw[pos]
        pos += 1
        if b < 0x80:
            return b
        k = b & 0x7F
        v = int.from_bytes(raw[pos:pos + k], "big")
        pos += k
        return v

    if raw[0] & 0x1F != 16:
        fail("outer tag %02x" % raw[0])
    pos = 1
    length()
    numbers = []
    for _ in range(2):
        if raw[pos] & 0x1F != 2:
            fail("integer tag %02x" % raw[pos])
        pos += 1
        n = length()
        content = raw[pos:pos + n]
        pos += n
        if len(content) >= 2 and content[0] == 0 and content[1] > 0x80:
            content = content[1:]
        elif content and content[0] >= 0x81:
            fail("integer without its 0x00 in front")
        numbers.append(int.from_bytes(content, "little"))
    return numbers


def block(data):
    """m as a number: 00 01 FF*45 00 reversed-MD5 (most significant byte first)."""
    digest = hashlib.md5(data).digest()
    be = b"\x00\x01" + b"\xff" * 45 + b"\x00" + digest[::-1]
    assert len(be) == 64
    return int.from_bytes(be, "big")


def main():
    wine_run, exe, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    win = "Z:" + os.path.abspath(work).replace("/", "\\")

    def run(mode):
        return subprocess.run([wine_run, exe, mode, win], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, errors="replace", timeout=100)

    r = run("sign")
    if r.returncode != 0:
        fail("sign: rc %d %s %s" % (r.returncode, r.stdout, r.stderr))
    rd = lambda name: open(os.path.join(work, name), "rb").read()
    n, e = read_record(rd("public.key"))
    n2, d = read_record(rd("private.key"))
    data, signed = rd("data.bin"), rd("signed.bin")
    if n != n2 or n.bit_length() != 512:
        fail("modulus: %d bits, public and private %s" % (n.bit_length(), "agree" if n == n2 else "differ"))
    if signed[:-64] != data or len(signed) != len(data) + 64:
        fail("signed.bin is not data followed by 64 bytes")
    s = int.from_bytes(signed[-64:], "little")
    if not s < n:
        fail("s >= n")
    if pow(s, e, n) != block(data):
        fail("Windows signature does not verify with Python integers")
    if pow(block(data), d, n) != s:
        fail("Python's m^d mod n differs from the Windows signature")
    print("windows signature verified: n %d bits, e %d" % (n.bit_length(), e))

    other = bytes(random.getrandbits(8) for _ in range(777))
    sig = pow(block(other), d, n).to_bytes(64, "little")
    with open(os.path.join(work, "other.signed"), "wb") as f:
        f.write(other + sig)
    r = run("verify")
    print(r.stdout.strip())
    if r.returncode != 0:
        fail("verify: rc %d %s %s" % (r.returncode, r.stdout, r.stderr))
    print("python signature verified by the Windows side")


if __name__ == "__main__":
    main()
