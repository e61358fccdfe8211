// A visitor's journey against the real program (web and telnet servers in one process):
// the landing page with the demo game, a whole play session with save, resume, abandon and
// death, spectators of a web and of a telnet game, and the Hall of Fame.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { join as joinPath } from "node:path";
import { joinGame, keysSent, launchBrowser, openMenu, openPage, pageState, recordSockets, startServer, until } from "./pages_support.mjs";

let browser;
let server;

before(async () => {
  [browser, server] = await Promise.all([launchBrowser(), startServer({ telnet: true })]);
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

const menu = (page) => openMenu(page, server);
const join = (page, name) => joinGame(page, server, name);

// Presses a key and waits for the frame it brings.
async function press(page, key) {
  const before = (await pageState(page)).frameNumber;
  await page.keyboard.press(key);
  await until(async () => (await pageState(page)).frameNumber > before, `frame after ${key}`);
  return pageState(page);
}

// Tries the four directions until the player's cell changes; returns the moves made.
async function walk(page) {
  const start = (await pageState(page)).player;
  for (const k of ["l", "j", "h", "k", "y", "u", "b", "n"]) {
    const s = await press(page, k);
    if (s.player.x !== start.x || s.player.y !== start.y) return s;
  }
  throw new Error("the player could not move in any direction");
}

const lastFrame = (rec) => rec.received.filter((m) => m && m.type === "frame").at(-1);

// Waits until no live game has this name any more (its connection has ended on the server).
async function untilUnlisted(page, name) {
  await until(async () => {
    await menu(page);
    const names = await page.$$eval(".game-button .name", (ns) => ns.map((n) => n.textContent));
    return !names.includes(name);
  }, `${name} unlisted`);
}

// The screenshot of an element has many colours when something is drawn in it.
async function distinctColours(page, selector) {
  const png = (await page.locator(selector).screenshot()).toString("base64");
  return page.evaluate(async (data) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    const seen = new Set();
    for (let i = 0; i < px.length; i += 4 * 7) seen.add((px[i] << 16) | (px[i + 1] << 8) | px[i + 2]);
    return seen.size;
  }, png);
}

test("the landing page draws the demo game, offers telnet and works its gallery", async () => {
  const page = await openPage(browser);
  await page.goto(`${server.url}/`);
  assert.equal(await page.title(), "TIRN — descend into fate");
  const first = await until(() => page.evaluate(() => window.TIRN_LANDING.frames > 0 && window.TIRN_LANDING.lastFrameNumber), "a demo frame", 20000);
  await until(() => page.evaluate((n) => window.TIRN_LANDING.lastFrameNumber > n, first), "the demo moves on", 20000);
  assert.equal(await page.textContent("#telnet-command"), `telnet 127.0.0.1 ${server.telnetPort}`);
  assert.equal(await page.$$eval("a[href='/downloads']", (as) => as.length), 0, "no -dist: no Download links");
  assert.deepEqual(await page.$$eval(".gallery figcaption", (fs) => fs.map((f) => f.textContent)), ["[ top-down ]", "[ ascii ]", "[ terminal ]", "[ crawler ]"]);
  await until(() => page.evaluate(() => [...document.images].filter((i) => i.closest(".gallery")).every((i) => i.complete && i.naturalWidth > 0)), "screenshots loaded");

  await page.click(".gallery button >> nth=2");
  assert.ok(await page.isVisible("#lightbox"));
  assert.equal(await page.getAttribute("#lightbox img", "src"), "/shot-terminal.webp");
  assert.ok(await page.evaluate(() => document.body.classList.contains("no-scroll")));
  await page.keyboard.press("Escape");
  assert.ok(await page.isHidden("#lightbox"));
  assert.equal(await page.evaluate(() => document.body.classList.contains("no-scroll")), false);
  await page.click(".gallery button >> nth=0");
  await page.click("#lightbox");
  assert.ok(await page.isHidden("#lightbox"));

  // The fonts come from this server.
  assert.ok(await page.evaluate(async () => {
    await document.fonts.ready;
    return document.fonts.check("16px VT323") && document.fonts.check("16px 'IBM Plex Mono'");
  }));
  const fonts = await page.evaluate(() => performance.getEntriesByType("resource").map((e) => e.name).filter((n) => n.endsWith(".woff2")));
  assert.ok(fonts.length >= 2 && fonts.every((n) => n.startsWith(`${server.url}/fonts/`)), fonts.join(" "));
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("a player joins, moves, uses and throws from the pack, saves, resumes, and abandons", async () => {
  const page = await openPage(browser);
  const rec = recordSockets(page);
  const name = "Journey <i>x</i>";
  await join(page, name);
  assert.equal(await page.title(), "TIRN — play");
  assert.ok((await pageState(page)).introOpen, "a new game opens with its quest");
  const frame0 = lastFrame(rec);
  assert.equal(frame0.hud.turn, 0);
  assert.equal(await page.textContent("#intro-title"), frame0.quest.title);
  await page.keyboard.press("x");
  assert.deepEqual(keysSent(rec), [], "closing the intro sends nothing");
  assert.ok((await distinctColours(page, "#scene")) > 20, "the scene is drawn");
  assert.ok((await page.evaluate(() => window.TIRN_LAST_BYTES)) > 0);

  await walk(page);

  // The pack as the panel lists it is the frame's pack.
  await page.keyboard.press("i");
  const kit = lastFrame(rec).inventory;
  assert.ok(kit.length > 0);
  const rows = await page.$$eval("#inventory-rows li.row .name", (ns) => ns.map((n) => n.textContent));
  assert.deepEqual(rows, kit.map((it) => it.name));
  const usable = kit.find((it) => !it.equipped) || kit[0];
  const turnBefore = lastFrame(rec).hud.turn;
  const messagesBefore = JSON.stringify(lastFrame(rec).messages);
  const before = (await pageState(page)).frameNumber;
  await page.keyboard.press(usable.letter);
  await until(async () => (await pageState(page)).frameNumber > before, "frame after using");
  assert.equal(keysSent(rec).at(-1), `i${usable.letter}`);
  const used = lastFrame(rec);
  assert.ok(used.hud.turn > turnBefore || JSON.stringify(used.messages) !== messagesBefore, "using the item did something");

  // A throw takes an item, then a direction.
  await page.keyboard.press("t");
  const throwable = lastFrame(rec).inventory.find((it) => !it.equipped) || lastFrame(rec).inventory[0];
  await page.keyboard.press(throwable.letter);
  assert.equal(await page.textContent("#status-line"), `throw ${throwable.letter} -- pick a direction (Esc to cancel)`);
  await press(page, "j");
  assert.equal(keysSent(rec).at(-1), `t${throwable.letter}j`);

  // Save: back to the menu; the same name resumes the same turn and cell.
  const saved = lastFrame(rec);
  await page.keyboard.press("S");
  await until(() => rec.sockets === 2, "a fresh connection");
  assert.equal(rec.sent.filter((m) => m.type === "save").length, 1);
  await untilUnlisted(page, name.trim());
  await join(page, name);
  const resumed = lastFrame(rec);
  assert.equal(resumed.frameNumber, 0);
  assert.equal(resumed.hud.turn, saved.hud.turn);
  assert.deepEqual([resumed.player.x, resumed.player.y], [saved.player.x, saved.player.y]);
  assert.equal((await pageState(page)).introOpen, false, "a resumed run has had its intro");

  // Abandon: the save file goes.
  const saveFile = joinPath(server.saves, "journeyixi.json");
  assert.ok(existsSync(saveFile), `the game is saved under its file name: ${readdirSync(server.saves)}`);
  await page.keyboard.press("Q");
  await page.keyboard.press("y");
  await until(() => !existsSync(saveFile), "save deleted");
  assert.equal((await pageState(page)).mode, "menu");
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("a dying run ends on the end overlay with the Hall of Fame, also on its page", async () => {
  const page = await openPage(browser);
  const rec = recordSockets(page);
  await join(page, "Doomed");
  await page.keyboard.press("x");
  await press(page, ".");
  await page.keyboard.press("S");
  await until(() => rec.sockets === 2, "a fresh connection");
  await untilUnlisted(page, "Doomed");

  // One hit point and one meal short of fainting: the next turn starves the hero.
  const file = joinPath(server.saves, "doomed.json");
  const save = JSON.parse(readFileSync(file, "utf8"));
  save.Player.HitPoints = 1;
  save.Player.Hunger = 1;
  delete save.Seeded; // a dungeon of its own, as on a server started without -seed
  writeFileSync(file, JSON.stringify(save));

  await join(page, "Doomed");
  const s = await press(page, ".");
  assert.equal(s.over, true);
  assert.ok(await page.isVisible("#end"));
  const lines = await page.$$eval("#end-text div", (ds) => ds.map((d) => d.textContent));
  assert.equal(lines[0], "You die... starvation");
  assert.ok(lines.includes("-- HALL OF FAME --"), lines.join("\n"));
  assert.ok(lines.some((l) => /^> 1\. Doomed\s+\d+  starvation$/.test(l)), lines.join("\n"));
  assert.equal(await page.textContent("#end .hint"), "Press R to play again");
  assert.equal(existsSync(file), false, "a finished run leaves no save");

  // R starts a new run on the same connection.
  await press(page, "R");
  assert.ok(await page.isHidden("#end"));
  assert.ok((await pageState(page)).introOpen);

  const board = await openPage(browser);
  await board.goto(`${server.url}/scoreboard`);
  assert.equal(await board.title(), "TIRN — Hall of Fame");
  await board.waitForSelector("#board table");
  const row = await board.$$eval("#board tbody tr", (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.ok(row.some((r) => r[1] === "Doomed" && r[4] === "slain by starvation"), JSON.stringify(row));
  assert.deepEqual(page.problems, []);
  assert.deepEqual(board.problems, []);
  await page.context().close();
  await board.context().close();
});

test("a second page watches the first page's game and sees its moves", async () => {
  const player = await openPage(browser);
  const prec = recordSockets(player);
  await join(player, "Watched");
  await player.keyboard.press("x");

  const watcher = await openPage(browser);
  const wrec = recordSockets(watcher);
  await menu(watcher);
  await watcher.click(".game-button:has-text('Watched')");
  assert.equal(await watcher.textContent("#status-line"), "watching Watched (reload to leave)");
  await until(async () => (await pageState(watcher)).frames > 0, "the watcher's first frame");

  for (let i = 0; i < 3; i++) {
    const moved = await walk(player);
    // The player's page may send more than the one key: it repeats a held movement key on its
    // own clock, and on a loaded machine the key can be "held" past the first repeat. So the
    // watcher is not asked for the frame of this move as such (it may already be past it),
    // but to show the same frame as the player, this move's or a later one.
    await until(async () => {
      const [p, w] = await Promise.all([pageState(player), pageState(watcher)]);
      return w.frameNumber >= moved.frameNumber && w.frameNumber === p.frameNumber && w.player.x === p.player.x && w.player.y === p.player.y;
    }, "the watcher sees the move");
  }
  assert.ok(wrec.received.filter((m) => m.type === "frame").length >= 4);
  assert.ok(prec.received.length > 0);
  assert.equal((await pageState(watcher)).over, false);
  assert.deepEqual(player.problems, []);
  assert.deepEqual(watcher.problems, []);
  await player.context().close();
  await watcher.context().close();
});

test("a page watches a telnet player's game", async () => {
  const telnet = connect(server.telnetPort, "127.0.0.1");
  let screen = "";
  telnet.on("data", (d) => {
    screen += d.toString("latin1");
  });
  await until(() => screen.includes("Enter your name"), "telnet name prompt");
  telnet.write("Telly\r\n");
  await until(() => screen.length > 400, "telnet intro screen");
  telnet.write(" ");

  const page = await openPage(browser);
  await menu(page);
  const listed = await page.$$eval(".game-button", (bs) => bs.map((b) => b.textContent));
  // The button names the game and its kind, then its lobby line (depth, turn, idle, watchers).
  assert.ok(
    listed.some((t) => /^watchTellytelnetdepth \d+ · turn \d+ · \d+[smhd] ago · \d+ watching$/.test(t)),
    listed.join(","),
  );
  await page.click(".game-button:has-text('Telly')");
  await until(async () => (await pageState(page)).frames > 0, "a frame of the telnet game");

  const start = await pageState(page);
  for (const k of "lljjhhkk") {
    telnet.write(k);
    await new Promise((r) => setTimeout(r, 60));
  }
  await until(async () => (await pageState(page)).turn > start.turn, "the telnet player's turns reach the page");
  telnet.end("q");
  assert.deepEqual(page.problems, []);
  await page.context().close();
});
