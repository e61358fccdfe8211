// Scene renderer: draws one web frame as a tilted top-down 3D picture with three.js.
//
// The renderer's one public module: pages import this file and nothing else of the folder.
//
// Public API (import { Renderer, T, setSharedModels } from './render/render.js')
//   new Renderer(element, { interactive = true })
//       Creates the canvas inside element and follows its size. interactive false (a
//       background view) ignores the wheel and fixes the follow zoom at 1.5.
//   render(frame)          draws a web frame; never throws on bad input. Only the level's
//                          changed tiles are patched unless the level itself changed; cells
//                          the frame tells of for the first time are such changes.
//   toggleView(), viewMode "follow" (camera on the player) or "map" (whole level)
//   setViewInset({top, right, bottom, left})
//                          CSS pixels of the element that the page's panels cover: the
//                          follow camera keeps the hero in the middle of the rest
//   screenOf(x, y, z)      where a world point appears, in CSS pixels of the element
//   heroScreenBox()        the page box the hero's cell and its neighbours cover
//   zoom                   follow-view zoom, 0.4 to 3 (the wheel changes it)
//   animateThrow(throw), animateAttacks(attacks), animateFire(bursts)
//                          one-shot animations from the frame fields of the same names
//   setTexParams(object)   stone parameters from "/texture"; applies at once
//   setToon(on)            cel shading with hard shadows (default) or smooth shading
//   For the debug page: mapZoom, mapPan {x, y}, refitMap(), addLabels([{x, y, text}]),
//   clearDynamic(), redraw(), setStaticFeaturesVisible(on), scene, camera, canvas,
//   buildFeature(tileType[, x, y]), cellCentre(x, y).
//   stats                  counters for tests and the performance readout: levelBuilds,
//                          patchedTiles (last frame), patchedTotal, meshes, lights, drawCalls, ...
//   T                      the tile codes by name.
//   The entity models' catalogue and builders (see entities.js): setSharedModels,
//   modelsVersion, buildPlayer, buildMonster, buildItem, buildFeature, buildTorch,
//   buildModelFromData, weaponClass, armorClass, potionStyle, curioKey, toonEnabled,
//   placeholderKeys, isPlaceholder.
//
// Page globals read: TIRN_FPS (show the performance readout), TIRN_LAST_MS and
// TIRN_LAST_BYTES (shown in it), TIRN_PIXEL_RATIO (overrides the device pixel ratio).
//
// World space: one tile is one unit; column x is world x, row y is world z (row 0 farthest
// from the viewer), height is world y. Walls are boxes 1.1 high, floors slabs 0.12 thick.
import * as THREE from 'three';
import * as E from './entities.js';
import * as FX from './effects.js';
import { setStoneParams, lavaUniforms, clearStoneMaterials } from './stone.js';
import { T, FLOOR_TOP, WALL_H, REMEMBERED, readLevel, int, setShade, easeOut, shortAngle, headingOf } from './level_common.js';
import { LevelView } from './level_view.js';
import * as CAM from './camera.js';

export { T };
export {
  setSharedModels, modelsVersion, buildPlayer, buildMonster, buildItem, buildFeature, buildTorch,
  buildModelFromData, weaponClass, armorClass, potionStyle, curioKey, toonEnabled, placeholderKeys, isPlaceholder,
} from './entities.js';

// The parts of an object that the continuous loops animate ("glow" and "flame"), found once.
const partsOf = new WeakMap();
function animatedParts(obj) {
  let parts = partsOf.get(obj);
  if (!parts) {
    parts = [];
    obj.traverse((o) => { if (o !== obj && (o.userData.role === 'glow' || o.userData.role === 'flame')) parts.push(o); });
    partsOf.set(obj, parts);
  }
  return parts;
}

const flameScale = new WeakMap();
function flameBase(part) {
  if (!flameScale.has(part)) flameScale.set(part, part.scale.y);
  return flameScale.get(part);
}

const GLIDE_MS = 120;
const TORCH_LIGHTS = 6;
const TORCH_RANGE = 5.5;
const LOOP_FRAME_MS = 66;
const HERO_LAYER = 1;           // the layer of the hero's meshes, drawn last

