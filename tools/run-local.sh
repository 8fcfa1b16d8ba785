#!/bin/bash
# Sets up, builds and starts the door for a local logon with the sample
# configuration in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# The tests' packages come with tools/test.sh; without them the door still builds.
tests=ON
dpkg -s libgtest-dev >/dev/null 2>&1 || tests=OFF
echo "Configuring in build/ ..."
cmake -S . -B build -G Ninja -DQUELLIX_TESTS=$tests >/dev/null
# The first build takes a minute or so: the build's own progress shows it.
echo "Building the door ..."
cmake --build build --target quellix
status=0
build/quellix examples/local.cfg LOCAL || status=$?
echo "Quellix ended with status $status"
exit $status
