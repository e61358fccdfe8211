// The browser replay of web recordings against the real server: a game played in the page
// replays frame for frame; the frames drawn are the recording's, in order and at its pace;
// pause, speed, seek and step; damaged files play up to the damage; the page opens no
// socket. Also the Hall of Fame's link to a player's recordings.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { gunzipSync } from "node:zlib";
import { joinGame, launchBrowser, openPage, pageState, smallFrame, startServer, until } from "./pages_support.mjs";
import { digest, gzipRecords, readRecords, recordBytes } from "./recording_file.mjs";

let browser;
let server;

before(async () => {
  [browser, server] = await Promise.all([launchBrowser(), startServer()]);
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

// Frame i of a small run: each differs in turn and hit points, and the last ends the run.
function frameText(i, n) {
  const last = i === n - 1;
  return JSON.stringify(smallFrame({
    frameNumber: i,
    hud: { turn: 10 + i },
    player: { hp: 20 - i, maxHp: 20, x: 3 + (i % 5), y: 3 },
    messages: [`message ${i}`],
    state: { gameOver: last, victory: false, deathCause: last ? "a replayed rat" : "" },
  }));
}

// `n` records `gapMs` apart, starting at a fixed second.
function records(n, gapMs) {
  return Array.from({ length: n }, (_, i) => {
    const t = 1_800_000_000 * 1000 + i * gapMs;
    return { seconds: Math.floor(t / 1000), micros: (t % 1000) * 1000, payload: frameText(i, n) };
  });
}

function save(file, bytes) {
  const folder = path.join(server.saves, "recordings", "ann");
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, file), bytes);
}

// Opens the replay of `file` and waits until it has read the recording. The page must open
// no socket. With `clock` the page runs on a clock the test can stop and move.
async function openReplay(file, { clock = false } = {}) {
  const page = await openPage(browser);
  page.sockets = 0;
  page.on("websocket", () => page.sockets++);
  if (clock) await page.clock.install();
  await page.goto(`${server.url}/replay?name=Ann&file=${encodeURIComponent(file)}`);
  await until(async () => (await replayState(page)).ready || (await replayState(page)).error, "recording read", 60000);
  return page;
}

const replayState = (page) => page.evaluate(() => (window.TIRN_REPLAY ? window.TIRN_REPLAY() : { ready: false }));

// The replay starts playing once read; on a slow machine it may have played on, or even to
// its end, before the test looks. This pauses it wherever it is.
async function pauseReplay(page) {
  if ((await replayState(page)).playing) await page.keyboard.press(" ");
  assert.equal((await replayState(page)).playing, false);
}

async function seekTo(page, seconds) {
  await page.$eval("#replay-seek", (el, ms) => {
    el.value = String(ms);
    el.dispatchEvent(new Event("input"));
  }, Math.round(seconds * 1000));
}

// What the page shows for the frame it says it shows: the hit points in the status panel
// and the newest message.
async function shown(page) {
  return {
    stats: await page.textContent("#stats"),
    message: await page.textContent("#messages .newest"),
  };
}

function assertClean(page) {
  assert.deepEqual(page.problems, []);
  assert.equal(page.sockets, 0, "the replay opens no socket");
}

test("a recording plays through, drawing its own frames in order at its pace", async () => {
  const recs = records(8, 250);
  const { bytes } = await gzipRecords(recs);
  save("ann-20261216-010203.webrec.gz", bytes);
  const expected = readRecords(bytes).map(digest);
  assert.equal(expected.length, 8);

  const page = await openReplay("ann-20261216-010203.webrec.gz");
  let s = await replayState(page);
  assert.equal(s.records, 8);
  assert.equal(s.stop, null);
  assert.ok(Math.abs(s.duration - 1.75) < 1e-6, `duration ${s.duration}`);
  await until(async () => (s = await replayState(page)).index === 7 && !s.playing, "played to the end", 20000);

  // Every frame drawn is the recording's, in order, starting with the first; frames may be
  // skipped only when the page fell behind, never drawn out of order.
  assert.equal(s.drawn[0], 0);
  for (let k = 1; k < s.drawn.length; k++) assert.ok(s.drawn[k] > s.drawn[k - 1], `order ${s.drawn}`);
  assert.equal(s.digest, expected[7]);
  const view = await shown(page);
  assert.match(view.stats, /HP 13\/20/);
  assert.equal(view.message, "message 7");
  assert.ok(await page.isVisible("#end"), "the run's end is shown");
  assert.match(await page.textContent("#end-text"), /a replayed rat/);
  assertClean(page);
  await page.close();
});