export class Renderer {
  constructor(element, opts = {}) {
    this.element = element;
    this.interactive = opts.interactive !== false;
    this.viewMode = 'follow';
    this.zoom = this.interactive ? 1 : 1.5;
    this.mapZoom = 1;
    this.mapPan = { x: 0, y: 0 };
    this.toon = true;
    this.stats = {
      levelBuilds: 0, patchedTiles: 0, patchedTotal: 0, featureRebuilds: 0, meshes: 0, lights: 0,
      monstersDrawn: [], itemsDrawn: [], player: null, playerGlide: false, cameraGlide: false,
      glides: 0, drawCalls: 0, triangles: 0, draws: 0, lastRenderMs: 0, placeholders: 0,
    };

    const ratio = Number(globalThis.TIRN_PIXEL_RATIO) > 0 ? Number(globalThis.TIRN_PIXEL_RATIO) : (globalThis.devicePixelRatio || 1);
    this.webgl = new THREE.WebGLRenderer({ antialias: true, powerPreference: 'high-performance' });
    this.webgl.setPixelRatio(ratio);
    this.webgl.shadowMap.enabled = true;
    this.webgl.shadowMap.type = THREE.BasicShadowMap;
    this.webgl.info.autoReset = false; // draw() counts both of its passes
    this.canvas = this.webgl.domElement;
    this.canvas.style.display = 'block';
    this.canvas.style.width = '100%';
    this.canvas.style.height = '100%';
    element.appendChild(this.canvas);

    this.scene = new THREE.Scene();
    this.scene.background = new THREE.Color(0x07070a);
    this.camera = new THREE.OrthographicCamera(-1, 1, 1, -1, 0.1, 200);

    this.levelRoot = new THREE.Group();
    this.featureRoot = new THREE.Group();
    this.entityRoot = new THREE.Group();
    this.effectRoot = new THREE.Group();
    this.labelRoot = new THREE.Group();
    this.scene.add(this.levelRoot, this.featureRoot, this.entityRoot, this.effectRoot, this.labelRoot);

    this.setupLights();

    this.level = null;      // the LevelView drawn now
    this.entities = [];     // records of the entities drawn now
    this.pool = new Map();  // idle entity objects by model key
    this.prevMonsters = [];
    this.player = null;     // {x, y, heading}
    this.camTarget = new THREE.Vector3();
    this.camFollowing = false; // the target follows the hero drawn now (see cameraTarget)
    this.inset = { top: 0, right: 0, bottom: 0, left: 0 };
    this.camGlide = null;
    this.anims = [];        // one-shot animations: update(now) returns false when done
    this.raf = 0;
    this.loopTimer = 0;
    this.lastFrame = null;
    this.modelsVer = -1;
    this.fps = { frames: 0, since: performance.now(), value: 0, el: null };

    this.tick = this.tick.bind(this);
    this.resize();
    if (typeof ResizeObserver === 'function') {
      this.resizer = new ResizeObserver(() => { this.resize(); this.requestDraw(); });
      this.resizer.observe(element);
    }
    if (this.interactive) {
      this.canvas.addEventListener('wheel', (ev) => this.onWheel(ev), { passive: false });
    }
  }

  setupLights() {
    this.ambient = new THREE.HemisphereLight(0x9aa4c0, 0x1a1410, 1.1);
    this.sun = new THREE.DirectionalLight(0xfff1dc, 1.6);
    this.sun.castShadow = true;
    this.sun.shadow.mapSize.set(1024, 1024);
    this.sun.shadow.bias = -0.002;
    this.scene.add(this.ambient, this.sun, this.sun.target);
    // A fixed set of point lights, so switching them on and off never recompiles a shader.
    this.torchLights = [];
    for (let i = 0; i < TORCH_LIGHTS; i++) {
      const l = new THREE.PointLight(0xffa24a, 0, TORCH_RANGE, 1.2);
      this.torchLights.push(l);
      this.scene.add(l);
    }
    this.playerLight = new THREE.PointLight(0xffc890, 0, 7, 1.5);
    this.fireLight = new THREE.PointLight(0xff7a20, 0, 6, 1.3);
    this.scene.add(this.playerLight, this.fireLight);
    // The hero is drawn in a pass of its own (see draw), under the same lights and shadows.
    for (const l of [this.ambient, this.sun, this.playerLight, this.fireLight, ...this.torchLights]) l.layers.enable(HERO_LAYER);
    this.sun.shadow.camera.layers.enable(HERO_LAYER);
  }

