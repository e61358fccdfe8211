// The debug page on the real server: the numbered legend, every catalogue model built from
// its name without a placeholder, turnable copies, the fire burst, the controls, and the
// failure text when the debug frame cannot be had.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startServer, launchBrowser, openPage, distinctColours, OUT } from './harness.mjs';

let server, browser, page;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = await openPage(browser);
  await page.goto(server.url + '/debug');
  await page.waitForFunction(() => window.TIRN_DEBUG && window.TIRN_DEBUG.ready, null, { timeout: 120000, polling: 100 });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('the debug scene loads with a numbered legend and no errors', async () => {
  const lines = (await page.textContent('#legend-lines')).split('\n');
  assert.equal(lines.length, 54);
  assert.equal(lines[0], '1. stairs down (2,2)');
  assert.equal(lines[28], '29. monster: tamed cat (58,11)');
  assert.equal(lines[53], '54. PLAYER (@) (16,30)');
  const s = await page.evaluate(() => {
    const d = window.TIRN_DEBUG;
    return { labels: d.renderer.labelRoot.children.length, copies: d.copies.children.length, fire: d.renderer.stats.fireBursts, error: d.error };
  });
  assert.equal(s.error, '');
  assert.equal(s.labels, 54);
  // 15 creatures, 24 items, the player and 7 more in gear, 8 feature tiles and 4 doors.
  assert.equal(s.copies, 15 + 24 + 8 + 12);
  assert.equal(s.fire, 1);
  await page.screenshot({ path: path.join(OUT, 'debug-scene.png') });
  assert.ok(await distinctColours(page, 'window.TIRN_DEBUG.renderer') > 8, 'the canvas looks blank');
  assert.deepEqual(page.problems, []);
});

test('every catalogue key is built from the names that ask for it, without a placeholder', async () => {
  const r = await page.evaluate(async () => {
    const E = await import('/render/render.js');
    const catalogue = await (await fetch('/models')).json();
    const asked = new Set();
    const ask = (category, key, build) => {
      const obj = build();
      let meshes = 0;
      obj.traverse((o) => { if (o.isMesh) meshes++; });
      asked.add(`${category}/${key}`);
      return { key: `${category}/${key}`, meshes, placeholder: E.isPlaceholder(obj) };
    };
    const potionNames = { round: 'Potion of Full Healing', tall: 'Potion of Vitality', flask: 'Potion of Vigor' };
    const curioNames = { bowl: 'Begging bowl', sack: 'Sack of flour', bag: 'Bag of soot', kindling: 'Bundle of kindling',
      clay: 'Lump of clay', tongs: 'Iron tongs', hoop: 'Barrel hoop', hide: 'Scrap of hide', locket: 'Tarnished locket', trinket: 'Odd pebble' };
    const out = [];
    for (const [category, models] of Object.entries(catalogue)) {
      for (const key of Object.keys(models)) {
        const builders = {
          armor: () => E.buildItem('[', false, key),
          curios: () => E.buildItem('*', false, curioNames[key] ?? key),
          features: () => E.buildFeature(Number(key)),
          food: () => E.buildItem('%', false, key),
          items: () => (key === 'torch' ? E.buildTorch() : E.buildItem(key, false, '')),
          monsters: () => E.buildMonster(key.replace(/:tame$/, ''), { tame: key.endsWith(':tame') }),
          player: () => E.buildPlayer({ armored: key.includes(':armored'), armed: key.includes(':armed') }),
          playerArmor: () => E.buildPlayer({ armored: true, armor: key }),
          potions: () => E.buildItem('!', false, potionNames[key] ?? key),
          weapons: () => E.buildItem(')', false, key),
        };
        out.push(ask(category, key, builders[category] ?? (() => E.buildModelFromData(models[key]))));
      }
    }
    return { out, missing: E.placeholderKeys(), categories: Object.keys(catalogue), count: asked.size };
  });
  assert.deepEqual(r.categories, ['armor', 'curios', 'features', 'food', 'items', 'monsters', 'player', 'playerArmor', 'potions', 'weapons']);
  assert.equal(r.count, 73);
  assert.deepEqual(r.missing, []);
  for (const m of r.out) {
    assert.equal(m.placeholder, false, m.key);
    assert.ok(m.meshes > 0, `${m.key} has no meshes`);
  }
});

