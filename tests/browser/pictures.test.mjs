// Pictures of the debug scene and of a real depth-10 cave for the documentation, drawn by
// Debian's chromium against the real server. They go to TIRN_BROWSER_OUT; with
// TIRN_UPDATE_DOCS=1 they are also copied to docs/. Not part of `make test` (`make pictures`).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, launchBrowser, openPage, openRenderPage, loadFrames, OUT } from './harness.mjs';

const DOCS = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'docs');
const frames = loadFrames();
const PICTURE = { width: 1280, height: 800 };
let server, browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

function keep(name) {
  if (process.env.TIRN_UPDATE_DOCS === '1') {
    fs.mkdirSync(DOCS, { recursive: true });
    fs.copyFileSync(path.join(OUT, name), path.join(DOCS, name));
  }
}

test('pictures: the debug scene and a depth-10 cave', async () => {
  const page = await openPage(browser, [], PICTURE);
  await page.goto(server.url + '/debug');
  await page.waitForFunction(() => window.TIRN_DEBUG && window.TIRN_DEBUG.ready, null, { timeout: 120000, polling: 100 });
  await page.evaluate(() => {
    document.getElementById('legend').classList.add('hidden');
    const r = window.TIRN_DEBUG.renderer;
    r.mapZoom = 2;
    r.mapPan = { x: -5, y: 0 };
    r.refitMap();
  });
  await page.waitForTimeout(1500);
  await page.screenshot({ path: path.join(OUT, 'debug-scene.png') });
  keep('debug-scene.png');
  assert.deepEqual(page.problems, []);
  await page.close();

  const cave = await openRenderPage(browser, server, { viewport: PICTURE });
  await cave.evaluate((f) => { const r = window.TIRN_TEST.renderer; r.zoom = 1.3; r.render(f); }, frames.cave.frames[0]);
  await cave.waitForTimeout(1500);
  await cave.screenshot({ path: path.join(OUT, 'cave-depth10.png') });
  keep('cave-depth10.png');
  assert.deepEqual(cave.problems, []);
  await cave.close();
});