  // ---- public controls -----------------------------------------------------------------

  setTexParams(params) {
    setStoneParams(params);
    this.requestDraw();
  }

  setToon(on) {
    const next = !!on;
    if (next === this.toon) return;
    this.toon = next;
    E.setToon(next);
    clearStoneMaterials();
    this.webgl.shadowMap.type = next ? THREE.BasicShadowMap : THREE.PCFSoftShadowMap;
    this.webgl.shadowMap.needsUpdate = true;
    this.level = null;
    if (this.lastFrame) this.render(this.lastFrame);
  }

  toggleView() {
    this.viewMode = this.viewMode === 'follow' ? 'map' : 'follow';
    this.camFollowing = false;
    return this.viewMode;
  }

  refitMap() {
    this.updateCamera(false);
    this.requestDraw();
  }

  redraw() {
    this.requestDraw();
  }

  // A feature model; given a cell of the drawn level, it is placed and turned as the level
  // places its own (doors along their wall, rubble at its cell's angle).
  buildFeature(tileType, x, y) {
    const obj = E.buildFeature(tileType);
    const L = this.level;
    if (L && Number.isInteger(x) && Number.isInteger(y) && x >= 0 && y >= 0 && x < L.w && y < L.h) {
      L.features.transform(int(tileType), y * L.w + x, new THREE.Matrix4()).decompose(obj.position, obj.quaternion, obj.scale);
    }
    return obj;
  }

  cellCentre(x, y) {
    return new THREE.Vector3(x + 0.5, FLOOR_TOP, y + 0.5);
  }

  setStaticFeaturesVisible(on) {
    this.featureRoot.visible = !!on;
    this.requestDraw();
  }

  clearDynamic() {
    for (const rec of this.entities) this.entityRoot.remove(rec.obj);
    this.entities = [];
    for (const a of this.anims) if (a.dispose) a.dispose();
    this.anims = [];
    this.effectRoot.clear();
    this.fireLight.intensity = 0;
    this.stats.meshes = 0;
    this.requestDraw();
  }

  addLabels(list) {
    if (!Array.isArray(list)) return;
    for (const l of list) {
      if (!l || !Number.isFinite(l.x) || !Number.isFinite(l.y)) continue;
      const sprite = FX.labelSprite(String(l.text ?? ''));
      sprite.position.set(l.x + 0.5, 0.35, l.y + 0.98);
      this.labelRoot.add(sprite);
    }
    this.requestDraw();
  }

  onWheel(ev) {
    if (this.viewMode !== 'follow') return;
    ev.preventDefault();
    this.setZoom(this.zoom * Math.exp(-0.0015 * ev.deltaY));
  }

  setZoom(z) {
    if (!this.interactive || this.viewMode !== 'follow' || !Number.isFinite(z)) return;
    this.zoom = Math.max(0.4, Math.min(3, z));
    this.updateCamera(false);
    this.requestDraw();
  }

  // ---- drawing a frame -----------------------------------------------------------------

  render(frame) {
    const t0 = performance.now();
    if (!frame || typeof frame !== 'object') return;
    this.lastFrame = frame;
    const lv = readLevel(frame);
    const now = performance.now();
    let rebuilt = false;
    this.stats.patchedTiles = 0;
    const same = this.level && this.modelsVer === E.modelsVersion() && this.level.continues(lv);
    if (!same || !this.level.patch(lv, now)) {
      this.buildLevel(lv);
      rebuilt = true;
    }
    const lit = this.level.lighting;
    lit.applyFog(lv.fov, rebuilt);
    lit.updateTorches(lv.torches, rebuilt || lit.nearTorch(this.level.changed));
    const glided = this.buildEntities(frame, rebuilt, now);
    lit.fadeWalls(this.player);
    this.updateCamera(glided, now);
    this.steerLights();
    this.stats.placeholders = E.placeholderKeys().length;
    // Drawn on the next animation frame, together with the first step of any glide.
    this.requestDraw();
    this.stats.lastRenderMs = performance.now() - t0;
  }

