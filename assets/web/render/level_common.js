// What the level's pieces share: the tile codes, sizes, colours, a frame's level read into
// flat arrays, easing curves, dimmed materials and the materials every level uses.
import * as THREE from 'three';
import * as E from './entities.js';

export const T = {
  FLOOR: 0, WALL: 1, STAIR_DOWN: 2, STAIR_UP: 3, CORRIDOR: 4, LAVA: 5, FOUNTAIN: 6, ORB: 7,
  DUNGEON_FLOOR: 8, ALTAR: 9, DRIED_FOUNTAIN: 10, DOOR: 11, RUBBLE: 12, MOSS: 13, DOOR_OPEN: 14,
};

export const WALL_H = 1.1;
export const SLAB_H = 0.12;
export const FLOOR_TOP = SLAB_H;
export const FEATURE_CODES = new Set([2, 3, 6, 7, 9, 10, 11, 12, 13, 14]);
export const REMEMBERED = 0.4;
const MAX_GRID = 512;
export const ZERO = new THREE.Matrix4().makeScale(0, 0, 0);

// ---------------------------------------------------------------------------------------
// Small helpers

export function int(v, d = 0) {
  return typeof v === 'number' && Number.isFinite(v) ? Math.trunc(v) : d;
}

export function rgb(hex) {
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

// WCAG relative luminance of an sRGB colour.
export function luminance(hex) {
  const lin = (v) => { const c = v / 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
  const [r, g, b] = rgb(hex);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

// What a wall's top face is multiplied by so that its albedo has the luminance
// WALL_TOP_LUMINANCE at every depth band: the deeper bands' darker stone would otherwise sink
// toward the floors, which are a quarter of its brightness.
export const WALL_TOP_LUMINANCE = 0.5;
export function wallTopLift(depth) {
  return Math.max(1, WALL_TOP_LUMINANCE / luminance(wallColour(depth)));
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
export function cellLook(code, depth, isCave) {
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

// A frame tells of a cell the player has never seen with this code, and carries nothing on
// it; the view draws no cell there. A ragged row's missing cells read the same.
export const UNKNOWN = -1;

// Level key: depth, name and size. Frames of one key are one level while they agree with
// what is drawn (see LevelView.continues).
export function levelKey(depth, name, w, h) {
  return `${depth}:${name}:${w}x${h}`;
}

export function readLevel(frame) {
  const L = frame && typeof frame.level === 'object' && frame.level ? frame.level : {};
  const rows = Array.isArray(L.tiles) ? L.tiles.slice(0, MAX_GRID) : [];
  const h = rows.length;
  let w = 0;
  for (const r of rows) if (Array.isArray(r)) w = Math.max(w, Math.min(r.length, MAX_GRID));
  const codes = new Int16Array(w * h).fill(UNKNOWN);
  for (let y = 0; y < h; y++) {
    const r = Array.isArray(rows[y]) ? rows[y] : [];
    for (let x = 0; x < Math.min(r.length, w); x++) {
      const c = int(r[x], -2);
      // Anything else that is no tile code is drawn as an odd dark slab.
      codes[y * w + x] = c >= 0 ? Math.min(c, 255) : c === UNKNOWN ? UNKNOWN : -2;
    }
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
  return { depth, name, w, h, codes, fov, isCave: !!L.isCave, torches, key: levelKey(depth, name, w, h) };
}

// 1/(dx²+dy²) over the 5×5 neighbourhood, the cell itself left out.
export const EDGE_DX = [], EDGE_DY = [], EDGE_W = [];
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

export function plainMaterial(toon, emissive) {
  return once(`plain|${toon}|${emissive}`, () => (toon
    ? new THREE.MeshToonMaterial({ color: 0xffffff, emissive, gradientMap: E.toonGradientMap() })
    : new THREE.MeshStandardMaterial({ color: 0xffffff, emissive, roughness: 0.8, metalness: 0.05 })));
}

