// Figures of the pages on loopback, measured in Debian's chromium against the real server
// and reported (written to TIRN_BROWSER_OUT/page-figures.json and printed), never asserted
// as timings:
//   - key to handled frame over 200 moves: from the key press in the page to the frame handed
//     to the renderer (the round trip plus TIRN_LAST_MS), median and p95, and the frame's
//     share of it (TIRN_LAST_MS); the compressed frame size (TIRN_LAST_BYTES), median;
//   - page weight of the landing and game pages: bytes transferred on a first load (gzip on)
//     and on a reload.
// A benchmark, not part of `make test` (`make bench`).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { OUT } from "./harness.mjs";
import { joinGame, launchBrowser, openPage, pageState, startServer, until } from "./pages_support.mjs";

const MOVES = 200;
let browser;
let server;
const figures = {};

before(async () => {
  [browser, server] = await Promise.all([launchBrowser(), startServer()]);
});
after(async () => {
  fs.writeFileSync(path.join(OUT, "page-figures.json"), JSON.stringify(figures, null, 2) + "\n");
  console.log("page figures:", JSON.stringify(figures, null, 2));
  await browser?.close();
  await server?.stop();
});

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const round = (x) => Math.round(x * 100) / 100;

test("key to handled frame over 200 moves, and the compressed frame size", async () => {
  const page = await openPage(browser);
  await joinGame(page, server, "Bench");
  if ((await pageState(page)).introOpen) await page.keyboard.press("x");
  await page.evaluate(() => {
    window.addEventListener("keydown", () => { window.BENCH_KEY_AT = performance.now(); }, true);
  });

  const total = [];
  const frameShare = [];
  let deaths = 0;
  const bytes = [];
  for (let i = 0; i < MOVES; i++) {
    let before = await pageState(page);
    if (before.introOpen) {
      // "R" after a death starts a new run, which opens with its quest.
      await page.keyboard.press("x");
      before = await pageState(page);
    }
    if (before.over) deaths++;
    const key = before.over ? "R" : i % 2 ? "h" : "l";
    await page.keyboard.press(key);
    const s = await until(async () => {
      const now = await pageState(page);
      return now.frameNumber > before.frameNumber && now;
    }, `frame after move ${i} (${key}): ${JSON.stringify(await pageState(page))}`);
    const [keyAt, lastMs, lastBytes] = await page.evaluate(() => [window.BENCH_KEY_AT, window.TIRN_LAST_MS, window.TIRN_LAST_BYTES]);
    total.push(s.drawnAt - keyAt);
    frameShare.push(lastMs);
    bytes.push(lastBytes);
  }
  assert.equal(total.length, MOVES);
  assert.ok(total.every((t) => t > 0 && Number.isFinite(t)));
  figures.keyToFrame = {
    moves: MOVES,
    deaths,
    medianMs: round(quantile(total, 0.5)),
    p95Ms: round(quantile(total, 0.95)),
    lastMsMedian: round(quantile(frameShare, 0.5)),
    lastMsP95: round(quantile(frameShare, 0.95)),
    frameBytesMedian: quantile(bytes, 0.5),
  };
  assert.deepEqual(page.problems, []);
  await page.close();
});

// Bytes on the wire for every response of a page load (headers and encoded bodies), as the
// browser's network layer counts them, and how many came from its cache.
async function weigh(page, load) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Network.enable");
  let wire = 0;
  let responses = 0;
  let notModified = 0;
  let cached = 0;
  cdp.on("Network.responseReceived", (e) => {
    responses++;
    if (e.response.status === 304) notModified++;
    if (e.response.fromDiskCache || e.response.fromPrefetchCache) cached++;
  });
  cdp.on("Network.requestServedFromCache", () => cached++);
  cdp.on("Network.loadingFinished", (e) => {
    wire += e.encodedDataLength;
  });
  await load();
  await page.waitForLoadState("networkidle").catch(() => {});
  await page.waitForTimeout(1500);
  await cdp.detach();
  return { bytes: wire, responses, notModified, fromCache: cached };
}

test("page weight of the landing and game pages, first load and reload", async () => {
  for (const [name, route] of [["landing", "/"], ["game", "/play"]]) {
    const page = await openPage(browser);
    const first = await weigh(page, () => page.goto(server.url + route));
    const reload = await weigh(page, () => page.reload());
    figures[`${name}Page`] = { first, reload };
    assert.ok(first.bytes > 0 && first.responses > 3, `${name}: ${JSON.stringify(first)}`);
    assert.deepEqual(page.problems, []);
    await page.close();
  }
});
