// The game page on a phone: Chromium with touch emulation at 390 x 844 against the real
// server. Only taps and swipes play (no keyboard, no mouse), through the same touch events a
// phone sends; what the page sends is read off its game socket.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join as joinPath } from "node:path";
import { openPage as openHarnessPage } from "./harness.mjs";
import { keysSent, launchBrowser, pageState, recordSockets, startServer, until } from "./pages_support.mjs";

const PHONE = { width: 390, height: 844 };
let browser;
let server;

before(async () => {
  [browser, server] = await Promise.all([launchBrowser(), startServer()]);
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

async function openPhone() {
  const page = await openHarnessPage(browser, [], PHONE, { hasTouch: true, isMobile: true, deviceScaleFactor: 1 });
  page.finger = await page.context().newCDPSession(page);
  return page;
}

// Raw touch events: `points` are [x, y] pairs in CSS pixels, one per finger (ids 0, 1, ...).
const touches = (points) => points.map(([x, y], id) => ({ x, y, id }));
const touchStart = (page, ...points) => page.finger.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: touches(points) });
const touchMove = (page, ...points) => page.finger.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: touches(points) });
const touchEnd = (page) => page.finger.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });

async function centre(page, selector) {
  const b = await page.locator(selector).boundingBox();
  assert.ok(b, `${selector} is on screen`);
  return [b.x + b.width / 2, b.y + b.height / 2];
}

const padKey = (k) => `#touch-controls button[data-key="${k}"]`;

// Taps an on-screen control.
async function tap(page, selector) {
  const [x, y] = await centre(page, selector);
  await page.touchscreen.tap(x, y);
}

// Taps and waits for the frame the tap brings.
async function tapForFrame(page, selector) {
  const before = (await pageState(page)).frameNumber;
  await tap(page, selector);
  await until(async () => (await pageState(page)).frameNumber > before, `a frame after tapping ${selector}`);
  return pageState(page);
}

// A quick single-finger swipe across the view from its middle.
async function swipe(page, dx, dy) {
  const [x, y] = await centre(page, "#scene");
  await touchStart(page, [x, y]);
  await touchMove(page, [x + dx / 2, y + dy / 2]);
  await touchMove(page, [x + dx, y + dy]);
  await touchEnd(page);
}

// From the start menu by taps only: the name field, the on-screen keyboard's typing, Descend.
async function joinByTap(page, name) {
  await page.goto(`${server.url}/play`);
  await until(() => page.isEnabled("#name"), "menu unlocked");
  await tap(page, "#name");
  await page.keyboard.type(name);
  await tap(page, "#descend");
  await until(async () => (await pageState(page)).frames > 0, `first frame for ${name}`, 20000);
  await until(() => page.isHidden("#loading"), "loading overlay gone");
}

// Saves by the "more" commands and waits for the menu of a fresh connection.
async function saveByTap(page, rec) {
  const sockets = rec.sockets;
  await tap(page, "#touch-controls .more-key");
  await tap(page, padKey("S"));
  await until(() => rec.sockets === sockets + 1, "a fresh connection after saving");
  await until(() => page.isEnabled("#name"), "menu unlocked again");
}

