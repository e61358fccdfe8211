// Debug reference page: draws the server's fixed debug frame with the scene renderer in map
// view, numbers every legend entry, and swaps each creature, item, the player and every
// feature for a copy that can be turned by hand (Shift and drag) to inspect the models.
//
// The page exposes window.TIRN_DEBUG for tests: { renderer, ready, error, copies }.
import { fetchJSON } from './helpers.js';
import * as THREE from 'three';
import { Renderer, T, setSharedModels, buildMonster, buildItem, buildPlayer } from './render/render.js';

const FEATURE_TILES = new Set([T.STAIR_DOWN, T.STAIR_UP, T.FOUNTAIN, T.DRIED_FOUNTAIN, T.ALTAR, T.ORB,
  T.DOOR, T.DOOR_OPEN, T.RUBBLE, T.MOSS]);
// Gear worn by the extra player copies, at +3, +6, ... +21 columns from the player.
const GEAR = [
  { armed: true, weapon: 'Long Sword' },
  { armed: true, weapon: 'Battle Axe' },
  { armored: true, armor: 'Leather Armor' },
  { armored: true, armor: 'Ring Mail' },
  { armored: true, armor: 'Chain Mail' },
  { armored: true, armor: 'Plate Mail' },
  { armed: true, weapon: 'Mace', armored: true, armor: 'Plate Mail' },
];
const PAN_PER_PIXEL = 0.08;
const TURN_PER_PIXEL = 0.012;
const ARROW_PAN = 1.2;
const WHEEL_STEP = 1.1;
const MIN_ZOOM = 1;
const MAX_ZOOM = 20;
const FIRE_DELAY_MS = 500;

const sceneEl = document.getElementById('scene');
const legendEl = document.getElementById('legend');
const linesEl = document.getElementById('legend-lines');

const renderer = new Renderer(sceneEl, { interactive: true });
renderer.viewMode = 'map';
renderer.mapZoom = 2;
renderer.mapPan = { x: 0, y: 0 };

const copies = new THREE.Group();
renderer.scene.add(copies);
const hook = { renderer, ready: false, error: '', copies };
window.TIRN_DEBUG = hook;

let frame = null;

function errorText(err) {
  return err && err.message ? err.message : String(err);
}

async function start() {
  try {
    setSharedModels(await fetchJSON('/models'));
  } catch (err) {
    console.warn('models unavailable, drawing placeholders:', errorText(err));
  }
  fetchJSON('/texture').then((p) => renderer.setTexParams(p), () => {});
  try {
    frame = await fetchJSON('/debugframe');
  } catch (err) {
    linesEl.textContent = 'failed to load debug frame: ' + errorText(err);
    hook.error = linesEl.textContent;
    hook.ready = true;
    return;
  }
  show(frame);
  setTimeout(() => {
    centreOnPlayer();
    fire();
    hook.ready = true;
  }, FIRE_DELAY_MS);
}

function show(f) {
  renderer.render(f);
  const legend = Array.isArray(f.legend) ? f.legend : [];
  renderer.addLabels(legend.map((l, k) => ({ x: l.x, y: l.y, text: String(k + 1) })));
  linesEl.textContent = legend.map((l, k) => `${k + 1}. ${l.text} (${l.x},${l.y})`).join('\n');

  // Everything drawn from the frame becomes a turnable copy.
  renderer.clearDynamic();
  renderer.setStaticFeaturesVisible(false);
  const at = (obj, x, y) => {
    obj.position.x = x + 0.5;
    obj.position.z = y + 0.5;
    obj.position.y = 0.12;
    copies.add(obj);
  };
  const ents = f.entities || {};
  for (const m of ents.monsters || []) at(buildMonster(m.name, { tame: !!m.tame }), m.x, m.y);
  for (const it of ents.items || []) at(buildItem(it.glyph, !!it.shop, it.name), it.x, it.y);
  const p = f.player || {};
  at(buildPlayer({ armed: p.armed, armored: p.armored, weapon: p.weapon, armor: p.armor }), p.x, p.y);
  GEAR.forEach((gear, k) => at(buildPlayer(gear), p.x + 3 * (k + 1), p.y));
  const tiles = (f.level && f.level.tiles) || [];
  tiles.forEach((row, y) => row.forEach((code, x) => {
    if (!FEATURE_TILES.has(code)) return;
    const obj = renderer.buildFeature(code, x, y);
    copies.add(obj);
  }));
  renderer.redraw();
}

