// Entity models: builds three.js objects for the player, creatures, items, dungeon features
// and torches from the shared model catalogue served at "/models".
//
// Public API
//   setSharedModels(catalogue)    install the catalogue (an object of ten categories, each a
//                                 map from key to model); clears every cached template
//   modelsVersion()               bumps on every install, so a renderer knows to rebuild
//   buildPlayer({armed, armored, weapon, armor})
//   buildMonster(name, {tame})    "name:tame" when tame and the catalogue has it
//   buildItem(glyph, isShop, name)
//   buildFeature(tileType)        the "features" model keyed by the tile code
//   buildTorch()                  the wall torch's haft and bracket
//   buildModelFromData(model, roles)  any catalogue model; roles (optional object) receives
//                                 the tagged parts: roles.hinge / .glow / .flame / .liquid
//   weaponClass(name), armorClass(name), potionStyle(name), curioKey(name)
//   setToon(on), toonEnabled()    cel shading with outlines (default) or smooth shading
//   placeholderKeys()             "category/key" of every model that was missing when asked
//   glowMaterials                 the shared materials of "glow" parts (the renderer pulses them)
//
// Every builder returns a new Object3D whose origin sits on the floor at the centre of its
// tile, facing +z (toward the viewer). Builders never throw: a model the catalogue lacks
// becomes a small grey box. Clones share geometry and materials with a cached template, so
// building the same model again is cheap.
//
// How a model becomes meshes: all plain opaque parts of one model (and of its plain nested
// groups) are merged into one mesh whose vertex colours carry each part's colour and glow,
// plus one black outline shell (each part scaled 1.06 about its own centre) in toon mode.
// Wood parts merge into a second mesh with a grain pattern, unlit parts into a third. Parts
// that are transparent or carry a role stay meshes of their own, because they are recoloured,
// swung, pulsed or flickered one by one.
import * as THREE from 'three';

// The player model faces +z; its right hand is on the -x side, raised in front of the body.
export const RIGHT_HAND = new THREE.Vector3(-0.24, 0.56, 0.1);
const WEAPON_IN_HAND_SCALE = 0.82;
const ITEM_FIT = 0.8;

let catalogue = {};
let version = 0;
let toon = true;
const templates = new Map();   // cache key -> Object3D template
const geometries = new Map();  // shape key -> BufferGeometry
const materials = new Map();   // material key -> Material
const missing = new Set();
export const glowMaterials = new Set();

export function setSharedModels(data) {
  catalogue = data && typeof data === 'object' ? data : {};
  clearCaches();
}

export function modelsVersion() {
  return version;
}

export function setToon(on) {
  const next = !!on;
  if (next === toon) return;
  toon = next;
  clearCaches();
}

export function toonEnabled() {
  return toon;
}

export function placeholderKeys() {
  return [...missing];
}

function clearCaches() {
  templates.clear();
  for (const m of materials.values()) m.dispose();
  materials.clear();
  glowMaterials.clear();
  missing.clear();
  version++;
}

// ---------------------------------------------------------------------------------------
// Name classifiers. Each takes the lower-cased name; the first rule that matches wins.

const WEAPON_RULES = [
  [['shovel', 'spade', 'trowel'], 'shovel'],
  [['crowbar'], 'crowbar'],
  [['ladle'], 'ladle'],
  [['pitchfork'], 'pitchfork'],
  [['bottle'], 'bottle'],
  [['knife', 'shiv'], 'knife'],
  [['crutch'], 'crutch'],
  [['axe', 'hatchet', 'cleaver'], 'axe'],
  [['mace', 'morningstar', 'flail'], 'mace'],
  [['hammer', 'maul', 'cudgel', 'club', 'mallet'], 'hammer'],
  [['dagger', 'spike'], 'dagger'],
  [['fork', 'spear', 'pike', 'trident'], 'spear'],
  [['staff', 'rod', 'wand'], 'staff'],
  [['stick', 'pole', 'cane'], 'pole'],
];

const ARMOR_RULES = [
  [['plate'], 'plate'],
  [['chain'], 'chain'],
  [['ring'], 'ring'],
  [['scale', 'splint', 'banded'], 'chain'],
];

