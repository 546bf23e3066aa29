#!/usr/bin/env bash
# Sets up the machine, builds the project and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)"
# For now: load the sample images and print their image lengths.
for f in examples/*.mot examples/*.bin; do
  [ -e "$f" ] || continue
  build/release/image/zq5826-image-info "$f"
done
