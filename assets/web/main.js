// The game page: the start menu, the connection to the server, the frames it sends, the
// keyboard, and which panels are open over the 3D scene (panels.js draws them).
//
// Everything a server sends (names, messages, causes, item names) is shown with textContent,
// never as markup.
import { Renderer } from "/render.js";
import { setSharedModels } from "/entities.js";
import { SoundBoard } from "/sound.js";
import { drawStatus, endLines, rowEl, textEl } from "/panels.js";

const MOVE_KEYS = new Set(["h", "j", "k", "l", "y", "u", "b", "n"]);
const ARROWS = { ArrowUp: "k", ArrowDown: "j", ArrowLeft: "h", ArrowRight: "l" };
const REPEAT_FIRST_MS = 220;
const REPEAT_NEXT_MS = 120;
const LOADING_MIN_MS = 700;
// Messages that wait for an open socket instead of being dropped.
const QUEUEABLE = new Set(["join", "watch", "save", "abandon"]);

const $ = (id) => document.getElementById(id);

const ui = {
  scene: $("scene"),
  statusPanel: $("status-panel"),
  levelName: $("level-name"),
  stats: $("stats"),
  hunger: $("hunger"),
  healthBar: $("health-bar"),
  messages: $("messages"),
  statusLine: $("status-line"),
  menu: $("menu"),
  form: $("start-form"),
  name: $("name"),
  password: $("password"),
  passwordWarning: $("password-warning"),
  menuError: $("menu-error"),
  descend: $("descend"),
  gameList: $("game-list"),
  menuDownload: $("menu-download"),
  telnetBlock: $("telnet-block"),
  telnetCommand: $("telnet-command"),
  loading: $("loading"),
  inventory: $("inventory"),
  inventoryTitle: $("inventory-title"),
  inventoryRows: $("inventory-rows"),
  inventoryHint: $("inventory-hint"),
  chooser: $("chooser"),
  chooserTitle: $("chooser-title"),
  chooserRows: $("chooser-rows"),
  chooserHint: $("chooser-hint"),
  intro: $("intro"),
  introTitle: $("intro-title"),
  introOccupation: $("intro-occupation"),
  introLines: $("intro-lines"),
  introGoal: $("intro-goal"),
  end: $("end"),
  endText: $("end-text"),
  confirm: $("confirm"),
  help: $("help"),
  audioPanel: $("audio-panel"),
  musicVolume: $("music-volume"),
  musicVolumeOut: $("music-volume-out"),
  sfxVolume: $("sfx-volume"),
  sfxVolumeOut: $("sfx-volume-out"),
};

const state = {
  mode: "menu", // "menu" | "play" | "watch"
  last: null, // the latest frame
  invMode: null, // null | "i" | "d" | "t"
  selectMode: null, // null | "pickup" | "offer"
  pending: null, // a key sequence waiting for a direction
  introShown: false,
  introOpen: false,
  helpOpen: false,
  soundOpen: false,
  confirmOpen: false,
  queued: null, // one join/watch/save/abandon waiting for the socket
  held: null, // { key, timer } while a movement key repeats
  awaitingFirstFrame: false,
  loadingShownAt: 0,
  frames: 0,
  drawnAt: 0, // when the last frame was handed to the renderer (performance.now())
};

let ws = null;
let connection = 0; // bumps on every new socket, so late work for an old one is dropped
let inbox = Promise.resolve(); // frames are handled strictly in arrival order

// ---- start-up ----

let renderer = null;
try {
  renderer = new Renderer(ui.scene, { interactive: true });
} catch (err) {
  console.warn("3D view unavailable:", err);
}
const sound = new SoundBoard();

function fetchJSON(path) {
  return fetch(path).then((r) => {
    if (!r.ok) throw new Error(`${path}: ${r.status}`);
    return r.json();
  });
}

const assetsReady = Promise.allSettled([
  fetchJSON("/models").then((m) => setSharedModels(m)),
  fetchJSON("/texture").then((t) => renderer?.setTexParams(t)),
  sound.load(),
]);