// Potion bottles: the shape names a "potions" model, the colour goes to its liquid parts.
const POTION_RULES = [
  [['full healing'], { color: '#e8b830', shape: 'round' }],
  [['vitality'], { color: '#c83cc8', shape: 'tall' }],
  [['vigor'], { color: '#d42a2a', shape: 'flask' }],
  [['heal'], { color: '#e8788c', shape: 'round' }],
  [['murky', 'poison'], { color: '#4c9a34', shape: 'flask' }],
];
const POTION_DEFAULT = { color: '#3a6ee0', shape: 'round' };

const CURIOS = new Map([
  ['begging bowl', 'bowl'],
  ['sack of night soil', 'sack'],
  ['sack of flour', 'sack'],
  ['bag of soot', 'bag'],
  ['bundle of kindling', 'kindling'],
  ['lump of clay', 'clay'],
  ['iron tongs', 'tongs'],
  ['barrel hoop', 'hoop'],
  ['scrap of hide', 'hide'],
  ['tarnished locket', 'locket'],
]);

function classify(rules, name, fallback) {
  const n = String(name ?? '').toLowerCase();
  for (const [words, result] of rules) {
    if (words.some((w) => n.includes(w))) return result;
  }
  return fallback;
}

export function weaponClass(name) {
  return classify(WEAPON_RULES, name, 'sword');
}

export function armorClass(name) {
  return classify(ARMOR_RULES, name, 'leather');
}

export function potionStyle(name) {
  return classify(POTION_RULES, name, POTION_DEFAULT);
}

export function curioKey(name) {
  return CURIOS.get(String(name ?? '').toLowerCase()) ?? 'trinket';
}

// ---------------------------------------------------------------------------------------
// Builders

function lookup(category, key) {
  const cat = catalogue[category];
  if (!cat || typeof cat !== 'object') return null;
  const m = cat[key];
  return m && typeof m === 'object' && Array.isArray(m.parts) ? m : null;
}

// A clone of the cached template for category/key, or a placeholder box when it is missing.
function instance(category, key, variant = '', prepare = null) {
  const cacheKey = `${category}/${key}${variant}`;
  let t = templates.get(cacheKey);
  if (!t) {
    const model = lookup(category, key);
    if (model) {
      t = buildModelFromData(model);
      if (prepare) prepare(t);
    } else {
      missing.add(`${category}/${key}`);
      t = placeholder();
    }
    templates.set(cacheKey, t);
  }
  return t.clone(true);
}

// Whether obj is (or holds) the grey box drawn for a missing model.
export function isPlaceholder(obj) {
  let found = false;
  obj.traverse((o) => { if (o.userData.placeholder) found = true; });
  return found;
}

export function hasModel(category, key) {
  return lookup(category, key) !== null;
}

export function buildPlayer(opts = {}) {
  const armed = !!opts.armed;
  const armored = !!opts.armored;
  const key = 'base' + (armored ? ':armored' : '') + (armed ? ':armed' : '');
  const root = new THREE.Group();
  root.add(instance('player', key));
  if (armored) root.add(instance('playerArmor', armorClass(opts.armor)));
  if (armed) {
    const weapon = instance('weapons', weaponClass(opts.weapon));
    weapon.scale.multiplyScalar(WEAPON_IN_HAND_SCALE);
    weapon.position.copy(RIGHT_HAND);
    root.add(weapon);
  }
  return root;
}

export function buildMonster(name, opts = {}) {
  const n = String(name ?? '');
  if (opts.tame && hasModel('monsters', n + ':tame')) return wrap(instance('monsters', n + ':tame'));
  return wrap(instance('monsters', n));
}

export function buildItem(glyph, isShop, name) {
  const g = String(glyph ?? '');
  const n = String(name ?? '');
  let obj;
  switch (g) {
    case ')':
      obj = instance('weapons', weaponClass(n), ':flat', layFlat);
      break;
    case '[':
      obj = instance('armor', armorClass(n));
      break;
    case '!': {
      const style = potionStyle(n);
      obj = instance('potions', style.shape, ':' + style.color, (t) => colourLiquid(t, style.color));
      break;
    }
    case '%': {
      const l = n.toLowerCase();
      obj = instance('food', l.includes('corpse') ? 'corpse' : l.includes('apple') ? 'apple' : 'ration');
      break;
    }
    case '*':
      obj = instance('curios', curioKey(n));
      break;
    default:
      obj = instance('items', g);
  }
  const root = wrap(obj);
  if (isShop) root.add(shopTag());
  return root;
}

export function buildFeature(tileType) {
  return wrap(instance('features', String(tileType)));
}

export function buildTorch() {
  return wrap(instance('items', 'torch'));
}

