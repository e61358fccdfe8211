// Scene renderer: draws one web frame as a tilted top-down 3D picture with three.js.
//
// Public API (import { Renderer, T } from '/render.js')
//   new Renderer(element, { interactive = true })
//       Creates the canvas inside element and follows its size. interactive false (a
//       background view) ignores the wheel and fixes the follow zoom at 1.5.
//   render(frame)          draws a web frame; never throws on bad input. Only the level's
//                          changed tiles are patched unless the level itself changed.
//   toggleView(), viewMode "follow" (camera on the player) or "map" (whole level)
//   zoom                   follow-view zoom, 0.4 to 3 (the wheel changes it)
//   animateThrow(throw), animateAttacks(attacks), animateFire(bursts)
//                          one-shot animations from the frame fields of the same names
//   setTexParams(object)   stone parameters from "/texture"; applies at once
//   setToon(on)            cel shading with hard shadows (default) or smooth shading
//   For the debug page: mapZoom, mapPan {x, y}, refitMap(), addLabels([{x, y, text}]),
//   clearDynamic(), redraw(), setStaticFeaturesVisible(on), scene, camera, canvas,
//   buildFeature(tileType[, x, y]), cellCentre(x, y).
//   stats                  counters for tests and the performance readout: levelBuilds,
//                          patchedTiles (last frame), meshes, lights, drawCalls, ...
//   T                      the tile codes by name.
//
// Page globals read: TIRN_FPS (show the performance readout), TIRN_LAST_MS and
// TIRN_LAST_BYTES (shown in it), TIRN_PIXEL_RATIO (overrides the device pixel ratio).
//
// World space: one tile is one unit; column x is world x, row y is world z (row 0 farthest
// from the viewer), height is world y. Walls are boxes 1.1 high, floors slabs 0.12 thick.
import * as THREE from 'three';
import * as E from './entities.js';
import { STONE, stoneMaterial, setStoneParams, stoneUniforms, lavaMaterial, lavaUniforms, clearStoneMaterials } from './stone.js';

export const T = {
  FLOOR: 0, WALL: 1, STAIR_DOWN: 2, STAIR_UP: 3, CORRIDOR: 4, LAVA: 5, FOUNTAIN: 6, ORB: 7,
  DUNGEON_FLOOR: 8, ALTAR: 9, DRIED_FOUNTAIN: 10, DOOR: 11, RUBBLE: 12, MOSS: 13, DOOR_OPEN: 14,
};

const WALL_H = 1.1;
const SLAB_H = 0.12;
const FLOOR_TOP = SLAB_H;
const FEATURE_CODES = new Set([2, 3, 6, 7, 9, 10, 11, 12, 13, 14]);
const GLIDE_MS = 120;
const DOOR_SWING_MS = 220;
const REMEMBERED = 0.4;
const MAX_GRID = 512;
const CAM_UP = 22;
const CAM_BACK = 20;
const GROUND_STRETCH = Math.hypot(CAM_UP, CAM_BACK) / CAM_UP; // view height to ground depth
const TORCH_LIGHTS = 6;
const TORCH_RANGE = 5.5;
const TORCH_JUT = 0.52;
const TORCH_MOUNT_Y = 0.62;
const TORCH_FLAME = new THREE.Vector3(0, 0.3, 0.14); // in the torch's frame, +z away from the wall
const LOOP_FRAME_MS = 66;
const ZERO = new THREE.Matrix4().makeScale(0, 0, 0);

// ---------------------------------------------------------------------------------------
// Small helpers

function int(v, d = 0) {
  return typeof v === 'number' && Number.isFinite(v) ? Math.trunc(v) : d;
}

function rgb(hex) {
  return [(hex >> 16) & 255, (hex >> 8) & 255, hex & 255];
}

function hexOf([r, g, b]) {
  const c = (v) => Math.max(0, Math.min(255, Math.round(v)));
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

export function wallColour(depth) {
  if (depth <= 3) return 0x5a6172;
  if (depth <= 6) return 0x6e5a44;
  if (depth <= 10) return 0x5c4636;
  return 0x4a3026;
}

export function floorColour(depth) {
  const [r, g, b] = rgb(wallColour(depth));
  return hexOf([r * 0.28, g * 0.28, b * 0.26]);
}

function addRGB(a, b, sign) {
  const x = rgb(a), y = rgb(b);
  return hexOf([x[0] + sign * y[0], x[1] + sign * y[1], x[2] + sign * y[2]]);
}

// Which instanced group draws a cell, its colour, and whether it is a tall block.
function cellLook(code, depth, isCave) {
  const floor = floorColour(depth);
  switch (code) {
    case T.WALL: return { group: isCave ? 'cave' : 'wall', colour: wallColour(depth), tall: true };
    case T.FLOOR: case T.STAIR_UP: case T.FOUNTAIN: case T.DRIED_FOUNTAIN:
      return { group: 'floor', colour: floor };
    case T.STAIR_DOWN: return { group: 'floor', colour: floor, sunk: true };
    case T.DUNGEON_FLOOR: return { group: 'floor', colour: addRGB(floor, 0x080603, 1) };
    case T.CORRIDOR: return { group: 'floor', colour: addRGB(floor, 0x060606, -1) };
    case T.RUBBLE: return { group: 'rubble', colour: 0x4a443a };
    case T.MOSS: return { group: 'floor', colour: 0x2c4628 };
    case T.LAVA: return { group: 'lava', colour: 0xff6020 };
    case T.ALTAR: return { group: 'plain', colour: 0xb8b0a0, mark: true };
    case T.ORB: return { group: 'orb', colour: 0xd040c0 };
    case T.DOOR: return { group: 'plain', colour: hexOf(rgb(0x7a5028).map((v) => v * 0.35)) };
    case T.DOOR_OPEN: return { group: 'plain', colour: hexOf(rgb(0x6a4a28).map((v) => v * 0.35)) };
    default: return { group: 'plain', colour: 0x202028 };
  }
}

// Level identity: depth, name, size and a hash of where the walls are.
export function levelIdentity(depth, name, w, h, codes) {
  let hash = 2166136261;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      if (codes[y * w + x] !== T.WALL) continue;
      hash = Math.imul((hash ^ (Math.imul(x, 73856093) ^ Math.imul(y, 19349663))) >>> 0, 16777619) >>> 0;
    }
  }
  return `${depth}:${name}:${w}x${h}:${hash}`;
}