window.TIRN_LAST_MS = 0;
window.TIRN_LAST_BYTES = 0;

// ---- connection ----

function setStatus(text) {
  ui.statusLine.textContent = text;
}

function lockMenu(locked) {
  ui.name.disabled = locked;
  ui.password.disabled = locked;
  ui.descend.disabled = locked;
  ui.descend.textContent = locked ? "Connecting..." : "Descend";
  ui.descend.dataset.reload = "";
}

function connect() {
  const id = ++connection;
  lockMenu(true);
  const scheme = location.protocol === "https:" ? "wss" : "ws";
  const sock = new WebSocket(`${scheme}://${location.host}/ws`);
  sock.binaryType = "arraybuffer";
  ws = sock;
  sock.onopen = () => {
    setStatus("connected");
    lockMenu(false);
    if (state.mode === "menu") ui.name.focus();
    if (state.queued) {
      sock.send(JSON.stringify(state.queued));
      state.queued = null;
    }
  };
  sock.onclose = () => {
    setStatus("disconnected -- reload to reconnect");
    stopRepeat();
    dropLoading();
    if (state.mode === "menu") {
      ui.name.disabled = true;
      ui.descend.disabled = false;
      ui.descend.textContent = "reload to retry";
      ui.descend.dataset.reload = "1";
      ui.gameList.replaceChildren(textEl("p", "(can't reach the server -- reload to retry)", "empty"));
    }
  };
  sock.onerror = () => setStatus("connection error");
  sock.onmessage = (ev) => {
    const arrived = performance.now();
    inbox = inbox.then(() => receive(ev.data, arrived, id)).catch((err) => console.warn("frame dropped:", err));
  };
}

function send(msg) {
  if (ws && ws.readyState === WebSocket.OPEN) {
    ws.send(JSON.stringify(msg));
  } else if (QUEUEABLE.has(msg.type)) {
    state.queued = msg;
  }
}

function sendKeys(keys) {
  send({ type: "key", keys });
}

async function gunzip(buffer) {
  const stream = new Blob([buffer]).stream().pipeThrough(new DecompressionStream("gzip"));
  return new Response(stream).text();
}

async function receive(data, arrived, id) {
  let msg;
  let bytes = null;
  try {
    if (typeof data === "string") {
      msg = JSON.parse(data);
    } else {
      bytes = data.byteLength;
      msg = JSON.parse(await gunzip(data));
    }
  } catch {
    return; // not a frame we can read
  }
  if (id !== connection || !msg || typeof msg !== "object") return;
  if (msg.type === "games") {
    showAccounts(msg.accounts === true);
    showGames(Array.isArray(msg.games) ? msg.games : []);
  } else if (msg.type === "error") {
    const text = typeof msg.message === "string" && msg.message ? msg.message : "error";
    // A refused join (a wrong password, a name in play) goes back to the menu to try again.
    if (state.mode === "play" && state.awaitingFirstFrame) {
      returnToMenu();
      ui.menuError.textContent = text;
      ui.menuError.hidden = false;
    }
    setStatus(text);
    dropLoading();
  }
  else if (msg.type === "frame") {
    onFrame(msg);
    state.drawnAt = performance.now();
    window.TIRN_LAST_MS = state.drawnAt - arrived;
    if (bytes !== null) window.TIRN_LAST_BYTES = bytes;
  }
}

// ---- menu ----

// "depth 3 · turn 120 · 5s ago · 1 watching" for a game of the lobby list.
function lobbyLine(g) {
  const secs = Math.max(0, Number(g.idleSeconds) || 0);
  const ago = secs < 60 ? `${secs}s` : secs < 3600 ? `${Math.floor(secs / 60)}m` : secs < 86400 ? `${Math.floor(secs / 3600)}h` : `${Math.floor(secs / 86400)}d`;
  return `depth ${Number(g.depth) || 0} · turn ${Number(g.turn) || 0} · ${ago} ago · ${Number(g.watchers) || 0} watching`;
}

