#!/bin/sh
# Cancel figures of Generate Image (bench/cancel_responsiveness.cpp): builds a Release
# copy in build/bench (default) and runs 10 repetitions per stage offscreen.
# Usage: bench/cancel_responsiveness.sh [build-dir] [repetitions]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
repetitions=${2:-10}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORBLAX_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target cancel_responsiveness >/dev/null
# The app's own log goes to a file; it is shown when a run fails.
log=$build/cancel_responsiveness.log
QT_QPA_PLATFORM=offscreen "$build/bench/cancel_responsiveness" "$repetitions" 2>"$log" || { cat "$log"; exit 1; }
