// What the page tests share: the real server on free ports, pages that fail on any console
// error, a stand-in game socket, and a small frame to feed the game page.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { gunzipSync } from "node:zlib";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const TIRN = process.env.TIRN_BINARY || join(repo, "build/tirn");

// A port that was free a moment ago (for -serve, whose port the pages show as given).
export function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once("error", fail);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

// Starts `tirn -webserve` (and `-serve` when telnet is asked for) with its own save folder,
// and resolves once the web server has logged that it listens.
export async function startServer({ telnet = false } = {}) {
  const saveDir = mkdtempSync(join(tmpdir(), "tirn-pages-"));
  const webPort = await freePort();
  const args = ["-webserve", `127.0.0.1:${webPort}`, "-savedir", saveDir];
  let telnetPort = null;
  if (telnet) {
    telnetPort = await freePort();
    args.push("-serve", `127.0.0.1:${telnetPort}`);
  }
  const proc = spawn(TIRN, args, { stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  await new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error(`server did not start:\n${log}`)), 15000);
    proc.stderr.on("data", (d) => {
      log += d;
      if (/web server listening on/.test(log) && (!telnet || /telnet server listening/.test(log))) {
        clearTimeout(timer);
        ok();
      }
    });
    proc.once("exit", (code) => {
      clearTimeout(timer);
      fail(new Error(`server exited with ${code}:\n${log}`));
    });
  });
  return {
    base: `http://127.0.0.1:${webPort}`,
    telnetPort,
    saveDir,
    log: () => log,
    async stop() {
      if (proc.exitCode === null) {
        const gone = new Promise((ok) => proc.once("exit", ok));
        proc.kill("SIGTERM");
        await gone;
      }
      rmSync(saveDir, { recursive: true, force: true });
    },
  };
}

// A new page that records console errors, page errors and requests to other hosts.
export async function openPage(browser, { viewport = { width: 1280, height: 800 } } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const problems = [];
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(`console: ${m.text()} (${m.location().url || "?"})`);
  });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("request", (r) => {
    const url = new URL(r.url());
    if (!["127.0.0.1", "localhost"].includes(url.hostname) && url.protocol !== "data:") {
      problems.push(`request to another host: ${r.url()}`);
    }
  });
  page.problems = problems;
  return page;
}

// Collects what the page sends on its game socket (every socket it opens) and decodes what
// the server sends back, gunzipping binary frames.
export function recordSockets(page) {
  const rec = { sent: [], received: [], sockets: 0 };
  page.on("websocket", (ws) => {
    if (!ws.url().endsWith("/ws")) return;
    rec.sockets++;
    ws.on("framesent", (f) => rec.sent.push(JSON.parse(f.payload)));
    ws.on("framereceived", (f) => {
      const text = typeof f.payload === "string" ? f.payload : gunzipSync(f.payload).toString("utf8");
      try {
        rec.received.push(JSON.parse(text));
      } catch {
        rec.received.push(text);
      }
    });
  });
  return rec;
}

export const keysSent = (rec) => rec.sent.filter((m) => m.type === "key").map((m) => m.keys);

// Waits until fn() is truthy, polling; fails with the message after the time-out.
export async function until(fn, message, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out: ${message}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export const pageState = (page) => page.evaluate(() => window.TIRN_GAME());

// A 12 x 8 room with the player in it: enough for every panel of the game page.
export function smallFrame(overrides = {}) {
  const w = 12;
  const h = 8;
  const tiles = [];
  const fov = [];
  for (let y = 0; y < h; y++) {
    const row = [];
    for (let x = 0; x < w; x++) row.push(x === 0 || y === 0 || x === w - 1 || y === h - 1 ? 1 : 0);
    tiles.push(row);
    fov.push(row.map(() => 2));
  }
  tiles[6][10] = 2;
  const frame = {
    type: "frame",
    version: 1,
    frameNumber: 0,
    level: {
      depth: 1, name: "Surface", width: w, height: h, tiles,
      start: { x: 3, y: 3 }, stairUp: { x: -1, y: -1 }, stairDown: { x: 10, y: 6 },
      hasOrb: false, isCave: false, torches: null,
    },
    player: {
      x: 3, y: 3, hp: 10, maxHp: 10, level: 1, experience: 0, hasOrb: false,
      armed: true, armored: false, weapon: "Sharpened Stick", armor: "", facingDx: 0, facingDy: 0,
    },
    entities: { monsters: [], items: [] },
    visibility: { fov },
    hud: {
      turn: 5, depth: 1, levelName: "Surface", gold: 0, ac: 6, hunger: "Fed", playerLevel: 1, xp: 0,
      weapon: "Sharpened Stick", armor: "", occupation: "Urchin", kills: 0, score: 0, deepestDepth: 1,
    },
    inventory: [
      { letter: "a", name: "Sharpened Stick", kind: "Weapons", equipped: true, note: "" },
      { letter: "b", name: "Rusty Knife", kind: "Weapons", equipped: false, note: "+1 if equipped" },
      { letter: "c", name: "Begging bowl", kind: "Curios", equipped: false, note: "" },
    ],
    ground: [],
    onAltar: false,
    corpses: [],
    quest: { title: "The King's Sandwich", itemName: "the King's lost sandwich", intro: ["Line one.", "Line two."], occupationLine: "An urchin." },
    messages: ["Welcome."],
    state: { gameOver: false, victory: false, deathCause: "" },
  };
  return deepMerge(frame, overrides);
}

function deepMerge(base, extra) {
  for (const [k, v] of Object.entries(extra)) {
    if (v && typeof v === "object" && !Array.isArray(v) && base[k] && typeof base[k] === "object") deepMerge(base[k], v);
    else base[k] = v;
  }
  return base;
}

// One Chromium per test file: Debian's, never a downloaded one.
export async function launchBrowser() {
  const { chromium } = await import("playwright-core");
  return chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--headless=new", "--no-sandbox"] });
}
