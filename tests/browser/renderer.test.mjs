// The scene renderer drawing real recorded frames on the real server: what is rebuilt and
// what only patched, what fog hides, glides and jumps, zoom limits, lights, draw calls and
// frames it must survive.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openRenderPage, loadFrames, distinctColours } from './harness.mjs';

const frames = loadFrames();
let server, browser, page;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = await openRenderPage(browser, server);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// Draws a frame on a fresh renderer state (or on the current one) and reports what the
// renderer did with it.
function draw(frame, { fresh = false } = {}) {
  return page.evaluate(({ frame, fresh }) => {
    const r = window.TIRN_TEST.renderer;
    if (fresh) r.level = null;
    const builds = r.stats.levelBuilds;
    r.render(frame);
    r.draw();
    const target = r.cameraTarget();
    return {
      rebuilt: r.stats.levelBuilds - builds,
      patched: r.stats.patchedTiles,
      monsters: r.stats.monstersDrawn,
      items: r.stats.itemsDrawn,
      player: r.stats.player,
      playerGlide: r.stats.playerGlide,
      cameraGlide: r.stats.cameraGlide,
      cameraAtTarget: Math.abs(r.camTarget.x - target.x) < 1e-9 && Math.abs(r.camTarget.z - target.z) < 1e-9,
      lights: r.stats.lights,
      torches: r.stats.torches,
      drawCalls: r.stats.drawCalls,
      placeholders: r.stats.placeholders,
    };
  }, { frame, fresh });
}

function assertNoProblems() {
  assert.deepEqual(page.problems, []);
}

test('opening a door patches that tile and the cells it reveals, and rebuilds nothing else', async () => {
  const [closed, open] = frames.door.frames;
  const { x, y } = frames.door.door;
  assert.equal(closed.level.tiles[y][x], 11);
  assert.equal(open.level.tiles[y][x], 14);
  // Every other cell that changes is one seen through the open door for the first time.
  let revealed = 0;
  closed.level.tiles.forEach((row, ty) => row.forEach((c, tx) => {
    if (tx === x && ty === y) return;
    const now = open.level.tiles[ty][tx];
    if (c === now) return;
    assert.equal(c, -1, `cell ${tx},${ty} changed from ${c} to ${now}`);
    revealed++;
  }));
  await draw(closed, { fresh: true });
  const featureRebuilds = await page.evaluate(() => window.TIRN_TEST.renderer.stats.featureRebuilds);
  const r = await draw(open);
  assert.equal(r.rebuilt, 0);
  assert.equal(r.patched, 1 + revealed);
  assert.equal(await page.evaluate(() => window.TIRN_TEST.renderer.stats.featureRebuilds), featureRebuilds);
  const code = await page.evaluate(({ x, y }) => { const L = window.TIRN_TEST.renderer.level; return L.codes[y * L.w + x]; }, { x, y });
  assert.equal(code, 14);
  assertNoProblems();
});

test('a monster on a remembered cell is not drawn, an item there is', async () => {
  const [frame] = frames.remembered.frames;
  const { x, y } = frames.remembered.cell;
  assert.equal(frame.visibility.fov[y][x], 1);
  // The server leaves the monster out of the frame; the renderer keeps it out of sight too,
  // for frames recorded before the server did.
  assert.ok(!frame.entities.monsters.some((m) => m.x === x && m.y === y), 'frame tells of a monster out of view');
  const told = JSON.parse(JSON.stringify(frame));
  told.entities.monsters.push({ x, y, name: 'rat', glyph: 'r', hp: 3, maxHp: 3 });
  const r = await draw(told, { fresh: true });
  assert.ok(!r.monsters.some((m) => m.x === x && m.y === y), 'monster on a remembered cell drawn');
  assert.ok(r.items.some((i) => i.x === x && i.y === y && i.name === 'Apple'), 'item on a remembered cell not drawn');
  // Every monster drawn stands on a visible cell.
  for (const m of r.monsters) assert.equal(frame.visibility.fov[m.y][m.x], 2);
  assertNoProblems();
});

// What the level view holds, cell by cell: tile code, instanced group, brightness, and the
// number of cells each feature is drawn on.
function levelState() {
  return page.evaluate(() => {
    const L = window.TIRN_TEST.renderer.level;
    const features = {};
    for (const [code, f] of L.features.byCode) {
      const n = f.kind === 'objects' ? f.objs.size : f.slots.size;
      if (n) features[code] = n;
    }
    const groups = {};
    for (const [name, g] of Object.entries(L.groups)) groups[name] = g.used - g.free.length;
    return {
      codes: [...L.codes], groups, features, torches: L.lighting.torches.length,
      groupOf: [...L.groupOf].map((g) => g ?? null),
      bright: [...L.bright].map((b) => Math.round(b * 1e4) / 1e4),
    };
  });
}