function readLevel(frame) {
  const L = frame && typeof frame.level === 'object' && frame.level ? frame.level : {};
  const rows = Array.isArray(L.tiles) ? L.tiles.slice(0, MAX_GRID) : [];
  const h = rows.length;
  let w = 0;
  for (const r of rows) if (Array.isArray(r)) w = Math.max(w, Math.min(r.length, MAX_GRID));
  const codes = new Int16Array(w * h).fill(-1);
  for (let y = 0; y < h; y++) {
    const r = Array.isArray(rows[y]) ? rows[y] : [];
    for (let x = 0; x < Math.min(r.length, w); x++) codes[y * w + x] = int(r[x], -2) >= 0 ? Math.min(int(r[x]), 255) : -2;
  }
  const fovRows = frame && frame.visibility && Array.isArray(frame.visibility.fov) ? frame.visibility.fov : null;
  const fov = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) {
    const r = fovRows ? fovRows[y] : null;
    for (let x = 0; x < w; x++) {
      // Without a visibility grid everything is drawn as seen.
      fov[y * w + x] = fovRows ? (Array.isArray(r) ? Math.max(0, Math.min(2, int(r[x]))) : 0) : 2;
    }
  }
  const depth = int(L.depth, 1);
  const name = typeof L.name === 'string' ? L.name : '';
  const torches = Array.isArray(L.torches) ? L.torches.filter((p) => p && Number.isFinite(p.x) && Number.isFinite(p.y)) : [];
  return { depth, name, w, h, codes, fov, isCave: !!L.isCave, torches, id: levelIdentity(depth, name, w, h, codes) };
}

// 1/(dx²+dy²) over the 5×5 neighbourhood, the cell itself left out.
const EDGE_DX = [], EDGE_DY = [], EDGE_W = [];
for (let dy = -2; dy <= 2; dy++) {
  for (let dx = -2; dx <= 2; dx++) {
    if (!dx && !dy) continue;
    EDGE_DX.push(dx);
    EDGE_DY.push(dy);
    EDGE_W.push(1 / (dx * dx + dy * dy));
  }
}

function smoothstep(x) {
  const t = Math.max(0, Math.min(1, x));
  return t * t * (3 - 2 * t);
}

function easeOut(t) {
  const c = Math.max(0, Math.min(1, t));
  return 1 - (1 - c) * (1 - c);
}

function easeOutBack(t) {
  const c = Math.max(0, Math.min(1, t)) - 1;
  return 1 + 2.2 * c * c * c + 1.2 * c * c;
}

function shortAngle(from, to) {
  let d = (to - from) % (Math.PI * 2);
  if (d > Math.PI) d -= Math.PI * 2;
  if (d < -Math.PI) d += Math.PI * 2;
  return d;
}

function headingOf(dx, dy) {
  return Math.atan2(dx, dy);
}

function cellHash(x, y) {
  return ((Math.imul(x, 73856093) ^ Math.imul(y, 19349663)) >>> 0) % 1000 / 1000;
}

// Dimmed copies of materials for things on remembered or darkened cells, in eight steps.
const dimCache = new WeakMap();
function shadeMaterial(mat, level) {
  if (level >= 8 || !mat || mat.userData.outline) return mat;
  let row = dimCache.get(mat);
  if (!row) dimCache.set(mat, (row = []));
  if (!row[level]) {
    const m = mat.clone();
    m.onBeforeCompile = mat.onBeforeCompile;
    m.customProgramCacheKey = mat.customProgramCacheKey;
    if (m.color) m.color.multiplyScalar(level / 8);
    if (m.emissive) m.emissiveIntensity *= level / 8;
    row[level] = m;
  }
  return row[level];
}

function setShade(obj, brightness) {
  const level = Math.max(0, Math.min(8, Math.round(brightness * 8)));
  if (obj.userData.shadeLevel === level) return;
  obj.userData.shadeLevel = level;
  obj.traverse((o) => {
    if (!o.isMesh || o.userData.outline) return;
    if (!o.userData.baseMaterial) o.userData.baseMaterial = o.material;
    o.material = shadeMaterial(o.userData.baseMaterial, level);
  });
}

// ---------------------------------------------------------------------------------------
// Instanced cells: one InstancedMesh per look, slots handed out per cell, patched in place.

class CellGroup {
  constructor(mesh, capacity) {
    this.mesh = mesh;
    this.capacity = capacity;
    this.used = 0;
    this.free = [];
    this.cellOf = new Int32Array(capacity).fill(-1);
    mesh.count = 0;
    mesh.frustumCulled = false;
  }

  take(cell) {
    let slot;
    if (this.free.length) slot = this.free.pop();
    else if (this.used < this.capacity) slot = this.used++;
    else return -1;
    this.cellOf[slot] = cell;
    this.mesh.count = this.used;
    return slot;
  }

  release(slot) {
    this.cellOf[slot] = -1;
    this.mesh.setMatrixAt(slot, ZERO);
    this.free.push(slot);
    this.mesh.instanceMatrix.needsUpdate = true;
  }
}

// A see-through wall: its sides and its top are separate draw groups.
function fadeWallGeometry() {
  const g = new THREE.BoxGeometry(1, WALL_H, 1);
  const idx = g.index.array;
  const sides = [], top = [];
  for (const grp of g.groups) {
    const target = grp.materialIndex === 2 ? top : sides;
    for (let i = grp.start; i < grp.start + grp.count; i++) target.push(idx[i]);
  }
  g.setIndex([...sides, ...top]);
  g.clearGroups();
  g.addGroup(0, sides.length, 0);
  g.addGroup(sides.length, top.length, 1);
  return g;
}

