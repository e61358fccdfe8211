// The renderer's camera: an orthographic view from above and behind, looking at a target on
// the ground. In follow view the target keeps the hero in the middle of the part of the
// element the page's panels leave uncovered; in map view it frames the level. Each function
// takes the Renderer it works for (its element, level, hero, camera and sun).
import * as THREE from 'three';
import { WALL_H } from './level_common.js';

const CAM_UP = 22;
const CAM_BACK = 20;
const GROUND_STRETCH = Math.hypot(CAM_UP, CAM_BACK) / CAM_UP; // view height to ground depth
const DEAD_ZONE = 1;            // cells the hero may stray from the follow camera's target
const FOLLOW_MIN_HALF_W = 6;    // cells the follow view shows at least on each side
const MAX_INSET_SHARE = 0.75;   // of the element's width or height that insets may cover

// The part of the element the page leaves uncovered, in CSS pixels: its size and its
// centre measured from the element's top left corner. Insets never take more than three
// quarters of either dimension.
export function usableArea(r) {
  const W = r.element.clientWidth || 1, H = r.element.clientHeight || 1;
  const fit = (a, b, size) => {
    const sum = a + b, most = size * MAX_INSET_SHARE;
    return sum > most ? [(a * most) / sum, (b * most) / sum] : [a, b];
  };
  const [left, right] = fit(r.inset.left, r.inset.right, W);
  const [top, bottom] = fit(r.inset.top, r.inset.bottom, H);
  const w = W - left - right, h = H - top - bottom;
  return { W, H, w, h, cx: left + w / 2, cy: top + h / 2 };
}

// Half the height of the usable area in world units. In follow view it shows at least
// FOLLOW_MIN_HALF_W cells to each side of the hero, so a tall narrow window (a phone held
// upright) zooms out instead of showing a sliver of the level.
export function viewHalfHeight(r) {
  const aspect = r.aspect();
  if (r.viewMode === 'map' && r.level) {
    const { w, h } = r.level;
    return Math.max((h * 1.65) / 2 + 0.5, (w / 2 + 0.5) / aspect) / Math.max(r.mapZoom, 1e-3);
  }
  const base = Math.max((12 * 1.35) / 2, FOLLOW_MIN_HALF_W / aspect);
  return base / (r.interactive ? r.zoom : 1.5);
}

// Width over height of the usable area.
export function aspect(r) {
  const a = r.usableArea();
  return a.w / a.h;
}

// Parts of the element covered by the page's own panels, in CSS pixels from each side
// ({top, right, bottom, left}; missing or bad numbers count as 0). The follow camera
// keeps the hero in the middle of what is left, and the map view fits the level into it.
export function setViewInset(r, inset) {
  const side = (v) => (Number.isFinite(Number(v)) && Number(v) > 0 ? Number(v) : 0);
  const next = { top: side(inset?.top), right: side(inset?.right), bottom: side(inset?.bottom), left: side(inset?.left) };
  const was = r.inset;
  if (was.top === next.top && was.right === next.right && was.bottom === next.bottom && was.left === next.left) return;
  r.inset = next;
  r.updateCamera(false);
  r.requestDraw();
}

// Where the camera looks. Follow view: the hero's cell, with a dead zone: the target stays
// put while the hero is within DEAD_ZONE cells of it (never more than a sixth of the
// usable half-size, so the hero stays in the middle third), and is dragged along once the
// hero steps beyond. The level's bounds do not hold it back: a hero at the map's edge is
// in the middle of the view like anywhere else. A new level, a switch of view or a hero
// seen for the first time centres the hero exactly. Map view: the level's centre plus
// mapPan, kept so the view stays on the level.
export function cameraTarget(r) {
  const L = r.level;
  const H = r.viewHalfHeight();
  const halfW = H * r.aspect();
  const halfZ = H * GROUND_STRETCH;
  const w = L ? L.w : 0, h = L ? L.h : 0;
  if (r.viewMode === 'follow' && r.player) {
    const px = r.player.x + 0.5, pz = r.player.y + 0.5;
    if (!r.camFollowing) return new THREE.Vector3(px, 0, pz);
    const dx = Math.min(DEAD_ZONE, halfW / 6), dz = Math.min(DEAD_ZONE, halfZ / 6);
    const keep = (c, p, d) => Math.max(p - d, Math.min(p + d, c));
    // Measured from where the camera is heading, not from where a glide has got to.
    const was = r.camGlide ? r.camGlide.to : r.camTarget;
    return new THREE.Vector3(keep(was.x, px, dx), 0, keep(was.z, pz, dz));
  }
  let tx = w / 2, tz = h / 2;
  if (r.viewMode === 'map') {
    tx += Number(r.mapPan.x) || 0;
    tz += Number(r.mapPan.y) || 0;
  }
  const clamp = (v, half, size) => (size <= 2 * half ? size / 2 : Math.max(half, Math.min(size - half, v)));
  return new THREE.Vector3(clamp(tx, halfW, w), 0, clamp(tz, halfZ, h));
}