test("pause holds the frame; seek, step and speed move through the recording", async () => {
  // Ten minutes between frames, each pause cut to 2 s: frames at 0, 2, 4, ... 10 s.
  const recs = records(6, 600_000);
  const { bytes } = await gzipRecords(recs);
  save("ann-20261216-020000.webrec.gz", bytes);
  const expected = readRecords(bytes).map(digest);
  const page = await openReplay("ann-20261216-020000.webrec.gz");
  await pauseReplay(page);
  let s = await replayState(page);
  assert.equal(s.speed, 1);
  assert.equal(s.duration, 10);
  const held = s.position;
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await replayState(page)).position, held, "paused: the position stands still");

  // Seeking shows the frame the position falls in: 5 s in is frame 2.
  await seekTo(page, 5);
  assert.equal(await page.textContent("#replay-time"), "0:05 / 0:10");
  s = await replayState(page);
  assert.equal(s.index, 2);
  assert.equal(s.digest, expected[2]);
  assert.match((await shown(page)).stats, /HP 18\/20/);

  await page.click("#replay-step");
  s = await replayState(page);
  assert.equal(s.index, 3);
  assert.equal(s.digest, expected[3]);
  assert.equal((await shown(page)).message, "message 3");
  await page.keyboard.press(",");
  assert.equal((await replayState(page)).index, 2);

  // Seeking back to the start and past the end.
  await page.$eval("#replay-seek", (el) => {
    el.value = "0";
    el.dispatchEvent(new Event("input"));
  });
  assert.equal((await replayState(page)).digest, expected[0]);

  // Speeds run from 1/4x to 16x and stop there.
  for (let k = 0; k < 4; k++) await page.click("#replay-faster");
  s = await replayState(page);
  assert.equal(s.speed, 16);
  assert.ok(await page.isDisabled("#replay-faster"));
  for (let k = 0; k < 8; k++) await page.keyboard.press("-");
  assert.equal((await replayState(page)).speed, 0.25);
  assert.ok(await page.isDisabled("#replay-slower"));

  for (let k = 0; k < 6; k++) await page.keyboard.press("+");
  assert.equal((await replayState(page)).speed, 16);
  assertClean(page);
  await page.close();

  const quick = records(9, 2000);
  save("ann-20261216-030000.webrec.gz", (await gzipRecords(quick)).bytes);
  const fast = await openReplay("ann-20261216-030000.webrec.gz");
  for (let k = 0; k < 4; k++) await fast.click("#replay-faster");
  assert.equal((await replayState(fast)).speed, 16);
  // 16 s of recording at 16x: the end comes long before 1x would reach frame 2.
  await until(async () => (await replayState(fast)).index === 8, "16x reaches the end", 8000);
  assertClean(fast);
  await fast.close();
});

