// How the scene reads at a glance, measured on the drawn picture of real recorded frames:
// the follow camera keeps the hero in the middle of the view (also at the map's edge, and
// beside panels that cover part of the view), wall tops and floors differ in brightness by
// at least 3:1 at every depth band, and a monster next to the hero never covers it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openPage, openRenderPage, loadFrames } from './harness.mjs';
import { smallFrame } from './pages_support.mjs';

const frames = loadFrames();
let server, browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// Where the hero and its eight neighbours appear once the camera has settled on `frame`
// (the end of any glide), in CSS pixels, and the usable part of the view.
function heroOnScreen(page, frame) {
  return page.evaluate((frame) => {
    const r = window.TIRN_TEST.renderer;
    r.render(frame);
    r.placeCamera(r.camGlide ? r.camGlide.to : r.camTarget);
    const { x, y } = frame.player;
    const corners = [];
    for (const [cx, cy] of [[x - 1, y - 1], [x + 2, y - 1], [x - 1, y + 2], [x + 2, y + 2]]) {
      for (const h of [0, 1.1]) corners.push(r.screenOf(cx, h, cy));
    }
    return { hero: r.screenOf(x + 0.5, 0.5, y + 0.5), corners, area: r.usableArea() };
  }, frame);
}

test('the hero stays in the middle third of the view on a walk along the map edge, at any size and beside panels', async () => {
  const walk = [frames.edgeWalk.frames[0], ...frames.edgeWalk.walk];
  assert.ok(frames.edgeWalk.edgeRow <= 3, `the walk starts on row ${frames.edgeWalk.edgeRow}`);
  assert.ok(walk.length >= 6, 'the edge walk is too short');
  const sizes = [
    { viewport: { width: 1280, height: 800 } },
    { viewport: { width: 390, height: 844 } },
    { viewport: { width: 844, height: 390 } },
    // A status panel across the top and a message panel along the bottom.
    { viewport: { width: 1280, height: 800 }, inset: { top: 170, bottom: 140 } },
    { viewport: { width: 390, height: 844 }, inset: { top: 180, bottom: 260, left: 0, right: 0 } },
  ];
  const page = await openRenderPage(browser, server);
  try {
    for (const { viewport, inset } of sizes) {
      await page.setViewportSize(viewport);
      await page.evaluate((inset) => {
        const r = window.TIRN_TEST.renderer;
        r.resize();
        r.setViewInset(inset ?? {});
        r.level = null;
      }, inset);
      for (const [k, f] of walk.entries()) {
        const { hero, corners, area } = await heroOnScreen(page, f);
        const left = area.cx - area.w / 2, top = area.cy - area.h / 2;
        const where = `${viewport.width}x${viewport.height}${inset ? ' with panels' : ''}, step ${k} at ${f.player.x},${f.player.y}`;
        assert.ok(Math.abs(hero.x - area.cx) <= area.w / 6, `${where}: hero at x ${hero.x.toFixed(0)} of ${left}..${left + area.w}`);
        assert.ok(Math.abs(hero.y - area.cy) <= area.h / 6, `${where}: hero at y ${hero.y.toFixed(0)} of ${top}..${top + area.h}`);
        // The hero's cell and the cells around it, walls standing on them included, lie
        // inside the part of the view no panel covers.
        for (const c of corners) {
          assert.ok(c.x >= left && c.x <= left + area.w && c.y >= top && c.y <= top + area.h,
            `${where}: a neighbour cell reaches ${c.x.toFixed(0)},${c.y.toFixed(0)}`);
        }
      }
    }
    assert.deepEqual(page.problems, []);
  } finally {
    await page.close();
  }
});