test('discovering a level cell by cell patches it in place and never rebuilds it', async () => {
  const [start] = frames.discover.frames;
  const walk = frames.discover.walk;
  const known = (f) => f.level.tiles.flat().filter((c) => c !== -1).length;
  const cells = start.level.width * start.level.height;
  assert.ok(known(start) < cells / 2, 'the walk starts on a level mostly unknown');
  assert.ok(walk.length >= 30 && known(walk.at(-1)) > known(start) + 100, 'the walk discovers too little');
  // Frames tell of nothing on an unknown cell.
  for (const f of [start, ...walk]) {
    f.level.tiles.forEach((row, y) => row.forEach((c, x) => assert.equal(c === -1, f.visibility.fov[y][x] === 0)));
  }

  const first = await draw(start, { fresh: true });
  assert.equal(first.rebuilt, 1);
  let rebuilt = 0, patched = 0;
  for (const f of walk) {
    const r = await draw(f);
    rebuilt += r.rebuilt;
    patched += r.patched;
  }
  assert.equal(rebuilt, 0);
  assert.ok(patched >= known(walk.at(-1)) - known(start), `only ${patched} cells patched`);
  // The patched level is the level a fresh build of the last frame makes.
  const patchedState = await levelState();
  await draw(walk.at(-1), { fresh: true });
  assert.deepEqual(patchedState, await levelState());

  // Going back to a frame that knows less (a replay seeking back) is another picture: rebuilt.
  assert.equal((await draw(start)).rebuilt, 1);
  assertNoProblems();
});

test('walking into a wall turns the player without a glide; a step glides with the camera', async () => {
  const [before, bumped] = frames.wallBump.frames;
  await draw(before, { fresh: true });
  const r = await draw(bumped);
  assert.deepEqual([r.player.x, r.player.y], [before.player.x, before.player.y]);
  assert.equal(r.playerGlide, false);
  assert.equal(r.cameraGlide, false);
  assert.ok(Math.abs(r.player.heading - Math.PI / 2) < 1e-9, `heading ${r.player.heading}`);
  // The model turns to face east over the glide time (however slowly software GL draws).
  await page.waitForFunction(() => {
    const r = window.TIRN_TEST.renderer;
    return Math.abs(r.entities.find((e) => e.kind === 'player').obj.rotation.y - Math.PI / 2) < 1e-6;
  }, null, { timeout: 10000, polling: 50 });

  // The same rules on a real walk: every step is one cell, so the player glides, and the
  // camera glides with it whenever the player leaves the camera's dead zone.
  const [cave] = frames.cave.frames;
  await draw(cave, { fresh: true });
  let prev = cave, cameraMoves = 0;
  for (const step of frames.cave.walk.slice(0, 8)) {
    assert.equal(Math.max(Math.abs(step.player.x - prev.player.x), Math.abs(step.player.y - prev.player.y)), 1);
    const from = await page.evaluate(() => window.TIRN_TEST.renderer.camTarget.clone());
    const s = await draw(step);
    const to = await page.evaluate(() => { const r = window.TIRN_TEST.renderer; return r.camGlide ? r.camGlide.to : r.camTarget; });
    const moved = Math.hypot(to.x - from.x, to.z - from.z) > 1e-9;
    assert.equal(s.rebuilt, 0);
    assert.equal(s.playerGlide, true);
    assert.equal(s.cameraGlide, moved);
    if (moved) cameraMoves++;
    prev = step;
  }
  assert.ok(cameraMoves > 0, 'the camera never followed the walk');
  assertNoProblems();
});

