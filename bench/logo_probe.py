#!/usr/bin/env python3
"""What a very large company logo costs one built-in PDF.

    bench/logo_probe.py PATH/TO/logo_probe [WORK_DIR]

Writes a grey 16000 x 16000 PNG (about 250 KB) and an 8000 x 8000 JPEG, runs
logo_probe (bench/logo_probe.cpp) once per case in a fresh process, and prints
the time of one rendering and how far the peak memory grew, against the same
invoice without a logo. Target: under 100 ms, and under 50 MiB more than without.
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def write_grey_png(path, width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    packer = zlib.compressobj(9)
    row = b"\x00" + b"\x80" * width  # filter byte, then one grey byte per pixel
    parts = [packer.compress(row) for _ in range(height)]
    parts.append(packer.flush())
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)))
        out.write(chunk(b"IDAT", b"".join(parts)))
        out.write(chunk(b"IEND", b""))


def measure(probe, image):
    out = subprocess.run([probe, image], check=True, capture_output=True, text=True, timeout=120).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    probe = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="logo-probe-")
    png = os.path.join(work, "grey-16000.png")
    jpeg = os.path.join(work, "grey-8000.jpg")
    drawn = os.path.join(work, "grey-4000.jpg")
    if not os.path.exists(png):
        write_grey_png(png, 16000, 16000)
    if not os.path.exists(jpeg):
        subprocess.run([probe, "--jpeg", jpeg, "8000", "8000"], check=True, timeout=120)
    if not os.path.exists(drawn):
        subprocess.run([probe, "--jpeg", drawn, "4000", "4000"], check=True, timeout=120)
    base = measure(probe, "none")
    print(f"no logo: {base['ms']:.1f} ms, peak +{base['peak_growth_mib']:.1f} MiB")
    failed = False
    # The first two are left out; the last is drawn, embedded as its own bytes.
    for name, path in (("png 16000x16000", png), ("jpeg 8000x8000", jpeg), ("jpeg 4000x4000", drawn)):
        got = measure(probe, path)
        extra = got["peak_growth_mib"] - base["peak_growth_mib"]
        ok = got["ms"] < 100 and extra < 50
        failed |= not ok
        size_kb = os.path.getsize(path) / 1000
        print(f"{name} ({size_kb:.0f} KB): {got['ms']:.1f} ms, peak +{got['peak_growth_mib']:.1f} MiB "
              f"({extra:+.1f} MiB against no logo) {'ok' if ok else 'OVER TARGET'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
