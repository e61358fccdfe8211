// The static level of the scene renderer: one instanced mesh per cell look (stone walls and
// floors, lava, plain slabs), and two parts it owns: `features` (LevelFeatures, the dungeon
// features on their cells) and `lighting` (LevelLighting: fog of war from the visibility
// grid, the see-through walls in front of the player, the torches). A new level
// is built as a whole; a frame of the same level only patches the cells whose code changed,
// and that includes every cell the player sees for the first time: frames carry only the
// cells the player knows, so a level is discovered one patch at a time.
import * as THREE from 'three';
import * as E from './entities.js';
import { STONE, stoneMaterial, stoneUniforms, lavaMaterial } from './stone.js';
import { T, UNKNOWN, WALL_H, SLAB_H, ZERO, FEATURE_CODES, rgb, floorColour, wallTopLift, cellLook, plainMaterial } from './level_common.js';
import { LevelFeatures } from './level_features.js';
import { LevelLighting } from './level_lighting.js';

// Instanced cells: one InstancedMesh per look, slots handed out per cell, patched in place.
// A group that runs out of slots moves to a mesh of twice the size (a level being discovered
// starts with a few cells of each look and ends with hundreds).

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
    else {
      if (this.used >= this.capacity) this.grow();
      slot = this.used++;
    }
    this.cellOf[slot] = cell;
    this.mesh.count = this.used;
    return slot;
  }

  // The same instances in a mesh with room for twice as many; it takes the old one's place.
  grow() {
    const old = this.mesh;
    const capacity = this.capacity * 2;
    const mesh = new THREE.InstancedMesh(old.geometry, old.material, capacity);
    mesh.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
    mesh.instanceMatrix.array.set(old.instanceMatrix.array);
    mesh.setColorAt(0, new THREE.Color(0, 0, 0));
    if (old.instanceColor) mesh.instanceColor.array.set(old.instanceColor.array);
    for (let k = this.capacity; k < capacity; k++) mesh.setMatrixAt(k, ZERO);
    mesh.instanceMatrix.needsUpdate = true;
    mesh.instanceColor.needsUpdate = true;
    mesh.receiveShadow = old.receiveShadow;
    mesh.castShadow = old.castShadow;
    mesh.frustumCulled = false;
    mesh.renderOrder = old.renderOrder;
    mesh.count = old.count;
    const parent = old.parent;
    if (parent) { parent.remove(old); parent.add(mesh); }
    old.dispose();
    const cellOf = new Int32Array(capacity).fill(-1);
    cellOf.set(this.cellOf);
    this.cellOf = cellOf;
    this.mesh = mesh;
    this.capacity = capacity;
  }

  release(slot) {
    this.cellOf[slot] = -1;
    this.mesh.setMatrixAt(slot, ZERO);
    this.free.push(slot);
    this.mesh.instanceMatrix.needsUpdate = true;
  }
}
// ---------------------------------------------------------------------------------------

export class LevelView {
  constructor(env, lv) {
    this.env = env;
    stoneUniforms.uDepth.value = lv.depth;
    stoneUniforms.uTopLift.value = wallTopLift(lv.depth);
    const floorRGB = rgb(floorColour(lv.depth));
    const rubbleRGB = rgb(0x4a443a);
    stoneUniforms.uEdgeTint.value.setRGB(floorRGB[0] / rubbleRGB[0], floorRGB[1] / rubbleRGB[1], floorRGB[2] / rubbleRGB[2]);

    const n = lv.w * lv.h;
    const looks = new Array(n);
    const counts = {};
    for (let i = 0; i < n; i++) {
      if (lv.codes[i] === UNKNOWN) continue;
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
      key: lv.key, w: lv.w, h: lv.h, depth: lv.depth, isCave: lv.isCave,
      codes: lv.codes.slice(), fov: new Uint8Array(n), bright: new Float32Array(n).fill(-1),
      looks, slot: new Int32Array(n).fill(-1), groupOf: new Array(n), markSlot: new Int32Array(n).fill(-1),
      groups, lavaCells: [], fogDirty: false, changed: [],
    });
    for (let i = 0; i < n; i++) if (looks[i]) this.placeCell(i);
    // The level's two other parts: the feature models on their cells, and the fog, the
    // see-through walls and the torches.
    this.features = new LevelFeatures(this, env);
    this.lighting = new LevelLighting(this, env);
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
  // Whether a frame shows this level: the same depth, name and size, and nothing drawn is
  // contradicted. A known cell never turns unknown again, and walls never move: a wall
  // that is not where one was drawn, or a drawn wall that is gone, means another level
  // (a new run on a level of the same depth and name, a replay seeking back), which is
  // built anew. Cells seen for the first time only fill in what was unknown.
  continues(lv) {
    const L = this;
    if (lv.key !== L.key) return false;
    const was = L.codes, now = lv.codes;
    for (let i = 0; i < was.length; i++) {
      const a = was[i];
      if (a === UNKNOWN) continue;
      const b = now[i];
      if (b === UNKNOWN || (a === T.WALL) !== (b === T.WALL)) return false;
    }
    return true;
  }

  // Same level: patch only the tiles whose code changed (a door opened, a fountain dried, a
  // cell seen for the first time). False when a tile does not fit and the level must be
  // built anew.
  patch(lv, now) {
    const L = this;
    const changed = L.changed;
    changed.length = 0;
    for (let i = 0; i < lv.codes.length; i++) {
      const was = L.codes[i], code = lv.codes[i];
      if (was === code) continue;
      L.codes[i] = code;
      changed.push(i);
      this.env.stats.patchedTiles++;
      this.env.stats.patchedTotal++;
      this.removeCell(i);
      let old = null;
      if (FEATURE_CODES.has(was)) old = this.features.remove(was, i);
      if (code !== UNKNOWN) {
        L.looks[i] = cellLook(code, lv.depth, lv.isCave);
        if (!this.placeCell(i)) return false;
      }
      if (FEATURE_CODES.has(code)) {
        const f = this.features.add(code, i);
        const isDoor = (c) => c === T.DOOR || c === T.DOOR_OPEN;
        if (old && isDoor(was) && isDoor(code) && f && f.kind === 'objects') this.features.swingDoor(old, f.objs.get(i), now);
      }
      L.bright[i] = -1;
      L.fogDirty = true;
    }
    if (changed.length) this.features.turnDoorsBeside(changed);
    return true;
  }
}
