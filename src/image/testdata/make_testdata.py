#!/usr/bin/python3
"""Writes the tiny images the tests of src/image read, into this folder.

    src/image/testdata/make_testdata.py

Each is a real image made by Pillow (python3-pil), small enough to commit;
the tests make the faults that are only a cut or an appendix of these
(truncation, trailing padding, an empty or a renamed file) themselves. The
images are committed so that the tests need no Python; run this again only
to change them.
"""
import io
import os

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ORIENTATION = 0x0112


def picture(width, height):
    """A few colour ramps, so that every encoder has something to code."""
    im = Image.new("RGB", (width, height))
    im.putdata([((x * 255) // width, (y * 255) // height, ((x + y) * 40) % 256)
                for y in range(height) for x in range(width)])
    return im


def encoded(im, fmt, **options):
    out = io.BytesIO()
    im.save(out, fmt, **options)
    return out.getvalue()


def with_orientation(value):
    exif = Image.Exif()
    exif[ORIENTATION] = value
    return exif.tobytes()


def corrupt_scan(jpeg):
    """The JPEG with 16 bytes in the middle of its scan set to FF 00 pairs:
    a run of 1 bits, which no Huffman table codes, so the decoder warns of
    a bad code while the markers stay intact."""
    data = bytearray(jpeg)
    sos = data.index(b"\xff\xda")
    scan = sos + 2 + int.from_bytes(data[sos + 2:sos + 4], "big")
    middle = (scan + len(data) - 2) // 2
    data[middle:middle + 16] = b"\xff\x00" * 8
    return bytes(data)


def top_down(bmp):
    """The BMP with its rows stored top row first, as a negative height says."""
    data = bytearray(bmp)
    height = int.from_bytes(data[22:26], "little", signed=True)
    data[22:26] = (-height).to_bytes(4, "little", signed=True)
    return bytes(data)


def big_endian(im):
    """The picture in 16-bit grey, which Pillow writes as big-endian TIFF."""
    return im.convert("L").convert("I").convert("I;16B")


def main():
    im = picture(24, 16)
    files = {
        "plain.jpg": encoded(im, "JPEG", quality=75),
        "progressive.jpg": encoded(im, "JPEG", quality=75, progressive=True),
        "orientation6.jpg": encoded(im, "JPEG", quality=75, exif=with_orientation(6)),
        "orientation8.jpg": encoded(im, "JPEG", quality=75, exif=with_orientation(8)),
        "corrupt_scan.jpg": corrupt_scan(encoded(picture(64, 48), "JPEG", quality=90)),
        "plain.png": encoded(im, "PNG"),
        "plain.gif": encoded(im.convert("P"), "GIF"),
        "plain.bmp": encoded(im, "BMP"),
        "top_down.bmp": top_down(encoded(im, "BMP")),
        "lossy.webp": encoded(im, "WEBP", quality=75),
        "lossless.webp": encoded(im, "WEBP", lossless=True),
        "extended.webp": encoded(im, "WEBP", quality=75, exif=with_orientation(6)),
        "plain.tif": encoded(im, "TIFF"),
        "deflate.tif": encoded(im, "TIFF", compression="tiff_adobe_deflate"),
        "big_endian_orientation6.tif": encoded(big_endian(im), "TIFF", tiffinfo={ORIENTATION: 6}),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
        print("%-28s %5d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
