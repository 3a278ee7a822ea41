#!/bin/sh
# The command line's start-up figure (bench/cli_startup.cpp): builds a Release copy in
# build/bench (default) and runs `zorblax generate` and a minimal peer 20 times without a display.
# Usage: bench/cli_startup.sh [build-dir] [repetitions]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
repetitions=${2:-20}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORBLAX_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target cli_startup cli_startup_peer zorblax >/dev/null
env -u DISPLAY -u WAYLAND_DISPLAY "$build/bench/cli_startup" "$repetitions"