test('a monster turns along its move and glides, and keeps its heading when it stands', async () => {
  const start = frames.cave.frames[0];
  const fov = start.visibility.fov;
  const open = new Set([0, 4, 8, 13]);
  const taken = new Set(start.entities.monsters.map((m) => `${m.x},${m.y}`));
  const k = start.entities.monsters.findIndex((m) => fov[m.y][m.x] === 2 && fov[m.y][m.x + 1] === 2
    && open.has(start.level.tiles[m.y][m.x + 1]) && !taken.has(`${m.x + 1},${m.y}`));
  assert.ok(k >= 0, 'no visible monster with room to step east');
  const moved = JSON.parse(JSON.stringify(start));
  moved.entities.monsters[k].x += 1;
  const { x, y } = moved.entities.monsters[k];
  const monster = () => page.evaluate(({ x, y }) => {
    const r = window.TIRN_TEST.renderer;
    const rec = r.entities.find((e) => e.kind === 'monster' && e.x === x && e.y === y);
    return rec && { heading: rec.heading, gliding: !!rec.glide, glides: r.stats.glides };
  }, { x, y });
  await draw(start, { fresh: true });
  await draw(moved);
  const stepped = await monster();
  assert.ok(Math.abs(stepped.heading - Math.PI / 2) < 1e-9, `heading ${stepped.heading}`);
  assert.ok(stepped.glides >= 1);
  await draw(moved);
  const stood = await monster();
  assert.ok(Math.abs(stood.heading - Math.PI / 2) < 1e-9, `heading ${stood.heading}`);
  assert.equal(stood.glides, 0);
  assertNoProblems();
});

test('a stair change rebuilds the level and jumps the camera', async () => {
  const [up, down] = frames.stairs.frames;
  assert.notEqual(up.level.depth, down.level.depth);
  await draw(up, { fresh: true });
  const r = await draw(down);
  assert.equal(r.rebuilt, 1);
  assert.equal(r.playerGlide, false);
  assert.equal(r.cameraGlide, false);
  assert.equal(r.cameraAtTarget, true);
  assertNoProblems();
});

test('a new level 1 of the same depth and name rebuilds, because what it shows differs', async () => {
  const [a, b] = frames.newLevelOne.frames;
  assert.equal(a.level.depth, b.level.depth);
  assert.equal(a.level.name, b.level.name);
  assert.equal(`${a.level.width}x${a.level.height}`, `${b.level.width}x${b.level.height}`);
  await draw(a, { fresh: true });
  assert.equal((await draw(a)).rebuilt, 0);
  assert.equal((await draw(b)).rebuilt, 1);
  assertNoProblems();
});

test('wheel zoom stays within 0.4 to 3 and does nothing in map view', async () => {
  await draw(frames.cave.frames[0], { fresh: true });
  const zoom = () => page.evaluate(() => window.TIRN_TEST.renderer.zoom);
  // Many wheel steps are sent in one go; one real wheel step checks the factor.
  const wheel = (steps, dy) => page.evaluate(({ steps, dy }) => {
    const c = window.TIRN_TEST.renderer.canvas;
    for (let k = 0; k < steps; k++) c.dispatchEvent(new WheelEvent('wheel', { deltaY: dy, cancelable: true }));
  }, { steps, dy });
  await wheel(12, -600);
  assert.equal(await zoom(), 3);
  await wheel(12, 900);
  assert.equal(await zoom(), 0.4);
  await page.mouse.move(640, 400);
  await page.mouse.wheel(0, -200);
  await page.waitForTimeout(50);
  const z = await zoom();
  assert.ok(Math.abs(z - 0.4 * Math.exp(0.3)) < 1e-9, `zoom ${z}`);
  assert.equal(await page.evaluate(() => window.TIRN_TEST.renderer.toggleView()), 'map');
  await wheel(3, -600);
  assert.equal(await zoom(), z);
  await page.evaluate(() => { window.TIRN_TEST.renderer.toggleView(); window.TIRN_TEST.renderer.zoom = 1; });
  assertNoProblems();
});

test('torches get at most six lights; a busy depth-10 cave stays within 250 draw calls', async () => {
  const torchFrame = frames.torches.frames[0];
  const seen = torchFrame.level.torches.length;
  assert.ok(seen > 6, `only ${seen} torches to light`);
  const t = await draw(torchFrame, { fresh: true });
  assert.equal(t.torches, seen);
  assert.equal(t.lights, 6);

  const cave = await draw(frames.cave.frames[0], { fresh: true });
  assert.equal(cave.lights, 0); // this cave has no torches
  assert.ok(cave.drawCalls > 0 && cave.drawCalls <= 250, `draw calls ${cave.drawCalls}`);
  assert.equal(cave.placeholders, 0);
  assert.ok(await distinctColours(page, 'window.TIRN_TEST.renderer') > 8, 'the canvas looks blank');
  assertNoProblems();
});

