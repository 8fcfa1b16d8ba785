#!/bin/bash
# Installs the build into a scratch prefix, then uses the installed kit as a
# door author does: each example door as a project of its own, configured
# with find_package(QuellixDoorKit) and tested with its own ctest; and the
# hello door built with pkg-config and run headless.
set -euo pipefail
build=$1 source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/quellix share/quellix/ZYNRIP.FNT include/quellix/door_kit/doorkit.h include/quellix/testing/gtest.h \
         lib/pkgconfig/quellix-doorkit.pc lib/pkgconfig/quellix-doorkit-testing.pc \
         lib/cmake/QuellixDoorKit/QuellixDoorKitConfig.cmake; do
  [[ -e $prefix/$f ]] || { echo "missing after install: $f"; exit 1; }
done
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
for example in hello_door lightbar_door; do
  cp -r "$source/examples/$example" "$prefix/$example"
  cmake -S "$prefix/$example" -B "$prefix/$example/build" "${generator[@]}" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$prefix/$example/build" >/dev/null
  ctest --test-dir "$prefix/$example/build" --output-on-failure -j4 >"$prefix/$example.log" 2>&1 ||
    { cat "$prefix/$example.log"; echo "the $example example's tests failed against the installed kit"; exit 1; }
  grep -q '100% tests passed' "$prefix/$example.log" || { cat "$prefix/$example.log"; exit 1; }
done

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
g++ -O1 "$source/examples/hello_door/hello_door.cpp" $(pkg-config --cflags --libs quellix-doorkit) -o "$prefix/pkg_hello_door"
# The test kit through pkg-config too: the example's tests build with it.
g++ -O1 -DHELLO_DOOR="\"$prefix/pkg_hello_door\"" -DGOLDEN_DIR="\"$source/examples/hello_door/tests/golden\"" \
    "$source/examples/hello_door/tests/hello_door_test.cpp" \
    $(pkg-config --cflags --libs quellix-doorkit-testing) -lgtest_main -lgtest -o "$prefix/hello_door_test"
"$prefix/hello_door_test" >"$prefix/pkg-config-test.log" 2>&1 || { cat "$prefix/pkg-config-test.log"; exit 1; }
cd "$source"
out=$(printf 'Ada Lovelace\nengines\r x' | DOORKIT_SCREEN=none DOORKIT_GRAPHICS=none "$prefix/pkg_hello_door" examples/local.cfg LOCAL)
status=$?
[[ $status -eq 0 ]] || { echo "hello_door ended with $status"; exit 1; }
grep -q 'Please enter your name' <<<"$out" || { echo "no local logon prompt in: $out"; exit 1; }
echo "installed kit builds and tests the example doors"