const inside = (r, x, y) => x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// The map's middle (the scene's centre and the cells around it) is clear of every panel, and
// no control lies over the scene.
async function checkLayout(page, orientation) {
  const scene = await page.locator("#scene").boundingBox();
  const bar = await page.locator("#touch-controls").boundingBox();
  const vp = page.viewportSize();
  assert.ok(!overlaps(scene, bar), `${orientation}: the controls lie beside the scene ${JSON.stringify({ scene, bar })}`);
  if (orientation === "portrait") assert.ok(bar.y >= scene.y + scene.height - 1 && bar.width === vp.width, "the controls are below the map");
  else assert.ok(bar.x >= scene.x + scene.width - 1 && bar.height === vp.height, "the controls are beside the map");
  assert.ok(scene.width * scene.height >= 0.5 * vp.width * vp.height, `${orientation}: the map keeps half the screen`);
  const middle = { x: scene.x + scene.width / 2 - 60, y: scene.y + scene.height / 2 - 60, width: 120, height: 120 };
  for (const sel of ["#status-panel", "#messages", ".corner-buttons", "#status-line"]) {
    const r = await page.locator(sel).boundingBox();
    if (r) assert.ok(!overlaps(r, middle), `${orientation}: ${sel} covers the map's middle ${JSON.stringify({ r, middle })}`);
  }
  for (const sel of ["#touch-controls button"]) {
    for (const b of await page.locator(sel).all()) {
      if (!(await b.isVisible())) continue;
      const r = await b.boundingBox();
      assert.ok(r.width >= 40 && r.height >= 32, `${orientation}: a control big enough for a finger ${JSON.stringify(r)}`);
      assert.ok(inside({ x: 0, y: 0, ...vp }, r.x, r.y) && inside({ x: 0, y: 0, ...vp }, r.x + r.width, r.y + r.height), `${orientation}: a control on screen`);
    }
  }
}