function centreOnPlayer() {
  if (!frame || !frame.player || !frame.level) return;
  renderer.mapPan = {
    x: frame.player.x + 0.5 - frame.level.width / 2,
    y: frame.player.y + 0.5 - frame.level.height / 2,
  };
  renderer.refitMap();
}

function fire() {
  if (!frame || !frame.player) return;
  renderer.animateFire([{ at: { x: frame.player.x, y: frame.player.y }, radius: 1 }]);
}

function toggleLegend() {
  legendEl.classList.toggle('hidden');
}

function pan(dx, dy) {
  renderer.mapPan = { x: renderer.mapPan.x + dx, y: renderer.mapPan.y + dy };
  renderer.refitMap();
}

// ---- pointer: drag pans, Shift and drag turns the model under the cursor ----------------

const raycaster = new THREE.Raycaster();
const ndc = new THREE.Vector2();
const ground = new THREE.Plane(new THREE.Vector3(0, 1, 0), 0);

function toNDC(ev) {
  const r = renderer.canvas.getBoundingClientRect();
  ndc.set(((ev.clientX - r.left) / r.width) * 2 - 1, -((ev.clientY - r.top) / r.height) * 2 + 1);
  raycaster.setFromCamera(ndc, renderer.camera);
}

function copyUnder(ev) {
  toNDC(ev);
  const hit = raycaster.intersectObjects(copies.children, true)[0];
  if (!hit) return null;
  let o = hit.object;
  while (o.parent && o.parent !== copies) o = o.parent;
  return o.parent === copies ? o : null;
}

let drag = null;
renderer.canvas.addEventListener('pointerdown', (ev) => {
  drag = { x: ev.clientX, y: ev.clientY, turn: ev.shiftKey ? copyUnder(ev) : null, panning: !ev.shiftKey };
  renderer.canvas.setPointerCapture(ev.pointerId);
});
renderer.canvas.addEventListener('pointermove', (ev) => {
  if (!drag) return;
  const dx = ev.clientX - drag.x, dy = ev.clientY - drag.y;
  drag.x = ev.clientX;
  drag.y = ev.clientY;
  if (drag.turn) {
    drag.turn.rotation.x += dy * TURN_PER_PIXEL;
    drag.turn.rotation.y += dx * TURN_PER_PIXEL;
    console.log(`rot x=${drag.turn.rotation.x.toFixed(3)} y=${drag.turn.rotation.y.toFixed(3)}`);
    renderer.redraw();
  } else if (drag.panning) {
    pan((-dx * PAN_PER_PIXEL) / renderer.mapZoom, (-dy * PAN_PER_PIXEL) / renderer.mapZoom);
  }
});
const endDrag = () => { drag = null; };
renderer.canvas.addEventListener('pointerup', endDrag);
renderer.canvas.addEventListener('pointercancel', endDrag);

// The wheel zooms toward the point under the cursor: that ground point stays put.
function groundUnder(ev) {
  toNDC(ev);
  const p = new THREE.Vector3();
  return raycaster.ray.intersectPlane(ground, p) ? p : null;
}

renderer.canvas.addEventListener('wheel', (ev) => {
  ev.preventDefault();
  const before = groundUnder(ev);
  const zoom = Math.max(MIN_ZOOM, Math.min(MAX_ZOOM, renderer.mapZoom * (ev.deltaY < 0 ? WHEEL_STEP : 1 / WHEEL_STEP)));
  if (zoom === renderer.mapZoom) return;
  renderer.mapZoom = zoom;
  renderer.refitMap();
  const after = groundUnder(ev);
  if (before && after) pan(before.x - after.x, before.z - after.z);
}, { passive: false });

window.addEventListener('keydown', (ev) => {
  if (ev.ctrlKey || ev.altKey || ev.metaKey) return;
  const arrows = { ArrowLeft: [-ARROW_PAN, 0], ArrowRight: [ARROW_PAN, 0], ArrowUp: [0, -ARROW_PAN], ArrowDown: [0, ARROW_PAN] };
  if (arrows[ev.key]) {
    ev.preventDefault();
    pan(...arrows[ev.key]);
  } else if (ev.key === 'f') {
    fire();
  } else if (ev.key === '?' || ev.key === 'l') {
    toggleLegend();
  }
});
document.getElementById('fire').addEventListener('click', fire);
document.getElementById('legend-toggle').addEventListener('click', toggleLegend);

start();
