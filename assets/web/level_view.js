// The static level of the scene renderer: one instanced mesh per cell look (stone walls and
// floors, lava, plain slabs), the dungeon features on their cells, the torches, fog of war
// from the visibility grid, and the see-through walls in front of the player. A new level
// is built as a whole; a frame of the same level only patches the cells whose code changed.
import * as THREE from 'three';
import * as E from './entities.js';
import { STONE, stoneMaterial, stoneUniforms, lavaMaterial } from './stone.js';

export const T = {
  FLOOR: 0, WALL: 1, STAIR_DOWN: 2, STAIR_UP: 3, CORRIDOR: 4, LAVA: 5, FOUNTAIN: 6, ORB: 7,
  DUNGEON_FLOOR: 8, ALTAR: 9, DRIED_FOUNTAIN: 10, DOOR: 11, RUBBLE: 12, MOSS: 13, DOOR_OPEN: 14,
};

export const WALL_H = 1.1;
export const SLAB_H = 0.12;
export const FLOOR_TOP = SLAB_H;
const FEATURE_CODES = new Set([2, 3, 6, 7, 9, 10, 11, 12, 13, 14]);
const DOOR_SWING_MS = 220;
export const REMEMBERED = 0.4;
const MAX_GRID = 512;
const TORCH_JUT = 0.52;
const TORCH_MOUNT_Y = 0.62;
const TORCH_FLAME = new THREE.Vector3(0, 0.3, 0.14); // in the torch's frame, +z away from the wall
export const ZERO = new THREE.Matrix4().makeScale(0, 0, 0);

// ---------------------------------------------------------------------------------------
// Small helpers

