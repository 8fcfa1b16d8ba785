// The door's web page: a terminal on the door's WebSocket (subprotocol
// "quellix": binary messages are the caller's bytes both ways, text messages
// the page's own), and the door's graphics screen over it while the door
// shows one. "?graphics=off" takes the bytes as they are instead ("binary"),
// RIPscrip included, as a terminal of the caller's own would.
'use strict';

(async () => {
  const params = new URLSearchParams(location.search);
  const withGraphics = params.get('graphics') !== 'off';
  // The PC's sixteen colours, as the door's own screens show them.
  const theme = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
  };
  const term = new Terminal({
    fontFamily: 'QuellixMono', fontSize: 16, lineHeight: 1, letterSpacing: 0,
    fontWeightBold: 'normal', drawBoldTextInBrightColors: true, theme, scrollback: 500,
  });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.loadAddon(new ImageAddon.ImageAddon());
  term.open(document.getElementById('terminal'));
  // The font is there before the first cell is measured and before the
  // door's port closes to everything but the caller's socket.
  await document.fonts.load('16px QuellixMono');
  fit.fit();
  term.focus();

  const status = document.getElementById('status');
  const canvas = document.getElementById('graphics');
  const context = canvas.getContext('2d');
  let doorName = '';
  let ended = false;
  // For the page's tests: the terminal, and the pictures drawn so far.
  window.quellix = { term, pictures: 0 };

  const url = new URL('door', location.href);
  url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(url, [withGraphics ? 'quellix' : 'binary']);
  socket.binaryType = 'arraybuffer';

  // The terminal's side of the socket, for the attach add-on: the caller's
  // bytes only, what it sends always as bytes (UTF-8).
  const encoder = new TextEncoder();
  const channel = new EventTarget();
  Object.defineProperty(channel, 'readyState', { get: () => socket.readyState });
  channel.binaryType = 'arraybuffer';
  channel.send = (data) => socket.send(typeof data === 'string' ? encoder.encode(data) : data);
  const say = (text) => { if (socket.readyState === WebSocket.OPEN) socket.send(text); };

  socket.addEventListener('open', () => {
    term.loadAddon(new AttachAddon.AttachAddon(channel));
    say(`size ${term.cols} ${term.rows}`);
    status.textContent = 'Connected.';
  });
  socket.addEventListener('message', (event) => {
    if (typeof event.data === 'string') {
      pageMessage(event.data);
    } else {
      channel.dispatchEvent(new MessageEvent('message', { data: event.data }));
    }
  });
  socket.addEventListener('close', (event) => {
    ended = true;
    channel.dispatchEvent(new Event('close'));
    status.className = 'ended';
    status.textContent = event.reason === 'the door has ended'
      ? `${doorName || 'The door'} has ended. Reload the page to call again.`
      : 'The connection to the door was lost.';
    document.title = `${doorName || 'Door'} (ended)`;
    canvas.style.cursor = 'default';
  });
  socket.addEventListener('error', () => channel.dispatchEvent(new Event('error')));

  term.onResize(({ cols, rows }) => say(`size ${cols} ${rows}`));
  new ResizeObserver(() => { fit.fit(); placeCanvas(); }).observe(document.getElementById('screen'));

  // The graphics screen: as large as fits.
  function placeCanvas() {
    const area = document.getElementById('screen');
    const scale = Math.min(area.clientWidth / 640, area.clientHeight / 350);
    canvas.style.width = `${Math.max(1, Math.floor(640 * scale))}px`;
    canvas.style.height = `${Math.max(1, Math.floor(350 * scale))}px`;
  }
  placeCanvas();

  // Pictures are drawn in the order they came, each once it is decoded.
  let drawing = Promise.resolve();
  function pageMessage(text) {
    const space = text.indexOf(' ');
    const word = space < 0 ? text : text.slice(0, space);
    const rest = space < 0 ? '' : text.slice(space + 1);
    if (word === 'door') {
      doorName = rest;
      document.title = rest;
    } else if (word === 'graphics') {
      canvas.hidden = rest !== '1';
      document.getElementById('screen').classList.toggle('graphics', !canvas.hidden);
      term.focus();
    } else if (word === 'pointer-shown') {
      canvas.style.cursor = rest === '1' ? 'default' : 'none';
    } else if (word === 'picture') {
      const [x, y, data] = rest.split(' ');
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const decoded = createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      drawing = drawing.then(() => decoded).then((bitmap) => {
        context.drawImage(bitmap, Number(x), Number(y));
        bitmap.close();
        window.quellix.pictures += 1;
      }).catch(() => {});
    }
  }

  // The pointer over the picture, as the window reports its own: the
  // position in the picture's pixels with the picture's size, so the door
  // maps both the same way.
  let buttons = 0;
  let moved = null;
  function report(event) {
    const w = canvas.clientWidth, h = canvas.clientHeight;
    const x = Math.min(w - 1, Math.max(0, Math.floor(event.offsetX)));
    const y = Math.min(h - 1, Math.max(0, Math.floor(event.offsetY)));
    say(`pointer ${x} ${y} ${buttons} ${w} ${h}`);
  }
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());
  canvas.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    canvas.setPointerCapture(event.pointerId);
    buttons = event.buttons & 7;
    report(event);
    term.focus();  // keys still go to the door
  });
  canvas.addEventListener('pointerup', (event) => {
    buttons = event.buttons & 7;
    report(event);
  });
  canvas.addEventListener('pointermove', (event) => {
    if (ended) return;
    // One move a frame is plenty; a press or release is never held back.
    if (moved === null) requestAnimationFrame(() => { report(moved); moved = null; });
    moved = event;
  });
})();