  buildLevel(lv) {
    // Levels share nothing but materials: every mesh of the old one goes.
    this.levelRoot.traverse((o) => { if (o.isInstancedMesh) o.dispose(); });
    this.camFollowing = false;
    this.levelRoot.clear();
    this.featureRoot.clear();
    this.effectRoot.clear();
    this.lavaBubbles = null;
    // Idle entity objects were built from the models of their time.
    if (this.modelsVer !== E.modelsVersion()) this.pool.clear();
    this.modelsVer = E.modelsVersion();
    this.stats.levelBuilds++;
    this.level = new LevelView({
      levelRoot: this.levelRoot, featureRoot: this.featureRoot, stats: this.stats, toon: this.toon,
      startAnim: (a) => this.startAnim(a),
    }, lv);
  }

  steerLights() {
    const L = this.level;
    const p = this.player;
    const px = p ? p.x + 0.5 : L.w / 2, pz = p ? p.y + 0.5 : L.h / 2;
    const torches = L.lighting.torches;
    const near = [...torches].sort((a, b) => ((a.x - px) ** 2 + (a.y - pz) ** 2) - ((b.x - px) ** 2 + (b.y - pz) ** 2));
    let on = 0;
    for (let k = 0; k < TORCH_LIGHTS; k++) {
      const l = this.torchLights[k];
      const t = near[k];
      if (t) { l.position.copy(t.light); l.intensity = 2.4; l.userData.torch = t; on++; }
      else { l.intensity = 0; l.userData.torch = null; }
    }
    this.stats.lights = on;
    this.stats.torches = torches.length;
  }

  // ---- entities ------------------------------------------------------------------------

  acquire(key, make) {
    const list = this.pool.get(key);
    const obj = list && list.length ? list.pop() : make();
    obj.userData.poolKey = key;
    if (obj.userData.meshCount === undefined) {
      let n = 0;
      obj.traverse((o) => { if (o.isMesh) n++; });
      obj.userData.meshCount = n;
    }
    obj.position.set(0, 0, 0);
    obj.rotation.set(0, 0, 0);
    obj.scale.set(1, 1, 1);
    obj.visible = true;
    return obj;
  }

  release(obj) {
    const key = obj.userData.poolKey;
    if (!key) return;
    if (!this.pool.has(key)) this.pool.set(key, []);
    const list = this.pool.get(key);
    if (list.length < 12) list.push(obj);
  }

