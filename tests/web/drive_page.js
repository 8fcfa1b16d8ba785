// Drives Debian's Chromium (headless, a fresh profile) through the door's
// web page for the end-to-end tests:
//
//   node drive_page.js URL OUT_DIR STEP...
//
// Steps, in order: wait-text:TEXT (the terminal shows it), type:TEXT,
// press:KEY, screenshot:NAME (OUT_DIR/NAME.png), metrics (prints the
// terminal's cell size and the picture's place), wait-graphics (the
// graphics screen is up with a picture on it), click:X,Y (a click on the
// graphics screen's EGA pixel X,Y, at its centre), wait-title:TEXT,
// wait-ended (the page says the door has ended). Prints "ok STEP" for each;
// any failure, or a request that leaves the door's own address, ends it
// with status 1.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { chromium } = require(process.env.PLAYWRIGHT_CORE || 'playwright-core');

const [url, outDir, ...steps] = process.argv.slice(2);
const TIMEOUT = 15000;

function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('which', [name]).toString().trim();
    } catch (e) { /* next */ }
  }
  throw new Error('no chromium on PATH');
}

(async () => {
  const profile = fs.mkdtempSync(path.join(process.env.TMPDIR || os.tmpdir(), 'chromium-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    chromiumSandbox: process.getuid() !== 0,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
    viewport: { width: 1024, height: 600 },
  });
  const origin = new URL(url).origin;
  const wsOrigin = origin.replace(/^http/, 'ws');
  const foreign = [];
  context.on('request', (r) => {
    const u = r.url();
    if (!u.startsWith(origin) && !u.startsWith(wsOrigin) && !u.startsWith('data:') && !u.startsWith('blob:')) foreign.push(u);
  });
  const page = context.pages()[0] || await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('websocket', (ws) => { if (!ws.url().startsWith(wsOrigin)) foreign.push(ws.url()); });
  try {
    await page.goto(url);
    await page.waitForFunction(() => window.quellix && window.quellix.term, null, { timeout: TIMEOUT });
    for (const step of steps) {
      const colon = step.indexOf(':');
      const verb = colon < 0 ? step : step.slice(0, colon);
      const arg = colon < 0 ? '' : step.slice(colon + 1);
      if (verb === 'wait-text') {
        await page.waitForFunction((text) => {
          const b = window.quellix.term.buffer.active;
          for (let i = 0; i < b.length; ++i) if (b.getLine(i).translateToString(true).includes(text)) return true;
          return false;
        }, arg, { timeout: TIMEOUT });
      } else if (verb === 'type') {
        await page.keyboard.type(arg);
      } else if (verb === 'press') {
        await page.keyboard.press(arg);
      } else if (verb === 'screenshot') {
        await page.screenshot({ path: path.join(outDir, `${arg}.png`) });
      } else if (verb === 'metrics') {
        const m = await page.evaluate(() => {
          const t = window.quellix.term;
          const screen = document.querySelector('.xterm-screen').getBoundingClientRect();
          const c = document.getElementById('graphics').getBoundingClientRect();
          return [screen.width / t.cols, screen.height / t.rows, screen.left, screen.top, c.left, c.top, c.width, c.height];
        });
        console.log(`metrics ${m.join(' ')}`);
      } else if (verb === 'wait-graphics') {
        await page.waitForFunction(() => !document.getElementById('graphics').hidden && window.quellix.pictures > 0,
                                   null, { timeout: TIMEOUT });
        // Every picture the door sent so far is drawn.
        await page.waitForTimeout(300);
      } else if (verb === 'click') {
        const [x, y] = arg.split(',').map(Number);
        const c = await page.evaluate(() => {
          const r = document.getElementById('graphics').getBoundingClientRect();
          return [r.left, r.top, r.width, r.height];
        });
        await page.mouse.click(c[0] + (x + 0.5) * c[2] / 640, c[1] + (y + 0.5) * c[3] / 350);
      } else if (verb === 'wait-title') {
        await page.waitForFunction((t) => document.title === t, arg, { timeout: TIMEOUT });
      } else if (verb === 'wait-ended') {
        await page.waitForFunction(() => document.getElementById('status').className === 'ended', null,
                                   { timeout: TIMEOUT });
      } else {
        throw new Error(`unknown step ${step}`);
      }
      console.log(`ok ${step}`);
    }
    if (foreign.length) throw new Error(`requests outside the door: ${foreign.join(' ')}`);
    if (errors.length) throw new Error(`page errors: ${errors.join(' ')}`);
  } catch (e) {
    console.log(`error ${e.message.split('\n')[0]}`);
    process.exitCode = 1;
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
})();
