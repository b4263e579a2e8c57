"""Reads the pod's PNG back with Python's own zlib and checks every block of
pixels against the screen's rows of text."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

SCALE, DARK, LIGHT = 3, 0x20, 0xD8


def chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "PNG signature"
    at = 8
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(kind + body) == crc, "CRC of " + kind.decode()
        yield kind, body
        at += 12 + length


def main(tool):
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([tool, d], check=True)
        rows = open(os.path.join(d, "pod_screen.txt")).read().split()
        parts = dict()
        idat = b""
        for kind, body in chunks(open(os.path.join(d, "pod_screen.png"), "rb").read()):
            if kind == b"IDAT":
                idat += body
            parts[kind] = body
        w, h, depth, colour, _, _, _ = struct.unpack(">IIBBBBB", parts[b"IHDR"])
        assert (w, h, depth, colour) == (240 * SCALE, 64 * SCALE, 8, 0), (w, h, depth, colour)
        raw = zlib.decompress(idat)
        assert len(raw) == h * (w + 1)
        dark = 0
        for y in range(h):
            line = raw[y * (w + 1):(y + 1) * (w + 1)]
            assert line[0] == 0, "filter type"
            for x in range(w):
                want = DARK if rows[y // SCALE][x // SCALE] == "#" else LIGHT
                assert line[1 + x] == want, (x, y)
                dark += want == DARK
        assert dark > 1000, "the screen shows something"
    print("PNG read back: %d x %d, %d dark pixels" % (w, h, dark))


if __name__ == "__main__":
    main(sys.argv[1])