  // Rebuilds the creatures, items and the player; returns whether anything glides.
  buildEntities(frame, rebuilt, now) {
    const L = this.level;
    for (const rec of this.entities) { this.entityRoot.remove(rec.obj); this.release(rec.obj); }
    this.entities = [];
    const fovAt = (x, y) => (x >= 0 && y >= 0 && x < L.w && y < L.h ? L.fov[y * L.w + x] : 0);
    const brightAt = (x, y) => (x >= 0 && y >= 0 && x < L.w && y < L.h ? Math.max(L.bright[y * L.w + x], 0.1) : 1);
    const ents = frame.entities && typeof frame.entities === 'object' ? frame.entities : {};
    let glides = 0;
    this.stats.itemsDrawn = [];
    this.stats.monstersDrawn = [];

    for (const it of Array.isArray(ents.items) ? ents.items : []) {
      if (!it || !Number.isFinite(it.x) || !Number.isFinite(it.y)) continue;
      const x = int(it.x), y = int(it.y);
      if (fovAt(x, y) === 0) continue;
      const glyph = typeof it.glyph === 'string' ? it.glyph : '';
      const name = typeof it.name === 'string' ? it.name : '';
      const obj = this.acquire(`i|${glyph}|${!!it.shop}|${name}`, () => E.buildItem(glyph, !!it.shop, name));
      obj.position.set(x + 0.5, FLOOR_TOP, y + 0.5);
      setShade(obj, fovAt(x, y) === 2 ? brightAt(x, y) : Math.min(REMEMBERED, brightAt(x, y)));
      this.addEntity({ obj, kind: 'item', x, y, heading: 0 });
      this.stats.itemsDrawn.push({ name, x, y });
    }

    const prev = rebuilt ? [] : this.prevMonsters;
    const nextMonsters = [];
    for (const m of Array.isArray(ents.monsters) ? ents.monsters : []) {
      if (!m || !Number.isFinite(m.x) || !Number.isFinite(m.y)) continue;
      const x = int(m.x), y = int(m.y);
      const name = typeof m.name === 'string' ? m.name : '';
      let best = null, bestD = 9;
      for (const p of prev) {
        if (p.name !== name) continue;
        const d = (p.x - x) ** 2 + (p.y - y) ** 2;
        if (d < bestD) { best = p; bestD = d; }
      }
      let heading = best ? best.heading : 0;
      let from = null;
      if (best && (best.x !== x || best.y !== y)) {
        heading = headingOf(x - best.x, y - best.y);
        from = best;
      }
      nextMonsters.push({ name, x, y, heading });
      if (fovAt(x, y) !== 2) continue;
      const tame = !!m.tame;
      const obj = this.acquire(`m|${name}|${tame}`, () => E.buildMonster(name, { tame }));
      setShade(obj, brightAt(x, y));
      const rec = this.addEntity({ obj, kind: 'monster', x, y, heading });
      if (from) { this.startGlide(rec, from.x, from.y, best.heading, now); glides++; }
      this.stats.monstersDrawn.push({ name, x, y });
    }
    this.prevMonsters = nextMonsters;

    const pl = frame.player && typeof frame.player === 'object' ? frame.player : null;
    this.stats.playerGlide = false;
    if (pl && Number.isFinite(pl.x) && Number.isFinite(pl.y)) {
      const x = int(pl.x), y = int(pl.y);
      const prevP = rebuilt ? null : this.player;
      const fdx = int(pl.facingDx), fdy = int(pl.facingDy);
      let heading = this.player ? this.player.heading : 0;
      const moved = prevP && (prevP.x !== x || prevP.y !== y);
      if (fdx || fdy) heading = headingOf(fdx, fdy);
      else if (moved) heading = headingOf(x - prevP.x, y - prevP.y);
      const key = `p|${!!pl.armed}|${!!pl.armored}|${pl.weapon ?? ''}|${pl.armor ?? ''}`;
      const obj = this.acquire(key, () => {
        const hero = E.buildPlayer({ armed: !!pl.armed, armored: !!pl.armored, weapon: pl.weapon, armor: pl.armor });
        hero.traverse((o) => o.layers.set(HERO_LAYER));
        return hero;
      });
      setShade(obj, 1);
      const rec = this.addEntity({ obj, kind: 'player', x, y, heading });
      const oneStep = moved && Math.max(Math.abs(prevP.x - x), Math.abs(prevP.y - y)) === 1;
      if (oneStep) { this.startGlide(rec, prevP.x, prevP.y, prevP.heading, now); glides++; this.stats.playerGlide = true; }
      else if (prevP && Math.abs(shortAngle(prevP.heading, heading)) > 1e-6) this.startTurn(rec, prevP.heading, now);
      this.player = { x, y, heading, inLevel: x >= 0 && y >= 0 && x < L.w && y < L.h };
      this.stats.player = { x, y, heading };
    } else {
      this.player = null;
      this.stats.player = null;
    }
    this.stats.glides = glides;
    this.stats.meshes = this.entities.reduce((n, e) => n + e.obj.userData.meshCount, 0);
    return glides > 0;
  }

  addEntity(rec) {
    rec.obj.position.set(rec.x + 0.5, FLOOR_TOP, rec.y + 0.5);
    rec.obj.rotation.y = rec.heading;
    rec.glide = null;
    rec.turn = null;
    rec.lunge = null;
    this.entityRoot.add(rec.obj);
    this.entities.push(rec);
    return rec;
  }

  startGlide(rec, fx, fy, fromHeading, now) {
    rec.glide = { fx: fx + 0.5, fz: fy + 0.5, start: now };
    rec.turn = { from: fromHeading, start: now };
    rec.obj.position.set(fx + 0.5, FLOOR_TOP, fy + 0.5);
    rec.obj.rotation.y = fromHeading;
  }

  startTurn(rec, fromHeading, now) {
    rec.turn = { from: fromHeading, start: now };
    rec.obj.rotation.y = fromHeading;
  }