test("a long idle start is cut to 2 s and the clock runs through it", async () => {
  // 38 s before the second frame, then a quick run of frames and one more long pause.
  const start = 1_800_000_000;
  const times = [0, 38, 38.25, 38.5, 338, 338.5];
  const recs = times.map((t, i) => ({ seconds: start + Math.floor(t), micros: Math.round((t % 1) * 1e6), payload: frameText(i, times.length) }));
  save("ann-20261216-050000.webrec.gz", (await gzipRecords(recs)).bytes);
  const page = await openReplay("ann-20261216-050000.webrec.gz", { clock: true });
  let s = await replayState(page);
  assert.ok(Math.abs(s.duration - 5) < 1e-6, `duration on the cut timeline: ${s.duration}`);

  // From the start again, on the test's clock.
  await pauseReplay(page);
  await seekTo(page, 0);
  await page.clock.pauseAt(Date.now() + 60_000);
  await page.keyboard.press(" ");
  assert.equal(await page.textContent("#replay-time"), "0:00 / 0:05");

  // Within the cut pause the clock moves on while the first frame stays.
  await page.clock.runFor(1500);
  assert.equal(await page.textContent("#replay-time"), "0:01 / 0:05");
  assert.equal((await replayState(page)).index, 0);
  // The second frame comes 2 s in; uncut, it would be 38 s.
  await page.clock.runFor(600);
  s = await replayState(page);
  assert.equal(s.index, 1);
  assert.equal(await page.textContent("#replay-time"), "0:02 / 0:05");
  await page.clock.runFor(3000);
  s = await replayState(page);
  assert.equal(s.index, 5);
  assert.equal(s.playing, false);
  assert.equal(await page.textContent("#replay-time"), "0:05 / 0:05");
  assertClean(page);
  await page.close();
});

test("a damaged recording plays up to the damage and says where it stopped", async () => {
  const recs = records(6, 100);
  const whole = await gzipRecords(recs);
  // A file cut in the middle of the fifth record's flush: four records inflate whole.
  const cut = whole.bytes.subarray(0, whole.flushedAt[3] + Math.floor((whole.flushedAt[4] - whole.flushedAt[3]) / 2));
  // A record claiming more than 16 MiB, after three good ones.
  const huge = Buffer.alloc(12);
  huge.writeUInt32LE(1_800_000_001, 0);
  huge.writeUInt32LE(32 * 1024 * 1024, 8);
  const overLong = await gzipRecords([...recs.slice(0, 3).map(recordBytes), huge]);
  // A record whose payload is not JSON, after two good ones.
  const notJSON = await gzipRecords([...recs.slice(0, 2), { seconds: 1_800_000_001, payload: "{not json" }, recs[3]]);
  // A file with garbage in place of its later compressed bytes.
  const garbled = Buffer.from(whole.bytes);
  for (let i = whole.flushedAt[2]; i < garbled.length; i++) garbled[i] = 0xff;

  const cases = [
    { file: "ann-20261216-040000.webrec.gz", bytes: cut, playable: 4 },
    { file: "ann-20261216-040001.webrec.gz", bytes: overLong.bytes, playable: 3 },
    { file: "ann-20261216-040002.webrec.gz", bytes: notJSON.bytes, playable: 2 },
    { file: "ann-20261216-040003.webrec.gz", bytes: garbled, playable: 3 },
  ];
  for (const c of cases) {
    save(c.file, c.bytes);
    const page = await openReplay(c.file);
    let s;
    await until(async () => (s = await replayState(page)).stop && !s.playing, `${c.file} stopped`, 20000);
    assert.equal(s.records, c.playable, c.file);
    assert.equal(s.stop.record, c.playable, c.file);
    assert.equal(s.index, c.playable - 1, c.file);
    assert.equal(s.digest, digest(Buffer.from(recs[c.playable - 1].payload)), c.file);
    const note = await page.textContent("#replay-note");
    assert.match(note, new RegExp(`damaged: it stops at record ${c.playable + 1} \\(0:00\\)`), c.file);
    assertClean(page);
    await page.close();
  }
});

test("an unknown recording says so and draws nothing", async () => {
  const page = await openPage(browser);
  // The fetch's 404 is the console error this test expects.
  page.problems = [];
  await page.goto(`${server.url}/replay?name=nobody&file=nobody-20261216-010203.webrec.gz`);
  await until(async () => (await replayState(page)).error, "error shown");
  assert.match(await page.textContent("#replay-note"), /no such recording/);
  assert.equal((await replayState(page)).index, -1);
  await page.close();
});