// On a server with player accounts the menu asks for the name's password too. The password
// is only ever in the field and in the one "join" message; over plain HTTP the menu says so.
function showAccounts(on) {
  ui.password.hidden = !on;
  ui.password.required = on;
  ui.passwordWarning.hidden = !(on && location.protocol === "http:");
}

function showGames(games) {
  if (games.length === 0) {
    ui.gameList.replaceChildren(textEl("p", "(no live games right now)", "empty"));
    return;
  }
  ui.gameList.replaceChildren(
    ...games.map((g) => {
      const name = String(g?.name ?? "");
      const button = document.createElement("button");
      button.type = "button";
      button.className = "game-button";
      button.append(textEl("span", "watch", "verb"), textEl("span", name, "name"), textEl("span", String(g?.kind ?? ""), "kind"));
      if (g?.depth !== undefined) button.append(textEl("span", lobbyLine(g), "lobby"));
      if (g?.idle) button.classList.add("idle");
      button.addEventListener("click", () => watch(name));
      return button;
    }),
  );
}

ui.form.addEventListener("submit", async (ev) => {
  ev.preventDefault();
  if (ui.descend.dataset.reload) {
    location.reload();
    return;
  }
  if (state.mode !== "menu") return;
  const name = ui.name.value.trim() || "wanderer";
  const join = { type: "join", name };
  if (!ui.password.hidden) join.password = ui.password.value;
  ui.password.value = "";
  ui.menuError.hidden = true;
  showLoading();
  state.mode = "play";
  state.awaitingFirstFrame = true;
  await assetsReady;
  ui.menu.hidden = true;
  send(join);
  setStatus(`playing as ${name}`);
});

function watch(name) {
  if (state.mode !== "menu") return;
  state.mode = "watch";
  ui.menu.hidden = true;
  send({ type: "watch", name });
  setStatus(`watching ${name} (reload to leave)`);
}

function showLoading() {
  ui.loading.hidden = false;
  state.loadingShownAt = performance.now();
}

function hideLoading() {
  const wait = Math.max(0, LOADING_MIN_MS - (performance.now() - state.loadingShownAt));
  setTimeout(() => {
    ui.loading.hidden = true;
  }, wait);
}

// A join that will bring no frame (refused, or the server went away) must not leave the
// loading overlay over the status line.
function dropLoading() {
  if (!state.awaitingFirstFrame) return;
  state.awaitingFirstFrame = false;
  ui.loading.hidden = true;
}

// After save or abandon: a fresh connection brings a fresh game list.
function returnToMenu() {
  stopRepeat();
  Object.assign(state, {
    mode: "menu",
    last: null,
    invMode: null,
    selectMode: null,
    pending: null,
    introShown: false,
    introOpen: false,
    helpOpen: false,
    soundOpen: false,
    confirmOpen: false,
    awaitingFirstFrame: false,
  });
  for (const el of [ui.inventory, ui.chooser, ui.intro, ui.end, ui.confirm, ui.help, ui.audioPanel, ui.loading]) el.hidden = true;
  ui.statusPanel.hidden = true;
  ui.messages.hidden = true;
  ui.menu.hidden = false;
  setStatus("connecting...");
  const old = ws;
  if (old) {
    old.onopen = old.onclose = old.onerror = old.onmessage = null;
    old.close();
  }
  connect();
}

// ---- frames ----

function onFrame(frame) {
  state.last = frame;
  state.frames++;
  try {
    renderer?.render(frame);
  } catch (err) {
    console.warn("frame not drawn:", err);
  }
  if (state.awaitingFirstFrame) {
    state.awaitingFirstFrame = false;
    hideLoading();
  }
  drawStatus(ui, frame);
  if (state.invMode === "d") listInventory();
  if (state.selectMode === "pickup") listChooser();
  animate(frame);
  sound.playCues(frame.sounds);
  if (state.mode === "play") {
    const over = frame.state?.gameOver || frame.state?.victory;
    if (!state.introShown && frame.quest && frame.hud?.turn === 0 && !over) showIntro(frame.quest);
    updateEnd(frame);
  }
}