test("a phone plays by taps and swipes: move, pick up, inventory, stairs, save", async () => {
  const page = await openPhone();
  const rec = recordSockets(page);
  await joinByTap(page, "Thumbs");
  assert.equal((await page.evaluate(() => window.TIRN_TOUCH())).enabled, true);
  assert.ok((await pageState(page)).introOpen);
  assert.ok(await page.isVisible("text=Tap to begin your descent..."));
  assert.ok(await page.isHidden("text=Press any key to begin your descent..."));
  await tap(page, "#intro");
  assert.equal((await pageState(page)).introOpen, false);
  assert.deepEqual(keysSent(rec), [], "closing the intro sends nothing");

  await checkLayout(page, "portrait");
  await page.screenshot({ path: joinPath(process.env.TIRN_BROWSER_OUT || "/tmp", "touch-portrait.png") });

  // Moves by the pad: each tap is one key (a quick tap does not repeat).
  const start = await pageState(page);
  let moved = null;
  for (const k of ["l", "j", "h", "k", "u", "n", "b", "y"]) {
    const s = await tapForFrame(page, padKey(k));
    if (s.player.x !== start.player.x || s.player.y !== start.player.y) {
      moved = k;
      break;
    }
  }
  assert.ok(moved, "the hero moved by a tapped direction");
  assert.ok(keysSent(rec).every((k) => k.length === 1), keysSent(rec).join(" "));

  // A swipe is one step in its direction, the way back included.
  const back = { l: [-120, 0, "h"], h: [120, 0, "l"], j: [0, -120, "k"], k: [0, 120, "j"], u: [-90, 90, "b"], n: [-90, -90, "y"], b: [90, -90, "u"], y: [90, 90, "n"] }[moved];
  const sentBefore = keysSent(rec).length;
  const beforeSwipe = (await pageState(page)).frameNumber;
  await swipe(page, back[0], back[1]);
  await until(async () => (await pageState(page)).frameNumber > beforeSwipe, "a frame after the swipe");
  assert.deepEqual(keysSent(rec).slice(sentBefore), [back[2]]);
  assert.deepEqual((await pageState(page)).player, start.player, "the swipe walked the hero back");

  // Inventory: the pack opens by tap and its rows are tapped; "cancel" closes it.
  await tap(page, padKey("i"));
  assert.equal((await pageState(page)).invMode, "i");
  await tap(page, padKey("l"));
  assert.equal((await pageState(page)).invMode, "i", "the pad does nothing while the pack is open");
  await tap(page, padKey("Escape"));
  assert.equal((await pageState(page)).invMode, null);

  // Drop an item by the "more" commands and a tapped row, then pick it up again.
  const packBefore = rec.received.filter((m) => m.type === "frame").at(-1).inventory;
  const dropped = packBefore.find((it) => !it.equipped) || packBefore[0];
  await tap(page, "#touch-controls .more-key");
  assert.ok(await page.isVisible(".touch-more"));
  await tap(page, padKey("d"));
  assert.ok(await page.isHidden(".touch-more"), "a command closes the more commands");
  assert.equal((await pageState(page)).invMode, "d");
  const dropFrame = (await pageState(page)).frameNumber;
  await tap(page, `#inventory-rows li.row:has-text("${dropped.letter}) ")`);
  await until(async () => (await pageState(page)).frameNumber > dropFrame, "the frame after dropping");
  assert.equal(keysSent(rec).at(-1), `d${dropped.letter}`);
  if (!(await page.isHidden("#inventory"))) await tap(page, padKey("Escape"));
  const ground = rec.received.filter((m) => m.type === "frame").at(-1).ground;
  assert.ok(ground.some((g) => g.name === dropped.name), JSON.stringify(ground));
  const turnBeforePickup = (await pageState(page)).turn;
  await tapForFrame(page, padKey(","));
  assert.equal(keysSent(rec).at(-1), ",");
  const afterPickup = rec.received.filter((m) => m.type === "frame").at(-1);
  assert.ok(afterPickup.inventory.some((it) => it.name === dropped.name), "the item is back in the pack");
  assert.ok(afterPickup.hud.turn > turnBeforePickup, "the turn count moves");

  // Save by tap, stand the hero on the down stairs in the save, resume by tap, go down.
  await saveByTap(page, rec);
  const file = joinPath(server.saves, "thumbs.json");
  const save = JSON.parse(readFileSync(file, "utf8"));
  const level = save.LevelCache[String(save.CurrentDepth)];
  save.Player.X = level.StairDown.X;
  save.Player.Y = level.StairDown.Y;
  writeFileSync(file, JSON.stringify(save));
  await until(async () => {
    await page.goto(`${server.url}/play`);
    await until(() => page.isEnabled("#name"), "menu unlocked");
    const names = await page.$$eval(".game-button .name", (ns) => ns.map((n) => n.textContent));
    return !names.includes("Thumbs");
  }, "the saved game has left the list");
  await joinByTap(page, "Thumbs");
  assert.equal((await pageState(page)).introOpen, false);
  await tapForFrame(page, padKey(">"));
  assert.equal(keysSent(rec).at(-1), ">");
  assert.equal(rec.received.filter((m) => m.type === "frame").at(-1).hud.depth, save.CurrentDepth + 1, "down the stairs");
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

// A fresh game on the phone with its intro closed by a tap.
async function playing(name) {
  const page = await openPhone();
  const rec = recordSockets(page);
  await joinByTap(page, name);
  await tap(page, "#intro");
  return { page, rec };
}

// The number of keys sent once the page has stopped repeating and the keys already on their
// way have been recorded: a repeat that fired just before the release is not "more".
async function settledCount(page, rec) {
  await until(async () => (await pageState(page)).held === null, "the repeat stops", 5000);
  await page.waitForTimeout(150);
  return keysSent(rec).length;
}

// Waits a little and checks that nothing more was sent and nothing repeats.
async function quiet(page, rec, sent, what) {
  await page.waitForTimeout(700);
  assert.deepEqual(keysSent(rec).slice(sent), [], `${what}: nothing more is sent`);
  assert.equal((await pageState(page)).held, null, `${what}: no repeat left running`);
}

test("a held move repeats like a held key, and stops on lift, on sliding off, and on turning", async () => {
  const { page, rec } = await playing("Holder");
  const hold = async () => {
    const n = keysSent(rec).length;
    await touchStart(page, await centre(page, padKey("h")));
    await until(() => keysSent(rec).length >= n + 3, "the held key repeats", 5000);
    assert.ok(keysSent(rec).slice(n).every((k) => k === "h"));
  };

  await hold();
  await touchEnd(page);
  await quiet(page, rec, await settledCount(page, rec), "lifted");

  await hold();
  await touchMove(page, await centre(page, "#scene"));
  await quiet(page, rec, await settledCount(page, rec), "slid off the button");
  await touchEnd(page);
  await quiet(page, rec, keysSent(rec).length, "lifted after sliding off, with no swipe");

  await hold();
  await page.setViewportSize({ width: PHONE.height, height: PHONE.width });
  await until(async () => (await pageState(page)).held === null, "the turn stops the repeat", 3000);
  await quiet(page, rec, keysSent(rec).length, "turned");
  await touchEnd(page);
  await quiet(page, rec, keysSent(rec).length, "lifted after turning");

  await checkLayout(page, "landscape");
  await page.screenshot({ path: joinPath(process.env.TIRN_BROWSER_OUT || "/tmp", "touch-landscape.png") });
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("two fingers, a pinch on the view and a swipe that starts on a button send nothing extra", async () => {
  const { page, rec } = await playing("Fingers");
  const [lx, ly] = await centre(page, padKey("l"));
  const [hx, hy] = await centre(page, padKey("h"));

  // Two fingers landing together on two keys: the browser hands them over one after the
  // other, so the first may count as its own tap; the second never does, nor any repeat.
  let n = keysSent(rec).length;
  await touchStart(page, [lx, ly], [hx, hy]);
  await page.waitForTimeout(700);
  await touchEnd(page);
  const both = keysSent(rec).slice(n);
  assert.ok(both.length === 0 || (both.length === 1 && both[0] === "l"), `two keys at once: ${both}`);
  await quiet(page, rec, n + both.length, "two keys at once");

  // A second finger while the first holds a move: the move was sent, the repeat stops and the
  // second key is not sent.
  // (On a slow machine the first finger's repeat may have begun before the second lands.)
  n = keysSent(rec).length;
  await touchStart(page, [hx, hy]);
  await until(() => keysSent(rec).length === n + 1, "the first finger's key");
  await touchStart(page, [hx, hy], [lx, ly]);
  const held = keysSent(rec).length;
  await quiet(page, rec, held, "a second finger");
  await touchEnd(page);
  await quiet(page, rec, held, "both lifted");
  assert.ok(keysSent(rec).slice(n).every((k) => k === "h"), "the second finger's key is not sent");

  // A finger resting beside the view (on the status line), a second on a key, lifted first:
  // the key is not sent, and once the resting finger lifts too the next tap counts.
  const [tx, ty] = await centre(page, "#status-line");
  const [wx, wy] = await centre(page, padKey("."));
  n = keysSent(rec).length;
  await touchStart(page, [tx, ty]);
  await touchStart(page, [tx, ty], [wx, wy]);
  await page.finger.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [{ x: tx, y: ty, id: 0 }] });
  await touchEnd(page);
  await page.touchscreen.tap(lx, ly);
  await until(() => keysSent(rec).length >= n + 1, "the tap after both fingers lifted");
  await quiet(page, rec, n + 1, "a tap after two fingers");
  assert.deepEqual(keysSent(rec).slice(n), ["l"]);

  // A pinch on the view is no swipe.
  const [sx, sy] = await centre(page, "#scene");
  n = keysSent(rec).length;
  await touchStart(page, [sx - 10, sy], [sx + 10, sy]);
  await touchMove(page, [sx - 120, sy - 40], [sx + 120, sy + 40]);
  await touchEnd(page);
  await quiet(page, rec, n, "a pinch");

  // A swipe that starts on the wait key: the key's own press, and no step.
  n = keysSent(rec).length;
  await touchStart(page, [wx, wy]);
  await touchMove(page, [wx, wy - 150]);
  await touchMove(page, [wx + 40, wy - 300]);
  await touchEnd(page);
  await until(() => keysSent(rec).length > n, "the wait key's press");
  await quiet(page, rec, n + 1, "a swipe from a button");
  assert.deepEqual(keysSent(rec).slice(n), ["."]);

  // A tap on the view is no swipe either, and a swipe is never repeated.
  n = keysSent(rec).length;
  await page.touchscreen.tap(sx, sy);
  await quiet(page, rec, n, "a tap on the view");
  assert.equal((await page.evaluate(() => window.TIRN_TOUCH())).swipes, 0);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("the end screen, help and the abandon question work by tap; taps while disconnected do nothing", async () => {
  const { page, rec } = await playing("Tapper");
  await tap(page, "#help-button");
  assert.equal((await pageState(page)).helpOpen, true);
  await tap(page, "#help");
  assert.equal((await pageState(page)).helpOpen, false);

  // Abandon by the "more" commands, answered "keep playing" and then "abandon".
  await tap(page, "#touch-controls .more-key");
  await tap(page, padKey("Q"));
  assert.equal((await pageState(page)).confirmOpen, true);
  await tap(page, "#confirm-no");
  assert.equal((await pageState(page)).confirmOpen, false);
  await tap(page, "#touch-controls .more-key");
  await tap(page, padKey("Q"));
  const sockets = rec.sockets;
  await tap(page, "#confirm-yes");
  await until(() => rec.sockets === sockets + 1, "back at the menu on a fresh connection");
  await until(() => rec.sent.some((m) => m.type === "abandon"), "the abandon message");
  assert.equal((await pageState(page)).mode, "menu");
  assert.equal((await page.evaluate(() => window.TIRN_TOUCH())).visible, false, "no controls over the menu");

  // A dying run: the end screen's button starts the next one.
  await joinByTap(page, "Tapper");
  await tap(page, "#intro");
  await tapForFrame(page, padKey(".")); // past turn 0, so the resumed run has had its intro
  await saveByTap(page, rec);
  const file = joinPath(server.saves, "tapper.json");
  const save = JSON.parse(readFileSync(file, "utf8"));
  save.Player.HitPoints = 1;
  save.Player.Hunger = 1;
  writeFileSync(file, JSON.stringify(save));
  await until(async () => {
    await page.goto(`${server.url}/play`);
    await until(() => page.isEnabled("#name"), "menu unlocked");
    const names = await page.$$eval(".game-button .name", (ns) => ns.map((n) => n.textContent));
    return !names.includes("Tapper");
  }, "the saved game has left the list");
  await joinByTap(page, "Tapper");
  await tapForFrame(page, padKey("."));
  assert.equal((await pageState(page)).over, true);
  assert.ok(await page.isVisible("#end"));
  assert.ok(await page.isHidden("text=Press R to play again"));
  await tap(page, padKey(".")).catch(() => {}); // under the end screen: not reachable
  const before = (await pageState(page)).frameNumber;
  await tap(page, '#end button[data-key="R"]');
  await until(async () => (await pageState(page)).frameNumber > before, "the new run's frame");
  assert.equal(keysSent(rec).at(-1), "R");
  assert.equal((await pageState(page)).over, false);
  await tap(page, "#intro");

  // The server goes away: taps, holds and swipes send nothing and start no repeat.
  const pressed = (await page.evaluate(() => window.TIRN_TOUCH())).pressed;
  await server.stop();
  await until(async () => !(await page.evaluate(() => window.TIRN_TOUCH())).online, "the page sees the connection gone");
  for (const k of ["l", "i", ","]) await page.touchscreen.tap(...(await centre(page, padKey(k))));
  await touchStart(page, await centre(page, padKey("h")));
  await page.waitForTimeout(700);
  await touchEnd(page);
  await swipe(page, 120, 0);
  const touch = await page.evaluate(() => window.TIRN_TOUCH());
  assert.equal(touch.pressed, pressed);
  assert.equal((await pageState(page)).held, null);
  assert.deepEqual(page.problems.filter((p) => !/WebSocket|ERR_CONNECTION_REFUSED/.test(p)), []);
  await page.context().close();
  server = await startServer();
});