// WCAG relative luminance of the lit picture, averaged over the pixels of wall tops and over
// those of floors and corridors. The pixels are told apart by a second picture of the same
// view in which the level's cells are drawn in flat class colours (wall tops red, floor and
// corridor tops green, everything else black) and every other mesh black.
function wallFloorLuminance(page, frame) {
  return page.evaluate((frame) => {
    const { renderer: r, THREE, E } = window.TIRN_TEST;
    r.level = null;
    r.render(frame);
    r.placeCamera(r.camTarget);
    const gl = r.webgl.getContext();
    const w = gl.drawingBufferWidth, h = gl.drawingBufferHeight;
    const read = () => { const px = new Uint8Array(w * h * 4); gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px); return px; };
    r.draw();
    const lit = read();

    const mask = new THREE.ShaderMaterial({
      vertexShader: `varying vec3 vClass; varying float vUp;
        void main() {
          vec4 p = vec4(position, 1.0);
          #ifdef USE_INSTANCING
          p = instanceMatrix * p;
          #endif
          #ifdef USE_INSTANCING_COLOR
          vClass = instanceColor;
          #else
          vClass = vec3(0.0);
          #endif
          vUp = normal.y;
          gl_Position = projectionMatrix * viewMatrix * modelMatrix * p;
        }`,
      fragmentShader: `varying vec3 vClass; varying float vUp;
        void main() { gl_FragColor = vec4(vUp > 0.5 ? vClass : vec3(0.0), 1.0); }`,
    });
    const black = new Map();
    const blackFor = (side) => { if (!black.has(side)) black.set(side, new THREE.MeshBasicMaterial({ color: 0, side })); return black.get(side); };
    const L = r.level;
    const T = E.T;
    const floorish = new Set([T.FLOOR, T.CORRIDOR, T.DUNGEON_FLOOR]);
    const classed = new Map();
    for (const [name, g] of Object.entries(L.groups)) {
      const colours = g.mesh.instanceColor;
      if (!colours) continue;
      const saved = colours.array.slice();
      for (let slot = 0; slot < g.used; slot++) {
        const cell = g.cellOf[slot];
        const wall = name === 'wall' || name === 'cave';
        const floor = name === 'floor' && cell >= 0 && floorish.has(L.codes[cell]);
        colours.setXYZ(slot, wall ? 1 : 0, floor ? 1 : 0, 0);
      }
      colours.needsUpdate = true;
      classed.set(g.mesh, { saved, material: g.mesh.material });
    }
    const swapped = [];
    r.scene.traverse((o) => {
      if (!o.isMesh && !o.isSprite) return;
      swapped.push([o, o.material]);
      o.material = classed.has(o) ? mask : blackFor(Array.isArray(o.material) ? THREE.FrontSide : o.material.side);
    });
    r.draw();
    const cls = read();
    for (const [o, m] of swapped) o.material = m;
    for (const [mesh, { saved }] of classed) { mesh.instanceColor.array.set(saved); mesh.instanceColor.needsUpdate = true; }
    r.draw();

    const lin = (c) => { const v = c / 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    let wallSum = 0, wallN = 0, floorSum = 0, floorN = 0;
    for (let i = 0; i < w * h * 4; i += 4) {
      const red = cls[i] > 200 && cls[i + 1] < 50, green = cls[i + 1] > 200 && cls[i] < 50;
      if (!red && !green) continue;
      const lum = 0.2126 * lin(lit[i]) + 0.7152 * lin(lit[i + 1]) + 0.0722 * lin(lit[i + 2]);
      if (red) { wallSum += lum; wallN++; } else { floorSum += lum; floorN++; }
    }
    return { wall: wallSum / wallN, floor: floorSum / floorN, wallN, floorN };
  }, frame);
}

test('wall tops and floors differ in luminance by at least 3:1 at depths 1, 5, 10 and 14', async () => {
  const page = await openRenderPage(browser, server, { viewport: { width: 960, height: 600 } });
  try {
    const depths = frames.depths.frames.map((f) => f.level.depth);
    assert.deepEqual(depths, [1, 5, 10, 14]);
    const found = [];
    for (const f of frames.depths.frames) {
      const m = await wallFloorLuminance(page, f);
      const ratio = (Math.max(m.wall, m.floor) + 0.05) / (Math.min(m.wall, m.floor) + 0.05);
      found.push(`depth ${f.level.depth}: ${ratio.toFixed(2)} (wall ${m.wall.toFixed(4)} over ${m.wallN} px, floor ${m.floor.toFixed(4)} over ${m.floorN} px)`);
      assert.ok(m.wallN > 2000 && m.floorN > 2000, `too few pixels classified: ${found.at(-1)}`);
      assert.ok(ratio >= 3, `contrast too low: ${found.at(-1)}`);
    }
    console.log(found.join('\n'));
    assert.deepEqual(page.problems, []);
  } finally {
    await page.close();
  }
});

// Pixels (in the drawing buffer) showing the hero and the monster north of it: a picture
// with the hero in flat red, the monster in flat green and everything else black. With
// `withMonster` false the monster is left out; with `lunging` it is caught at the furthest
// reach of a blow at the hero.
function entityPixels(page, withMonster, lunging = false) {
  return page.evaluate(({ withMonster, lunging }) => {
    const { renderer: r, THREE } = window.TIRN_TEST;
    const hero = r.entities.find((e) => e.kind === 'player');
    const monster = r.entities.find((e) => e.kind === 'monster' && e.x === hero.x && e.y === hero.y - 1);
    monster.obj.visible = withMonster;
    if (lunging) {
      r.animateAttacks([{ from: { x: monster.x, y: monster.y }, to: { x: hero.x, y: hero.y }, hit: false }]);
      const now = performance.now();
      monster.lunge.start = now - monster.lunge.ms / 2;
      r.stepEntities(now);
    }
    const mats = new Map();
    const flat = (colour, side) => {
      const key = `${colour}|${side}`;
      if (!mats.has(key)) mats.set(key, new THREE.MeshBasicMaterial({ color: colour, side }));
      return mats.get(key);
    };
    const owner = new Map();
    hero.obj.traverse((o) => owner.set(o, 0xff0000));
    monster.obj.traverse((o) => owner.set(o, 0x00ff00));
    const swapped = [];
    r.scene.traverse((o) => {
      if (!o.isMesh && !o.isSprite) return;
      swapped.push([o, o.material]);
      o.material = flat(owner.get(o) ?? 0, Array.isArray(o.material) ? THREE.FrontSide : o.material.side);
    });
    r.draw();
    const gl = r.webgl.getContext();
    const w = gl.drawingBufferWidth, h = gl.drawingBufferHeight;
    const px = new Uint8Array(w * h * 4);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
    for (const [o, m] of swapped) o.material = m;
    monster.obj.visible = true;
    r.draw();
    const heroAt = [], monsterAt = [];
    for (let i = 0; i < w * h; i++) {
      if (px[4 * i] > px[4 * i + 1] && px[4 * i] > 127) heroAt.push(i);
      else if (px[4 * i + 1] > px[4 * i] && px[4 * i + 1] > 127) monsterAt.push(i);
    }
    monster.lunge = null;
    r.stepEntities(performance.now());
    return { heroAt, monsterAt };
  }, { withMonster, lunging });
}