test('bad frames draw what they can and never throw', async () => {
  const good = frames.cave.frames[0];
  const copy = () => JSON.parse(JSON.stringify(good));
  const unknownTiles = copy();
  unknownTiles.level.tiles[3][3] = 99;
  unknownTiles.level.tiles[3][4] = -5;
  unknownTiles.level.tiles[3][5] = 'x';
  unknownTiles.level.tiles[3][6] = null;
  const strangers = copy();
  strangers.entities.monsters.push({ x: good.player.x + 1, y: good.player.y, name: 'gelatinous cube', glyph: 'Q' });
  strangers.entities.items.push({ x: good.player.x, y: good.player.y + 1, glyph: '~', name: 'odd thing' }, { glyph: '!' }, null);
  const ragged = copy();
  ragged.level.tiles[5] = ragged.level.tiles[5].slice(0, 10);
  ragged.visibility.fov.pop();
  const missing = copy();
  delete missing.visibility;
  delete missing.player;
  delete missing.entities;
  missing.level.torches = [{ x: 'a' }, null, { x: 2, y: 0 }];
  const bad = [
    null, 42, 'frame', {}, { level: null }, { level: { tiles: 'no' } },
    { type: 'frame', level: { depth: 1, name: '', width: 0, height: 0, tiles: [] }, visibility: { fov: [] }, entities: { monsters: [], items: [] }, player: { x: 0, y: 0 } },
    unknownTiles, strangers, ragged, missing,
    { level: { tiles: [[1, 0, 1]] }, player: { x: 1, y: 0, facingDx: 'x' }, throw: { path: 'x' } },
  ];
  const errors = await page.evaluate((bad) => {
    const r = window.TIRN_TEST.renderer;
    const out = [];
    for (const [k, f] of bad.entries()) {
      try {
        r.render(f);
        r.animateThrow(f && f.throw);
        r.animateAttacks([{ from: { x: 1, y: 1 }, to: { x: 2, y: 1 }, hit: true }, { from: null }, 7]);
        r.animateFire([{ at: { x: 1, y: 1 }, radius: 2 }, { at: 'x' }, null]);
      } catch (err) {
        out.push(`${k}: ${err && err.stack}`);
      }
    }
    return out;
  }, bad);
  assert.deepEqual(errors, []);
  const strangeDraw = await draw(strangers, { fresh: true });
  assert.ok(strangeDraw.placeholders > 0, 'an unknown monster should be a placeholder');
  // A good frame afterwards draws as usual.
  const r = await draw(good);
  assert.equal(r.player.x, good.player.x);
  await page.waitForTimeout(900); // let the animations above finish
  assertNoProblems();
});

test('without "/models" every model is a placeholder and drawing goes on', async () => {
  const bare = await openRenderPage(browser, server, { models: false, allowed: [/Failed to load resource/] });
  try {
    const r = await bare.evaluate((frame) => {
      const t = window.TIRN_TEST;
      t.renderer.render(frame);
      return { modelsLoaded: t.modelsLoaded, placeholders: t.E.placeholderKeys().length, monsters: t.renderer.stats.monstersDrawn.length };
    }, frames.cave.frames[0]);
    assert.equal(r.modelsLoaded, false);
    assert.ok(r.placeholders > 0);
    assert.ok(await distinctColours(bare, 'window.TIRN_TEST.renderer') > 4, 'the canvas looks blank');
    assert.deepEqual(bare.problems, []);
  } finally {
    await bare.close();
  }
});

test('the performance readout, the pixel ratio override and smooth shading', async () => {
  const p = await openRenderPage(browser, server, {
    init: () => { window.TIRN_PIXEL_RATIO = 0.5; window.TIRN_FPS = 1; window.TIRN_LAST_MS = 12.5; window.TIRN_LAST_BYTES = 3456; },
  });
  try {
    const r = await p.evaluate(async (frame) => {
      const t = window.TIRN_TEST;
      t.renderer.render(frame);
      t.renderer.draw();
      // The readout refreshes twice a second.
      await new Promise((res) => setTimeout(res, 600));
      t.renderer.draw();
      const text = document.querySelector('#scene div')?.textContent ?? '';
      t.renderer.setToon(false);
      t.renderer.draw();
      const smooth = t.E.toonEnabled();
      t.renderer.setToon(true);
      t.renderer.draw();
      return { ratio: t.renderer.webgl.getPixelRatio(), width: t.renderer.canvas.width, text, smooth, toon: t.E.toonEnabled() };
    }, frames.cave.frames[0]);
    assert.equal(r.ratio, 0.5);
    assert.equal(r.width, 480);
    assert.match(r.text, /fps/);
    assert.match(r.text, /12\.5 ms {2}3456 B/);
    assert.equal(r.smooth, false);
    assert.equal(r.toon, true);
    assert.deepEqual(p.problems, []);
  } finally {
    await p.close();
  }
});