test('the controls pan, zoom, turn, replay the fire and toggle the legend', async () => {
  const state = () => page.evaluate(() => {
    const r = window.TIRN_DEBUG.renderer;
    return { pan: { ...r.mapPan }, zoom: r.mapZoom, fire: r.stats.fireBursts, legendHidden: document.getElementById('legend').classList.contains('hidden') };
  });
  const start = await state();
  await page.keyboard.press('ArrowRight');
  assert.ok(Math.abs((await state()).pan.x - start.pan.x - 1.2) < 1e-9);
  await page.keyboard.press('f');
  assert.equal((await state()).fire, start.fire + 1);
  await page.keyboard.press('l');
  assert.equal((await state()).legendHidden, true);
  await page.click('#legend-toggle');
  assert.equal((await state()).legendHidden, false);

  // Many wheel steps are sent in one go; one real wheel step checks the factor.
  const wheel = (steps, dy) => page.evaluate(({ steps, dy }) => {
    const c = window.TIRN_DEBUG.renderer.canvas;
    for (let k = 0; k < steps; k++) c.dispatchEvent(new WheelEvent('wheel', { deltaY: dy, clientX: 400, clientY: 400, cancelable: true }));
  }, { steps, dy });
  await wheel(40, -100);
  assert.equal((await state()).zoom, 20);
  await wheel(60, 100);
  assert.equal((await state()).zoom, 1);
  await page.mouse.move(400, 400);
  await page.mouse.wheel(0, -100);
  await page.waitForTimeout(50);
  assert.ok(Math.abs((await state()).zoom - 1.1) < 1e-9);

  // Dragging pans by 0.08 / zoom per pixel.
  const before = await state();
  await page.mouse.move(400, 400);
  await page.mouse.down();
  await page.mouse.move(350, 400);
  await page.mouse.up();
  const dragged = await state();
  assert.ok(Math.abs(dragged.pan.x - before.pan.x - (50 * 0.08) / before.zoom) < 1e-6, JSON.stringify([before.pan, dragged.pan]));

  // Shift and drag over the player copy turns it and logs its angles.
  const logged = [];
  page.on('console', (m) => { if (m.type() === 'log' && m.text().startsWith('rot ')) logged.push(m.text()); });
  const spot = await page.evaluate(() => {
    const d = window.TIRN_DEBUG;
    const r = d.renderer;
    r.mapZoom = 6;
    r.mapPan = { x: 16.5 - 27, y: 30.5 - 16.5 };
    r.refitMap();
    const player = d.copies.children.find((o) => Math.abs(o.position.x - 16.5) < 1e-6 && Math.abs(o.position.z - 30.5) < 1e-6);
    const p = player.position.clone();
    p.y += 0.4;
    p.project(r.camera);
    const rect = r.canvas.getBoundingClientRect();
    d.turnTest = player;
    return { x: rect.left + ((p.x + 1) / 2) * rect.width, y: rect.top + ((1 - p.y) / 2) * rect.height };
  });
  await page.keyboard.down('Shift');
  await page.mouse.move(spot.x, spot.y);
  await page.mouse.down();
  await page.mouse.move(spot.x + 50, spot.y + 25);
  await page.mouse.up();
  await page.keyboard.up('Shift');
  const rot = await page.evaluate(() => ({ x: window.TIRN_DEBUG.turnTest.rotation.x, y: window.TIRN_DEBUG.turnTest.rotation.y }));
  assert.ok(Math.abs(rot.y - 50 * 0.012) < 1e-6 && Math.abs(rot.x - 25 * 0.012) < 1e-6, JSON.stringify(rot));
  assert.ok(logged.length > 0);
  assert.deepEqual(page.problems, []);
});

test('a debug frame that cannot be loaded is reported in the legend panel', async () => {
  const broken = await openPage(browser, [/Failed to load resource/]);
  try {
    await broken.route(server.url + '/debugframe', (route) => route.fulfill({ status: 500, body: 'no' }));
    await broken.goto(server.url + '/debug');
    await broken.waitForFunction(() => window.TIRN_DEBUG && window.TIRN_DEBUG.ready, null, { timeout: 120000, polling: 100 });
    const text = await broken.textContent('#legend-lines');
    assert.match(text, /^failed to load debug frame: .*500/);
    assert.deepEqual(broken.problems, []);
  } finally {
    await broken.close();
  }
});