// ---------------------------------------------------------------------------------------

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
    this.webgl.info.autoReset = true;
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

    this.level = null;      // the level as drawn: identity, codes, fov, groups, features
    this.entities = [];     // records of the entities drawn now
    this.pool = new Map();  // idle entity objects by model key
    this.prevMonsters = [];
    this.player = null;     // {x, y, heading}
    this.camTarget = new THREE.Vector3();
    this.camGlide = null;
    this.anims = [];        // one-shot animations: update(now) returns false when done
    this.raf = 0;
    this.loopTimer = 0;
    this.lastDraw = 0;
    this.lastFrame = null;
    this.fadedWalls = [];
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
      this.featureTransform(int(tileType), y * L.w + x, new THREE.Matrix4()).decompose(obj.position, obj.quaternion, obj.scale);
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
      const sprite = labelSprite(String(l.text ?? ''));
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
    if (!this.level || this.level.id !== lv.id || this.modelsVer !== E.modelsVersion()) {
      this.buildLevel(lv);
      rebuilt = true;
    } else {
      this.patchLevel(lv, now);
    }
    this.applyFog(lv.fov, rebuilt);
    this.updateTorches(lv.torches, rebuilt);
    const glided = this.buildEntities(frame, rebuilt, now);
    this.fadeWalls();
    this.updateCamera(glided, now);
    this.steerLights();
    this.stats.placeholders = E.placeholderKeys().length;
    // Drawn on the next animation frame, together with the first step of any glide.
    this.requestDraw();
    this.stats.lastRenderMs = performance.now() - t0;
  }

  // ---- static level --------------------------------------------------------------------

  buildLevel(lv) {
    this.disposeLevel();
    this.modelsVer = E.modelsVersion();
    this.stats.levelBuilds++;
    stoneUniforms.uDepth.value = lv.depth;
    const floorRGB = rgb(floorColour(lv.depth));
    const rubbleRGB = rgb(0x4a443a);
    stoneUniforms.uEdgeTint.value.setRGB(floorRGB[0] / rubbleRGB[0], floorRGB[1] / rubbleRGB[1], floorRGB[2] / rubbleRGB[2]);

    const n = lv.w * lv.h;
    const looks = new Array(n);
    const counts = {};
    for (let i = 0; i < n; i++) {
      if (lv.codes[i] === -1) continue;
      looks[i] = cellLook(lv.codes[i], lv.depth, lv.isCave);
      counts[looks[i].group] = (counts[looks[i].group] || 0) + 1;
    }
    const grad = E.toonGradientMap();
    const mats = {
      wall: stoneMaterial(STONE.BUILT, this.toon, 1, grad),
      cave: stoneMaterial(STONE.CAVE, this.toon, 1, grad),
      floor: stoneMaterial(STONE.FLOOR, this.toon, 1, grad),
      rubble: stoneMaterial(STONE.RUBBLE, this.toon, 1, grad),
      lava: lavaMaterial(this.toon, grad),
      plain: plainMaterial(this.toon, 0x000000),
      orb: plainMaterial(this.toon, 0x500848),
    };
    const tallGeom = new THREE.BoxGeometry(1, WALL_H, 1);
    const slabGeom = new THREE.BoxGeometry(1, SLAB_H, 1);
    const groups = {};
    // Every look gets a group, so a patched tile always has somewhere to go.
    for (const name of Object.keys(mats)) {
      const tall = name === 'wall' || name === 'cave';
      const cap = (counts[name] || 0) + 32;
      const mesh = new THREE.InstancedMesh(tall ? tallGeom : slabGeom, mats[name], cap);
      mesh.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
      mesh.setColorAt(0, new THREE.Color(0, 0, 0));
      mesh.receiveShadow = true;
      mesh.castShadow = tall;
      groups[name] = new CellGroup(mesh, cap);
      this.levelRoot.add(mesh);
    }
    // The white mark of an altar lies on its slab.
    const markMesh = new THREE.InstancedMesh(new THREE.BoxGeometry(0.5, 0.02, 0.12), plainMaterial(this.toon, 0x000000), 32);
    markMesh.setColorAt(0, new THREE.Color(1, 1, 1));
    groups.mark = new CellGroup(markMesh, 32);
    this.levelRoot.add(markMesh);

    this.level = {
      id: lv.id, w: lv.w, h: lv.h, depth: lv.depth, isCave: lv.isCave,
      codes: lv.codes.slice(), fov: new Uint8Array(n), bright: new Float32Array(n).fill(-1),
      looks, slot: new Int32Array(n).fill(-1), groupOf: new Array(n), markSlot: new Int32Array(n).fill(-1),
      groups, features: new Map(), featureSlot: new Map(), doorObjs: new Map(),
      torchKey: '', torches: [], lavaCells: [],
    };
    for (let i = 0; i < n; i++) if (looks[i]) this.placeCell(i);
    this.buildFeatures();
    this.buildFadeMesh();
    this.lavaBubbles = null;
  }

  placeCell(i) {
    const L = this.level;
    const look = L.looks[i];
    const g = L.groups[look.group];
    const slot = g.take(i);
    if (slot < 0) return false;
    L.slot[i] = slot;
    L.groupOf[i] = look.group;
    if (look.mark) {
      const ms = L.groups.mark.take(i);
      L.markSlot[i] = ms;
    }
    if (look.group === 'lava') L.lavaCells.push(i);
    L.bright[i] = -1; // colour and matrix are written by applyFog
    return true;
  }

  removeCell(i) {
    const L = this.level;
    const name = L.groupOf[i];
    if (name && L.slot[i] >= 0) L.groups[name].release(L.slot[i]);
    if (L.markSlot[i] >= 0) L.groups.mark.release(L.markSlot[i]);
    L.slot[i] = -1;
    L.markSlot[i] = -1;
    L.groupOf[i] = undefined;
    if (name === 'lava') L.lavaCells = L.lavaCells.filter((c) => c !== i);
  }

  cellMatrix(i, out) {
    const L = this.level;
    const x = i % L.w, y = (i / L.w) | 0;
    const look = L.looks[i];
    const yPos = look.tall ? WALL_H / 2 : look.sunk ? -0.6 : SLAB_H / 2;
    return out.makeTranslation(x + 0.5, yPos, y + 0.5);
  }

  // Features: doors and models with animated parts are objects of their own; everything
  // else is instanced per tile code.
  buildFeatures() {
    const L = this.level;
    const byCode = new Map();
    for (let i = 0; i < L.codes.length; i++) {
      const c = L.codes[i];
      if (!FEATURE_CODES.has(c)) continue;
      if (!byCode.has(c)) byCode.set(c, []);
      byCode.get(c).push(i);
    }
    for (const [code, cells] of byCode) this.buildFeatureBatch(code, cells);
  }

  featureTransform(code, i, out) {
    const L = this.level;
    const x = i % L.w, y = (i / L.w) | 0;
    let angle = 0;
    if (code === T.DOOR || code === T.DOOR_OPEN) {
      const at = (xx, yy) => (xx >= 0 && yy >= 0 && xx < L.w && yy < L.h ? L.codes[yy * L.w + xx] : -1);
      const blocks = (c) => c === T.WALL || c === T.DOOR || c === T.DOOR_OPEN;
      if (blocks(at(x, y - 1)) && blocks(at(x, y + 1)) && !blocks(at(x - 1, y)) && !blocks(at(x + 1, y))) angle = Math.PI / 2;
    } else if (code === T.RUBBLE) {
      angle = cellHash(x, y) * Math.PI * 2;
    }
    return out.compose(new THREE.Vector3(x + 0.5, FLOOR_TOP, y + 0.5),
      new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 1, 0), angle), new THREE.Vector3(1, 1, 1));
  }

  buildFeatureBatch(code, cells) {
    const L = this.level;
    const template = E.buildFeature(code);
    let animated = code === T.DOOR || code === T.DOOR_OPEN;
    template.traverse((o) => { if (o.userData.role) animated = true; });
    if (animated) {
      const objs = new Map();
      for (const i of cells) {
        const obj = i === cells[0] ? template : E.buildFeature(code);
        this.featureTransform(code, i, new THREE.Matrix4()).decompose(obj.position, obj.quaternion, obj.scale);
        obj.userData.brightness = -1;
        this.featureRoot.add(obj);
        objs.set(i, obj);
      }
      L.features.set(code, { kind: 'objects', objs });
      return;
    }
    template.updateMatrixWorld(true);
    const parts = [];
    template.traverse((o) => { if (o.isMesh) parts.push(o); });
    const cap = cells.length + 16;
    const meshes = parts.map((p) => {
      const m = new THREE.InstancedMesh(p.geometry, p.material, cap);
      m.userData.local = p.matrixWorld.clone();
      m.userData.outline = !!p.userData.outline;
      m.castShadow = p.castShadow;
      m.receiveShadow = true;
      m.count = 0;
      m.frustumCulled = false;
      m.setColorAt(0, new THREE.Color(1, 1, 1));
      this.featureRoot.add(m);
      return m;
    });
    const batch = { kind: 'batch', meshes, cap, slots: new Map(), free: [], used: 0 };
    L.features.set(code, batch);
    for (const i of cells) this.addBatchCell(code, batch, i);
  }

  addBatchCell(code, batch, i) {
    let slot;
    if (batch.free.length) slot = batch.free.pop();
    else if (batch.used < batch.cap) slot = batch.used++;
    else return false;
    batch.slots.set(i, slot);
    const base = this.featureTransform(code, i, new THREE.Matrix4());
    const m4 = new THREE.Matrix4();
    for (const m of batch.meshes) {
      m.count = batch.used;
      m.userData.matrices ||= [];
      m.userData.matrices[slot] = m4.multiplyMatrices(base, m.userData.local).clone();
      m.setMatrixAt(slot, ZERO); // shown by applyFog once the cell is known
      m.instanceMatrix.needsUpdate = true;
    }
    this.level.bright[i] = -1;
    this.level.fogDirty = true;
    return true;
  }

  removeFeature(code, i) {
    const L = this.level;
    const f = L.features.get(code);
    if (!f) return null;
    if (f.kind === 'objects') {
      const obj = f.objs.get(i);
      if (obj) { this.featureRoot.remove(obj); f.objs.delete(i); }
      return obj || null;
    }
    const slot = f.slots.get(i);
    if (slot === undefined) return null;
    f.slots.delete(i);
    f.free.push(slot);
    for (const m of f.meshes) { m.setMatrixAt(slot, ZERO); m.instanceMatrix.needsUpdate = true; }
    return null;
  }

  addFeature(code, i) {
    const L = this.level;
    const f = L.features.get(code);
    if (!f) { this.buildFeatureBatch(code, [i]); return L.features.get(code); }
    if (f.kind === 'objects') {
      const obj = E.buildFeature(code);
      this.featureTransform(code, i, new THREE.Matrix4()).decompose(obj.position, obj.quaternion, obj.scale);
      obj.userData.brightness = -1;
      this.featureRoot.add(obj);
      f.objs.set(i, obj);
      return f;
    }
    if (!this.addBatchCell(code, f, i)) {
      // The batch is full: rebuild just this feature's batch with room to spare.
      const cells = [...f.slots.keys(), i];
      for (const m of f.meshes) this.featureRoot.remove(m);
      L.features.delete(code);
      this.buildFeatureBatch(code, cells);
      this.stats.featureRebuilds++;
    }
    return L.features.get(code);
  }

  // Same level: patch only the tiles whose code changed.
  patchLevel(lv, now) {
    const L = this.level;
    for (let i = 0; i < lv.codes.length; i++) {
      const was = L.codes[i], code = lv.codes[i];
      if (was === code) continue;
      L.codes[i] = code;
      this.stats.patchedTiles++;
      this.stats.patchedTotal++;
      this.removeCell(i);
      let old = null;
      if (FEATURE_CODES.has(was)) old = this.removeFeature(was, i);
      if (code !== -1) {
        L.looks[i] = cellLook(code, lv.depth, lv.isCave);
        if (!this.placeCell(i)) { this.buildLevel(lv); return; }
      }
      if (FEATURE_CODES.has(code)) {
        const f = this.addFeature(code, i);
        const isDoor = (c) => c === T.DOOR || c === T.DOOR_OPEN;
        if (old && isDoor(was) && isDoor(code) && f && f.kind === 'objects') this.swingDoor(old, f.objs.get(i), now);
      }
      L.bright[i] = -1;
      L.fogDirty = true;
    }
  }

  // The new door's panels start where the old door's were and swing to their own angle.
  swingDoor(oldObj, newObj, now) {
    if (!newObj) return;
    const hinges = (o) => { const out = []; o.traverse((c) => { if (c.userData.role === 'hinge') out.push(c); }); return out; };
    const from = hinges(oldObj), to = hinges(newObj);
    const moves = to.map((h, k) => ({ h, start: (from[k] || h).quaternion.clone(), end: h.quaternion.clone() }));
    if (!moves.length) return;
    for (const m of moves) m.h.quaternion.copy(m.start);
    const q = new THREE.Quaternion();
    this.startAnim({
      update: (t) => {
        const k = easeOutBack((t - now) / DOOR_SWING_MS);
        for (const m of moves) m.h.quaternion.copy(q.copy(m.start).slerp(m.end, k));
        return t - now < DOOR_SWING_MS;
      },
      done: () => { for (const m of moves) m.h.quaternion.copy(m.end); },
      at: () => newObj.position,
    });
  }

  buildFadeMesh() {
    const L = this.level;
    const kind = L.isCave ? STONE.CAVE : STONE.BUILT;
    const grad = E.toonGradientMap();
    const mesh = new THREE.InstancedMesh(fadeWallGeometry(),
      [stoneMaterial(kind, this.toon, 0.55, grad), stoneMaterial(kind, this.toon, 0.55 * 0.25, grad)], 16);
    mesh.count = 0;
    mesh.frustumCulled = false;
    mesh.setColorAt(0, new THREE.Color(1, 1, 1));
    mesh.renderOrder = 2;
    this.levelRoot.add(mesh);
    L.fadeMesh = mesh;
  }

  disposeLevel() {
    this.levelRoot.traverse((o) => { if (o.isInstancedMesh) o.dispose(); });
    this.levelRoot.clear();
    this.featureRoot.clear();
    this.effectRoot.clear();
    this.fadedWalls = [];
    this.level = null;
  }

  // ---- fog of war ----------------------------------------------------------------------

  // Brightness of every cell from the visibility grid: full when visible, REMEMBERED when
  // remembered, darkened toward black by the share of unseen cells around it. Only cells
  // within two of a change are worked out again.
  applyFog(fov, force) {
    const L = this.level;
    const { w, h } = L;
    const n = w * h;
    const redo = L.redo || (L.redo = new Uint8Array(n));
    let any = force || L.fogDirty;
    if (force) redo.fill(1);
    else {
      redo.fill(0);
      for (let i = 0; i < n; i++) {
        if (L.bright[i] === -1) { redo[i] = 1; any = true; }
        if (fov[i] === L.fov[i]) continue;
        any = true;
        const x = i % w, y = (i - x) / w;
        for (let ny = Math.max(0, y - 2); ny <= Math.min(h - 1, y + 2); ny++) {
          for (let nx = Math.max(0, x - 2); nx <= Math.min(w - 1, x + 2); nx++) redo[ny * w + nx] = 1;
        }
      }
    }
    if (!any) return;
    L.fogDirty = false;
    L.fov.set(fov);
    const m4 = tmpM;
    const touched = this.touched || (this.touched = new Set());
    touched.clear();
    const kx = EDGE_DX, ky = EDGE_DY, kw = EDGE_W;
    for (let i = 0; i < n; i++) {
      if (!redo[i]) continue;
      const x = i % w, y = (i - x) / w;
      let b = 0;
      if (fov[i] !== 0) {
        let unseen = 0, total = 0;
        for (let k = 0; k < kx.length; k++) {
          const nx = x + kx[k], ny = y + ky[k];
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          total += kw[k];
          if (fov[ny * w + nx] === 0) unseen += kw[k];
        }
        b = (fov[i] === 2 ? 1 : REMEMBERED) * (1 - smoothstep(total ? unseen / total : 0));
        b = Math.max(b, 0.02);
      }
      if (b === L.bright[i]) continue;
      L.bright[i] = b;
      this.shadeCell(i, b, m4, touched);
    }
    for (const m of touched) {
      m.instanceMatrix.needsUpdate = true;
      if (m.instanceColor) m.instanceColor.needsUpdate = true;
    }
  }

  shadeCell(i, b, m4, touched) {
    const L = this.level;
    const name = L.groupOf[i];
    if (name) {
      const g = L.groups[name];
      const slot = L.slot[i];
      const mesh = g.mesh;
      if (b <= 0) mesh.setMatrixAt(slot, ZERO);
      else mesh.setMatrixAt(slot, this.cellMatrix(i, m4));
      if (name === 'lava') mesh.instanceColor.setXYZ(slot, b, b, b);
      else {
        const c = linearColour(L.looks[i].colour);
        mesh.instanceColor.setXYZ(slot, c.r * b, c.g * b, c.b * b);
      }
      touched.add(mesh);
      if (L.markSlot[i] >= 0) {
        const mm = L.groups.mark.mesh;
        const x = i % L.w, y = (i / L.w) | 0;
        mm.setMatrixAt(L.markSlot[i], b <= 0 ? ZERO : m4.makeTranslation(x + 0.5, SLAB_H + 0.01, y + 0.5));
        mm.instanceColor.setXYZ(L.markSlot[i], b, b, b);
        touched.add(mm);
      }
    }
    const code = L.codes[i];
    if (!FEATURE_CODES.has(code)) return;
    const f = L.features.get(code);
    if (!f) return;
    if (f.kind === 'objects') {
      const obj = f.objs.get(i);
      if (!obj) return;
      obj.visible = b > 0;
      if (b > 0 && obj.userData.brightness !== b) { setShade(obj, b); obj.userData.brightness = b; }
      return;
    }
    const slot = f.slots.get(i);
    if (slot === undefined) return;
    for (const m of f.meshes) {
      m.setMatrixAt(slot, b <= 0 ? ZERO : m.userData.matrices[slot]);
      m.instanceColor.setXYZ(slot, b, b, b);
      touched.add(m);
    }
  }

  // ---- wall fade -----------------------------------------------------------------------

  // Walls in the two rows toward the viewer that would hide the player turn see-through:
  // the one in the player's column and the unbroken run up to 3 to each side, each only
  // while the cell above it is open.
  fadeWalls() {
    const L = this.level;
    if (!L || !L.fadeMesh) return;
    const restore = this.fadedWalls;
    const want = [];
    const p = this.player;
    if (p && p.inLevel) {
      const wallAt = (x, y) => x >= 0 && y >= 0 && x < L.w && y < L.h && L.codes[y * L.w + x] === T.WALL;
      const fades = (x, y) => wallAt(x, y) && !wallAt(x, y - 1) && L.fov[y * L.w + x] !== 0;
      for (const y of [p.y + 1, p.y + 2]) {
        if (!fades(p.x, y)) continue;
        want.push(y * L.w + p.x);
        for (const dir of [-1, 1]) {
          for (let k = 1; k <= 3 && fades(p.x + dir * k, y); k++) want.push(y * L.w + p.x + dir * k);
        }
      }
    }
    const m4 = new THREE.Matrix4();
    for (const i of restore) {
      if (want.includes(i) || L.groupOf[i] === undefined) continue;
      const b = L.bright[i];
      L.groups[L.groupOf[i]].mesh.setMatrixAt(L.slot[i], b > 0 ? this.cellMatrix(i, m4) : ZERO);
      L.groups[L.groupOf[i]].mesh.instanceMatrix.needsUpdate = true;
    }
    const fm = L.fadeMesh;
    let n = 0;
    for (const i of want.slice(0, 16)) {
      const g = L.groups[L.groupOf[i]];
      g.mesh.setMatrixAt(L.slot[i], ZERO);
      g.mesh.instanceMatrix.needsUpdate = true;
      fm.setMatrixAt(n, this.cellMatrix(i, m4));
      const c = linearColour(L.looks[i].colour), k = Math.max(L.bright[i], 0);
      fm.instanceColor.setXYZ(n, c.r * k, c.g * k, c.b * k);
      n++;
    }
    fm.count = n;
    fm.instanceMatrix.needsUpdate = true;
    fm.instanceColor.needsUpdate = true;
    this.fadedWalls = want;
    this.stats.fadedWalls = n;
  }

  // ---- torches -------------------------------------------------------------------------

  updateTorches(list, rebuilt) {
    const L = this.level;
    const key = list.map((p) => `${p.x},${p.y}`).join(';');
    if (!rebuilt && key === L.torchKey) return;
    L.torchKey = key;
    if (L.torchGroup) { this.featureRoot.remove(L.torchGroup); }
    const group = new THREE.Group();
    L.torchGroup = group;
    L.torches = [];
    const open = (x, y) => x >= 0 && y >= 0 && x < L.w && y < L.h && L.codes[y * L.w + x] !== T.WALL && L.codes[y * L.w + x] >= 0;
    for (const p of list) {
      const x = int(p.x), y = int(p.y);
      let dir = [0, 1];
      for (const d of [[0, 1], [0, -1], [1, 0], [-1, 0]]) if (open(x + d[0], y + d[1])) { dir = d; break; }
      const torch = E.buildTorch();
      torch.position.set(x + 0.5 + dir[0] * TORCH_JUT, TORCH_MOUNT_Y, y + 0.5 + dir[1] * TORCH_JUT);
      torch.rotation.y = headingOf(dir[0], dir[1]);
      const flame = new THREE.Mesh(flameGeometry(), flameMaterial());
      flame.position.copy(TORCH_FLAME);
      torch.add(flame);
      const halo = new THREE.Mesh(haloGeometry(), haloMaterial());
      halo.position.copy(TORCH_FLAME);
      torch.add(halo);
      group.add(torch);
      torch.updateMatrixWorld(true);
      L.torches.push({ x, y, obj: torch, flame, halo, light: flame.getWorldPosition(new THREE.Vector3()), seed: cellHash(x, y) * 10 });
    }
    this.featureRoot.add(group);
  }

  steerLights() {
    const L = this.level;
    const p = this.player;
    const px = p ? p.x + 0.5 : L.w / 2, pz = p ? p.y + 0.5 : L.h / 2;
    const near = [...L.torches].sort((a, b) => ((a.x - px) ** 2 + (a.y - pz) ** 2) - ((b.x - px) ** 2 + (b.y - pz) ** 2));
    let on = 0;
    for (let k = 0; k < TORCH_LIGHTS; k++) {
      const l = this.torchLights[k];
      const t = near[k];
      if (t) { l.position.copy(t.light); l.intensity = 2.4; l.userData.torch = t; on++; }
      else { l.intensity = 0; l.userData.torch = null; }
    }
    this.stats.lights = on;
    this.stats.torches = L.torches.length;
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
      const obj = this.acquire(key, () => E.buildPlayer({ armed: !!pl.armed, armored: !!pl.armored, weapon: pl.weapon, armor: pl.armor }));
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

  // ---- camera --------------------------------------------------------------------------

  viewHalfHeight() {
    const aspect = this.aspect();
    if (this.viewMode === 'map' && this.level) {
      const { w, h } = this.level;
      return Math.max((h * 1.65) / 2 + 0.5, (w / 2 + 0.5) / aspect) / Math.max(this.mapZoom, 1e-3);
    }
    return (12 * 1.35) / 2 / (this.interactive ? this.zoom : 1.5);
  }

  aspect() {
    const w = this.element.clientWidth || 1, h = this.element.clientHeight || 1;
    return w / h;
  }

  cameraTarget() {
    const L = this.level;
    const H = this.viewHalfHeight();
    const halfW = H * this.aspect();
    const halfZ = H * GROUND_STRETCH;
    const w = L ? L.w : 0, h = L ? L.h : 0;
    let tx, tz;
    if (this.viewMode === 'map' || !this.player) {
      tx = w / 2 + (this.viewMode === 'map' ? Number(this.mapPan.x) || 0 : 0);
      tz = h / 2 + (this.viewMode === 'map' ? Number(this.mapPan.y) || 0 : 0);
    } else {
      tx = this.player.x + 0.5;
      tz = this.player.y + 0.5;
    }
    const clamp = (v, half, size) => (size <= 2 * half ? size / 2 : Math.max(half, Math.min(size - half, v)));
    return new THREE.Vector3(clamp(tx, halfW, w), 0, clamp(tz, halfZ, h));
  }

  updateCamera(glide, now = performance.now()) {
    const target = this.cameraTarget();
    const moved = target.distanceToSquared(this.camTarget) > 1e-9;
    if (glide && moved) {
      this.camGlide = { from: this.camTarget.clone(), to: target, start: now };
      this.stats.cameraGlide = true;
    } else {
      this.camGlide = null;
      this.camTarget.copy(target);
      this.stats.cameraGlide = false;
    }
    this.placeCamera(this.camTarget);
  }

  placeCamera(at) {
    const H = this.viewHalfHeight();
    const aspect = this.aspect();
    const cam = this.camera;
    cam.left = -H * aspect;
    cam.right = H * aspect;
    cam.top = H;
    cam.bottom = -H;
    cam.position.set(at.x, CAM_UP, at.z + CAM_BACK);
    cam.lookAt(at.x, 0, at.z);
    cam.updateProjectionMatrix();
    // The main light and its shadow follow the target.
    const s = this.sun;
    s.position.set(at.x - 7, 16, at.z + 9);
    s.target.position.set(at.x, 0, at.z);
    s.target.updateMatrixWorld();
    const extent = Math.max(H * aspect, H * GROUND_STRETCH) + 2;
    const sc = s.shadow.camera;
    sc.left = -extent; sc.right = extent; sc.top = extent; sc.bottom = -extent;
    sc.near = 1; sc.far = 60;
    sc.updateProjectionMatrix();
    if (this.player) {
      this.playerLight.position.set(this.player.x + 0.5, 2.4, this.player.y + 0.5);
      this.playerLight.intensity = this.toon ? 1.4 : 0;
    } else {
      this.playerLight.intensity = 0;
    }
    this.view = { x: at.x, z: at.z, halfW: H * aspect + 1, halfZ: H * GROUND_STRETCH + 1 };
  }

  inView(x, z) {
    const v = this.view;
    return !!v && Math.abs(x - v.x) <= v.halfW && Math.abs(z - v.z) <= v.halfZ;
  }

  resize() {
    const w = Math.max(1, this.element.clientWidth), h = Math.max(1, this.element.clientHeight);
    this.webgl.setSize(w, h, false);
    this.placeCamera(this.camTarget);
  }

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
      this.stepBubbles(lavaInView, now);
      any = true;
    } else if (this.lavaBubbles) {
      this.lavaBubbles.mesh.count = 0;
    }
    // Torch flicker.
    for (const t of L.torches) {
      if (!this.inView(t.x + 0.5, t.y + 0.5)) continue;
      const f = 0.85 + 0.15 * Math.sin(secs * 13 + t.seed) * Math.sin(secs * 7.3 + t.seed * 2);
      t.flame.scale.set(1, f * 1.1, 1);
      t.halo.scale.setScalar(0.9 + 0.2 * f);
      any = true;
    }
    for (const l of this.torchLights) if (l.userData.torch) l.intensity = 2.1 + 0.5 * Math.sin(secs * 11 + l.userData.torch.seed);
    // A slow pulse on glowing parts of what is in view.
    let glowing = false;
    const look = (root) => root.traverse((o) => {
      if (glowing || o.userData.role !== 'glow' || !o.visible) return;
      const p = o.getWorldPosition(tmpV);
      if (this.inView(p.x, p.z)) glowing = true;
    });
    look(this.entityRoot);
    if (!glowing) look(this.featureRoot);
    if (glowing) {
      for (const m of E.glowMaterials) m.emissiveIntensity = (m.userData.baseEmissive ?? 1) * (0.6 + 0.5 * (0.5 + 0.5 * Math.sin(secs * 2.1)));
      any = true;
    }
    return any;
  }

  stepBubbles(cells, now) {
    const L = this.level;
    if (!this.lavaBubbles) {
      const mesh = new THREE.InstancedMesh(new THREE.SphereGeometry(0.06, 8, 6),
        new THREE.MeshBasicMaterial({ color: 0xffb040 }), 12);
      mesh.count = 0;
      mesh.frustumCulled = false;
      this.levelRoot.add(mesh);
      this.lavaBubbles = { mesh, live: [] };
    }
    const B = this.lavaBubbles;
    B.live = B.live.filter((b) => now - b.start < b.ms);
    while (B.live.length < Math.min(12, 2 + cells.length / 3) && Math.random() < 0.15) {
      const i = cells[Math.floor(Math.random() * cells.length)];
      B.live.push({ x: (i % L.w) + 0.2 + Math.random() * 0.6, z: ((i / L.w) | 0) + 0.2 + Math.random() * 0.6, start: now, ms: 700 + Math.random() * 600 });
    }
    const m4 = new THREE.Matrix4();
    B.live.forEach((b, k) => {
      const t = (now - b.start) / b.ms;
      const s = Math.sin(Math.PI * t);
      m4.makeScale(s, s, s).setPosition(b.x, SLAB_H + 0.02 + t * 0.18, b.z);
      B.mesh.setMatrixAt(k, m4);
    });
    B.mesh.count = B.live.length;
    B.mesh.instanceMatrix.needsUpdate = true;
  }

  draw(now = performance.now()) {
    this.dirty = false;
    this.webgl.render(this.scene, this.camera);
    const info = this.webgl.info.render;
    this.stats.drawCalls = info.calls;
    this.stats.triangles = info.triangles;
    this.stats.draws++;
    this.lastDraw = now;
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
    if (!th || !Array.isArray(th.path) || !th.path.length || !this.level) return;
    const path = th.path.filter((p) => p && Number.isFinite(p.x) && Number.isFinite(p.y));
    if (!path.length) return;
    const glyph = typeof th.glyph === 'string' ? th.glyph : '';
    let obj = glyph ? E.buildItem(glyph, false, typeof th.name === 'string' ? th.name : '') : null;
    if (!obj || E.isPlaceholder(obj)) obj = new THREE.Mesh(ballGeometry(), ballMaterial());
    this.effectRoot.add(obj);
    const start = performance.now();
    const ms = Math.max(200, 60 * path.length);
    const pts = path.map((p) => new THREE.Vector3(p.x + 0.5, FLOOR_TOP, p.y + 0.5));
    const pos = new THREE.Vector3();
    this.startAnim({
      update: (now) => {
        const t = Math.min(1, (now - start) / ms);
        const f = t * (pts.length - 1);
        const k = Math.min(pts.length - 2, Math.floor(f));
        if (pts.length === 1) pos.copy(pts[0]);
        else pos.lerpVectors(pts[Math.max(0, k)], pts[Math.max(0, k) + 1], f - Math.max(0, k));
        pos.y = FLOOR_TOP + 0.35 + Math.sin(Math.PI * t) * Math.min(1.2, 0.25 + pts.length * 0.08);
        obj.position.copy(pos);
        obj.rotation.set(t * 9, t * 5, 0);
        return t < 1;
      },
      done: () => this.effectRoot.remove(obj),
      dispose: () => this.effectRoot.remove(obj),
    });
  }

  animateAttacks(list) {
    if (!Array.isArray(list)) return;
    const start = performance.now();
    for (const a of list) {
      if (!a || !a.from || !a.to) continue;
      const fx = int(a.from.x, NaN), fy = int(a.from.y, NaN), tx = int(a.to.x, NaN), ty = int(a.to.y, NaN);
      if (![fx, fy, tx, ty].every(Number.isFinite)) continue;
      const rec = this.entityAt(fx, fy);
      const len = Math.hypot(tx - fx, ty - fy) || 1;
      if (rec) rec.lunge = { dx: (tx - fx) / len, dz: (ty - fy) / len, start, ms: 160 };
      if (a.hit) {
        const target = this.entityAt(tx, ty);
        if (target) this.flash(target.obj, start + 80, 130);
      }
    }
    this.requestDraw();
  }

  // The target's meshes turn red from `at` for `ms`.
  flash(obj, at, ms) {
    let on = false;
    const meshes = [];
    obj.traverse((o) => { if (o.isMesh && !o.userData.outline) meshes.push(o); });
    this.startAnim({
      update: (now) => {
        if (!on && now >= at) { on = true; for (const m of meshes) { m.userData.preFlash = m.material; m.material = flashMaterial(); } }
        return now < at + ms;
      },
      done: () => { if (on) for (const m of meshes) if (m.userData.preFlash) { m.material = m.userData.preFlash; m.userData.preFlash = null; } },
      dispose() { this.done(); },
    });
  }

  animateFire(bursts) {
    if (!Array.isArray(bursts) || !bursts.length) return;
    const cells = [];
    let centre = null;
    for (const b of bursts) {
      if (!b || !b.at || !Number.isFinite(b.at.x) || !Number.isFinite(b.at.y)) continue;
      const r = Math.max(0, Math.min(6, int(b.radius)));
      const cx = int(b.at.x), cy = int(b.at.y);
      if (!centre) centre = new THREE.Vector3(cx + 0.5, 0.9, cy + 0.5);
      for (let dy = -r; dy <= r; dy++) for (let dx = -r; dx <= r; dx++) {
        cells.push({ x: cx + dx + 0.5, z: cy + dy + 0.5, size: 1 - Math.max(Math.abs(dx), Math.abs(dy)) / (r + 1), seed: Math.random() * 10 });
      }
      cells.push({ flash: true, x: cx + 0.5, z: cy + 0.5, size: r + 0.5 });
    }
    if (!centre) return;
    const flames = cells.filter((c) => !c.flash).slice(0, 120);
    const flashes = cells.filter((c) => c.flash).slice(0, 8);
    const flameMesh = new THREE.InstancedMesh(fireGeometry(), fireMaterial(), flames.length);
    const flashMesh = new THREE.InstancedMesh(new THREE.CircleGeometry(1, 24).rotateX(-Math.PI / 2), fireFlashMaterial(), Math.max(1, flashes.length));
    const emberCount = Math.min(90, flames.length * 6);
    const emberMesh = new THREE.InstancedMesh(new THREE.BoxGeometry(0.05, 0.05, 0.05), emberMaterial(), Math.max(1, emberCount));
    const embers = [];
    for (let k = 0; k < emberCount; k++) {
      const c = flames[k % flames.length];
      embers.push({ x: c.x + (Math.random() - 0.5) * 0.8, z: c.z + (Math.random() - 0.5) * 0.8, vx: (Math.random() - 0.5) * 0.6, vz: (Math.random() - 0.5) * 0.6, rise: 0.8 + Math.random() * 1.2, delay: Math.random() * 250 });
    }
    for (const m of [flameMesh, flashMesh, emberMesh]) { m.frustumCulled = false; this.effectRoot.add(m); }
    this.fireLight.position.copy(centre);
    const start = performance.now();
    const ms = 720;
    const m4 = new THREE.Matrix4();
    this.stats.fireBursts = (this.stats.fireBursts || 0) + 1;
    const remove = () => {
      for (const m of [flameMesh, flashMesh, emberMesh]) { this.effectRoot.remove(m); m.dispose(); }
      this.fireLight.intensity = 0;
    };
    this.startAnim({
      update: (now) => {
        const t = (now - start) / ms;
        const life = Math.sin(Math.PI * Math.min(1, Math.max(0, t)));
        flames.forEach((c, k) => {
          const flick = 0.8 + 0.25 * Math.sin(now / 40 + c.seed * 7);
          const s = Math.max(0.001, life * (0.35 + 0.65 * c.size) * flick);
          m4.makeScale(s, s * (1.2 + 0.4 * Math.sin(now / 55 + c.seed)), s).setPosition(c.x, FLOOR_TOP, c.z);
          flameMesh.setMatrixAt(k, m4);
        });
        flashes.forEach((c, k) => {
          const s = Math.max(0.001, c.size * (0.6 + 0.4 * Math.min(1, t * 4)));
          m4.makeScale(s, 1, s).setPosition(c.x, FLOOR_TOP + 0.015, c.z);
          flashMesh.setMatrixAt(k, m4);
        });
        flashMesh.material.opacity = 0.55 * (1 - Math.min(1, t));
        embers.forEach((e, k) => {
          const et = Math.max(0, (now - start - e.delay) / (ms - e.delay));
          const s = et <= 0 || et >= 1 ? 0 : 1 - et;
          m4.makeScale(s, s, s).setPosition(e.x + e.vx * et, FLOOR_TOP + 0.2 + e.rise * et, e.z + e.vz * et);
          emberMesh.setMatrixAt(k, m4);
        });
        for (const m of [flameMesh, flashMesh, emberMesh]) m.instanceMatrix.needsUpdate = true;
        this.fireLight.intensity = 6 * life * (0.75 + 0.25 * Math.sin(now / 30));
        return t < 1;
      },
      done: remove,
      dispose: remove,
    });
  }
}

