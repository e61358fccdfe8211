// The dungeon features of a level view: doors and models with animated parts are objects of
// their own, everything else is instanced per tile code. A LevelView owns one; it reads the
// level's codes and marks the cells whose fog must be worked out again.
import * as THREE from 'three';
import * as E from './entities.js';
import { T, FLOOR_TOP, ZERO, FEATURE_CODES, cellHash, easeOutBack, setShade } from './level_common.js';

const DOOR_SWING_MS = 220;

export class LevelFeatures {
  // level: the LevelView (codes, size, brightness); env.featureRoot: the group the models
  // hang in.
  constructor(level, env) {
    this.level = level;
    this.root = env.featureRoot;
    this.env = env;
    this.byCode = new Map(); // tile code -> { kind: 'objects', objs } or an instanced batch
    const cells = new Map();
    for (let i = 0; i < level.codes.length; i++) {
      const c = level.codes[i];
      if (!FEATURE_CODES.has(c)) continue;
      if (!cells.has(c)) cells.set(c, []);
      cells.get(c).push(i);
    }
    for (const [code, list] of cells) this.buildBatch(code, list);
  }

  // Where the feature of a cell stands: doors along their wall, rubble at its cell's angle.
  transform(code, i, out) {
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

  buildBatch(code, cells, cap = cells.length + 16) {
    const template = E.buildFeature(code);
    let animated = code === T.DOOR || code === T.DOOR_OPEN;
    template.traverse((o) => { if (o.userData.role) animated = true; });
    if (animated) {
      const objs = new Map();
      for (const i of cells) {
        const obj = i === cells[0] ? template : E.buildFeature(code);
        this.transform(code, i, new THREE.Matrix4()).decompose(obj.position, obj.quaternion, obj.scale);
        obj.userData.brightness = -1;
        this.root.add(obj);
        objs.set(i, obj);
      }
      this.byCode.set(code, { kind: 'objects', objs });
      return;
    }
    template.updateMatrixWorld(true);
    const parts = [];
    template.traverse((o) => { if (o.isMesh) parts.push(o); });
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
      this.root.add(m);
      return m;
    });
    const batch = { kind: 'batch', meshes, cap, slots: new Map(), free: [], used: 0 };
    this.byCode.set(code, batch);
    for (const i of cells) this.addBatchCell(code, batch, i);
  }

  addBatchCell(code, batch, i) {
    let slot;
    if (batch.free.length) slot = batch.free.pop();
    else if (batch.used < batch.cap) slot = batch.used++;
    else return false;
    batch.slots.set(i, slot);
    const base = this.transform(code, i, new THREE.Matrix4());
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

  // Takes the feature off cell i; returns its object when it was one (a door, to swing from).
  remove(code, i) {
    const f = this.byCode.get(code);
    if (!f) return null;
    if (f.kind === 'objects') {
      const obj = f.objs.get(i);
      if (obj) { this.root.remove(obj); f.objs.delete(i); }
      return obj || null;
    }
    const slot = f.slots.get(i);
    if (slot === undefined) return null;
    f.slots.delete(i);
    f.free.push(slot);
    for (const m of f.meshes) { m.setMatrixAt(slot, ZERO); m.instanceMatrix.needsUpdate = true; }
    return null;
  }

  add(code, i) {
    const f = this.byCode.get(code);
    if (!f) { this.buildBatch(code, [i]); return this.byCode.get(code); }
    if (f.kind === 'objects') {
      const obj = E.buildFeature(code);
      this.transform(code, i, new THREE.Matrix4()).decompose(obj.position, obj.quaternion, obj.scale);
      obj.userData.brightness = -1;
      this.root.add(obj);
      f.objs.set(i, obj);
      return f;
    }
    if (!this.addBatchCell(code, f, i)) {
      // The batch is full: rebuild just this feature's batch with room to spare, twice as
      // much each time, since a level being discovered adds its features one by one.
      const cells = [...f.slots.keys(), i];
      for (const m of f.meshes) { this.root.remove(m); m.dispose(); }
      this.byCode.delete(code);
      this.buildBatch(code, cells, cells.length * 2 + 16);
      this.env.stats.featureRebuilds++;
    }
    return this.byCode.get(code);
  }

  // Shows the feature of cell i at brightness b (hidden at 0); instanced meshes it wrote to
  // are added to `touched`.
  shade(i, b, touched) {
    const code = this.level.codes[i];
    if (!FEATURE_CODES.has(code)) return;
    const f = this.byCode.get(code);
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

  // The feature objects (not the instanced ones), for the loops that animate their parts.
  *objects() {
    for (const f of this.byCode.values()) if (f.kind === 'objects') yield* f.objs.values();
  }

  // A door lies along its wall, which is read from its neighbours: a door seen before the
  // wall beside it turns once that wall is known.
  turnDoorsBeside(cells) {
    const L = this.level;
    const m4 = new THREE.Matrix4();
    for (const code of [T.DOOR, T.DOOR_OPEN]) {
      const f = this.byCode.get(code);
      if (!f || f.kind !== 'objects' || !f.objs.size) continue;
      for (const [i, obj] of f.objs) {
        const x = i % L.w, y = (i / L.w) | 0;
        const near = cells.some((c) => Math.abs((c % L.w) - x) <= 1 && Math.abs(((c / L.w) | 0) - y) <= 1 && c !== i);
        if (!near) continue;
        this.transform(code, i, m4).decompose(obj.position, obj.quaternion, obj.scale);
      }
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
}