  // Moves gliding and turning entities; returns whether any is still moving.
  stepEntities(now) {
    let moving = false;
    for (const rec of this.entities) {
      let x = rec.x + 0.5, z = rec.y + 0.5;
      if (rec.glide) {
        const t = (now - rec.glide.start) / GLIDE_MS;
        const e = easeOut(t);
        x = rec.glide.fx + (x - rec.glide.fx) * e;
        z = rec.glide.fz + (z - rec.glide.fz) * e;
        if (t >= 1) rec.glide = null; else moving = true;
      }
      if (rec.turn) {
        const t = (now - rec.turn.start) / GLIDE_MS;
        rec.obj.rotation.y = rec.turn.from + shortAngle(rec.turn.from, rec.heading) * easeOut(t);
        if (t >= 1) { rec.turn = null; rec.obj.rotation.y = rec.heading; } else moving = true;
      }
      if (rec.lunge) {
        const t = (now - rec.lunge.start) / rec.lunge.ms;
        const k = t >= 1 ? 0 : Math.sin(Math.PI * Math.max(0, t)) * 0.4;
        x += rec.lunge.dx * k;
        z += rec.lunge.dz * k;
        if (t >= 1) rec.lunge = null; else moving = true;
      }
      rec.obj.position.x = x;
      rec.obj.position.z = z;
    }
    return moving;
  }

  entityAt(x, y) {
    for (let k = this.entities.length - 1; k >= 0; k--) {
      const r = this.entities[k];
      if (r.x === x && r.y === y && r.kind !== 'item') return r;
    }
    return null;
  }

  // ---- camera: camera.js ----------------------------------------------------------------

  usableArea() { return CAM.usableArea(this); }
  viewHalfHeight() { return CAM.viewHalfHeight(this); }
  aspect() { return CAM.aspect(this); }
  setViewInset(inset) { return CAM.setViewInset(this, inset); }
  cameraTarget() { return CAM.cameraTarget(this); }
  updateCamera(glide, now = performance.now()) { return CAM.updateCamera(this, glide, now); }
  placeCamera(at) { return CAM.placeCamera(this, at); }
  screenOf(x, y, z, camera = this.camera) { return CAM.screenOf(this, x, y, z, camera); }
  heroScreenBox() { return CAM.heroScreenBox(this); }
  inView(x, z) { return CAM.inView(this, x, z); }
  resize() { return CAM.resize(this); }

  // ---- drawing and the animation loop --------------------------------------------------

  startAnim(a) {
    this.anims.push(a);
    this.requestDraw();
  }

  requestDraw() {
    this.dirty = true;
    this.schedule();
  }

  schedule() {
    if (this.raf || typeof requestAnimationFrame !== 'function') return;
    if (this.loopTimer) { clearTimeout(this.loopTimer); this.loopTimer = 0; }
    this.raf = requestAnimationFrame(this.tick);
  }

  tick() {
    this.raf = 0;
    const now = performance.now();
    let busy = this.stepEntities(now);
    if (this.camGlide) {
      const t = (now - this.camGlide.start) / GLIDE_MS;
      this.camTarget.lerpVectors(this.camGlide.from, this.camGlide.to, easeOut(t));
      this.placeCamera(this.camTarget);
      if (t >= 1) this.camGlide = null; else busy = true;
    }
    const gliding = busy;
    const alive = [];
    for (const a of this.anims) {
      if (a.update(now)) { alive.push(a); busy = true; } else if (a.done) a.done();
    }
    this.anims = alive;
    // Continuous loops redraw only while what they animate is in view, and leave the
    // drawing to a glide while one runs.
    const looping = !gliding && this.stepLoops(now);
    if (busy || looping || this.dirty) this.draw(now);
    if (busy) this.schedule();
    else if (looping) this.loopTimer = setTimeout(() => { this.loopTimer = 0; this.schedule(); }, LOOP_FRAME_MS);
  }

