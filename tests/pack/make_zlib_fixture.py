#!/usr/bin/env python3
"""Writes a pack and its zlib stream with Python's own writer and zlib, so the
win32 tests can check the launcher and compress.dll against an independent
implementation of the stream format.

  make_zlib_fixture.py OUTDIR
    OUTDIR/python_pack.bin   entries and terminator
    OUTDIR/python_pack.zlib  one zlib stream of python_pack.bin
"""
import os
import random
import struct
import sys
import zlib


def entry(name, data):
    raw = name.encode("latin-1")
    return struct.pack("<I", len(raw)) + raw + struct.pack("<I", len(data)) + data


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20261217)
    files = [
        ("_virtual.dat", bytes(rng.randrange(256) for _ in range(3000))),
        ("OrvelCore.dll", b"MZ" + bytes(rng.randrange(8) for _ in range(70000))),
        ("media\\Sounds\\A.wav", b"RIFF" + bytes(1000)),
        ("icon.ico", b""),
        ("Effects\\Glow.FX", b"float4 main() : COLOR { return 1; }\n" * 40),
    ]
    pack = b"".join(entry(n, d) for n, d in files) + struct.pack("<I", 0)
    # Settings unlike the project's writer: fast level, smaller window.
    compressor = zlib.compressobj(level=1, wbits=12, memLevel=5)
    stream = compressor.compress(pack) + compressor.flush()
    with open(os.path.join(out, "python_pack.bin"), "wb") as f:
        f.write(pack)
    with open(os.path.join(out, "python_pack.zlib"), "wb") as f:
        f.write(stream)


if __name__ == "__main__":
    main()
