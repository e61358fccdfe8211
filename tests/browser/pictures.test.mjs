// The documentation's pictures, drawn by Debian's chromium against the real server: the
// debug scene, a real depth-10 cave, and the game page being played at 1280 x 800 and on a
// phone (390 x 844, touch). They go to TIRN_BROWSER_OUT as WebP (chromium encodes them, so
// nothing else needs installing); with TIRN_UPDATE_DOCS=1 they are also copied to docs/.
// Not part of `make test` (`make pictures`).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, launchBrowser, openPage, openRenderPage, loadFrames, OUT } from './harness.mjs';

const DOCS = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'docs');
const frames = loadFrames();
const PICTURE = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 844 };
const WEBP_QUALITY = 0.8;
// A picture larger than this is a sign of a wrong format or a noisy scene, not a picture for
// a README.
const MAX_BYTES = 300 * 1024;
let server, browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// Screenshots `page` and writes it as `name` (.webp), encoded by the page's own browser.
async function picture(page, name) {
  const png = await page.screenshot();
  const data = await page.evaluate(async ({ png, quality }) => {
    const img = new Image();
    img.src = `data:image/png;base64,${png}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    c.getContext('2d').drawImage(img, 0, 0);
    return c.toDataURL('image/webp', quality);
  }, { png: png.toString('base64'), quality: WEBP_QUALITY });
  assert.ok(data.startsWith('data:image/webp;base64,'), `${name}: the browser made no WebP`);
  const bytes = Buffer.from(data.slice(data.indexOf(',') + 1), 'base64');
  assert.ok(bytes.length <= MAX_BYTES, `${name} is ${bytes.length} bytes`);
  fs.writeFileSync(path.join(OUT, name), bytes);
  if (process.env.TIRN_UPDATE_DOCS === '1') {
    fs.mkdirSync(DOCS, { recursive: true });
    fs.copyFileSync(path.join(OUT, name), path.join(DOCS, name));
  }
  console.log(`${name}: ${bytes.length} bytes`);
}

const game = (page) => page.evaluate(() => window.TIRN_GAME());

async function waitFor(page, fn, what) {
  const end = Date.now() + 60000;
  while (!(await fn())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await page.waitForTimeout(50);
  }
}

// Joins from the start menu, closes the intro and takes `steps` steps with `step(key)` along a
// fixed round of directions (a blocked one costs a try, not a step).
async function play(page, name, step, steps) {
  await page.goto(`${server.url}/play`);
  await waitFor(page, () => page.isEnabled('#name'), 'the menu');
  await page.fill('#name', name);
  await page.click('#descend');
  await waitFor(page, async () => (await game(page)).frames > 0 && (await page.isHidden('#loading')), 'the first frame');
  await page.click('#intro');
  const order = ['l', 'l', 'j', 'l', 'l', 'k', 'n', 'u', 'h', 'b', 'y'];
  for (let i = 0, taken = 0; taken < steps && i < 40; i++) {
    const before = await game(page);
    await step(order[i % order.length]);
    await waitFor(page, async () => (await game(page)).frameNumber > before.frameNumber, 'a frame');
    const after = await game(page);
    if (after.player.x !== before.player.x || after.player.y !== before.player.y) taken++;
  }
  await page.waitForTimeout(1500); // the camera's glide and the lights settle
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
  await picture(page, 'debug-scene.webp');
  assert.deepEqual(page.problems, []);
  await page.close();

  const cave = await openRenderPage(browser, server, { viewport: PICTURE });
  await cave.evaluate((f) => { const r = window.TIRN_TEST.renderer; r.zoom = 1.3; r.render(f); }, frames.cave.frames[0]);
  await cave.waitForTimeout(1500);
  await picture(cave, 'cave-depth10.webp');
  assert.deepEqual(cave.problems, []);
  await cave.close();
});

test('pictures: the game page at 1280 x 800 and on a phone', async () => {
  const desk = await openPage(browser, [], PICTURE);
  await play(desk, 'Pilgrim', (k) => desk.keyboard.press(k), 6);
  await picture(desk, 'play-1280x800.webp');
  assert.deepEqual(desk.problems, []);
  await desk.close();

  const phone = await openPage(browser, [], PHONE, { hasTouch: true, isMobile: true, deviceScaleFactor: 1 });
  await play(phone, 'Wayfarer', (k) => phone.tap(`#touch-controls button[data-key="${k}"]`), 6);
  assert.equal((await phone.evaluate(() => window.TIRN_TOUCH())).visible, true, 'the touch controls show');
  await picture(phone, 'play-390x844.webp');
  assert.deepEqual(phone.problems, []);
  await phone.close();
});
