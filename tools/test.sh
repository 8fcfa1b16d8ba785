#!/bin/bash
# Sets up, builds and runs every test. Usage: tools/test.sh [BUILD_DIR] [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
bash tools/install-deps.sh --tests "$build"
cmake -S . -B "$build" -G Ninja -DQUELLIX_TESTS=ON "$@" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
