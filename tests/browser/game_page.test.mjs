// The game page against a stand-in game socket (the pages, scripts, models and sounds come
// from the real server): the menu, frames in both encodings, every panel and key rule, and
// what the page shows when the server goes away.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, mockSocket, openMenu, openPage, pageState, smallFrame, startServer, until } from "./pages_support.mjs";

let browser;
let server;

before(async () => {
  [browser, server] = await Promise.all([launchBrowser(), startServer()]);
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

// The keys the page has sent once at least n have reached the stand-in socket (they arrive
// a little after the page sends them), waiting a moment more so that one too many shows.
async function sentKeys(mock, n) {
  await until(() => mock.keys().length >= n, `${n} keys sent`);
  await new Promise((r) => setTimeout(r, 150));
  return mock.keys();
}

async function gamePage(opts) {
  const page = await openPage(browser);
  const mock = await mockSocket(page, opts);
  return { page, mock };
}

// Joins as `name` and hands the page its first frame; resolves with the intro closed.
async function playing(page, mock, frame = smallFrame(), name = "Ann") {
  await openMenu(page, server);
  await page.fill("#name", name);
  await page.click("#descend");
  await until(() => mock.sent.some((m) => m.type === "join"), "join sent");
  const before = (await pageState(page)).frames;
  mock.push(frame);
  await until(async () => (await pageState(page)).frames > before, "first frame drawn");
  await until(() => page.isHidden("#loading"), "loading overlay gone");
  if ((await pageState(page)).introOpen) await page.keyboard.press("x");
  return page;
}

async function nextFrame(page, mock, frame, opts) {
  const before = (await pageState(page)).frames;
  mock.push(frame, opts);
  await until(async () => (await pageState(page)).frames > before, "frame drawn");
}

const text = (page, sel) => page.textContent(sel);

test("the menu lists live games as text, asks for a name, joins with it trimmed and watches by click", async () => {
  const { page, mock } = await gamePage({
    games: [
      { name: "<img src=x onerror=window.pwned=1>", kind: "web" },
      { name: "bob", kind: "telnet" },
    ],
  });
  await openMenu(page, server);
  assert.equal(await text(page, "#status-line"), "connected");
  assert.equal(await page.getAttribute("#name", "maxlength"), "20");
  assert.equal(await page.getAttribute("#name", "placeholder"), "enter your name");
  assert.equal(await text(page, "#descend"), "Descend");
  const buttons = await page.$$eval(".game-button", (bs) => bs.map((b) => b.textContent));
  assert.deepEqual(buttons, ["watch<img src=x onerror=window.pwned=1>web", "watchbobtelnet"]);
  assert.equal(await page.$$eval("#game-list img", (i) => i.length), 0);
  assert.equal(await page.evaluate(() => window.pwned), undefined);

  await page.click(".game-button >> nth=1");
  await until(() => mock.sent.some((m) => m.type === "watch"), "watch sent");
  assert.deepEqual(mock.sent.at(-1), { type: "watch", name: "bob", gzip: true });
  assert.equal(await text(page, "#status-line"), "watching bob (reload to leave)");
  assert.ok(await page.isHidden("#menu"));
  // A spectator's keys are the browser's own.
  await page.keyboard.press("l");
  await nextFrame(page, mock, smallFrame(), { gzip: false });
  assert.deepEqual(await sentKeys(mock, 0), []);
  assert.ok(await page.isHidden("#intro"), "no quest intro while watching");
  assert.deepEqual(page.problems, []);

  // No name, no game: every nameless join would be the server's one shared name.
  const second = await gamePage();
  await openMenu(second.page, server);
  assert.equal(await text(second.page, "#game-list"), "(no live games right now)");
  for (const blank of ["", "   "]) {
    await second.page.fill("#name", blank);
    assert.ok(await second.page.isDisabled("#descend"), `Descend with ${JSON.stringify(blank)}`);
    assert.ok(await second.page.isVisible("#name-hint"));
    assert.equal(await text(second.page, "#name-hint"), "Enter a name to descend.");
    await second.page.press("#name", "Enter");
  }
  await second.page.fill("#name", "  Cleo ");
  assert.ok(await second.page.isEnabled("#descend"));
  assert.ok(await second.page.isHidden("#name-hint"));
  await second.page.press("#name", "Enter");
  await until(() => second.mock.sent.some((m) => m.type === "join"), "join sent");
  assert.deepEqual(second.mock.sent.filter((m) => m.type === "join"), [{ type: "join", name: "Cleo" }]);
  assert.equal(await text(second.page, "#status-line"), "playing as Cleo");
  await page.context().close();
  await second.page.context().close();
});

test("frames arrive gzipped or as text; unreadable messages are dropped and errors shown", async () => {
  const { page, mock } = await gamePage();
  await playing(page, mock, smallFrame({ frameNumber: 0 }));
  const first = await page.evaluate(() => [window.TIRN_LAST_MS, window.TIRN_LAST_BYTES]);
  assert.ok(first[0] >= 0 && first[1] > 100, `timing ${first}`);

  mock.push(Buffer.from("not gzip at all"), { gzip: false });
  mock.push("{ not json", { gzip: false });
  mock.push("null", { gzip: false });
  mock.push({ type: "mystery" });
  await nextFrame(page, mock, smallFrame({ frameNumber: 7, player: { x: 4 } }), { gzip: false });
  const s = await pageState(page);
  assert.equal(s.frameNumber, 7);
  assert.deepEqual(s.player, { x: 4, y: 3 });

  mock.push({ type: "error", message: "frame encode failed" }, { gzip: false });
  await until(async () => (await text(page, "#status-line")) === "frame encode failed", "error shown");
  mock.push({ type: "error" });
  await until(async () => (await text(page, "#status-line")) === "error", "bare error shown");
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("the status panel shows the frame: stats, hunger colour, health bar and the last three messages", async () => {
  const { page, mock } = await gamePage();
  await playing(page, mock);
  const cases = [
    // hunger, hp, maxHp, hunger colour, bar width, bar colour
    ["Satiated", 10, 10, "rgb(95, 215, 95)", "100%", "rgb(76, 175, 80)"],
    ["Fed", 6, 10, "rgb(138, 138, 138)", "60%", "rgb(76, 175, 80)"],
    ["Hungry", 5, 10, "rgb(255, 215, 95)", "50%", "rgb(216, 160, 32)"],
    ["Starving", 3, 10, "rgb(255, 95, 95)", "30%", "rgb(216, 160, 32)"],
    ["Fainting", 1, 4, "rgb(255, 95, 95)", "25%", "rgb(216, 48, 32)"],
    ["Fed", 0, 10, "rgb(138, 138, 138)", "0%", "rgb(216, 48, 32)"],
  ];
  for (const [hunger, hp, maxHp, colour, width, bar] of cases) {
    await nextFrame(page, mock, smallFrame({ hud: { hunger }, player: { hp, maxHp } }));
    const got = await page.evaluate(() => {
      const h = document.getElementById("hunger");
      const b = document.getElementById("health-bar");
      return [h.textContent, getComputedStyle(h).color, b.style.width, getComputedStyle(b).backgroundColor];
    });
    assert.deepEqual(got, [hunger, colour, width, bar], `${hunger} ${hp}/${maxHp}`);
  }

  await nextFrame(
    page,
    mock,
    smallFrame({
      hud: { levelName: "The <i>Deep</i>", occupation: "", playerLevel: 3, xp: 42, ac: 4, gold: 17, weapon: "Mace  [acid 2]", armor: "" },
      player: { hp: 7, maxHp: 12 },
      messages: ["one", "two", "three", "four <b>bold</b>", "five (x3)"],
    }),
  );
  assert.equal(await text(page, "#level-name"), "The <i>Deep</i>");
  assert.equal(await text(page, "#stats"), "wanderer  Lv 3  XP 42\nHP 7/12  AC 4  gold 17\nwp: Mace  [acid 2]\nar: -");
  const lines = await page.$$eval("#messages div", (ds) => ds.map((d) => [d.textContent, d.className]));
  assert.deepEqual(lines, [["three", ""], ["four <b>bold</b>", ""], ["five (x3)", "newest"]]);
  assert.equal(await page.$$eval("#messages b", (b) => b.length), 0);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("the quest intro shows once per run on turn 0 and the key that closes it sends nothing", async () => {
  const { page, mock } = await gamePage();
  await openMenu(page, server);
  await page.fill("#name", "Ann");
  await page.click("#descend");
  await until(() => mock.sent.some((m) => m.type === "join"), "join sent");
  await nextFrame(page, mock, smallFrame({ hud: { turn: 0 }, quest: { title: "A <Quest>" } }));
  assert.ok((await pageState(page)).introOpen);
  assert.equal(await text(page, "#intro-title"), "A <Quest>");
  assert.equal(await text(page, "#intro-goal"), "Descend to the bottom, claim the King's lost sandwich and escape alive.");
  assert.deepEqual(await page.$$eval("#intro-lines p", (ps) => ps.map((p) => p.textContent)), ["Line one.", "Line two."]);
  await page.keyboard.press("l");
  assert.ok(await page.isHidden("#intro"));
  await nextFrame(page, mock, smallFrame({ hud: { turn: 0 } }));
  assert.equal((await pageState(page)).introOpen, false, "not shown twice in one run");
  assert.deepEqual(await sentKeys(mock, 0), []);

  // No goal line without an item name; never on a finished game or after turn 0.
  const other = await gamePage();
  await openMenu(other.page, server);
  await other.page.fill("#name", "Bea");
  await other.page.click("#descend");
  await until(() => other.mock.sent.some((m) => m.type === "join"), "join sent");
  await nextFrame(other.page, other.mock, smallFrame({ hud: { turn: 0 }, state: { gameOver: true, deathCause: "a rat" } }));
  assert.equal((await pageState(other.page)).introOpen, false);
  await nextFrame(other.page, other.mock, smallFrame({ hud: { turn: 3 } }));
  assert.equal((await pageState(other.page)).introOpen, false);
  await nextFrame(other.page, other.mock, smallFrame({ hud: { turn: 0 }, quest: { itemName: "" } }));
  assert.ok((await pageState(other.page)).introOpen);
  assert.ok(await other.page.isHidden("#intro-goal"));
  await page.context().close();
  await other.page.context().close();
});

test("inventory: grouped rows as text; use, throw with a direction, and drop until the pack is empty", async () => {
  const { page, mock } = await gamePage();
  await playing(page, mock, smallFrame({ inventory: [
    { letter: "a", name: "Sharpened Stick", kind: "Weapons", equipped: true, note: "" },
    { letter: "b", name: "<script>x</script> Knife", kind: "Weapons", equipped: false, note: "+1 if equipped" },
    { letter: "c", name: "Begging bowl", kind: "Curios", equipped: false, note: "" },
  ] }));
  await page.keyboard.press("i");
  assert.equal(await text(page, "#inventory-title"), "Inventory -- press a letter to use/equip");
  const rows = await page.$$eval("#inventory-rows li", (ls) => ls.map((l) => l.textContent));
  assert.deepEqual(rows, [
    "-- Weapons --",
    "a) Sharpened Stick (equipped)",
    "b) <script>x</script> Knife (+1 if equipped)",
    "-- Curios --",
    "c) Begging bowl",
  ]);
  assert.equal(await text(page, "#inventory-hint"), "press a letter, or Esc to close");
  await page.keyboard.press("z"); // rows take letters only: no view change, nothing sent
  await page.keyboard.press("b");
  assert.deepEqual(await sentKeys(mock, 1), ["ib"]);
  assert.ok(await page.isHidden("#inventory"));

  // Throw: the letter starts a command that waits for a direction; a click picks too.
  await page.keyboard.press("t");
  assert.equal(await text(page, "#inventory-title"), "Throw which item?");
  await page.click("#inventory-rows li.row >> nth=2");
  assert.ok(await page.isHidden("#inventory"));
  assert.equal(await text(page, "#status-line"), "throw c -- pick a direction (Esc to cancel)");
  assert.equal((await pageState(page)).pending, "tc");
  await page.keyboard.press("ArrowLeft");
  assert.deepEqual(await sentKeys(mock, 2), ["ib", "tch"]);
  assert.equal(await text(page, "#status-line"), "connected");

  // Drop stays open, re-lists from each frame, and closes when the pack is empty.
  await page.keyboard.press("d");
  assert.equal(await text(page, "#inventory-hint"), "press a letter to drop it; Esc when done");
  await page.keyboard.press("a");
  await nextFrame(page, mock, smallFrame({ inventory: [{ letter: "a", name: "Begging bowl", kind: "Curios", equipped: false, note: "" }] }));
  assert.deepEqual(await page.$$eval("#inventory-rows li", (ls) => ls.map((l) => l.textContent)), ["-- Curios --", "a) Begging bowl"]);
  await page.keyboard.press("a");
  await nextFrame(page, mock, smallFrame({ inventory: [] }));
  assert.ok(await page.isHidden("#inventory"));
  assert.equal((await pageState(page)).invMode, null);
  assert.deepEqual(await sentKeys(mock, 4), ["ib", "tch", "da", "da"]);

  await page.keyboard.press("i");
  assert.equal(await text(page, "#status-line"), "your pack is empty");
  assert.ok(await page.isHidden("#inventory"));
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("ground and corpse choosers open only for two or more rows", async () => {
  const { page, mock } = await gamePage();
  const one = [{ letter: "a", name: "12 gold", corpse: false }];
  const two = [{ letter: "a", name: "Apple", corpse: false }, { letter: "b", name: "rat <corpse>", corpse: true }];
  await playing(page, mock, smallFrame({ ground: one, corpses: one }));
  await page.keyboard.press(",");
  await page.keyboard.press("O");
  assert.deepEqual(await sentKeys(mock, 2), [",", "O"]);
  assert.equal((await pageState(page)).selectMode, null);

  await nextFrame(page, mock, smallFrame({ ground: two, corpses: two }));
  await page.keyboard.press(",");
  assert.equal(await text(page, "#chooser-title"), "Pick up which item?");
  assert.equal(await text(page, "#chooser-hint"), "press a letter to take it; Esc when done");
  assert.deepEqual(await page.$$eval("#chooser-rows li", (ls) => ls.map((l) => l.textContent)), ["a) Apple", "b) rat <corpse>"]);
  await page.keyboard.press("b");
  assert.equal((await pageState(page)).selectMode, "pickup", "stays open after a pick");
  await nextFrame(page, mock, smallFrame({ ground: [two[0]] }));
  assert.deepEqual(await page.$$eval("#chooser-rows li", (ls) => ls.map((l) => l.textContent)), ["a) Apple"]);
  await page.keyboard.press("a");
  await nextFrame(page, mock, smallFrame({ ground: [] }));
  assert.ok(await page.isHidden("#chooser"));

  await nextFrame(page, mock, smallFrame({ ground: two, corpses: two }));
  await page.keyboard.press(",");
  await page.keyboard.press("Escape");
  assert.equal((await pageState(page)).selectMode, null);
  await page.keyboard.press("O");
  assert.equal(await text(page, "#chooser-title"), "Offer which corpse?");
  assert.equal(await text(page, "#chooser-hint"), "press a letter to sacrifice it, or Esc to cancel");
  await page.keyboard.press("b");
  assert.ok(await page.isHidden("#chooser"), "an offer closes the chooser");
  assert.deepEqual(await sentKeys(mock, 5), [",", "O", ",b", ",a", "Ob"]);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("close waits for a direction, z switches the view without sending, other keys go straight out", async () => {
  const { page, mock } = await gamePage();
  await playing(page, mock);
  await page.keyboard.press("c");
  assert.equal(await text(page, "#status-line"), "c: pick a direction (Esc to cancel)");
  await page.keyboard.press("Escape");
  assert.equal(await text(page, "#status-line"), "connected");
  await page.keyboard.press("c");
  await page.keyboard.press("j");
  assert.deepEqual(await sentKeys(mock, 1), ["cj"]);

  await page.keyboard.press("z");
  assert.equal((await pageState(page)).viewMode, "map");
  assert.equal(await text(page, "#status-line"), "view: whole map (z)");
  await page.keyboard.press("z");
  assert.equal(await text(page, "#status-line"), "view: follow (z)");

  for (const k of [">", "<", ".", "e", "D", "a"]) await page.keyboard.press(k);
  await page.keyboard.press("Control+r"); // left to the browser
  await page.keyboard.press("Tab");
  assert.deepEqual(await sentKeys(mock, 7), ["cj", ">", "<", ".", "e", "D", "a"]);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("help, audio panel and the abandon question swallow keys while open", async () => {
  const { page, mock } = await gamePage();
  await playing(page, mock);
  await page.keyboard.press("?");
  assert.ok(await page.isVisible("#help"));
  assert.deepEqual(await page.$$eval("#help caption", (cs) => cs.map((c) => c.textContent)), ["Movement", "Items", "The world", "Game"]);
  await page.keyboard.press("l");
  await page.keyboard.press("Escape");
  assert.ok(await page.isHidden("#help"));
  await page.click("#help-button");
  await page.click("#help");
  assert.ok(await page.isHidden("#help"), "a click closes the help");

  await page.keyboard.press("m");
  assert.ok(await page.isVisible("#audio-panel"));
  assert.deepEqual(await page.evaluate(() => [document.getElementById("music-volume").value, document.getElementById("sfx-volume").value]), ["45", "80"]);
  await page.$eval("#music-volume", (el) => {
    el.value = "12";
    el.dispatchEvent(new Event("input"));
  });
  assert.equal(await page.evaluate(() => localStorage.getItem("tirn.musicVolume")), "12");
  await page.keyboard.press("j");
  await page.keyboard.press("m");
  assert.ok(await page.isHidden("#audio-panel"));

  await page.keyboard.press("Q");
  assert.ok(await page.isVisible("#confirm"));
  assert.match(await text(page, "#confirm"), /Abandon your quest\?[\s\S]*The dungeon will claim it once more\. This run cannot be resumed\./);
  await page.keyboard.press("k");
  await page.keyboard.press("n");
  assert.ok(await page.isHidden("#confirm"));
  await page.keyboard.press("Q");
  await page.keyboard.press("Escape");
  assert.ok(await page.isHidden("#confirm"));
  await page.keyboard.press("Q");
  await page.click("#confirm-no");
  assert.ok(await page.isHidden("#confirm"));
  assert.equal((await pageState(page)).confirmOpen, false);
  assert.deepEqual(await sentKeys(mock, 0), [], "nothing reached the game");
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("save and abandon go back to the menu on a fresh connection", async () => {
  // A step starting with "#" clicks that button.
  for (const [keys, sent] of [[["S"], "save"], [["Q", "y"], "abandon"], [["Q", "#confirm-yes"], "abandon"]]) {
    const { page, mock } = await gamePage({ games: [{ name: "Ann", kind: "web" }] });
    await playing(page, mock);
    for (const k of keys) await (k.startsWith("#") ? page.click(k) : page.keyboard.press(k));
    if (sent === "save") {
      // The game stays until the server has saved it and closes the socket.
      await until(() => mock.sent.some((m) => m.type === "save"), "save sent");
      assert.equal((await pageState(page)).mode, "play");
      await page.keyboard.press("j");
      mock.sockets.at(-1).close();
    }
    await until(() => mock.sockets.length === 2, "a second connection");
    await until(() => mock.sent.some((m) => m.type === sent), `${sent} sent`);
    assert.equal(mock.sent.at(-1).type, sent);
    assert.equal(mock.sent.filter((m) => m.type === sent).length, 1);
    await until(() => page.isEnabled("#descend"), "menu unlocked again");
    const s = await pageState(page);
    assert.equal(s.mode, "menu");
    assert.equal(s.frames > 0, true);
    assert.ok(await page.isVisible("#menu"));
    assert.ok(await page.isHidden("#status-panel"));
    assert.equal(await text(page, "#game-list"), "watchAnnweb");
    // Keys in the menu belong to the name field.
    await page.keyboard.press("l");
    assert.equal(await page.inputValue("#name"), "Annl");
    assert.deepEqual(page.problems, []);
    await page.context().close();
  }
});

test("a save that fails keeps the game: the reason is shown and keys play on", async () => {
  const { page, mock } = await gamePage({ games: [] });
  await playing(page, mock);
  await page.keyboard.press("S");
  await until(() => mock.sent.some((m) => m.type === "save"), "save sent");
  assert.equal(await text(page, "#status-line"), "saving...");
  await page.keyboard.press("j");  // waits for the answer
  const reason = "Your game could not be saved: No space left on device";
  mock.push({ type: "error", message: reason }, { gzip: false });
  await until(async () => (await text(page, "#status-line")) === reason, "reason shown");
  await nextFrame(page, mock, smallFrame({ messages: [reason] }));
  await page.keyboard.press("j");
  assert.deepEqual(await sentKeys(mock, 1), ["j"], "only the key after the answer is played");
  const s = await pageState(page);
  assert.equal(s.mode, "play");
  assert.equal(mock.sockets.length, 1);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("the end overlay shows the run and the Hall of Fame; R plays again and re-arms the intro", async () => {
  const board = Array.from({ length: 15 }, (_, i) => ({
    name: i === 2 ? "<b>Longername-overflowing</b>" : `p${i + 1}`,
    score: 1500 - i * 100,
    depth: 3,
    won: i === 0,
    cause: i === 1 ? "" : "a rat",
  }));
  const dead = (score) =>
    smallFrame({
      hud: { deepestDepth: 4, kills: 9, gold: 31, score: 321 },
      state: { gameOver: true, victory: false, deathCause: "a <giant> rat" },
      ...(score ? { score } : {}),
    });
  const { page, mock } = await gamePage();
  await playing(page, mock);

  await nextFrame(page, mock, dead({ rank: 12, entries: board }));
  const lines = await page.$$eval("#end-text div", (ds) => ds.map((d) => d.textContent));
  assert.deepEqual(lines, [
    "You die... a <giant> rat",
    "\u00a0",
    "Depth reached ... 4",
    "Monsters slain .. 9",
    "Gold ............ 31",
    "Score ........... 321",
    "\u00a0",
    "-- HALL OF FAME --",
    "  1. p1              1500  escaped",
    "  2. p2              1400  died",
    "  3. <b>Longernam    1300  a rat",
    "  4. p4              1200  a rat",
    "  5. p5              1100  a rat",
    "  6. p6              1000  a rat",
    "  7. p7               900  a rat",
    "  8. p8               800  a rat",
    "  9. p9               700  a rat",
    " 10. p10              600  a rat",
    "   ... your run ranked #12",
  ]);
  assert.equal(await text(page, "#end .hint"), "Press R to play again");

  await nextFrame(page, mock, dead({ rank: 3, entries: board.slice(0, 4) }));
  const own = await page.$$eval("#end-text div.own", (ds) => ds.map((d) => d.textContent));
  assert.deepEqual(own, ["> 3. <b>Longernam    1300  a rat"]);
  await nextFrame(page, mock, dead({ rank: 0, entries: board.slice(0, 2) }));
  assert.equal((await page.$$eval("#end-text div", (ds) => ds.map((d) => d.textContent))).at(-1), "   (your run didn't make the board)");
  await nextFrame(page, mock, dead(null));
  assert.equal((await page.$$eval("#end-text div", (ds) => ds.map((d) => d.textContent))).at(-1), "Score ........... 321");
  await nextFrame(page, mock, smallFrame({ state: { gameOver: true, victory: true } }));
  assert.equal(await text(page, "#end-text div.headline"), "YOU ESCAPE -- VICTORY!");

  // Only R counts now; S and Q do not save or abandon a finished run.
  for (const k of ["l", "S", "Q", "i", "r"]) await page.keyboard.press(k);
  assert.deepEqual(await sentKeys(mock, 1), ["R"]);
  assert.equal(mock.sent.filter((m) => m.type === "save" || m.type === "abandon").length, 0);
  await nextFrame(page, mock, smallFrame({ hud: { turn: 0 } }));
  assert.ok(await page.isHidden("#end"));
  assert.ok((await pageState(page)).introOpen, "the new run shows its intro");
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("a held movement key repeats on the page's own clock and stops on release", async () => {
  const { page, mock } = await gamePage();
  await page.clock.install();
  await playing(page, mock);
  const keysAfter = (n) => sentKeys(mock, n);
  // From here the page's timers run only when the test moves its clock.
  await page.clock.pauseAt(Date.now() + 2000);
  await page.keyboard.down("l");
  await page.keyboard.down("l"); // the system's own repeat
  await page.keyboard.down("l");
  assert.deepEqual(await keysAfter(1), ["l"]);
  await page.clock.runFor(219);
  assert.equal((await keysAfter(1)).length, 1);
  await page.clock.runFor(1);
  assert.equal((await keysAfter(2)).length, 2, "repeat after 220 ms");
  await page.clock.runFor(119);
  assert.equal((await keysAfter(2)).length, 2);
  await page.clock.runFor(1);
  assert.equal((await keysAfter(3)).length, 3, "then every 120 ms");
  await page.clock.runFor(240);
  assert.equal((await keysAfter(5)).length, 5);
  await page.keyboard.up("l");
  await page.clock.runFor(1000);
  assert.deepEqual(await keysAfter(5), ["l", "l", "l", "l", "l"]);

  // Opening a panel stops it too.
  await page.keyboard.down("ArrowDown");
  await page.keyboard.press("i");
  await page.clock.runFor(1000);
  assert.deepEqual((await keysAfter(6)).slice(5), ["j"]);
  await page.keyboard.up("ArrowDown");
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("sounds of a frame are played; two footsteps at once play one", async () => {
  const { page, mock } = await gamePage();
  await playing(page, mock);
  await page.mouse.click(640, 400); // the first gesture lets audio start
  const loaded = () => page.evaluate(() => window.TIRN_GAME().soundsPlayed);
  // The clips decode in the background: play a cue until one is heard.
  await until(async () => {
    await nextFrame(page, mock, smallFrame({ sounds: ["hit"] }));
    return (await loaded()) > 0;
  }, "clips decoded", 20000);
  const before = await loaded();
  await nextFrame(page, mock, smallFrame({ sounds: ["footstep", "footstep", "no-such-cue", "kill"] }));
  assert.equal((await loaded()) - before, 2);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

// The box of `sel` and the viewport, in CSS pixels.
async function placement(page, sel) {
  const box = await page.locator(sel).boundingBox();
  const view = page.viewportSize();
  return { ...box, cx: box.x + box.width / 2, cy: box.y + box.height / 2, vw: view.width, vh: view.height };
}

test("when the server goes away the page says so in the middle of the view", async () => {
  const { page, mock } = await gamePage();
  await openMenu(page, server);
  await mock.sockets[0].close();
  await until(async () => (await text(page, "#status-line")) === "disconnected -- reload to reconnect", "closed status");
  assert.equal(await text(page, "#descend"), "reload to retry");
  assert.equal(await text(page, "#game-list"), "(can't reach the server -- reload to retry)");
  assert.ok(await page.isVisible("#connection"));
  assert.equal(await text(page, "#connection-title"), "Disconnected");
  const p = await placement(page, "#connection .card");
  assert.ok(Math.abs(p.cx - p.vw / 2) < 2 && Math.abs(p.cy - p.vh / 2) < 2, `notice at ${p.cx},${p.cy}`);
  assert.equal(await page.evaluate(() => document.activeElement?.id), "reconnect", "Enter reconnects");
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("Reconnect opens one new connection; keys, clicks and taps while it is on its way change nothing", async () => {
  const { page, mock } = await gamePage({ games: [{ name: "Ann", kind: "web" }] });
  await playing(page, mock);
  await page.keyboard.down("l");
  await mock.sockets[0].close();
  await until(() => page.isVisible("#connection"), "notice shown");
  await page.keyboard.up("l");
  const keysBefore = mock.keys().length; // the held key's first press, and repeats before the close
  assert.match(await text(page, "#connection-text"), /descend under the same name/);
  // The game behind the notice takes no keys: they neither reach a socket nor open panels.
  for (const k of ["l", "i", "Q", "S"]) await page.keyboard.press(k);
  const s = await pageState(page);
  assert.deepEqual([s.invMode, s.confirmOpen, s.connection], [null, false, "lost"]);

  let open;
  mock.gate = new Promise((resolve) => { open = resolve; });
  await page.keyboard.press("Enter"); // the focused Reconnect
  await until(() => mock.sockets.length === 2, "a second connection");
  await until(async () => (await text(page, "#connection-title")) === "Reconnecting…", "reconnecting shown");
  assert.ok(await page.isDisabled("#reconnect"));
  const b = await placement(page, "#reconnect");
  for (let i = 0; i < 3; i++) await page.mouse.click(b.cx, b.cy);
  await page.mouse.click(5, 5);
  for (const k of ["Enter", " ", "l"]) await page.keyboard.press(k);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(mock.sockets.length, 2, "no further connection");
  assert.equal((await pageState(page)).connection, "reconnecting");

  open();
  await until(() => page.isHidden("#connection"), "notice gone once connected");
  await until(() => page.isEnabled("#descend"), "menu unlocked");
  const after = await pageState(page);
  assert.deepEqual([after.mode, after.connection], ["menu", "open"]);
  assert.equal(await text(page, "#status-line"), "connected");
  assert.equal(await text(page, "#game-list"), "watchAnnweb");
  assert.equal(mock.keys().length, keysBefore, "not a key was sent, nor repeated");
  assert.equal(mock.sockets.length, 2);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("a command waiting for a direction asks in large type in the middle of the view, above the hero", async () => {
  const { page, mock } = await gamePage();
  await playing(page, mock);
  await page.keyboard.press("t");
  await page.keyboard.press("b");
  assert.ok(await page.isVisible("#prompt"));
  assert.equal(await text(page, "#prompt-title"), "Throw in which direction?");
  assert.equal(await text(page, "#prompt-detail"), "b) Rusty Knife");
  const p = await placement(page, "#prompt");
  assert.ok(Math.abs(p.cx - p.vw / 2) < 2, `centred across: ${p.cx} of ${p.vw}`);
  // In the middle band, its lower edge above the middle of the view where the hero stands.
  assert.ok(p.y > p.vh * 0.1 && p.y + p.height < p.vh / 2 - 30, `from ${p.y} to ${p.y + p.height} of ${p.vh}`);
  const [title, status] = await page.evaluate(() => ["prompt-title", "status-line"].map((id) => parseFloat(getComputedStyle(document.getElementById(id)).fontSize)));
  assert.ok(title >= 2.5 * status, `title ${title}px, status line ${status}px`);
  await page.keyboard.press("ArrowUp");
  assert.deepEqual(await sentKeys(mock, 1), ["tbk"]);
  assert.ok(await page.isHidden("#prompt"));

  // Closing a door asks the same way; Cancel (for a pointer) drops the command like Esc.
  await page.keyboard.press("c");
  assert.equal(await text(page, "#prompt-title"), "Close a door in which direction?");
  assert.ok(await page.isHidden("#prompt-detail"));
  await page.click("#prompt-cancel");
  assert.ok(await page.isHidden("#prompt"));
  assert.equal((await pageState(page)).pending, null);
  assert.equal(await text(page, "#status-line"), "connected");
  await page.keyboard.press("c");
  await page.keyboard.press("Escape");
  assert.ok(await page.isHidden("#prompt"));
  assert.deepEqual(await sentKeys(mock, 1), ["tbk"]);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});
