#!/bin/sh
# Makes other_tool.png: a 4x4 PNG whose tEXt chunk "parameters" ImageMagick writes,
# in the layout another image tool uses (a "Negative prompt" line, its own keys).
set -e
cd "$(dirname "$0")"
convert -size 4x4 xc:blue \
  -set parameters "$(printf 'a lighthouse on a cliff, at dusk\nNegative prompt: blurry\nSteps: 20, Sampler: Euler a, Seed: 1234, Size: 4x4, Model: sd_xl_base_1.0')" \
  -define png:exclude-chunks=date,time +set date:create +set date:modify \
  other_tool.png
