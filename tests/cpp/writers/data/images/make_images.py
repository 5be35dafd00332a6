"""Writes the small images the image-size tests read, and what Pillow reads
back from each of them into expected.txt (name, width, height, horizontal
and vertical dpi, 0 when Pillow reports no resolution).

Run from this directory with Pillow installed: python make_images.py
"""

from io import BytesIO
from pathlib import Path

from PIL import Image

HERE = Path(__file__).resolve().parent


def picture(size, mode="RGB"):
    img = Image.new(mode, size)
    for x in range(size[0]):
        for y in range(size[1]):
            v = (x * 37 + y * 91) % 256
            img.putpixel((x, y), (v, 255 - v, (v * 3) % 256, 128 + x % 2 * 64)[: len(mode)] if mode != "P" else v % 4)
    return img


def encoded(img, fmt, **opts):
    out = BytesIO()
    img.save(out, fmt, **opts)
    return out.getvalue()


def jfif_units(data, unit, x, y):
    # The JFIF segment Pillow writes opens the file: FF D8 FF E0 len "JFIF\0" ver unit x y.
    assert data[6:11] == b"JFIF\0"
    b = bytearray(data)
    b[13] = unit
    b[14:16] = x.to_bytes(2, "big")
    b[16:18] = y.to_bytes(2, "big")
    return bytes(b)


def main():
    files = {
        "plain.png": encoded(picture((7, 5)), "PNG"),
        "phys96.png": encoded(picture((13, 11)), "PNG", dpi=(96, 96)),
        "phys300x150.png": encoded(picture((4, 9)), "PNG", dpi=(300, 150)),
        "gif87a.gif": encoded(picture((9, 4), "P"), "GIF"),
        "gif89a.gif": encoded(picture((6, 8), "P"), "GIF", transparency=0),
        "baseline.jpg": encoded(picture((10, 6)), "JPEG", dpi=(300, 150)),
        "progressive.jpg": encoded(picture((12, 7)), "JPEG", progressive=True, dpi=(72, 72)),
        "unit0.jpg": jfif_units(encoded(picture((5, 3)), "JPEG"), 0, 1, 1),
        "unit2.jpg": jfif_units(encoded(picture((3, 5)), "JPEG"), 2, 118, 40),
        "lossy.webp": encoded(picture((20, 14)), "WEBP", quality=80),
        "lossless.webp": encoded(picture((17, 9)), "WEBP", lossless=True),
        "extended.webp": encoded(picture((15, 10), "RGBA"), "WEBP", quality=80),
    }
    lines = []
    for name, data in files.items():
        (HERE / name).write_bytes(data)
        with Image.open(BytesIO(data)) as img:
            dpi = img.info.get("dpi", (0, 0))
            lines.append(f"{name} {img.width} {img.height} {float(dpi[0]):.4f} {float(dpi[1]):.4f}")
    (HERE / "expected.txt").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