function wrap(obj) {
  const g = new THREE.Group();
  g.add(obj);
  return g;
}

// A weapon lying on the floor: its longest side horizontal, fitted within ITEM_FIT of a
// tile, resting on the floor.
function layFlat(t) {
  const box = new THREE.Box3().setFromObject(t);
  const size = box.getSize(new THREE.Vector3());
  if (size.y >= size.x && size.y >= size.z) t.rotation.z += Math.PI / 2;
  t.updateMatrixWorld(true);
  box.setFromObject(t);
  box.getSize(size);
  const longest = Math.max(size.x, size.z, 1e-6);
  const s = Math.min(1, ITEM_FIT / longest);
  t.scale.multiplyScalar(s);
  t.updateMatrixWorld(true);
  box.setFromObject(t);
  const c = box.getCenter(new THREE.Vector3());
  t.position.x -= c.x;
  t.position.z -= c.z;
  t.position.y -= box.min.y;
  // Bake the placement into a parent so the clone keeps it whatever the caller does.
  const holder = new THREE.Group();
  holder.add(t);
  return holder;
}

function colourLiquid(t, colour) {
  const mat = material({ kind: 'part', color: colour, rough: 0.2, metal: 0, opacity: 0.92, emissive: colour, emissiveInt: 0.25 });
  t.traverse((o) => {
    if (o.isMesh && o.userData.role === 'liquid') o.material = mat;
  });
}

function shopTag() {
  const tag = new THREE.Mesh(geometry({ shape: 'octa', dims: [0.08] }), material({ kind: 'part', color: '#f0c040', metal: 0.6, rough: 0.3, emissive: '#806010' }));
  tag.position.set(0, 0.75, 0);
  tag.userData.shopTag = true;
  return tag;
}

function placeholder() {
  const mesh = new THREE.Mesh(geometry({ shape: 'box', dims: [0.3, 0.3, 0.3] }), material({ kind: 'part', color: '#7a7a7a' }));
  mesh.position.y = 0.15;
  mesh.castShadow = true;
  mesh.userData.placeholder = true;
  const g = new THREE.Group();
  g.add(mesh);
  g.userData.placeholder = true;
  return g;
}

// ---------------------------------------------------------------------------------------
// Geometry

function num(v, d) {
  return typeof v === 'number' && Number.isFinite(v) ? v : d;
}

function vec3(v, d) {
  return Array.isArray(v) && v.length >= 3 ? [num(v[0], d[0]), num(v[1], d[1]), num(v[2], d[2])] : d;
}

function geometry(part) {
  const dims = Array.isArray(part.dims) ? part.dims.map((d) => num(d, 0)) : [];
  const seg = Math.max(0, Math.floor(num(part.seg, 0)));
  const arc = Array.isArray(part.sphereArc) && part.sphereArc.length >= 4 ? part.sphereArc.map((a) => num(a, 0)) : null;
  const key = `${part.shape}|${dims.join(',')}|${seg}|${arc ? arc.join(',') : ''}`;
  let g = geometries.get(key);
  if (g) return g;
  g = makeGeometry(part.shape, dims, seg, arc);
  geometries.set(key, g);
  return g;
}

function makeGeometry(shape, d, seg, arc) {
  const pos = (v, dflt) => (v > 0 ? v : dflt);
  switch (shape) {
    case 'box': {
      const w = pos(d[0], 0.1), h = pos(d[1], 0.1), dp = pos(d[2], 0.1);
      const tw = pos(d[3], w), td = pos(d[4], dp), bw = pos(d[5], w), bd = pos(d[6], dp);
      const g = new THREE.BoxGeometry(1, 1, 1);
      const p = g.attributes.position;
      for (let i = 0; i < p.count; i++) {
        const top = p.getY(i) > 0;
        p.setXYZ(i, p.getX(i) * (top ? tw : bw), p.getY(i) * h, p.getZ(i) * (top ? td : bd));
      }
      g.computeVertexNormals();
      return g;
    }
    case 'sphere': {
      const ws = seg || 10;
      const hs = Math.max(4, Math.round(ws * 0.6));
      return arc
        ? new THREE.SphereGeometry(pos(d[0], 0.1), ws, hs, arc[0], arc[1], arc[2], arc[3])
        : new THREE.SphereGeometry(pos(d[0], 0.1), ws, hs);
    }
    case 'cylinder':
      return new THREE.CylinderGeometry(Math.max(0, d[0] ?? 0.1), Math.max(0, d[1] ?? 0.1), pos(d[2], 0.1), seg || 10);
    case 'cone':
      return new THREE.ConeGeometry(pos(d[0], 0.1), pos(d[1], 0.1), seg || 10);
    case 'torus':
      return new THREE.TorusGeometry(pos(d[0], 0.1), pos(d[1], 0.03), 6, seg || 12);
    case 'circle':
      return new THREE.CircleGeometry(pos(d[0], 0.1), seg || 14);
    case 'octa':
      return new THREE.OctahedronGeometry(pos(d[0], 0.1), 0);
    case 'dodeca':
      return new THREE.DodecahedronGeometry(pos(d[0], 0.1), 0);
    default:
      return new THREE.BoxGeometry(0.1, 0.1, 0.1);
  }
}

