// One-shot animations of the scene renderer (a thrown item's flight, melee lunges and hit
// flashes, fire bursts), the bubbles of the lava loop and the debug page's number markers.
// Each takes the Renderer it draws in; none throws on bad input.
import * as THREE from 'three';
import * as E from './entities.js';
import { FLOOR_TOP, SLAB_H, int, once } from './level_common.js';

export function animateThrow(r, th) {
  if (!th || !Array.isArray(th.path) || !th.path.length || !r.level) return;
  const path = th.path.filter((p) => p && Number.isFinite(p.x) && Number.isFinite(p.y));
  if (!path.length) return;
  const glyph = typeof th.glyph === 'string' ? th.glyph : '';
  let obj = glyph ? E.buildItem(glyph, false, typeof th.name === 'string' ? th.name : '') : null;
  if (!obj || E.isPlaceholder(obj)) obj = new THREE.Mesh(ballGeometry(), ballMaterial());
  r.effectRoot.add(obj);
  const start = performance.now();
  const ms = Math.max(200, 60 * path.length);
  const pts = path.map((p) => new THREE.Vector3(p.x + 0.5, FLOOR_TOP, p.y + 0.5));
  const pos = new THREE.Vector3();
  r.startAnim({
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
    done: () => r.effectRoot.remove(obj),
    dispose: () => r.effectRoot.remove(obj),
  });
}

export function animateAttacks(r, list) {
  if (!Array.isArray(list)) return;
  const start = performance.now();
  for (const a of list) {
    if (!a || !a.from || !a.to) continue;
    const fx = int(a.from.x, NaN), fy = int(a.from.y, NaN), tx = int(a.to.x, NaN), ty = int(a.to.y, NaN);
    if (![fx, fy, tx, ty].every(Number.isFinite)) continue;
    const rec = r.entityAt(fx, fy);
    const len = Math.hypot(tx - fx, ty - fy) || 1;
    if (rec) rec.lunge = { dx: (tx - fx) / len, dz: (ty - fy) / len, start, ms: 160 };
    if (a.hit) {
      const target = r.entityAt(tx, ty);
      if (target) flash(r, target.obj, start + 80, 130);
    }
  }
  r.requestDraw();
}

// The target's meshes turn red from `at` for `ms`.
function flash(r, obj, at, ms) {
  let on = false;
  const meshes = [];
  obj.traverse((o) => { if (o.isMesh && !o.userData.outline) meshes.push(o); });
  r.startAnim({
    update: (now) => {
      if (!on && now >= at) { on = true; for (const m of meshes) { m.userData.preFlash = m.material; m.material = flashMaterial(); } }
      return now < at + ms;
    },
    done: () => { if (on) for (const m of meshes) if (m.userData.preFlash) { m.material = m.userData.preFlash; m.userData.preFlash = null; } },
    dispose() { this.done(); },
  });
}

export function animateFire(r, bursts) {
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
  for (const m of [flameMesh, flashMesh, emberMesh]) { m.frustumCulled = false; r.effectRoot.add(m); }
  r.fireLight.position.copy(centre);
  const start = performance.now();
  const ms = 720;
  const m4 = new THREE.Matrix4();
  r.stats.fireBursts = (r.stats.fireBursts || 0) + 1;
  const remove = () => {
    for (const m of [flameMesh, flashMesh, emberMesh]) { r.effectRoot.remove(m); m.dispose(); }
    r.fireLight.intensity = 0;
  };
  r.startAnim({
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
      r.fireLight.intensity = 6 * life * (0.75 + 0.25 * Math.sin(now / 30));
      return t < 1;
    },
    done: remove,
    dispose: remove,
  });
}

export function stepBubbles(r, cells, now) {
  const L = r.level;
  if (!r.lavaBubbles) {
    const mesh = new THREE.InstancedMesh(new THREE.SphereGeometry(0.06, 8, 6),
      new THREE.MeshBasicMaterial({ color: 0xffb040 }), 12);
    mesh.count = 0;
    mesh.frustumCulled = false;
    r.levelRoot.add(mesh);
    r.lavaBubbles = { mesh, live: [] };
  }
  const B = r.lavaBubbles;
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

// ---------------------------------------------------------------------------------------
// Shared materials and shapes of the effects.

const fireGeometry = () => once('fireGeom', () => new THREE.ConeGeometry(0.32, 0.9, 9).translate(0, 0.45, 0));
const fireMaterial = () => once('fireMat', () => new THREE.MeshBasicMaterial({ color: 0xff8a24, transparent: true, opacity: 0.85, depthWrite: false, blending: THREE.AdditiveBlending }));
const fireFlashMaterial = () => new THREE.MeshBasicMaterial({ color: 0xffb050, transparent: true, opacity: 0.55, depthWrite: false, blending: THREE.AdditiveBlending });
const ballGeometry = () => once('ballGeom', () => new THREE.SphereGeometry(0.12, 10, 8));
const ballMaterial = () => once('ballMat', () => new THREE.MeshBasicMaterial({ color: 0xffd080 }));
const emberMaterial = () => once('emberMat', () => new THREE.MeshBasicMaterial({ color: 0xffd070 }));
const flashMaterial = () => once('flashMat', () => new THREE.MeshBasicMaterial({ color: 0xff2a20 }));

export function labelSprite(text) {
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
