#!/usr/bin/python3
"""Writes the Lanczos reference images under tests/render/data/lanczos/.

Two small source images (opaque and with varying transparency) and Pillow's
Image.LANCZOS resize of each to the sizes listed in cases.txt. Run it with the
Python that has Pillow (Debian: python3-pil):

    /usr/bin/python3 tests/render/data/make_lanczos_fixtures.py
"""
import pathlib
import random

from PIL import Image

OUT = pathlib.Path(__file__).resolve().parent / "lanczos"

# (source, width, height); the comments give the scale each case covers.
CASES = [
    ("rgb.png", 20, 17),    # shrink to about 0.42
    ("rgb.png", 13, 9),     # shrink by about 4, wide kernel
    ("rgb.png", 45, 38),    # slight shrink
    ("rgb.png", 60, 50),    # 1.25, the first zoom step
    ("rgb.png", 117, 97),   # 2.44
    ("rgb.png", 240, 200),  # 5.0, the zoom limit
    ("rgb.png", 70, 23),    # enlarge one way, shrink the other
    ("rgb.png", 30, 40),    # width only: no vertical pass
    ("rgb.png", 48, 100),   # height only: no horizontal pass
    ("rgb.png", 1, 1),      # everything into one pixel
    ("rgba.png", 16, 12),
    ("rgba.png", 40, 30),
    ("rgba.png", 80, 61),
    ("dot.png", 7, 3),      # a 2x1 source enlarged
]


def make_rgb():
    rnd = random.Random(20240601)
    im = Image.new("RGB", (48, 40))
    px = im.load()
    for y in range(40):
        for x in range(48):
            if x < 16:      # smooth gradient
                px[x, y] = (x * 16, y * 6, 255 - x * 8)
            elif x < 32:    # hard edges and a checkerboard: ringing and clipping
                on = ((x // 2) + (y // 2)) % 2
                px[x, y] = (255, 255, 255) if on else (0, 0, 0)
            else:           # noise
                px[x, y] = tuple(rnd.randrange(256) for _ in range(3))
    return im


def make_rgba():
    rnd = random.Random(77)
    im = Image.new("RGBA", (32, 24))
    px = im.load()
    for y in range(24):
        for x in range(32):
            alpha = 0 if x < 4 else (255 if x >= 28 else rnd.randrange(256))
            px[x, y] = (rnd.randrange(256), (x * 8) % 256, (y * 10) % 256, alpha)
    return im


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    sources = {"rgb.png": make_rgb(), "rgba.png": make_rgba(),
               "dot.png": Image.frombytes("RGB", (2, 1), bytes([250, 10, 0, 5, 240, 90]))}
    for name, im in sources.items():
        im.save(OUT / name)
    lines = []
    for source, w, h in CASES:
        out_name = f"{pathlib.Path(source).stem}_{w}x{h}.png"
        sources[source].resize((w, h), Image.LANCZOS).save(OUT / out_name)
        lines.append(f"{source} {w} {h} {out_name}")
    (OUT / "cases.txt").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
