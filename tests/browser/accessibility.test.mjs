// An automated accessibility check (axe-core, from npm) of the landing page and of the game
// page in each of its states: the start menu, the quest intro, play, the inventory, the
// direction prompt, the help, the abandon question, the end screen and the lost-connection
// notice. A serious or critical finding fails the test. Keyboard focus must also be visible
// on the controls a player reaches with Tab.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { launchBrowser, mockSocket, openMenu, openPage, pageState, smallFrame, startServer, until } from "./pages_support.mjs";

const axeSource = createRequire(import.meta.url)("axe-core").source;

let browser;
let server;

before(async () => {
  [browser, server] = await Promise.all([launchBrowser(), startServer()]);
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

// The serious and critical findings of axe on the page as it is now, one line each: the
// rule, its help text and the elements it found.
async function seriousFindings(page) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ["violations"] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, targets: v.nodes.map((n) => n.target.join(" ")) }));
  });
  return violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.id} (${v.impact}): ${v.help}: ${v.targets.join(", ")}`);
}

async function audit(page, what) {
  assert.deepEqual(await seriousFindings(page), [], what);
}

async function nextFrame(page, mock, frame) {
  const before = (await pageState(page)).frames;
  mock.push(frame);
  await until(async () => (await pageState(page)).frames > before, "frame drawn");
}

test("the landing page has no serious accessibility finding", async () => {
  const page = await openPage(browser);
  await page.goto(server.url + "/");
  // The scripts have run once the demonstration game is drawn behind the hero text.
  await until(() => page.evaluate(() => window.TIRN_LANDING?.frames > 0), "a demo frame", 30000);
  await audit(page, "landing page");
  // The lightbox, opened from the keyboard.
  await page.focus(".gallery button >> nth=0");
  await page.keyboard.press("Enter");
  await until(() => page.isVisible("#lightbox"), "lightbox open");
  await audit(page, "landing page with the lightbox open");
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("the game page has no serious accessibility finding in any of its states", async () => {
  const page = await openPage(browser);
  const mock = await mockSocket(page, { games: [{ name: "bob", kind: "telnet", depth: 3, turn: 120, idleSeconds: 5, watchers: 1 }] });
  await openMenu(page, server);
  await audit(page, "start menu");
  await page.fill("#name", "Ann");
  await audit(page, "start menu with a name");

  await page.click("#descend");
  await until(() => mock.sent.some((m) => m.type === "join"), "join sent");
  await nextFrame(page, mock, smallFrame({ hud: { turn: 0 } }));
  await until(() => page.isHidden("#loading"), "loading overlay gone");
  assert.ok((await pageState(page)).introOpen);
  await audit(page, "quest intro");
  await page.keyboard.press("x");
  await audit(page, "in game");

  // Each panel or question, opened by its key and closed again.
  const states = [
    ["i", "#inventory", "inventory", "Escape"],
    ["?", "#help", "help", "Escape"],
    ["m", "#audio-panel", "audio panel", "m"],
    ["Q", "#confirm", "abandon question", "n"],
  ];
  for (const [key, sel, what, close] of states) {
    await page.keyboard.press(key);
    assert.ok(await page.isVisible(sel), what);
    await audit(page, what);
    await page.keyboard.press(close);
    assert.ok(await page.isHidden(sel), `${what} closed`);
  }
  await page.keyboard.press("t");
  await page.keyboard.press("a");
  assert.ok(await page.isVisible("#prompt"));
  await audit(page, "direction prompt");
  await page.keyboard.press("Escape");

  await nextFrame(page, mock, smallFrame({ state: { gameOver: true, deathCause: "a rat" }, score: { rank: 1, entries: [{ name: "Ann", score: 10, depth: 1, cause: "a rat" }] } }));
  assert.ok(await page.isVisible("#end"));
  await audit(page, "end screen");

  await mock.sockets[0].close();
  await until(() => page.isVisible("#connection"), "lost-connection notice");
  await audit(page, "lost-connection notice");
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("keyboard focus is visible on the controls Tab reaches", async () => {
  const page = await openPage(browser);
  await mockSocket(page, { games: [{ name: "bob", kind: "telnet" }] });
  await openMenu(page, server);
  await page.fill("#name", "Ann");
  // Once round the page with Tab, from the name field back to it; focus may pass through
  // the browser's own controls (the page's body is then the active element).
  const seen = [];
  for (let i = 0; i < 30; i++) {
    await page.keyboard.press("Tab");
    const f = await page.evaluate(() => {
      const el = document.activeElement;
      const cs = getComputedStyle(el);
      return { what: `${el.tagName.toLowerCase()}#${el.id}.${el.className}`, style: cs.outlineStyle, width: parseFloat(cs.outlineWidth) };
    });
    if (f.what.startsWith("input#name")) break;
    if (f.what.startsWith("body")) continue;
    seen.push(f.what);
    assert.ok(f.style !== "none" && f.width >= 2, `focus on ${f.what} shows no outline (${f.style} ${f.width}px)`);
  }
  assert.ok(seen.some((w) => w.startsWith("button#descend")), `Descend reached: ${seen.join(" ")}`);
  assert.ok(seen.some((w) => w.includes("game-button")), `a game button reached: ${seen.join(" ")}`);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});