export function updateCamera(r, glide, now = performance.now()) {
  const target = r.cameraTarget();
  r.camFollowing = r.viewMode === 'follow' && !!r.player;
  const moved = target.distanceToSquared(r.camTarget) > 1e-9;
  if (glide && moved) {
    r.camGlide = { from: r.camTarget.clone(), to: target, start: now };
    r.stats.cameraGlide = true;
  } else {
    r.camGlide = null;
    r.camTarget.copy(target);
    r.stats.cameraGlide = false;
  }
  r.placeCamera(r.camTarget);
}

// The camera looks at `at`, which appears at the centre of the usable area.
export function placeCamera(r, at) {
  const H = r.viewHalfHeight();
  const area = r.usableArea();
  const unit = (2 * H) / area.h; // world units per CSS pixel
  const cam = r.camera;
  cam.left = -area.cx * unit;
  cam.right = (area.W - area.cx) * unit;
  cam.top = area.cy * unit;
  cam.bottom = -(area.H - area.cy) * unit;
  cam.position.set(at.x, CAM_UP, at.z + CAM_BACK);
  cam.lookAt(at.x, 0, at.z);
  cam.updateProjectionMatrix();
  // The main light and its shadow follow the target.
  const s = r.sun;
  s.position.set(at.x - 7, 16, at.z + 9);
  s.target.position.set(at.x, 0, at.z);
  s.target.updateMatrixWorld();
  const reachX = Math.max(-cam.left, cam.right), reachY = Math.max(cam.top, -cam.bottom);
  const extent = Math.max(reachX, reachY * GROUND_STRETCH) + 2;
  const sc = s.shadow.camera;
  sc.left = -extent; sc.right = extent; sc.top = extent; sc.bottom = -extent;
  sc.near = 1; sc.far = 60;
  sc.updateProjectionMatrix();
  if (r.player) {
    r.playerLight.position.set(r.player.x + 0.5, 2.4, r.player.y + 0.5);
    r.playerLight.intensity = r.toon ? 1.4 : 0;
  } else {
    r.playerLight.intensity = 0;
  }
  r.view = { x: at.x, z: at.z, halfW: reachX + 1, halfZ: reachY * GROUND_STRETCH + 1 };
}

// Where the point (x, y, z) of the world appears, in CSS pixels from the element's top
// left corner, with the camera as it is now (or as `camera`).
export function screenOf(r, x, y, z, camera = r.camera) {
  const v = new THREE.Vector3(x, y, z).project(camera);
  const W = r.element.clientWidth || 1, H = r.element.clientHeight || 1;
  return { x: ((v.x + 1) / 2) * W, y: ((1 - v.y) / 2) * H };
}

// The box of the page, in CSS pixels, that the hero's cell and its eight neighbours (walls
// standing on them included) cover once the camera has settled; null without a hero.
export function heroScreenBox(r) {
  if (!r.player) return null;
  const at = r.camGlide ? r.camGlide.to : r.camTarget;
  const cam = r.camera.clone();
  cam.position.set(at.x, CAM_UP, at.z + CAM_BACK);
  cam.lookAt(at.x, 0, at.z);
  cam.updateMatrixWorld();
  const { x, y } = r.player;
  const page = r.element.getBoundingClientRect();
  const box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
  for (const [cx, cz] of [[x - 1, y - 1], [x + 2, y - 1], [x - 1, y + 2], [x + 2, y + 2]]) {
    for (const h of [0, WALL_H]) {
      const p = r.screenOf(cx, h, cz, cam);
      box.left = Math.min(box.left, page.left + p.x);
      box.right = Math.max(box.right, page.left + p.x);
      box.top = Math.min(box.top, page.top + p.y);
      box.bottom = Math.max(box.bottom, page.top + p.y);
    }
  }
  return box;
}

export function inView(r, x, z) {
  const v = r.view;
  return !!v && Math.abs(x - v.x) <= v.halfW && Math.abs(z - v.z) <= v.halfZ;
}

export function resize(r) {
  const w = Math.max(1, r.element.clientWidth), h = Math.max(1, r.element.clientHeight);
  r.webgl.setSize(w, h, false);
  // A new size may leave the hero outside the dead zone of the old target.
  if (r.level) r.updateCamera(false);
  else r.placeCamera(r.camTarget);
}