// ---------------------------------------------------------------------------------------
// Materials

let gradientMap = null;
function toonGradient() {
  if (!gradientMap) {
    gradientMap = new THREE.DataTexture(new Uint8Array([70, 150, 255]), 3, 1, THREE.RedFormat);
    gradientMap.minFilter = THREE.NearestFilter;
    gradientMap.magFilter = THREE.NearestFilter;
    gradientMap.generateMipmaps = false;
    gradientMap.needsUpdate = true;
  }
  return gradientMap;
}

export function toonGradientMap() {
  return toonGradient();
}

// Merged meshes carry colour and glow per vertex; the glow attribute is added to the
// emissive light in the fragment shader, and wood parts get grain from their own axes.
function patchMerged(mat, wood) {
  mat.onBeforeCompile = (shader) => {
    shader.vertexShader = shader.vertexShader
      .replace('#include <common>', '#include <common>\nattribute vec3 glow;\nvarying vec3 vGlow;\n' + (wood ? 'attribute vec3 grain;\nvarying vec3 vGrain;\n' : ''))
      .replace('#include <color_vertex>', '#include <color_vertex>\nvGlow = glow;\n#ifdef USE_INSTANCING_COLOR\nvGlow *= instanceColor;\n#endif\n' + (wood ? 'vGrain = grain;\n' : ''));
    shader.fragmentShader = shader.fragmentShader
      .replace('#include <common>', '#include <common>\nvarying vec3 vGlow;\n' + (wood ? 'varying vec3 vGrain;\n' : ''))
      .replace('#include <emissivemap_fragment>', '#include <emissivemap_fragment>\ntotalEmissiveRadiance += vGlow;')
      .replace('#include <color_fragment>', '#include <color_fragment>\n' + (wood
        ? 'float ring = sin(length(vGrain.yz) * 90.0 + sin(vGrain.x * 7.0) * 2.2 + sin(vGrain.x * 23.0 + vGrain.y * 40.0) * 0.6);\n' +
          'diffuseColor.rgb *= mix(0.72, 1.08, smoothstep(-0.4, 0.6, ring));\n'
        : ''));
  };
  mat.customProgramCacheKey = () => (wood ? 'tirn-merged-wood' : 'tirn-merged');
}

// look.kind: "merged" (vertex colours), "wood", "unlit", "outline" or "part" (one part).
function material(look) {
  const key = JSON.stringify([toon, look]);
  let m = materials.get(key);
  if (m) return m;
  const lit = (params) => (toon
    ? new THREE.MeshToonMaterial({ gradientMap: toonGradient(), ...params })
    : new THREE.MeshStandardMaterial({ roughness: num(look.rough, 0.65), metalness: num(look.metal, 0.1), ...params }));
  switch (look.kind) {
    case 'merged':
    case 'wood':
      m = lit({ vertexColors: true, side: look.double ? THREE.DoubleSide : THREE.FrontSide });
      patchMerged(m, look.kind === 'wood');
      break;
    case 'unlit':
      m = new THREE.MeshBasicMaterial({ vertexColors: true, side: look.double ? THREE.DoubleSide : THREE.FrontSide });
      break;
    case 'outline':
      m = new THREE.MeshBasicMaterial({ color: 0x000000, side: THREE.BackSide });
      break;
    default: {
      const colour = new THREE.Color(safeColour(look.color, '#808080'));
      const opacity = num(look.opacity, 1);
      const common = {
        color: colour,
        side: look.double ? THREE.DoubleSide : THREE.FrontSide,
        transparent: opacity < 1,
        opacity,
        depthWrite: opacity >= 1,
      };
      if (look.unlit) {
        m = new THREE.MeshBasicMaterial(common);
      } else {
        m = lit({
          ...common,
          emissive: look.emissive ? new THREE.Color(safeColour(look.emissive, '#000000')) : colour.clone().multiplyScalar(0.15),
          emissiveIntensity: num(look.emissiveInt, 1),
        });
      }
      if (look.role === 'glow') {
        m.userData.baseEmissive = m.emissive ? m.emissiveIntensity : 1;
        glowMaterials.add(m);
      }
    }
  }
  materials.set(key, m);
  return m;
}