test("the Hall of Fame links each player to their recordings", async () => {
  const page = await openPage(browser);
  await page.route(`${server.url}/scores`, (route) => route.fulfill({
    contentType: "application/json",
    body: JSON.stringify([{ name: "Ann Lee", score: 10, depth: 2, cause: "a rat" }]),
  }));
  await page.goto(`${server.url}/scoreboard`);
  await page.waitForSelector("a.recordings");
  assert.equal(await page.getAttribute("a.recordings", "href"), "/recordings/Ann%20Lee");
  assert.deepEqual(page.problems, []);
  await page.close();
});

test("a web game played in the page is recorded and replays frame for frame", async () => {
  const player = await openPage(browser);
  // The frames exactly as the server sent them (binary ones gunzipped).
  const sent = [];
  player.on("websocket", (ws) => ws.on("framereceived", (f) => {
    const text = typeof f.payload === "string" ? f.payload : gunzipSync(f.payload).toString("utf8");
    if (JSON.parse(text).type === "frame") sent.push(text);
  }));
  await joinGame(player, server, "Rex");
  if ((await pageState(player)).introOpen) await player.keyboard.press("x");
  for (const key of ["l", "j", "h", "k", ".", "."]) {
    const before = (await pageState(player)).frameNumber;
    await player.keyboard.press(key);
    await until(async () => (await pageState(player)).frameNumber > before, `frame after ${key}`);
  }
  await player.keyboard.press("S"); // saves and ends the session
  // Should the page stay in play, say what held it there (a panel, the intro, an ended run).
  await until(async () => (await pageState(player)).mode === "menu", "back at the menu").catch(async (e) => {
    throw new Error(`${e.message}; page state ${JSON.stringify(await pageState(player))}`);
  });
  assert.ok(sent.length >= 7, `${sent.length} frames`);

  // The session's file is whole once the game has ended on the server.
  const folder = path.join(server.saves, "recordings", "rex");
  let file;
  let bytes;
  await until(() => {
    const names = fs.existsSync(folder) ? fs.readdirSync(folder).filter((n) => n.endsWith(".webrec.gz")) : [];
    if (names.length !== 1) return false;
    file = names[0];
    bytes = fs.readFileSync(path.join(folder, file));
    try {
      gunzipSync(bytes);
      return true;
    } catch {
      return false;
    }
  }, "the recording closed", 20000);
  assert.match(file, /^rex-\d{8}-\d{6}\.webrec\.gz$/);
  const recorded = readRecords(bytes).map((r) => r.toString("utf8"));
  assert.deepEqual(recorded, sent, "the recording holds every frame the page was sent, as sent");

  // The player's list offers it; the replay draws each of those frames in turn.
  const list = await openPage(browser);
  await list.goto(`${server.url}/recordings/Rex`);
  await list.click("a.rec-replay");
  await list.waitForURL(/\/replay\?/);
  await until(async () => (await replayState(list)).ready, "replay read", 60000);
  await list.keyboard.press(" ");
  await list.$eval("#replay-seek", (el) => {
    el.value = "0";
    el.dispatchEvent(new Event("input"));
  });
  for (let i = 0; i < sent.length; i++) {
    if (i > 0) await list.keyboard.press(".");
    const s = await replayState(list);
    assert.equal(s.index, i);
    assert.equal(s.digest, digest(Buffer.from(sent[i], "utf8")), `frame ${i}`);
    const frame = JSON.parse(sent[i]);
    assert.match(await list.textContent("#stats"), new RegExp(`HP ${frame.player.hp}/${frame.player.maxHp}`));
  }
  assert.equal((await replayState(list)).records, sent.length);
  assert.deepEqual(player.problems, []);
  assert.deepEqual(list.problems, []);
  await player.close();
  await list.close();
});
