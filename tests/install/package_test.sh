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
         ./usr/share/quellix/server/quellix.cfg ./usr/share/quellix/web/index.html \
         ./usr/share/quellix/web/xterm/xterm.js ./usr/share/quellix/web/fonts/DejaVuSansMono.ttf \
         ./usr/share/quellix/web/fonts/LICENSE.txt ./usr/lib/tmpfiles.d/quellix.conf \
         ./usr/bin/quellix-serve ./usr/lib/systemd/system/quellix-serve.service ./usr/share/quellix/server/serve.conf; do
  grep -qx -- "$f" <<<"$contents" || { echo "missing from the package: $f"; exit 1; }
done
if grep -q '^\./usr/bin/ZYNRIP.FNT$' <<<"$contents"; then echo "the font belongs in /usr/share/quellix"; exit 1; fi
[[ $(dpkg-deb -f "$deb" Package) == quellix ]] || { echo "package name: $(dpkg-deb -f "$deb" Package)"; exit 1; }
dpkg-deb -x "$deb" "$out/root"
mkdir "$out/elsewhere"
cd "$out/elsewhere"
"$out/root/usr/bin/quellix-render" --rip "$source/examples/rip/welcome.rip" welcome.png
[[ -s welcome.png ]] || { echo "quellix-render wrote no picture"; exit 1; }
# The unpacked door finds its web page beside its bin/: its line opens.
said=$(cd "$source" && DOORKIT_COM1=ws-listen:127.0.0.1:0 DOORKIT_SCREEN=none DOORKIT_GRAPHICS=none \
       timeout 2 "$out/root/usr/bin/quellix" examples/remote/remote.cfg 2>&1 </dev/null || true)
grep -q 'waiting for a caller on 127.0.0.1:' <<<"$said" || { echo "the packaged door's web line: $said"; exit 1; }
echo "the package holds the door, its tools, font, web page and documents in their places"