function safeColour(c, dflt) {
  return typeof c === 'string' && /^#[0-9a-fA-F]{6}$/.test(c) ? c : dflt;
}

// ---------------------------------------------------------------------------------------
// Models

const tmpMatrix = new THREE.Matrix4();
const tmpNormal = new THREE.Matrix3();
const tmpVec = new THREE.Vector3();

function partMatrix(part) {
  const p = vec3(part.pos, [0, 0, 0]);
  const r = vec3(part.rot, [0, 0, 0]);
  const s = vec3(part.scale, [1, 1, 1]);
  return new THREE.Matrix4().compose(
    new THREE.Vector3(p[0], p[1], p[2]),
    new THREE.Quaternion().setFromEuler(new THREE.Euler(r[0], r[1], r[2])),
    new THREE.Vector3(s[0], s[1], s[2]));
}

// Collects triangles of several parts into one geometry.
class Merge {
  constructor(wood) {
    this.wood = wood;
    this.pos = [];
    this.nor = [];
    this.col = [];
    this.glow = [];
    this.grain = [];
    this.idx = [];
    this.count = 0;
  }

  add(geom, matrix, colour, glow, grainAxis) {
    const p = geom.attributes.position;
    const n = geom.attributes.normal;
    tmpNormal.getNormalMatrix(matrix);
    const base = this.count;
    for (let i = 0; i < p.count; i++) {
      tmpVec.set(p.getX(i), p.getY(i), p.getZ(i));
      if (this.wood) {
        const a = [tmpVec.x, tmpVec.y, tmpVec.z];
        this.grain.push(a[grainAxis], a[(grainAxis + 1) % 3], a[(grainAxis + 2) % 3]);
      }
      tmpVec.applyMatrix4(matrix);
      this.pos.push(tmpVec.x, tmpVec.y, tmpVec.z);
      tmpVec.set(n.getX(i), n.getY(i), n.getZ(i)).applyMatrix3(tmpNormal).normalize();
      this.nor.push(tmpVec.x, tmpVec.y, tmpVec.z);
      this.col.push(colour.r, colour.g, colour.b);
      this.glow.push(glow.r, glow.g, glow.b);
    }
    if (geom.index) {
      const ix = geom.index;
      for (let i = 0; i < ix.count; i++) this.idx.push(base + ix.getX(i));
    } else {
      for (let i = 0; i < p.count; i++) this.idx.push(base + i);
    }
    this.count += p.count;
  }

  geometry() {
    const g = new THREE.BufferGeometry();
    g.setAttribute('position', new THREE.Float32BufferAttribute(this.pos, 3));
    g.setAttribute('normal', new THREE.Float32BufferAttribute(this.nor, 3));
    g.setAttribute('color', new THREE.Float32BufferAttribute(this.col, 3));
    g.setAttribute('glow', new THREE.Float32BufferAttribute(this.glow, 3));
    if (this.wood) g.setAttribute('grain', new THREE.Float32BufferAttribute(this.grain, 3));
    g.setIndex(this.count > 65535 ? new THREE.Uint32BufferAttribute(this.idx, 1) : new THREE.Uint16BufferAttribute(this.idx, 1));
    g.computeBoundingSphere();
    return g;
  }
}

function longestAxis(part) {
  const d = Array.isArray(part.dims) ? part.dims.map((v) => num(v, 0)) : [];
  switch (part.shape) {
    case 'box': return d[1] >= d[0] && d[1] >= d[2] ? 1 : d[0] >= d[2] ? 0 : 2;
    case 'cylinder': return num(d[2], 0) >= 2 * Math.max(num(d[0], 0), num(d[1], 0)) ? 1 : 0;
    case 'cone': return num(d[1], 0) >= 2 * num(d[0], 0) ? 1 : 0;
    default: return 1;
  }
}

