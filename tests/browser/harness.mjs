// Shared set-up of the browser tests: the real `tirn -webserve` on a free port, one
// headless Debian chromium per test file, pages that fail their test on any console error
// or page error, and the recorded frames.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const OUT = process.env.TIRN_BROWSER_OUT || path.join(os.tmpdir(), 'tirn-browser');
fs.mkdirSync(OUT, { recursive: true });

export function loadFrames() {
  const file = process.env.TIRN_FRAMES;
  if (!file) throw new Error('TIRN_FRAMES names no recorded frames (run through ctest, make bench or make pictures)');
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Starts the real server and waits for its listening line; with `telnet` the telnet server
// runs in the same process on a port of its own; `args` are further options. stop() ends it
// by its pid.
export async function startServer({ telnet = false, args: extra = [] } = {}) {
  const binary = process.env.TIRN_BINARY;
  if (!binary) throw new Error('TIRN_BINARY names no tirn binary (run through ctest, make bench or make pictures)');
  const saves = fs.mkdtempSync(path.join(os.tmpdir(), 'tirn-browser-saves-'));
  const port = await freePort();
  // New games start on a dungeon where a player who only waits meets nobody for hundreds of
  // turns: on a random one a few waits can end the run.
  const args = ['-webserve', `127.0.0.1:${port}`, '-savedir', saves, '-seed', '1'];
  const telnetPort = telnet ? await freePort() : null;
  if (telnet) args.push('-serve', `127.0.0.1:${telnetPort}`);
  args.push(...extra);
  const proc = spawn(binary, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`server did not start within 30 s:\n${log}`)), 30000);
    proc.stderr.on('data', (d) => {
      log += d;
      const up = log.includes('web server listening on') && (!telnet || log.includes('telnet server listening on'));
      if (up) { clearTimeout(timer); resolve(); }
    });
    proc.once('exit', (code) => { clearTimeout(timer); reject(new Error(`server exited (${code}) before listening:\n${log}`)); });
  });
  const exited = new Promise((resolve) => proc.once('exit', resolve));
  return {
    url: `http://127.0.0.1:${port}`,
    telnetPort,
    saves,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) {
        process.kill(proc.pid, 'SIGTERM');
        const timer = setTimeout(() => proc.exitCode === null && process.kill(proc.pid, 'SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
      }
      fs.rmSync(saves, { recursive: true, force: true });
    },
  };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.TIRN_CHROMIUM || '/usr/bin/chromium',
    args: ['--headless=new', '--no-sandbox'],
  });
}

// A page that records console errors and uncaught exceptions in page.problems. Messages
// matching one of `allowed` (regular expressions) are expected by the test and not kept;
// `options` are further context options (touch emulation, say).
export async function openPage(browser, allowed = [], viewport = { width: 960, height: 600 }, options = {}) {
  const page = await browser.newPage({ viewport, ...options });
  page.problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error' && !allowed.some((re) => re.test(m.text()))) page.problems.push(`console: ${m.text()}`);
  });
  page.on('pageerror', (e) => page.problems.push(`page error: ${e.message}`));
  return page;
}

// A bare page on the real server that loads the renderer the way the game page does: the
// import map, "/models" and "/texture". It is handed to the browser by the test itself, at
// a path the server does not have.
export const RENDER_PAGE = '/__render-test__';

// init (a function) runs in the page before any of its scripts, to set page globals.
export async function openRenderPage(browser, server, { models = true, allowed = [], viewport, init } = {}) {
  const page = await openPage(browser, allowed, viewport);
  if (init) await page.addInitScript(init);
  await page.route(server.url + RENDER_PAGE, (route) => route.fulfill({
    contentType: 'text/html; charset=utf-8',
    body: fs.readFileSync(path.join(here, 'render_page.html'), 'utf8'),
  }));
  if (!models) await page.route(server.url + '/models', (route) => route.fulfill({ status: 503, body: 'unavailable' }));
  await page.goto(server.url + RENDER_PAGE);
  await page.waitForFunction(() => window.TIRN_TEST && window.TIRN_TEST.ready, null, { timeout: 120000, polling: 100 });
  return page;
}

// Samples the drawn picture straight from the drawing buffer: the number of distinct
// colours among a grid of pixels (1 for a blank canvas).
export function distinctColours(page, rendererExpr) {
  return page.evaluate((expr) => {
    // eslint-disable-next-line no-new-func
    const r = new Function(`return ${expr}`)();
    r.draw();
    const gl = r.webgl.getContext();
    const w = gl.drawingBufferWidth, h = gl.drawingBufferHeight;
    const px = new Uint8Array(4);
    const seen = new Set();
    for (let y = 0; y < 24; y++) for (let x = 0; x < 32; x++) {
      gl.readPixels(Math.floor(((x + 0.5) * w) / 32), Math.floor(((y + 0.5) * h) / 24), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
      seen.add(px.join(','));
    }
    return seen.size;
  }, rendererExpr);
}
