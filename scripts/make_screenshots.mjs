#!/usr/bin/env node
// Makes the four screenshots of the landing page's gallery from the real program and writes
// them as WebP into assets/web:
//
//   shot-crawler.webp   the game page in the browser, follow view, after a few steps
//   shot-topdown.webp   the game page's whole-map view of a cave level (depth 7)
//   shot-terminal.webp  the terminal game in colour, captured from tmux
//   shot-ascii.webp     the terminal game without colour on the same cave level
//
// Run after a build:  node scripts/make_screenshots.mjs   (needs tmux, Debian's chromium and
// cwebp from the "webp" package; it installs "webp" when it is missing).
//
// To reach a cave quickly the script moves the hero onto each level's down stairs by editing
// the save file between visits and takes them with ">", and marks the cave as seen, as a
// magic map would; everything on the pictures is then drawn by the program itself.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const tirn = process.env.TIRN_BINARY || path.join(repo, "build/tirn");
const outDir = path.join(repo, "assets/web");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "tirn-shots-"));
const saves = path.join(work, "saves");
const CAVE_DEPTH = 7;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function ensureCwebp() {
  try {
    execFileSync("cwebp", ["-version"], { stdio: "ignore" });
  } catch {
    const sudo = process.getuid && process.getuid() !== 0 ? ["sudo"] : [];
    console.log("installing webp");
    execFileSync(sudo.length ? "sudo" : "apt-get", [...(sudo.length ? ["apt-get"] : []), "install", "-y", "-qq", "webp"], { stdio: "inherit" });
  }
}

