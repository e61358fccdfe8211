// The dungeon features of a level view: doors and models with animated parts are objects of
// their own, everything else is instanced per tile code. Mixed into LevelView.
import * as THREE from 'three';
import * as E from './entities.js';
import { T, FLOOR_TOP, ZERO, FEATURE_CODES, cellHash, easeOutBack } from './level_common.js';

const DOOR_SWING_MS = 220;

export class LevelFeatures {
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

  buildFeatureBatch(code, cells, cap = cells.length + 16) {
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
      // The batch is full: rebuild just this feature's batch with room to spare, twice as
      // much each time, since a level being discovered adds its features one by one.
      const cells = [...f.slots.keys(), i];
      for (const m of f.meshes) { this.env.featureRoot.remove(m); m.dispose(); }
      L.features.delete(code);
      this.buildFeatureBatch(code, cells, cells.length * 2 + 16);
      this.env.stats.featureRebuilds++;
    }
    return L.features.get(code);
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
