#!/usr/bin/env bash
# The gallery's figures at 1,000, 10,000, 100,000 and 1,000,000 records (Release build in
# build/bench; the filled databases are kept in build/bench/bench/gallery_probe_cache).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORBLAX_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/bench" --target gallery_probe >/dev/null
for n in 1000 10000 100000 1000000; do
  uptime
  QT_QPA_PLATFORM=offscreen "$root/build/bench/bench/gallery_probe" "$n"
done
