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
# Every path of the package's the sysop's guide names is in it: programs,
# man pages, scripts, units and data under /usr, and every example it names
# (examples/X is /usr/share/doc/quellix/examples/X).
guide=$source/docs/sysop-guide.md
named=$({ grep -oE '/usr/(bin|lib|share)/[A-Za-z0-9_.@+/-]*quellix[A-Za-z0-9_.@+/-]*' "$guide"
          grep -oE '(^|[^A-Za-z0-9_./-])examples/[A-Za-z0-9_.@+/-]*' "$guide" | sed -E 's|^[^e]*|/usr/share/doc/quellix/|'
        } | sed -E 's/[.,:;]+$//' | sort -u)
[[ -n $named ]] || { echo "no paths found in $guide"; exit 1; }
for path in $named; do
  path=${path%/}
  grep -qxF -- ".$path" <<<"$contents" || grep -qxF -- ".$path/" <<<"$contents" ||
    { echo "the sysop's guide names $path, which the package does not hold"; exit 1; }
done
[[ $(dpkg-deb -f "$deb" Package) == quellix ]] || { echo "package name: $(dpkg-deb -f "$deb" Package)"; exit 1; }
dpkg-deb -x "$deb" "$out/root"
# Each program's man page, and every option its --help names is in it.
for program in quellix quellix-render quellix-sysop quellix-serve; do
  page=$out/root/usr/share/man/man1/$program.1
  [[ -f $page ]] || { echo "no man page for $program"; exit 1; }
  [[ $("$out/root/usr/bin/$program" --version) == *1.1.0* ]] || { echo "$program --version: no 1.1.0"; exit 1; }
  for option in $("$out/root/usr/bin/$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "${option//-/\\-}" "$page" || { echo "$program --help names $option, its man page does not"; exit 1; }
  done
done
mkdir "$out/elsewhere"
cd "$out/elsewhere"
"$out/root/usr/bin/quellix-render" --rip "$source/examples/rip/welcome.rip" welcome.png
[[ -s welcome.png ]] || { echo "quellix-render wrote no picture"; exit 1; }
# The unpacked door finds its web page beside its bin/: its line opens.
said=$(cd "$source" && DOORKIT_COM1=ws-listen:127.0.0.1:0 DOORKIT_SCREEN=none DOORKIT_GRAPHICS=none \
       timeout 2 "$out/root/usr/bin/quellix" examples/remote/remote.cfg 2>&1 </dev/null || true)
grep -q 'waiting for a caller on 127.0.0.1:' <<<"$said" || { echo "the packaged door's web line: $said"; exit 1; }
echo "the package holds the door, its tools, font, web page and documents in their places"
