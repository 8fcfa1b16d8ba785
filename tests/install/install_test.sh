#!/bin/bash
# Installs the build into a scratch prefix, builds the example door against
# the installed kit with pkg-config, and runs it headless.
set -euo pipefail
build=$1 source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/quellix share/quellix/ZYNRIP.FNT include/quellix/door_kit/doorkit.h lib/pkgconfig/quellix-doorkit.pc; do
  [[ -e $prefix/$f ]] || { echo "missing after install: $f"; exit 1; }
done
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
g++ -O1 "$source/examples/hello_door/hello_door.cpp" $(pkg-config --cflags --libs quellix-doorkit) -o "$prefix/hello_door"
cd "$source"
out=$(printf 'Ada Lovelace\nengines\r x' | DOORKIT_SCREEN=none DOORKIT_GRAPHICS=none "$prefix/hello_door" examples/local.cfg LOCAL)
status=$?
[[ $status -eq 0 ]] || { echo "hello_door ended with $status"; exit 1; }
grep -q 'Please enter your name' <<<"$out" || { echo "no local logon prompt in: $out"; exit 1; }
# The author's guide: with the caller on standard input and output, the
# door's output is on standard output, with the shipped door.cfg.
cd "$source/examples/hello_door"
# The input stays open a while: its end is the caller hanging up.
out=$({ printf 'engines\r '; sleep 3; } | DOORKIT_COM1=stdio DOORKIT_GRAPHICS=none "$prefix/hello_door" door.cfg)
grep -q 'Hello, Jane! Welcome to Quellix Test BBS' <<<"$out" || { echo "no greeting for the caller in: $out"; exit 1; }
grep -q 'May "engines" come true' <<<"$out" || { echo "no answer to the wish in: $out"; exit 1; }
# The nodes library comes with the kit: the teleconference builds the same way.
g++ -O1 "$source/examples/teleconference/teleconference.cpp" $(pkg-config --cflags --libs quellix-doorkit) -o "$prefix/teleconference"
mkdir "$prefix/data"
out=$({ printf '/who\r/quit\r'; sleep 3; } | DOORKIT_DATA_FOLDER=$prefix/data DOORKIT_COM1=stdio DOORKIT_GRAPHICS=none "$prefix/teleconference" door.cfg)
grep -q 'node 1 (you)' <<<"$out" || { echo "the teleconference did not list its caller in: $out"; exit 1; }
echo "installed kit builds and runs a door"