function freePort() {
  return new Promise((ok, fail) => {
    const s = net.createServer();
    s.once("error", fail);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

async function startServer() {
  const port = await freePort();
  const proc = spawn(tirn, ["-webserve", `127.0.0.1:${port}`, "-savedir", saves], { stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  await new Promise((ok, fail) => {
    proc.stderr.on("data", (d) => {
      log += d;
      if (log.includes("web server listening on")) ok();
    });
    proc.once("exit", (code) => fail(new Error(`tirn exited (${code}):\n${log}`)));
  });
  return { url: `http://127.0.0.1:${port}`, stop: () => proc.kill("SIGTERM") };
}

function webp(png, name) {
  const out = path.join(outDir, name);
  execFileSync("cwebp", ["-quiet", "-q", "82", "-m", "6", png, "-o", out]);
  console.log(`wrote ${path.relative(repo, out)} (${fs.statSync(out).size} bytes)`);
}

// ---- the browser game ----

async function until(page, fn, arg, what) {
  await page.waitForFunction(fn, arg, { timeout: 30000, polling: 50 }).catch(async () => {
    const state = await page.evaluate(() => window.TIRN_GAME && window.TIRN_GAME());
    throw new Error(`timed out waiting for ${what}: ${JSON.stringify(state)}`);
  });
}

async function join(page, server, name) {
  await page.goto(`${server.url}/play`);
  await until(page, () => !document.getElementById("descend").disabled, null, "the menu");
  await page.fill("#name", name);
  await page.click("#descend");
  await until(page, () => window.TIRN_GAME().frames > 0, null, "the first frame");
  await until(page, () => document.getElementById("loading").hidden, null, "the loading overlay");
  if ((await page.evaluate(() => window.TIRN_GAME().introOpen))) await page.keyboard.press("x");
}

async function key(page, k) {
  const n = await page.evaluate(() => window.TIRN_GAME().frameNumber);
  await page.keyboard.press(k);
  await until(page, (m) => window.TIRN_GAME().frameNumber > m, n, `the frame after ${k}`);
}

async function saveAndLeave(page) {
  await page.keyboard.press("S");
  await until(page, () => window.TIRN_GAME().mode === "menu", null, "the menu after saving");
  await sleep(300);
}

function editSave(name, change) {
  const file = path.join(saves, `${name}.json`);
  const save = JSON.parse(fs.readFileSync(file, "utf8"));
  change(save);
  fs.writeFileSync(file, JSON.stringify(save));
  return file;
}

// Walks a few steps that actually move the hero, so the picture shows a little of the level.
async function wander(page, steps) {
  const order = ["l", "l", "j", "l", "k", "l", "n", "u", "h", "j", "b", "y"];
  for (let i = 0; i < steps; i++) await key(page, order[i % order.length]);
}

async function browserShots(browser, server) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const name = "pilgrim";
  await join(page, server, "Pilgrim");
  await wander(page, 10);
  await page.waitForTimeout(600);
  await page.screenshot({ path: path.join(work, "crawler.png") });
  webp(path.join(work, "crawler.png"), "shot-crawler.webp");

  // Down to the caves: onto the stairs by the save file, then ">".
  for (;;) {
    await saveAndLeave(page);
    const save = JSON.parse(fs.readFileSync(path.join(saves, `${name}.json`), "utf8"));
    if (save.CurrentDepth >= CAVE_DEPTH) break;
    editSave(name, (s) => {
      const level = s.LevelCache[String(s.CurrentDepth)];
      s.Player.X = level.StairDown.X;
      s.Player.Y = level.StairDown.Y;
      s.Player.HitPoints = s.Player.MaxHitPoints;
    });
    await join(page, server, "Pilgrim");
    await key(page, ">");
  }
  const caveSave = editSave(name, (s) => {
    const level = s.LevelCache[String(s.CurrentDepth)];
    level.Seen = level.Seen.map((row) => row.map(() => true));
  });
  fs.copyFileSync(caveSave, path.join(work, "cave-save.json"));
  await join(page, server, "Pilgrim");
  await page.keyboard.press("z");
  await page.waitForTimeout(800);
  await page.screenshot({ path: path.join(work, "topdown.png") });
  webp(path.join(work, "topdown.png"), "shot-topdown.webp");
  await page.close();
}

// ---- the terminal game in tmux ----

function tmux(...args) {
  return execFileSync("tmux", ["-L", "tirn-shots", ...args], { encoding: "utf8" });
}

async function terminalCapture(env, keys) {
  const home = fs.mkdtempSync(path.join(work, "home-"));
  if (env.SAVE) fs.copyFileSync(env.SAVE, path.join(home, ".tirn-save.json"));
  const vars = [`HOME=${home}`, "TERM=xterm-256color", ...(env.NO_COLOR ? ["NO_COLOR=1"] : [])];
  tmux("new-session", "-d", "-s", "game", "-x", "80", "-y", "30", "env", ...vars, tirn);
  try {
    await sleep(800);
    for (const k of keys) {
      tmux("send-keys", "-t", "game", k);
      await sleep(150);
    }
    await sleep(500);
    return tmux("capture-pane", "-p", "-e", "-t", "game");
  } finally {
    tmux("kill-server");
  }
}

const BASIC = ["#000000", "#cd3131", "#0dbc79", "#e5e510", "#2472c8", "#bc3fbc", "#11a8cd", "#e5e5e5"];
const BRIGHT = ["#666666", "#f14c4c", "#23d18b", "#f5f543", "#3b8eea", "#d670d6", "#29b8db", "#ffffff"];

function colour256(n) {
  if (n < 8) return BASIC[n];
  if (n < 16) return BRIGHT[n - 8];
  if (n < 232) {
    const v = [0, 95, 135, 175, 215, 255];
    const i = n - 16;
    return `rgb(${v[Math.floor(i / 36)]},${v[Math.floor(i / 6) % 6]},${v[i % 6]})`;
  }
  const g = 8 + (n - 232) * 10;
  return `rgb(${g},${g},${g})`;
}

const esc = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

// The captured pane, escape sequences and all, as coloured HTML spans.
function ansiToHTML(text) {
  let fg = null;
  let bg = null;
  let bold = false;
  let html = "";
  const parts = text.split(/(\x1b\[[0-9;]*m)/);
  for (const part of parts) {
    const m = /^\x1b\[([0-9;]*)m$/.exec(part);
    if (!m) {
      if (!part) continue;
      const style = [fg && `color:${fg}`, bg && `background:${bg}`, bold && "font-weight:600"].filter(Boolean).join(";");
      html += style ? `<span style="${style}">${esc(part)}</span>` : esc(part);
      continue;
    }
    const codes = (m[1] || "0").split(";").map(Number);
    for (let i = 0; i < codes.length; i++) {
      const c = codes[i];
      if (c === 0) [fg, bg, bold] = [null, null, false];
      else if (c === 1) bold = true;
      else if (c === 22) bold = false;
      else if (c >= 30 && c <= 37) fg = BASIC[c - 30];
      else if (c >= 90 && c <= 97) fg = BRIGHT[c - 90];
      else if (c >= 40 && c <= 47) bg = BASIC[c - 40];
      else if (c >= 100 && c <= 107) bg = BRIGHT[c - 100];
      else if (c === 39) fg = null;
      else if (c === 49) bg = null;
      else if ((c === 38 || c === 48) && codes[i + 1] === 5) {
        const col = colour256(codes[i + 2]);
        if (c === 38) fg = col;
        else bg = col;
        i += 2;
      } else if ((c === 38 || c === 48) && codes[i + 1] === 2) {
        const col = `rgb(${codes[i + 2]},${codes[i + 3]},${codes[i + 4]})`;
        if (c === 38) fg = col;
        else bg = col;
        i += 4;
      }
    }
  }
  return html;
}

async function terminalShot(browser, server, capture, name, title) {
  const page = await browser.newPage({ viewport: { width: 1000, height: 640 }, deviceScaleFactor: 1 });
  const body = `<!doctype html><html><head><meta charset="utf-8"><link rel="icon" href="data:,">
<link rel="stylesheet" href="/landing.css"><style>
body{margin:0;background:#1b1a18;display:flex;align-items:center;justify-content:center;height:100vh}
.win{background:#0c0c0c;border:1px solid #3a3632;box-shadow:0 10px 40px #000}
.bar{height:24px;background:#2a2724;color:#8f8878;font:12px var(--mono);line-height:24px;padding:0 10px}
pre{margin:0;padding:10px 12px;font:15px/1.2 "IBM Plex Mono",monospace;color:#d0d0d0}
</style></head><body><div class="win"><div class="bar">${esc(title)}</div><pre>${ansiToHTML(capture)}</pre></div></body></html>`;
  await page.route(`${server.url}/__terminal__`, (r) => r.fulfill({ contentType: "text/html; charset=utf-8", body }));
  await page.goto(`${server.url}/__terminal__`);
  await page.evaluate(() => document.fonts.ready);
  const png = path.join(work, `${name}.png`);
  await page.screenshot({ path: png });
  webp(png, `shot-${name}.webp`);
  await page.close();
}

async function main() {
  ensureCwebp();
  fs.mkdirSync(saves, { recursive: true });
  const server = await startServer();
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--headless=new", "--no-sandbox"] });
  try {
    await browserShots(browser, server);
    // Any key leaves the intro; then a few steps of the first level.
    const colour = await terminalCapture({}, [" ", "l", "l", "l", "j", "j", "l", "l"]);
    await terminalShot(browser, server, colour, "terminal", "tirn — terminal");
    const plain = await terminalCapture({ NO_COLOR: true, SAVE: path.join(work, "cave-save.json") }, ["h", "j"]);
    await terminalShot(browser, server, plain, "ascii", "tirn — NO_COLOR=1");
  } finally {
    await browser.close();
    server.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
