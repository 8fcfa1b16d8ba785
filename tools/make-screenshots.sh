#!/bin/bash
# Renders the pictures in docs/screenshots/ with quellix-render: the door's
# notice as a remote caller (and the sysop) sees it, an ANSI screen, and two
# RIPscrip scenes. Usage: tools/make-screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=docs/screenshots
mkdir -p "$out"
render() { "$build/quellix-render" "$@"; }

# The notice: start the door on a loopback line, be its caller for a moment,
# keep every byte it sent, then press a key.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
DOORKIT_SCREEN=none DOORKIT_GRAPHICS=none DOORKIT_COM1="tcp-listen:127.0.0.1:$port,raw" \
  "$build/quellix" examples/remote/remote.cfg >/dev/null 2>&1 &
door=$!
python3 - "$port" "$out/notice.ans" <<'PY'
import socket, sys, time
port, path = int(sys.argv[1]), sys.argv[2]
for _ in range(100):
    try:
        s = socket.create_connection(("127.0.0.1", port)); break
    except OSError:
        time.sleep(0.05)
s.settimeout(0.3)
data, end = b"", time.time() + 2
while time.time() < end:
    try:
        chunk = s.recv(4096)
        if not chunk: break
        data += chunk
    except socket.timeout:
        if data: break
open(path, "wb").write(data)
s.sendall(b"x")
time.sleep(1.5)
PY
wait "$door" || true
# What the sysop sees is the caller's screen, not the files' whole canvas.
render --screen "$out/notice.ans" "$out/notice.png"
rm "$out/notice.ans"
render --screen examples/art/bulletins.ans "$out/bulletins.png"
# The example scenes share the icons in examples/icons.
render --icons examples/icons examples/rip/welcome.rip "$out/welcome-rip.png"
render --icons examples/icons examples/rip/buttons.rip "$out/buttons-rip.png"
ls -l "$out"
