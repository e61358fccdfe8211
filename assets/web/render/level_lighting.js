// How a level view is lit and seen: fog of war from the visibility grid, the see-through
// walls in front of the player, and the torches with their flickering flames. A LevelView
// owns one; it shades the level's cells and features and keeps the torches of the level.
import * as THREE from 'three';
import * as E from './entities.js';
import { STONE, stoneMaterial } from './stone.js';
import {
  T, WALL_H, SLAB_H, REMEMBERED, ZERO, EDGE_DX, EDGE_DY, EDGE_W,
  int, smoothstep, headingOf, cellHash, linearColour, once,
} from './level_common.js';

const TORCH_JUT = 0.52;
const TORCH_MOUNT_Y = 0.62;
const TORCH_FLAME = new THREE.Vector3(0, 0.3, 0.14); // in the torch's frame, +z away from the wall
const tmpM = new THREE.Matrix4();
const tmpS = new THREE.Matrix4();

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


export class LevelLighting {
  // level: the LevelView whose cells it shades. The torches hang in featureRoot, the
  // see-through walls in levelRoot.
  constructor(level, { levelRoot, featureRoot, toon, stats }) {
    this.level = level;
    this.torchRoot = featureRoot;
    this.stats = stats;
    this.redo = new Uint8Array(level.w * level.h); // cells whose brightness is worked out again
    this.touched = new Set();
    this.fadedWalls = [];
    this.torchKey = '';
    this.torches = [];    // {x, y, slot, flameAt, light, seed} of every drawn torch
    const kind = level.isCave ? STONE.CAVE : STONE.BUILT;
    const grad = E.toonGradientMap();
    const mesh = new THREE.InstancedMesh(fadeWallGeometry(),
      [stoneMaterial(kind, toon, 0.55, grad), stoneMaterial(kind, toon, 0.55 * 0.25, grad)], 16);
    mesh.count = 0;
    mesh.frustumCulled = false;
    mesh.setColorAt(0, new THREE.Color(1, 1, 1));
    mesh.renderOrder = 2;
    levelRoot.add(mesh);
    this.fadeMesh = mesh;
  }

  // ---- fog of war ----------------------------------------------------------------------

  // Brightness of every cell from the visibility grid: full when visible, REMEMBERED when
  // remembered, darkened toward black by the share of unseen cells around it. Only cells
  // within two of a change are worked out again.
  applyFog(fov, force) {
    const L = this.level;
    const { w, h } = L;
    const n = w * h;
    const redo = this.redo;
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
    const touched = this.touched;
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
      else mesh.setMatrixAt(slot, L.cellMatrix(i, m4));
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
    L.features.shade(i, b, touched);
  }

  // ---- wall fade -----------------------------------------------------------------------

  // Walls in the two rows toward the viewer that would hide the player turn see-through:
  // the one in the player's column and the unbroken run up to 3 to each side, each only
  // while the cell above it is open.
  fadeWalls(p) {
    const L = this.level;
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
      L.groups[L.groupOf[i]].mesh.setMatrixAt(L.slot[i], b > 0 ? L.cellMatrix(i, m4) : ZERO);
      L.groups[L.groupOf[i]].mesh.instanceMatrix.needsUpdate = true;
    }
    const fm = this.fadeMesh;
    let n = 0;
    for (const i of want.slice(0, 16)) {
      const g = L.groups[L.groupOf[i]];
      g.mesh.setMatrixAt(L.slot[i], ZERO);
      g.mesh.instanceMatrix.needsUpdate = true;
      fm.setMatrixAt(n, L.cellMatrix(i, m4));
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

  // The torches the player has seen, all drawn instanced: the catalogue's torch model jutting
  // from the wall face toward the first open neighbour (below, above, right, left), with a
  // flame and its glow on top.
  updateTorches(list, rebuilt) {
    const L = this.level;
    const key = list.map((p) => `${p.x},${p.y}`).join(';');
    if (!rebuilt && key === this.torchKey) return;
    this.torchKey = key;
    if (this.torchGroup) this.torchRoot.remove(this.torchGroup);
    for (const m of this.torchMeshes || []) m.dispose();
    const group = new THREE.Group();
    this.torchGroup = group;
    this.torches = [];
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
    this.flames = new THREE.InstancedMesh(flameGeometry(), flameMaterial(), Math.max(1, n));
    this.halos = new THREE.InstancedMesh(haloGeometry(), haloMaterial(), Math.max(1, n));
    meshes.push(this.flames, this.halos);
    for (const m of meshes) {
      m.count = n;
      m.frustumCulled = false;
      group.add(m);
    }
    this.torchMeshes = meshes;
    placed.forEach((t, k) => {
      const light = new THREE.Vector3().setFromMatrixPosition(t.flameAt);
      this.torches.push({ x: t.x, y: t.y, slot: k, flameAt: t.flameAt, light, seed: cellHash(t.x, t.y) * 10 });
      this.flickerTorch(this.torches[k], 1);
    });
    this.torchRoot.add(group);
  }

  // Whether one of the cells is beside a drawn torch. A torch juts toward its first open
  // neighbour, and that neighbour may have been unknown when the torch was placed.
  nearTorch(cells) {
    const L = this.level;
    if (!cells.length || !this.torches.length) return false;
    for (const t of this.torches) {
      for (const c of cells) {
        if (Math.abs((c % L.w) - t.x) <= 1 && Math.abs(((c / L.w) | 0) - t.y) <= 1) return true;
      }
    }
    return false;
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

const flameGeometry = () => once('flameGeom', () => new THREE.ConeGeometry(0.07, 0.22, 8).translate(0, 0.11, 0));
const flameMaterial = () => once('flameMat', () => new THREE.MeshBasicMaterial({ color: 0xffb43c }));
const haloGeometry = () => once('haloGeom', () => new THREE.SphereGeometry(0.16, 10, 8).translate(0, 0.08, 0));
const haloMaterial = () => once('haloMat', () => new THREE.MeshBasicMaterial({ color: 0xff8a20, transparent: true, opacity: 0.28, depthWrite: false, blending: THREE.AdditiveBlending }));