// Builds a model into an Object3D. Parts tagged with a role are also listed in roles[role]
// (when roles is given); their objects carry userData.role, so clones can find them again.
export function buildModelFromData(model, roles) {
  const root = new THREE.Group();
  try {
    const state = {
      merged: new Map(), // material key -> {merge, look}
      outline: toon ? new Merge(false) : null,
    };
    collect(model, new THREE.Matrix4(), root, state, roles);
    for (const { merge, look } of state.merged.values()) {
      if (!merge.count) continue;
      const mesh = new THREE.Mesh(merge.geometry(), material(look));
      mesh.castShadow = look.kind !== 'unlit';
      mesh.receiveShadow = look.kind !== 'unlit';
      root.add(mesh);
    }
    if (state.outline && state.outline.count) {
      const shell = new THREE.Mesh(state.outline.geometry(), material({ kind: 'outline' }));
      shell.userData.outline = true;
      root.add(shell);
    }
    const r = vec3(model && model.rot, [0, 0, 0]);
    root.rotation.set(r[0], r[1], r[2]);
  } catch (err) {
    // Malformed data: draw what was built so far rather than fail the caller.
  }
  return root;
}

function collect(model, parent, root, state, roles) {
  const parts = model && Array.isArray(model.parts) ? model.parts : [];
  for (const part of parts) {
    if (!part || typeof part !== 'object') continue;
    const local = partMatrix(part);
    const world = new THREE.Matrix4().multiplyMatrices(parent, local);
    const role = typeof part.role === 'string' ? part.role : '';
    if (part.shape === 'group') {
      if (!part.child) continue;
      if (role) {
        // A tagged group is one unit of its own (a door panel that swings about its hinge).
        const sub = buildModelFromData(part.child, null);
        const holder = new THREE.Group();
        holder.add(sub);
        holder.matrixAutoUpdate = true;
        world.decompose(holder.position, holder.quaternion, holder.scale);
        holder.userData.role = role;
        root.add(holder);
        if (roles) (roles[role] ||= []).push(holder);
      } else {
        collect(part.child, world, root, state, roles);
      }
      continue;
    }
    const geom = geometry(part);
    const opacity = num(part.opacity, 1);
    if (role || opacity < 1) {
      const mesh = new THREE.Mesh(geom, material({
        kind: 'part', color: part.color, rough: part.rough, metal: part.metal, emissive: part.emissive,
        emissiveInt: part.emissiveInt, unlit: !!part.unlit, opacity, double: !!part.double, role,
      }));
      world.decompose(mesh.position, mesh.quaternion, mesh.scale);
      mesh.castShadow = opacity >= 1 && !part.unlit;
      mesh.userData.role = role;
      root.add(mesh);
      if (roles && role) (roles[role] ||= []).push(mesh);
      continue;
    }
    const kind = part.unlit ? 'unlit' : part.wood ? 'wood' : 'merged';
    const look = toon ? { kind, double: !!part.double } : { kind, double: !!part.double, rough: num(part.rough, 0.65), metal: num(part.metal, 0.1) };
    const key = JSON.stringify(look);
    let entry = state.merged.get(key);
    if (!entry) {
      entry = { merge: new Merge(kind === 'wood'), look };
      state.merged.set(key, entry);
    }
    const colour = new THREE.Color(safeColour(part.color, '#808080'));
    const glow = part.unlit ? new THREE.Color(0, 0, 0)
      : (part.emissive ? new THREE.Color(safeColour(part.emissive, '#000000')) : colour.clone().multiplyScalar(0.15))
        .multiplyScalar(num(part.emissiveInt, 1));
    entry.merge.add(geom, world, colour, glow, longestAxis(part));
    if (state.outline && !part.unlit && outlined(geom, world)) addOutline(state.outline, geom, world);
  }
}

const OUTLINE_SCALE = new THREE.Matrix4().makeScale(1.06, 1.06, 1.06);
// Parts smaller than this (eyes, rivets, buttons) get no outline: at play size the shell
// would only blacken them, and it doubles their triangles.
const OUTLINE_MIN_RADIUS = 0.035;

function outlined(geom, world) {
  if (!geom.boundingSphere) geom.computeBoundingSphere();
  return geom.boundingSphere.radius * world.getMaxScaleOnAxis() >= OUTLINE_MIN_RADIUS;
}
const BLACK = new THREE.Color(0, 0, 0);

function addOutline(merge, geom, world) {
  tmpMatrix.multiplyMatrices(world, OUTLINE_SCALE);
  merge.add(geom, tmpMatrix, BLACK, BLACK, 1);
}
