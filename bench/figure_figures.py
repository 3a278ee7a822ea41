#!/usr/bin/python3
"""Exporting 100 images of 1024x1024 to "Slide 1920x1080": the app against Pillow.

Builds the probe in Release mode (bench/figure_export_probe.cpp), writes 100
different 1024x1024 PNG images, then in one run measures
  - ours: the app's Lanczos resize of the 100 decoded images to 1080x1080 (one
    thread), and the whole export (read, resize on the available cores, encode with
    the metadata, write each file atomically, credits) as PNG and as JPEG;
  - Pillow: Image.resize((1080, 1080), Image.LANCZOS) of the same 100 decoded
    images (one thread, as Pillow does it), and for reference open + resize + save;
and prints the table with the ratios against Pillow's resize (wall time, median of
the repetitions). Then it runs the whole window offscreen and prints the longest
stall of its thread while five images are described and the 100 exported.

Usage: bench/figure_figures.py [build-dir] [repetitions]   (default: build/bench, 3)
Needs Pillow for this Python (Debian: python3-pil).
"""
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parent.parent
COUNT = 100
SLIDE = (1080, 1080)


def build(build_dir):
    quiet = {"stdout": subprocess.DEVNULL}
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DZORBLAX_BUILD_TESTS=ON"], check=True, **quiet)
    subprocess.run(["cmake", "--build", str(build_dir), "--target", "figure_export_probe"], check=True, **quiet)


def figures(output):
    return {line.split()[1]: float(line.split()[2]) for line in output.splitlines() if line.startswith("@ ")}


def pillow(folder):
    files = sorted(pathlib.Path(folder).glob("*.png"))
    images = []
    for file in files:
        image = Image.open(file)
        image.load()
        images.append(image)
    begin = time.perf_counter()
    for image in images:
        image.resize(SLIDE, Image.LANCZOS)
    resize_ms = (time.perf_counter() - begin) * 1000
    with tempfile.TemporaryDirectory() as out:
        begin = time.perf_counter()
        for file in files:
            with Image.open(file) as image:
                image.resize(SLIDE, Image.LANCZOS).save(os.path.join(out, file.name))
        whole_ms = (time.perf_counter() - begin) * 1000
    return resize_ms, whole_ms


def main():
    build_dir = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "bench")
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    build(build_dir)
    probe = str(build_dir / "bench" / "figure_export_probe")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory() as work:
        images = os.path.join(work, "images")
        subprocess.run([probe, "make", images, str(COUNT)], check=True, env=env)
        rows = {"ours_resize": [], "ours_export_png": [], "ours_export_jpeg": [], "pillow_resize": [],
                "pillow_whole": []}
        for _ in range(repetitions):
            run = subprocess.run([probe, "speed", images, os.path.join(work, "out")], check=True, env=env,
                                 capture_output=True, text=True)
            ours = figures(run.stdout)
            rows["ours_resize"].append(ours["resize_ms"])
            rows["ours_export_png"].append(ours["export_png_ms"])
            rows["ours_export_jpeg"].append(ours["export_jpeg_ms"])
            resize_ms, whole_ms = pillow(images)
            rows["pillow_resize"].append(resize_ms)
            rows["pillow_whole"].append(whole_ms)
        median = {name: statistics.median(values) for name, values in rows.items()}
        base = median["pillow_resize"]
        print(f"{COUNT} images 1024x1024 to a slide (1080x1080), median of {repetitions}, {os.cpu_count()} cores")
        print(f"{'':44} {'ms':>9} {'/ Pillow resize':>16}")
        for name, label in [("pillow_resize", "Pillow resize(LANCZOS), decoded images"),
                            ("pillow_whole", "Pillow open + resize + save PNG"),
                            ("ours_resize", "ours: Lanczos resize, decoded, one thread"),
                            ("ours_export_jpeg", "ours: whole export, JPEG (goal <= 0.5)"),
                            ("ours_export_png", "ours: whole export, PNG")]:
            print(f"{label:44} {median[name]:9.1f} {median[name] / base:16.2f}")

        run = subprocess.run([probe, "window", images], env=env, capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stderr)
            sys.exit(1)
        stalls = figures(run.stdout)
        print(f"longest stall of the window's thread, describing 5 images: {stalls['stall_describe_ms']:.1f} ms"
              " (goal <= 16)")
        print(f"longest stall of the window's thread, exporting {COUNT} images: {stalls['stall_export_ms']:.1f} ms"
              " (goal <= 16)")


if __name__ == "__main__":
    main()