test('a monster north of the hero, standing or striking, covers none of the hero', async () => {
  const page = await openRenderPage(browser, server, { viewport: { width: 960, height: 600 } });
  try {
    // The largest models of the catalogue stand in turn one cell north of the hero, on open
    // floor.
    const f = JSON.parse(JSON.stringify(frames.cave.frames[0]));
    const { x, y } = f.player;
    f.entities.monsters = f.entities.monsters.filter((m) => Math.max(Math.abs(m.x - x), Math.abs(m.y - y)) > 3);
    f.level.tiles[y - 1][x] = 0;
    f.visibility.fov[y - 1][x] = 2;
    for (const name of ['troll', 'ogre', 'vault guardian', 'snapping turtle']) {
      f.entities.monsters.push({ x, y: y - 1, name, glyph: name[0], hp: 5, maxHp: 5 });
      await page.evaluate((f) => { const r = window.TIRN_TEST.renderer; r.level = null; r.render(f); }, f);
      const alone = await entityPixels(page, false);
      assert.ok(alone.heroAt.length > 200, `the hero shows only ${alone.heroAt.length} pixels`);
      for (const lunging of [false, true]) {
        const both = await entityPixels(page, true, lunging);
        // Striking, a low model may all but vanish behind the hero; standing, it shows.
        if (!lunging) assert.ok(both.monsterAt.length > 100, `the ${name} shows only ${both.monsterAt.length} pixels`);
        const covered = new Set(both.monsterAt);
        const lost = alone.heroAt.filter((i) => covered.has(i)).length;
        assert.equal(lost, 0, `the ${name}${lunging ? ', striking,' : ''} covers ${lost} of the hero's ${alone.heroAt.length} pixels`);
      }
      f.entities.monsters.pop();
    }
    assert.deepEqual(page.problems, []);
  } finally {
    await page.close();
  }
});

// The game page against a stand-in game socket: its panels are laid over the scene, and the
// page keeps the hero and the cells around it clear of them, on a desktop window and on a
// phone held upright, with the hero by the wall of a small room.
test('on the game page the panels never cover the hero or the cells next to it', async () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    const page = await openPage(browser, [], viewport);
    try {
      let socket = null, joined = false;
      await page.routeWebSocket(/\/ws$/, (ws) => {
        socket = ws;
        ws.onMessage((m) => { if (JSON.parse(m).type === 'join') joined = true; });
        ws.send(JSON.stringify({ type: 'games', games: [] }));
      });
      await page.goto(`${server.url}/play`);
      await page.waitForFunction(() => !document.getElementById('name').disabled, null, { timeout: 30000 });
      await page.fill('#name', 'Ann');
      await page.click('#descend');
      for (let k = 0; !joined; k++) {
        assert.ok(k < 600, 'no join sent');
        await page.waitForTimeout(50);
      }
      for (const [x, y] of [[1, 1], [3, 3], [10, 6]]) {
        const frame = smallFrame({ player: { x, y }, messages: ['one', 'two', 'three'] });
        const before = await page.evaluate(() => window.TIRN_GAME().frames);
        socket.send(JSON.stringify(frame));
        await page.waitForFunction((n) => window.TIRN_GAME().frames > n, before, { timeout: 60000 });
        await page.waitForFunction(() => document.getElementById('loading').hidden, null, { timeout: 60000 });
        if (await page.evaluate(() => window.TIRN_GAME().introOpen)) await page.keyboard.press('x');
        const { box, panels } = await page.evaluate(() => ({
          box: window.TIRN_GAME().heroBox,
          panels: ['status-panel', 'messages'].map((id) => {
            const el = document.getElementById(id);
            const r = el.getBoundingClientRect();
            return { id, shown: !el.hidden, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
          }),
        }));
        assert.ok(box, 'no hero drawn');
        for (const p of panels) {
          assert.ok(p.shown, `${p.id} hidden`);
          const overlap = p.left < box.right && p.right > box.left && p.top < box.bottom && p.bottom > box.top;
          assert.ok(!overlap, `${viewport.width}x${viewport.height}, hero at ${x},${y}: ${p.id} ${JSON.stringify(p)} covers ${JSON.stringify(box)}`);
        }
      }
      assert.deepEqual(page.problems, []);
    } finally {
      await page.close();
    }
  }
});