export function int(v, d = 0) {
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

export function readLevel(frame) {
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

export function smoothstep(x) {
  const t = Math.max(0, Math.min(1, x));
  return t * t * (3 - 2 * t);
}

export function easeOut(t) {
  const c = Math.max(0, Math.min(1, t));
  return 1 - (1 - c) * (1 - c);
}

export function easeOutBack(t) {
  const c = Math.max(0, Math.min(1, t)) - 1;
  return 1 + 2.2 * c * c * c + 1.2 * c * c;
}

export function shortAngle(from, to) {
  let d = (to - from) % (Math.PI * 2);
  if (d > Math.PI) d -= Math.PI * 2;
  if (d < -Math.PI) d += Math.PI * 2;
  return d;
}

export function headingOf(dx, dy) {
  return Math.atan2(dx, dy);
}

export function cellHash(x, y) {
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

export function setShade(obj, brightness) {
  const level = Math.max(0, Math.min(8, Math.round(brightness * 8)));
  if (obj.userData.shadeLevel === level) return;
  obj.userData.shadeLevel = level;
  obj.traverse((o) => {
    if (!o.isMesh || o.userData.outline) return;
    if (!o.userData.baseMaterial) o.userData.baseMaterial = o.material;
    o.material = shadeMaterial(o.userData.baseMaterial, level);
  });
}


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

export class LevelView {
  constructor(env, lv) {
    this.env = env;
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
      wall: stoneMaterial(STONE.BUILT, env.toon, 1, grad),
      cave: stoneMaterial(STONE.CAVE, env.toon, 1, grad),
      floor: stoneMaterial(STONE.FLOOR, env.toon, 1, grad),
      rubble: stoneMaterial(STONE.RUBBLE, env.toon, 1, grad),
      lava: lavaMaterial(env.toon, grad),
      plain: plainMaterial(env.toon, 0x000000),
      orb: plainMaterial(env.toon, 0x500848),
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
      env.levelRoot.add(mesh);
    }
    // The white mark of an altar lies on its slab.
    const markMesh = new THREE.InstancedMesh(new THREE.BoxGeometry(0.5, 0.02, 0.12), plainMaterial(env.toon, 0x000000), 32);
    markMesh.setColorAt(0, new THREE.Color(1, 1, 1));
    groups.mark = new CellGroup(markMesh, 32);
    env.levelRoot.add(markMesh);

    Object.assign(this, {
      id: lv.id, w: lv.w, h: lv.h, depth: lv.depth, isCave: lv.isCave,
      codes: lv.codes.slice(), fov: new Uint8Array(n), bright: new Float32Array(n).fill(-1),
      looks, slot: new Int32Array(n).fill(-1), groupOf: new Array(n), markSlot: new Int32Array(n).fill(-1),
      groups, features: new Map(), featureSlot: new Map(), doorObjs: new Map(),
      torchKey: '', torches: [], lavaCells: [], fadedWalls: [], fogDirty: false,
    });
    for (let i = 0; i < n; i++) if (looks[i]) this.placeCell(i);
    this.buildFeatures();
    this.buildFadeMesh();
  }

  placeCell(i) {
    const L = this;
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
    const L = this;
    const name = L.groupOf[i];
    if (name && L.slot[i] >= 0) L.groups[name].release(L.slot[i]);
    if (L.markSlot[i] >= 0) L.groups.mark.release(L.markSlot[i]);
    L.slot[i] = -1;
    L.markSlot[i] = -1;
    L.groupOf[i] = undefined;
    if (name === 'lava') L.lavaCells = L.lavaCells.filter((c) => c !== i);
  }

  cellMatrix(i, out) {
    const L = this;
    const x = i % L.w, y = (i / L.w) | 0;
    const look = L.looks[i];
    const yPos = look.tall ? WALL_H / 2 : look.sunk ? -0.6 : SLAB_H / 2;
    return out.makeTranslation(x + 0.5, yPos, y + 0.5);
  }

  // Features: doors and models with animated parts are objects of their own; everything
  // else is instanced per tile code.
  buildFeatures() {
    const L = this;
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
    const L = this;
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
    const L = this;
    const template = E.buildFeature(code);
    let animated = code === T.DOOR || code === T.DOOR_OPEN;
    template.traverse((o) => { if (o.userData.role) animated = true; });
    if (animated) {
      const objs = new Map();
      for (const i of cells) {
        const obj = i === cells[0] ? template : E.buildFeature(code);
        this.featureTransform(code, i, new THREE.Matrix4()).decompose(obj.position, obj.quaternion, obj.scale);
        obj.userData.brightness = -1;
        this.env.featureRoot.add(obj);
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
      // Features lie low on the floor: they take shadows but cast none.
      m.castShadow = false;
      m.receiveShadow = true;
      m.count = 0;
      m.frustumCulled = false;
      m.setColorAt(0, new THREE.Color(1, 1, 1));
      this.env.featureRoot.add(m);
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
    this.bright[i] = -1;
    this.fogDirty = true;
    return true;
  }

  removeFeature(code, i) {
    const L = this;
    const f = L.features.get(code);
    if (!f) return null;
    if (f.kind === 'objects') {
      const obj = f.objs.get(i);
      if (obj) { this.env.featureRoot.remove(obj); f.objs.delete(i); }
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
    const L = this;
    const f = L.features.get(code);
    if (!f) { this.buildFeatureBatch(code, [i]); return L.features.get(code); }
    if (f.kind === 'objects') {
      const obj = E.buildFeature(code);
      this.featureTransform(code, i, new THREE.Matrix4()).decompose(obj.position, obj.quaternion, obj.scale);
      obj.userData.brightness = -1;
      this.env.featureRoot.add(obj);
      f.objs.set(i, obj);
      return f;
    }
    if (!this.addBatchCell(code, f, i)) {
      // The batch is full: rebuild just this feature's batch with room to spare.
      const cells = [...f.slots.keys(), i];
      for (const m of f.meshes) this.env.featureRoot.remove(m);
      L.features.delete(code);
      this.buildFeatureBatch(code, cells);
      this.env.stats.featureRebuilds++;
    }
    return L.features.get(code);
  }

  // Same level: patch only the tiles whose code changed. False when a tile does not fit and
  // the level must be built anew.
  patch(lv, now) {
    const L = this;
    for (let i = 0; i < lv.codes.length; i++) {
      const was = L.codes[i], code = lv.codes[i];
      if (was === code) continue;
      L.codes[i] = code;
      this.env.stats.patchedTiles++;
      this.env.stats.patchedTotal++;
      this.removeCell(i);
      let old = null;
      if (FEATURE_CODES.has(was)) old = this.removeFeature(was, i);
      if (code !== -1) {
        L.looks[i] = cellLook(code, lv.depth, lv.isCave);
        if (!this.placeCell(i)) return false;
      }
      if (FEATURE_CODES.has(code)) {
        const f = this.addFeature(code, i);
        const isDoor = (c) => c === T.DOOR || c === T.DOOR_OPEN;
        if (old && isDoor(was) && isDoor(code) && f && f.kind === 'objects') this.swingDoor(old, f.objs.get(i), now);
      }
      L.bright[i] = -1;
      L.fogDirty = true;
    }
    return true;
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
    this.env.startAnim({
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
    const L = this;
    const kind = L.isCave ? STONE.CAVE : STONE.BUILT;
    const grad = E.toonGradientMap();
    const mesh = new THREE.InstancedMesh(fadeWallGeometry(),
      [stoneMaterial(kind, this.env.toon, 0.55, grad), stoneMaterial(kind, this.env.toon, 0.55 * 0.25, grad)], 16);
    mesh.count = 0;
    mesh.frustumCulled = false;
    mesh.setColorAt(0, new THREE.Color(1, 1, 1));
    mesh.renderOrder = 2;
    this.env.levelRoot.add(mesh);
    L.fadeMesh = mesh;
  }

  // ---- fog of war ----------------------------------------------------------------------

  // Brightness of every cell from the visibility grid: full when visible, REMEMBERED when
  // remembered, darkened toward black by the share of unseen cells around it. Only cells
  // within two of a change are worked out again.
  applyFog(fov, force) {
    const L = this;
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
    const L = this;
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
  fadeWalls(p) {
    const L = this;
    if (!L.fadeMesh) return;
    const restore = this.fadedWalls;
    const want = [];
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
    this.env.stats.fadedWalls = n;
  }

  // ---- torches -------------------------------------------------------------------------

  // The torches the player has seen, all drawn instanced: the catalogue's torch model jutting
  // from the wall face toward the first open neighbour (below, above, right, left), with a
  // flame and its glow on top.
  updateTorches(list, rebuilt) {
    const L = this;
    const key = list.map((p) => `${p.x},${p.y}`).join(';');
    if (!rebuilt && key === L.torchKey) return;
    L.torchKey = key;
    if (L.torchGroup) this.env.featureRoot.remove(L.torchGroup);
    for (const m of L.torchMeshes || []) m.dispose();
    const group = new THREE.Group();
    L.torchGroup = group;
    L.torches = [];
    const open = (x, y) => x >= 0 && y >= 0 && x < L.w && y < L.h && L.codes[y * L.w + x] !== T.WALL && L.codes[y * L.w + x] >= 0;
    const placed = list.map((p) => {
      const x = int(p.x), y = int(p.y);
      let dir = [0, 1];
      for (const d of [[0, 1], [0, -1], [1, 0], [-1, 0]]) if (open(x + d[0], y + d[1])) { dir = d; break; }
      const at = new THREE.Matrix4().compose(
        new THREE.Vector3(x + 0.5 + dir[0] * TORCH_JUT, TORCH_MOUNT_Y, y + 0.5 + dir[1] * TORCH_JUT),
        new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 1, 0), headingOf(dir[0], dir[1])),
        new THREE.Vector3(1, 1, 1));
      const flameAt = at.clone().multiply(new THREE.Matrix4().makeTranslation(TORCH_FLAME.x, TORCH_FLAME.y, TORCH_FLAME.z));
      return { x, y, at, flameAt };
    });
    const n = placed.length;
    const template = E.buildTorch();
    template.updateMatrixWorld(true);
    const meshes = [];
    template.traverse((o) => {
      if (!o.isMesh) return;
      const m = new THREE.InstancedMesh(o.geometry, o.material, Math.max(1, n));
      placed.forEach((t, k) => m.setMatrixAt(k, tmpM.multiplyMatrices(t.at, o.matrixWorld)));
      meshes.push(m);
    });
    L.flames = new THREE.InstancedMesh(flameGeometry(), flameMaterial(), Math.max(1, n));
    L.halos = new THREE.InstancedMesh(haloGeometry(), haloMaterial(), Math.max(1, n));
    meshes.push(L.flames, L.halos);
    for (const m of meshes) {
      m.count = n;
      m.frustumCulled = false;
      group.add(m);
    }
    L.torchMeshes = meshes;
    placed.forEach((t, k) => {
      const light = new THREE.Vector3().setFromMatrixPosition(t.flameAt);
      L.torches.push({ x: t.x, y: t.y, slot: k, flameAt: t.flameAt, light, seed: cellHash(t.x, t.y) * 10 });
      this.flickerTorch(L.torches[k], 1);
    });
    this.env.featureRoot.add(group);
  }

  // Sets one torch's flame height and glow size; f near 1.
  flickerTorch(t, f) {
    this.flames.setMatrixAt(t.slot, tmpM.copy(t.flameAt).multiply(tmpS.makeScale(1, f * 1.1, 1)));
    const g = 0.9 + 0.2 * f;
    this.halos.setMatrixAt(t.slot, tmpM.copy(t.flameAt).multiply(tmpS.makeScale(g, g, g)));
    this.flames.instanceMatrix.needsUpdate = true;
    this.halos.instanceMatrix.needsUpdate = true;
  }
}

const tmpM = new THREE.Matrix4();
const tmpS = new THREE.Matrix4();
const linear = new Map();
// Tile colours are given in sRGB; instance colours are linear.
export function linearColour(hex) {
  let c = linear.get(hex);
  if (!c) linear.set(hex, (c = new THREE.Color().setHex(hex)));
  return c;
}

// ---------------------------------------------------------------------------------------
// Materials and shapes shared by every level.

const shared = new Map();
export function once(key, make) {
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
