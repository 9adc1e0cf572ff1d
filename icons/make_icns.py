"""Writes an .icns file from PNG renderings (128, 256, 512 and 1024 pixels).

The container is a four-byte magic and length, then one typed, length-prefixed
chunk per size; modern readers take PNG data in the ic07..ic10 chunks."""
import struct
import sys

TYPES = {128: b"ic07", 256: b"ic08", 512: b"ic09", 1024: b"ic10"}


def png_width(data: bytes) -> int:
    return struct.unpack(">I", data[16:20])[0]


def main(out_path: str, *pngs: str) -> None:
    chunks = b""
    for path in pngs:
        data = open(path, "rb").read()
        kind = TYPES[png_width(data)]
        chunks += kind + struct.pack(">I", len(data) + 8) + data
    open(out_path, "wb").write(b"icns" + struct.pack(">I", len(chunks) + 8) + chunks)


if __name__ == "__main__":
    main(sys.argv[1], *sys.argv[2:])