  stepLoops(now) {
    const L = this.level;
    if (!L) return false;
    let any = false;
    const secs = now / 1000;
    // Lava shimmer and bubbles.
    const lavaInView = L.lavaCells.filter((i) => L.bright[i] > 0 && this.inView((i % L.w) + 0.5, ((i / L.w) | 0) + 0.5));
    if (lavaInView.length) {
      lavaUniforms.uLavaTime.value = secs;
      FX.stepBubbles(this, lavaInView, now);
      any = true;
    } else if (this.lavaBubbles) {
      this.lavaBubbles.mesh.count = 0;
    }
    // Torch flicker.
    for (const t of L.lighting.torches) {
      if (!this.inView(t.x + 0.5, t.y + 0.5)) continue;
      L.lighting.flickerTorch(t, 0.85 + 0.15 * Math.sin(secs * 13 + t.seed) * Math.sin(secs * 7.3 + t.seed * 2));
      any = true;
    }
    for (const l of this.torchLights) if (l.userData.torch) l.intensity = 2.1 + 0.5 * Math.sin(secs * 11 + l.userData.torch.seed);
    // Glowing parts pulse slowly and flame parts flicker while they are in view.
    let glowing = false;
    const visit = (obj) => {
      if (!obj.visible || !this.inView(obj.position.x, obj.position.z)) return;
      for (const part of animatedParts(obj)) {
        if (part.userData.role === 'glow') glowing = true;
        else {
          const base = flameBase(part);
          part.scale.y = base * (0.82 + 0.18 * Math.sin(secs * 14 + obj.position.x * 3.1) * Math.sin(secs * 9.1 + obj.position.z));
          any = true;
        }
      }
    };
    for (const rec of this.entities) visit(rec.obj);
    if (this.featureRoot.visible) {
      for (const obj of L.features.objects()) visit(obj);
    }
    if (glowing) {
      for (const m of E.glowMaterials) m.emissiveIntensity = (m.userData.baseEmissive ?? 1) * (0.6 + 0.5 * (0.5 + 0.5 * Math.sin(secs * 2.1)));
      any = true;
    }
    return any;
  }

  // Two passes: the scene, then the hero alone over it (the depth buffer cleared between),
  // so that nothing standing next to the hero, a monster to the north above all, is ever
  // drawn over it. The second pass reuses the shadow map of the first.
  draw(now = performance.now()) {
    this.dirty = false;
    const gl = this.webgl;
    gl.info.reset();
    this.camera.layers.set(0);
    gl.render(this.scene, this.camera);
    if (this.entities.some((rec) => rec.kind === 'player' && rec.obj.visible)) {
      // A background colour would clear the picture even without autoClear.
      const background = this.scene.background;
      this.scene.background = null;
      gl.autoClear = false;
      gl.shadowMap.autoUpdate = false;
      gl.clearDepth();
      this.camera.layers.set(HERO_LAYER);
      gl.render(this.scene, this.camera);
      this.camera.layers.set(0);
      gl.shadowMap.autoUpdate = true;
      gl.autoClear = true;
      this.scene.background = background;
    }
    const info = gl.info.render;
    this.stats.drawCalls = info.calls;
    this.stats.triangles = info.triangles;
    this.stats.draws++;
    this.readout(now);
  }

  readout(now) {
    if (!globalThis.TIRN_FPS) {
      if (this.fps.el) { this.fps.el.remove(); this.fps.el = null; }
      return;
    }
    const f = this.fps;
    f.frames++;
    if (!f.el) {
      f.el = document.createElement('div');
      f.el.style.cssText = 'position:absolute;top:4px;left:4px;padding:2px 6px;font:11px monospace;color:#9f9;background:rgba(0,0,0,.6);pointer-events:none;z-index:5;white-space:pre';
      if (getComputedStyle(this.element).position === 'static') this.element.style.position = 'relative';
      this.element.appendChild(f.el);
    }
    if (now - f.since >= 500) {
      f.value = (f.frames * 1000) / (now - f.since);
      f.frames = 0;
      f.since = now;
      const ms = Number(globalThis.TIRN_LAST_MS);
      const bytes = Number(globalThis.TIRN_LAST_BYTES);
      f.el.textContent = `${f.value.toFixed(1)} fps  px ${this.webgl.getPixelRatio().toFixed(2)}  ${this.canvas.width}x${this.canvas.height}\n` +
        `frame ${Number.isFinite(ms) ? ms.toFixed(1) : '-'} ms  ${Number.isFinite(bytes) ? bytes : '-'} B  calls ${this.stats.drawCalls}`;
    }
  }

  // ---- one-shot animations -------------------------------------------------------------

  animateThrow(th) {
    FX.animateThrow(this, th);
  }

  animateAttacks(list) {
    FX.animateAttacks(this, list);
  }

  animateFire(bursts) {
    FX.animateFire(this, bursts);
  }
}