function animate(frame) {
  if (!renderer) return;
  try {
    if (frame.throw && Array.isArray(frame.throw.path) && frame.throw.path.length) renderer.animateThrow(frame.throw);
    if (Array.isArray(frame.attacks) && frame.attacks.length) renderer.animateAttacks(frame.attacks);
    if (Array.isArray(frame.fire) && frame.fire.length) renderer.animateFire(frame.fire);
  } catch (err) {
    console.warn("animation skipped:", err);
  }
}

function showIntro(quest) {
  state.introShown = true;
  state.introOpen = true;
  ui.introTitle.textContent = quest.title ?? "";
  ui.introOccupation.textContent = quest.occupationLine ?? "";
  ui.introLines.replaceChildren(...(Array.isArray(quest.intro) ? quest.intro : []).map((l) => textEl("p", String(l))));
  ui.introGoal.textContent = quest.itemName ? `Descend to the bottom, claim ${quest.itemName} and escape alive.` : "";
  ui.introGoal.hidden = !quest.itemName;
  ui.intro.hidden = false;
}

function closeIntro() {
  state.introOpen = false;
  ui.intro.hidden = true;
}

function gameOver() {
  const s = state.last?.state;
  return Boolean(s && (s.gameOver || s.victory));
}

function updateEnd(frame) {
  if (!(frame.state?.gameOver || frame.state?.victory)) {
    ui.end.hidden = true;
    return;
  }
  stopRepeat();
  ui.endText.replaceChildren(...endLines(frame).map((l) => textEl("div", l.text || "\u00a0", l.cls)));
  ui.end.hidden = false;
}

// ---- inventory panel and choosers ----

const INVENTORY_TITLES = {
  i: "Inventory -- press a letter to use/equip",
  d: "Drop which item?",
  t: "Throw which item?",
};

function openInventory(mode) {
  const items = state.last?.inventory;
  if (!Array.isArray(items) || items.length === 0) {
    setStatus("your pack is empty");
    return;
  }
  state.invMode = mode;
  ui.inventoryTitle.textContent = INVENTORY_TITLES[mode];
  ui.inventoryHint.textContent = mode === "d" ? "press a letter to drop it; Esc when done" : "press a letter, or Esc to close";
  listInventory();
  ui.inventory.hidden = false;
}

function closeInventory() {
  state.invMode = null;
  ui.inventory.hidden = true;
}

function listInventory() {
  const items = Array.isArray(state.last?.inventory) ? state.last.inventory : [];
  if (items.length === 0) {
    closeInventory();
    return;
  }
  const rows = [];
  let kind = null;
  for (const it of items) {
    if (it.kind !== kind) {
      kind = it.kind;
      rows.push(textEl("li", `-- ${kind} --`, "group"));
    }
    const extras = [];
    if (it.equipped) extras.push("(equipped)");
    if (it.note) extras.push(`(${it.note})`);
    rows.push(rowEl(String(it.letter), String(it.name ?? ""), extras, pickInventory));
  }
  ui.inventoryRows.replaceChildren(...rows);
}

function pickInventory(letter) {
  const mode = state.invMode;
  if (!mode || !state.last?.inventory?.some((it) => it.letter === letter)) return;
  if (mode === "t") {
    closeInventory();
    state.pending = `t${letter}`;
    setStatus(`throw ${letter} -- pick a direction (Esc to cancel)`);
  } else if (mode === "i") {
    closeInventory();
    sendKeys(`i${letter}`);
  } else {
    sendKeys(`d${letter}`);
  }
}

function chooserRows() {
  const rows = state.selectMode === "pickup" ? state.last?.ground : state.last?.corpses;
  return Array.isArray(rows) ? rows : [];
}

