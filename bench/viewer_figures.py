#!/usr/bin/python3
"""The real viewer's frame times, as medians over several runs of the probe.

Runs bench/viewer_memory_probe (already built, Release) RUNS times, each in a
fresh process with the environment as given (so QT_SCALE_FACTOR=2 gives a
screen of device pixel ratio 2), and prints the median of every figure, with
the range over the runs, and the raw JSON lines on stderr. Every time is from
the user's action until the exact picture is painted; "CPU" is the process's
CPU time over the same span (all threads).

Usage: QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=offscreen bench/viewer_figures.py [probe] [runs]
       (defaults: build/bench/bench/viewer_memory_probe, 5 runs)
"""
import json
import os
import pathlib
import statistics
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FRAME_MS = 1000.0 / 60.0


def main():
    probe = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "bench" / "bench" / "viewer_memory_probe"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    env = dict(os.environ)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    results = []
    for _ in range(runs):
        out = subprocess.run([str(probe)], check=True, capture_output=True, text=True, env=env).stdout
        line = out.strip().splitlines()[-1]
        print(line, file=sys.stderr)
        results.append(json.loads(line))

    def row(name, values, cpu=None):
        med = statistics.median(values)
        mark = "" if med <= FRAME_MS else "  (over one 60 Hz frame)"
        cpu_text = f"{statistics.median(cpu):7.1f}" if cpu else "       "
        print(f"| {name:<28} | {med:7.1f} | {min(values):7.1f} | {max(values):7.1f} | {cpu_text} |{mark}")

    first = results[0]
    print(f"device pixel ratio {first['device_pixel_ratio']:.0f}, canvas {first['canvas'][0]}x{first['canvas'][1]}, "
          f"{runs} runs; times in ms")
    print("| span                         |  median |     min |     max | CPU med |")
    print("|---|---|---|---|---|")
    row("new image, fitted", [r["first_image_ms"] for r in results], [r["first_image_cpu_ms"] for r in results])
    for i, step in enumerate(first["zoom_steps"]):
        row(f"zoom step to {step['label']}", [r["zoom_steps"][i]["ms"] for r in results],
            [r["zoom_steps"][i]["cpu_ms"] for r in results])
    row("page scroll at 500%, median", [r["median_page_scroll_ms"] for r in results],
        [r["median_page_scroll_cpu_ms"] for r in results])
    row("page scroll at 500%, worst", [r["worst_page_scroll_ms"] for r in results])
    row("Fit from 500%", [r["fit_from_500_ms"] for r in results], [r["fit_from_500_cpu_ms"] for r in results])
    over = [r["page_scrolls_over_frame"] for r in results]
    print(f"page scrolls over one frame: median {statistics.median(over):.0f} of {first['page_scrolls']} "
          f"(runs: {', '.join(str(o) for o in over)})")
    for key, name in [("rss_at_500_mib", "at 500%"), ("rss_after_scrolling_500_mib", "after scrolling at 500%"),
                      ("peak_rss_mib", "peak")]:
        values = [r[key] for r in results]
        print(f"resident memory {name}: median {statistics.median(values):.0f} MiB (max {max(values):.0f})")


if __name__ == "__main__":
    main()
