#!/bin/bash
# Builds the Debian package from the build folder, checks that its files lie
# where the file system hierarchy wants them, and renders a RIPscrip file
# with the unpacked tool, which must find its font in share/quellix/.
set -euo pipefail
build=$1 source=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/quellix_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/quellix ./usr/bin/quellix-render ./usr/share/quellix/ZYNRIP.FNT \
         ./usr/share/doc/quellix/README.md ./usr/share/doc/quellix/sysop-guide.md \
         ./usr/share/doc/quellix/door-author-guide.md ./usr/share/doc/quellix/examples/systemd/quellix.socket \
         ./usr/share/quellix/server/quellix.cfg ./usr/lib/tmpfiles.d/quellix.conf; do
  grep -qx -- "$f" <<<"$contents" || { echo "missing from the package: $f"; exit 1; }
done
if grep -q '^\./usr/bin/ZYNRIP.FNT$' <<<"$contents"; then echo "the font belongs in /usr/share/quellix"; exit 1; fi
[[ $(dpkg-deb -f "$deb" Package) == quellix ]] || { echo "package name: $(dpkg-deb -f "$deb" Package)"; exit 1; }
dpkg-deb -x "$deb" "$out/root"
mkdir "$out/elsewhere"
cd "$out/elsewhere"
"$out/root/usr/bin/quellix-render" --rip "$source/examples/rip/welcome.rip" welcome.png
[[ -s welcome.png ]] || { echo "quellix-render wrote no picture"; exit 1; }
echo "the package holds the door, its tools, font and documents in their places"
