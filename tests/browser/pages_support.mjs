// What the page tests add to the shared harness: pages that also fail on any request to
// another host, the game socket recorded or stood in for, waiting, and a small frame to feed
// the game page.
import { gunzipSync, gzipSync } from "node:zlib";
import { openPage as openHarnessPage } from "./harness.mjs";

export { launchBrowser, startServer, distinctColours } from "./harness.mjs";

// A page on its own context that records console errors, page errors and every request
// that leaves this machine's loopback (no page may load anything from another host).
export async function openPage(browser) {
  const page = await openHarnessPage(browser);
  page.on("request", (r) => {
    const url = new URL(r.url());
    if (["http:", "https:", "ws:", "wss:"].includes(url.protocol) && url.hostname !== "127.0.0.1") {
      page.problems.push(`request to another host: ${r.url()}`);
    }
  });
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

// A stand-in for "/ws": greets every connection with the game list and records what the
// page sends. push() sends a frame on the newest connection, gzipped unless asked not to.
// While `mock.gate` holds a promise, a new connection stays unopened until it settles.
export async function mockSocket(page, { games = null } = {}) {
  const mock = { sockets: [], sent: [], gate: null };
  const greet = (ws) => ws.send(JSON.stringify({ type: "games", games }));
  await page.routeWebSocket(/\/ws$/, (ws) => {
    mock.sockets.push(ws);
    ws.onMessage((m) => mock.sent.push(JSON.parse(m)));
    if (!mock.gate) return greet(ws);
    return mock.gate.then(() => greet(ws));
  });
  mock.push = (msg, { gzip = true } = {}) => {
    const text = typeof msg === "string" ? msg : JSON.stringify(msg);
    mock.sockets.at(-1).send(gzip ? gzipSync(text) : text);
  };
  mock.keys = () => mock.sent.filter((m) => m.type === "key").map((m) => m.keys);
  return mock;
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

// Opens the game page and waits until its start menu can be used ("Descend" itself waits
// for a name).
export async function openMenu(page, server) {
  await page.goto(`${server.url}/play`);
  await until(() => page.isEnabled("#name"), "menu unlocked");
}

// Joins as `name` from the menu and waits for the game's first frame.
export async function joinGame(page, server, name) {
  await openMenu(page, server);
  await page.fill("#name", name);
  await page.click("#descend");
  await until(async () => (await pageState(page)).frames > 0, `first frame for ${name}`, 20000);
  await until(() => page.isHidden("#loading"), "loading overlay gone");
  return pageState(page);
}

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

