"""Small real images made in the tests: a PNG and a baseline JPEG header of
a given pixel size."""
import struct
import zlib


def png(width, height, ppm=None):
    """A real PNG of the given size, with a pHYs chunk of `ppm` pixels per metre."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes([120, (y * 50) % 256, 200]) * width for y in range(height))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    if ppm:
        out += chunk(b"pHYs", struct.pack(">IIB", ppm, ppm, 1))
    return out + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def jpeg(width, height):
    """A real baseline greyscale JPEG of the given size, flat mid-grey: one
    Huffman code of one bit for "no change" and one for "end of block", so
    every 8 x 8 block costs two zero bits."""
    def segment(marker, body):
        return b"\xff" + marker + struct.pack(">H", len(body) + 2) + body
    one_code = bytes([1] + [0] * 15) + b"\x00"
    blocks = -(-width // 8) * -(-height // 8)
    bits = 2 * blocks
    scan = bytes(bits // 8) + (bytes([0xFF >> (bits % 8)]) if bits % 8 else b"")
    return (b"\xff\xd8"
            + segment(b"\xe0", b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
            + segment(b"\xdb", b"\x00" + bytes([1] * 64))
            + segment(b"\xc0", struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
            + segment(b"\xc4", b"\x00" + one_code + b"\x10" + one_code)
            + segment(b"\xda", b"\x01\x01\x00\x00\x3f\x00")
            + scan + b"\xff\xd9")
