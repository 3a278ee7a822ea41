#!/bin/sh
# Start-up and stall figures of the whole window (bench/startup_responsiveness.cpp):
# builds a Release copy in build/bench (default) and runs 5 repetitions offscreen.
# Usage: bench/startup_responsiveness.sh [build-dir] [repetitions]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
repetitions=${2:-5}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORBLAX_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target startup_responsiveness >/dev/null
# The app's own log goes to a file; it is shown when a run fails.
log=$build/startup_responsiveness.log
QT_QPA_PLATFORM=offscreen "$build/bench/startup_responsiveness" "$repetitions" 2>"$log" || { cat "$log"; exit 1; }