function openChooser(mode) {
  state.selectMode = mode;
  if (mode === "pickup") {
    ui.chooserTitle.textContent = "Pick up which item?";
    ui.chooserHint.textContent = "press a letter to take it; Esc when done";
  } else {
    ui.chooserTitle.textContent = "Offer which corpse?";
    ui.chooserHint.textContent = "press a letter to sacrifice it, or Esc to cancel";
  }
  listChooser();
  ui.chooser.hidden = state.selectMode === null;
}

function closeChooser() {
  state.selectMode = null;
  ui.chooser.hidden = true;
}

function listChooser() {
  const rows = chooserRows();
  if (rows.length === 0) {
    closeChooser();
    return;
  }
  ui.chooserRows.replaceChildren(...rows.map((r) => rowEl(String(r.letter), String(r.name ?? ""), [], pickChooser)));
}

function pickChooser(letter) {
  if (!chooserRows().some((r) => r.letter === letter)) return;
  if (state.selectMode === "pickup") {
    sendKeys(`,${letter}`);
  } else {
    closeChooser();
    sendKeys(`O${letter}`);
  }
}

// ---- overlays ----

function toggleHelp() {
  state.helpOpen = !state.helpOpen;
  ui.help.hidden = !state.helpOpen;
}

function toggleSoundPanel() {
  state.soundOpen = !state.soundOpen;
  ui.audioPanel.hidden = !state.soundOpen;
}

function openConfirm() {
  state.confirmOpen = true;
  ui.confirm.hidden = false;
}

function closeConfirm() {
  state.confirmOpen = false;
  ui.confirm.hidden = true;
}

ui.help.addEventListener("click", () => {
  state.helpOpen = false;
  ui.help.hidden = true;
});
ui.intro.addEventListener("click", closeIntro);
$("help-button").addEventListener("click", (ev) => {
  ev.currentTarget.blur();
  toggleHelp();
});
$("audio-button").addEventListener("click", (ev) => {
  ev.currentTarget.blur();
  toggleSoundPanel();
});

function bindSlider(input, out, value, apply) {
  input.value = String(value);
  out.textContent = String(value);
  input.addEventListener("input", () => {
    apply(Number(input.value));
    out.textContent = input.value;
  });
}
bindSlider(ui.musicVolume, ui.musicVolumeOut, sound.musicVolume, (v) => sound.setMusicVolume(v));
bindSlider(ui.sfxVolume, ui.sfxVolumeOut, sound.sfxVolume, (v) => sound.setSfxVolume(v));

// ---- keyboard ----

function reduceKey(key) {
  if (ARROWS[key]) return ARROWS[key];
  return key.length === 1 ? key : null;
}

function anyPanelOpen() {
  return state.invMode !== null || state.selectMode !== null || state.pending !== null;
}

function canRepeat() {
  return state.mode === "play" && !anyPanelOpen() && !gameOver() && !state.introOpen && !state.helpOpen && !state.soundOpen && !state.confirmOpen;
}

function startRepeat(key) {
  stopRepeat();
  const held = { key, timer: 0 };
  const tick = () => {
    if (state.held !== held) return;
    if (!canRepeat()) {
      stopRepeat();
      return;
    }
    sendKeys(key);
    held.timer = setTimeout(tick, REPEAT_NEXT_MS);
  };
  held.timer = setTimeout(tick, REPEAT_FIRST_MS);
  state.held = held;
}

function stopRepeat() {
  if (state.held) clearTimeout(state.held.timer);
  state.held = null;
}

