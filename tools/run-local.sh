#!/bin/bash
# Sets up, builds and starts the door for a local logon with the sample
# configuration in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target quellix >/dev/null
exec build/quellix examples/local.cfg LOCAL
