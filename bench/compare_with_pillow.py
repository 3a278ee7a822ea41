#!/usr/bin/python3
"""Zooming a 1024x1024 RGB image: our redraw against Pillow's Lanczos resize.

Builds the benchmarks in Release mode, then in one run measures
  - ours: what the viewer resamples after a zoom step, i.e. the part of the new
    view on an 800x600 canvas (the whole photo when fitted), from a cold cache
    (bench/viewer_zoom_bench.cpp), and our resize of the whole image;
  - Pillow: Image.resize(size, Image.LANCZOS) of the whole image, which is what
    a viewer that resamples the whole view at every step pays;
and prints the table with the ratio ours/Pillow (CPU time, median of several
runs). Then it runs the real viewer widget offscreen (bench/viewer_memory_probe.cpp)
for the time each zoom step takes until painted and the resident memory at 500 %.

Usage: bench/compare_with_pillow.py [build-dir]   (default: build/bench)
Needs Pillow for this Python (Debian: python3-pil).
"""
import json
import os
import pathlib
import random
import statistics
import subprocess
import sys
import time

from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parent.parent
SIDE = 1024
# (label, benchmark argument, output size)
STEPS = [
    ("Fit (780x580 box)", 0, (580, 580)),
    ("125%", 1250, (1280, 1280)),
    ("244%", 2441, (2500, 2500)),
    ("500%", 5000, (5120, 5120)),
]
REPETITIONS = 7


def build(build_dir):
    quiet = {"stdout": subprocess.DEVNULL}
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DZORBLAX_BUILD_TESTS=OFF"], check=True, **quiet)
    subprocess.run(["cmake", "--build", str(build_dir), "--target", "viewer_zoom_bench", "viewer_memory_probe"],
                   check=True, **quiet)


def ours(build_dir):
    run = subprocess.run([str(build_dir / "bench" / "viewer_zoom_bench"), "--benchmark_format=json",
                          f"--benchmark_repetitions={REPETITIONS}", "--benchmark_report_aggregates_only=true",
                          "--benchmark_filter=ZoomStepRedraw|WholeResize"],
                         check=True, capture_output=True, text=True)
    medians = {}
    for bench in json.loads(run.stdout)["benchmarks"]:
        if bench.get("aggregate_name") == "median":
            assert bench["time_unit"] == "ms"
            medians[bench["run_name"]] = bench["cpu_time"]
    return medians


def pillow(size):
    rnd = random.Random(1)
    image = Image.frombytes("RGB", (SIDE, SIDE), bytes(rnd.getrandbits(8) for _ in range(SIDE * SIDE * 3)))
    times = []
    for _ in range(REPETITIONS):
        start = time.process_time_ns()
        image.resize(size, Image.LANCZOS)
        times.append((time.process_time_ns() - start) / 1e6)
    return statistics.median(times)


def main():
    build_dir = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "bench").resolve()
    build(build_dir)
    mine = ours(build_dir)
    print(f"1024x1024 RGB, CPU ms, median of {REPETITIONS}; Pillow {Image.__version__}\n")
    print("| Step | View size | Ours: redraw (visible part) | Pillow: resize | Ours / Pillow | Ours: whole resize |")
    print("|---|---|---|---|---|---|")
    for label, arg, size in STEPS:
        redraw = mine[f"BM_ZoomStepRedraw/{arg}"]
        whole = mine[f"BM_WholeResize/{arg}"]
        theirs = pillow(size)
        print(f"| {label} | {size[0]}x{size[1]} | {redraw:.1f} | {theirs:.1f} | {redraw / theirs:.2f} | {whole:.1f} |")

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    probe = subprocess.run([str(build_dir / "bench" / "viewer_memory_probe")], check=True, capture_output=True,
                           text=True, env=env)
    result = json.loads(probe.stdout.strip().splitlines()[-1])
    steps = ", ".join(f"{s['label']} {s['ms']:.1f}" for s in result["zoom_steps"])
    print(f"\nReal viewer, offscreen, canvas {result['canvas'][0]}x{result['canvas'][1]}, wall ms until painted:")
    print(f"- new image, fitted: {result['first_image_ms']:.1f}; zoom steps: {steps}; "
          f"Fit from 500%: {result['fit_from_500_ms']:.1f}; worst page scroll at 500%: "
          f"{result['worst_page_scroll_ms']:.1f}")
    print(f"- resident memory: {result['rss_before_image_mib']:.0f} MiB before the image, "
          f"{result['rss_at_500_mib']:.0f} MiB at 500%, {result['rss_after_scrolling_500_mib']:.0f} MiB after "
          f"scrolling over all of the 500% view (peak {result['peak_rss_mib']:.0f} MiB)")


if __name__ == "__main__":
    main()