// One key down in play mode; returns true when the page used it.
function handleKey(ev) {
  const k = ev.key;
  if (state.introOpen) {
    closeIntro();
    return true;
  }
  if (k === "?") {
    toggleHelp();
    return true;
  }
  if (k === "m") {
    toggleSoundPanel();
    return true;
  }
  if (state.soundOpen) {
    if (k === "Escape") toggleSoundPanel();
    return !(ev.target instanceof HTMLInputElement);
  }
  if (state.helpOpen) {
    if (k === "Escape") toggleHelp();
    return true;
  }
  if (state.confirmOpen) {
    if (k === "y" || k === "Y") {
      closeConfirm();
      send({ type: "abandon" });
      returnToMenu();
    } else if (k === "n" || k === "N" || k === "Escape") {
      closeConfirm();
    }
    return true;
  }
  if ((k === "Q" || k === "S") && !anyPanelOpen() && !gameOver()) {
    if (k === "Q") {
      openConfirm();
    } else {
      send({ type: "save" });
      returnToMenu();
    }
    return true;
  }
  if (k === "Escape") {
    if (state.invMode !== null) closeInventory();
    else if (state.selectMode !== null) closeChooser();
    else if (state.pending !== null) {
      state.pending = null;
      setStatus("connected");
    }
    return true;
  }
  const key = reduceKey(k);
  if (key === null) return false;
  if (key === "z" && state.invMode === null && state.pending === null) {
    if (renderer) {
      renderer.toggleView();
      if (state.last) renderer.render(state.last);
      setStatus(renderer.viewMode === "map" ? "view: whole map (z)" : "view: follow (z)");
    }
    return true;
  }
  if (state.invMode !== null) {
    if (/^[a-z]$/.test(key)) pickInventory(key);
    return true;
  }
  if (state.selectMode !== null) {
    if (/^[a-zA-Z]$/.test(key)) pickChooser(key);
    return true;
  }
  if (gameOver()) {
    if (key === "R" || key === "r") {
      sendKeys("R");
      state.introShown = false;
    }
    return true;
  }
  if (state.pending !== null) {
    sendKeys(state.pending + key);
    state.pending = null;
    setStatus("connected");
    return true;
  }
  if (key === "i" || key === "d" || key === "t") {
    openInventory(key);
    return true;
  }
  if (key === "," || key === "O") {
    const rows = key === "," ? state.last?.ground : state.last?.corpses;
    if (Array.isArray(rows) && rows.length > 1) openChooser(key === "," ? "pickup" : "offer");
    else sendKeys(key);
    return true;
  }
  if (key === "c") {
    state.pending = "c";
    setStatus("c: pick a direction (Esc to cancel)");
    return true;
  }
  if (MOVE_KEYS.has(key)) {
    if (ev.repeat) return true; // the client repeats on its own clock
    sendKeys(key);
    startRepeat(key);
    return true;
  }
  sendKeys(key);
  return true;
}

document.addEventListener("keydown", (ev) => {
  sound.unlock();
  if (state.mode !== "play" || ev.ctrlKey || ev.altKey || ev.metaKey) return;
  if (handleKey(ev)) ev.preventDefault();
});

document.addEventListener("keyup", (ev) => {
  if (state.held && reduceKey(ev.key) === state.held.key) stopRepeat();
});
window.addEventListener("blur", stopRepeat);
document.addEventListener("pointerdown", () => sound.unlock());

// ---- what the server offers ----

fetchJSON("/telnet")
  .then((t) => {
    if (!t?.enabled || !t.port) return;
    ui.telnetCommand.textContent = `telnet ${location.hostname} ${t.port}`;
    ui.telnetBlock.hidden = false;
  })
  .catch(() => {});

fetchJSON("/downloads-enabled")
  .then((d) => {
    if (!d?.enabled) ui.menuDownload.hidden = true;
  })
  .catch(() => {});

// A read-only view of the page's state for tests and the console.
window.TIRN_GAME = () => ({
  mode: state.mode,
  invMode: state.invMode,
  selectMode: state.selectMode,
  pending: state.pending,
  introOpen: state.introOpen,
  helpOpen: state.helpOpen,
  soundOpen: state.soundOpen,
  confirmOpen: state.confirmOpen,
  frames: state.frames,
  drawnAt: state.drawnAt,
  frameNumber: state.last?.frameNumber ?? null,
  turn: state.last?.hud?.turn ?? null,
  player: state.last?.player ? { x: state.last.player.x, y: state.last.player.y } : null,
  over: gameOver(),
  soundsPlayed: sound.played,
  viewMode: renderer?.viewMode ?? null,
});

connect();