const tmpV = new THREE.Vector3();
const tmpM = new THREE.Matrix4();
const linear = new Map();
// Tile colours are given in sRGB; instance colours are linear.
function linearColour(hex) {
  let c = linear.get(hex);
  if (!c) linear.set(hex, (c = new THREE.Color().setHex(hex)));
  return c;
}

// ---------------------------------------------------------------------------------------
// Shared materials and shapes of the effects.

const shared = new Map();
function once(key, make) {
  if (!shared.has(key)) shared.set(key, make());
  return shared.get(key);
}

function plainMaterial(toon, emissive) {
  return once(`plain|${toon}|${emissive}`, () => (toon
    ? new THREE.MeshToonMaterial({ color: 0xffffff, emissive, gradientMap: E.toonGradientMap() })
    : new THREE.MeshStandardMaterial({ color: 0xffffff, emissive, roughness: 0.8, metalness: 0.05 })));
}

const flameGeometry = () => once('flameGeom', () => new THREE.ConeGeometry(0.07, 0.22, 8).translate(0, 0.11, 0));
const flameMaterial = () => once('flameMat', () => new THREE.MeshBasicMaterial({ color: 0xffb43c }));
const haloGeometry = () => once('haloGeom', () => new THREE.SphereGeometry(0.16, 10, 8).translate(0, 0.08, 0));
const haloMaterial = () => once('haloMat', () => new THREE.MeshBasicMaterial({ color: 0xff8a20, transparent: true, opacity: 0.28, depthWrite: false, blending: THREE.AdditiveBlending }));
const fireGeometry = () => once('fireGeom', () => new THREE.ConeGeometry(0.32, 0.9, 9).translate(0, 0.45, 0));
const fireMaterial = () => once('fireMat', () => new THREE.MeshBasicMaterial({ color: 0xff8a24, transparent: true, opacity: 0.85, depthWrite: false, blending: THREE.AdditiveBlending }));
const fireFlashMaterial = () => new THREE.MeshBasicMaterial({ color: 0xffb050, transparent: true, opacity: 0.55, depthWrite: false, blending: THREE.AdditiveBlending });
const ballGeometry = () => once('ballGeom', () => new THREE.SphereGeometry(0.12, 10, 8));
const ballMaterial = () => once('ballMat', () => new THREE.MeshBasicMaterial({ color: 0xffd080 }));
const emberMaterial = () => once('emberMat', () => new THREE.MeshBasicMaterial({ color: 0xffd070 }));
const flashMaterial = () => once('flashMat', () => new THREE.MeshBasicMaterial({ color: 0xff2a20 }));

function labelSprite(text) {
  const c = document.createElement('canvas');
  c.width = 64;
  c.height = 64;
  const g = c.getContext('2d');
  g.fillStyle = 'rgba(12,12,16,0.85)';
  g.beginPath();
  g.arc(32, 32, 29, 0, Math.PI * 2);
  g.fill();
  g.strokeStyle = '#ffd75f';
  g.lineWidth = 3;
  g.stroke();
  g.fillStyle = '#ffffff';
  g.font = `bold ${text.length > 2 ? 22 : 28}px monospace`;
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.fillText(text, 32, 34);
  const tex = new THREE.CanvasTexture(c);
  tex.colorSpace = THREE.SRGBColorSpace;
  const sprite = new THREE.Sprite(new THREE.SpriteMaterial({ map: tex, depthTest: false }));
  sprite.scale.set(0.45, 0.45, 1);
  sprite.renderOrder = 10;
  return sprite;
}
