// The game page: ties together the start menu, the connection to the server, the frames it
// sends (drawn by frame_view.js), the keyboard and the panels a player opens over the scene.
import { FrameView, fetchJSON, frameElements, runOver } from "/frame_view.js";
import { GameSocket } from "/game_socket.js";
import { createKeyboard } from "/keyboard.js";
import { createPlayPanels } from "/play_panels.js";
import { SoundBoard } from "/sound.js";
import { offerDownloads } from "/site_links.js";
import { createStartMenu } from "/start_menu.js";

const $ = (id) => document.getElementById(id);

const ui = {
  ...frameElements(),
  statusLine: $("status-line"),
  menu: $("menu"),
  form: $("start-form"),
  name: $("name"),
  password: $("password"),
  passwordWarning: $("password-warning"),
  menuError: $("menu-error"),
  descend: $("descend"),
  gameList: $("game-list"),
  nameHint: $("name-hint"),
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
  saving: false, // a save was asked for: the socket closes when it is done, or an error comes
  held: null, // { key, timer } while a movement key repeats
  awaitingFirstFrame: false,
  loadingShownAt: 0,
  frames: 0,
  drawnAt: 0, // when the last frame was handed to the renderer (performance.now())
};

const view = new FrameView(ui);
const sound = new SoundBoard();
window.TIRN_LAST_MS = 0;
window.TIRN_LAST_BYTES = 0;

function setStatus(text) {
  ui.statusLine.textContent = text;
}

const socket = new GameSocket({
  onConnecting: () => menu.lock(true),
  onOpen: () => {
    setStatus("connected");
    menu.lock(false);
    if (state.mode === "menu") ui.name.focus();
  },
  onClose: () => {
    // The server closes the game once it is saved.
    if (state.saving) return returnToMenu();
    setStatus("disconnected -- reload to reconnect");
    keyboard.stopRepeat();
    menu.dropLoading();
    if (state.mode === "menu") menu.showUnreachable();
  },
  onError: () => setStatus("connection error"),
  onMessage: receive,
});

const page = {
  ui,
  state,
  sound,
  renderer: view.renderer,
  assetsReady: Promise.allSettled([...view.loadAssets(), sound.load()]),
  send: (msg) => socket.send(msg),
  sendKeys: (keys) => socket.send({ type: "key", keys }),
  setStatus,
  returnToMenu,
  saveAndLeave,
  gameOver: () => runOver(state.last),
};
const menu = createStartMenu(page);
const panels = createPlayPanels(page);
page.panels = panels;
const keyboard = createKeyboard(page);

function receive(msg, bytes, arrived) {
  if (msg.type === "games") {
    menu.showAccounts(msg.accounts === true);
    menu.showGames(Array.isArray(msg.games) ? msg.games : []);
  } else if (msg.type === "error") {
    const text = typeof msg.message === "string" && msg.message ? msg.message : "error";
    // The answer to a save that failed: the game goes on (the reason is in the status line
    // and, with the next frame, in the message log).
    state.saving = false;
    // A refused join (a wrong password, a name in play) goes back to the menu to try again.
    if (state.mode === "play" && state.awaitingFirstFrame) {
      returnToMenu();
      ui.menuError.textContent = text;
      ui.menuError.hidden = false;
    }
    setStatus(text);
    menu.dropLoading();
  } else if (msg.type === "frame") {
    onFrame(msg);
    state.drawnAt = performance.now();
    window.TIRN_LAST_MS = state.drawnAt - arrived;
    if (bytes !== null) window.TIRN_LAST_BYTES = bytes;
  }
}

function onFrame(frame) {
  state.last = frame;
  state.frames++;
  view.draw(frame);
  if (state.awaitingFirstFrame) {
    state.awaitingFirstFrame = false;
    menu.hideLoading();
  }
  panels.refresh();
  view.animate(frame);
  sound.playCues(frame.sounds);
  if (state.mode === "play") {
    const over = runOver(frame);
    if (!state.introShown && frame.quest && frame.hud?.turn === 0 && !over) panels.showIntro(frame.quest);
    if (view.showEnd(frame)) keyboard.stopRepeat();
  }
}

// Asks the server to save and end the game, and waits for its answer: the socket closes
// (saved) or an error message comes (not saved, play goes on).
function saveAndLeave() {
  keyboard.stopRepeat();
  state.saving = true;
  setStatus("saving...");
  socket.send({ type: "save" });
}

// After save or abandon: a fresh connection brings a fresh game list.
function returnToMenu() {
  keyboard.stopRepeat();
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
    saving: false,
    awaitingFirstFrame: false,
  });
  for (const el of [ui.inventory, ui.chooser, ui.intro, ui.confirm, ui.help, ui.audioPanel, ui.loading]) el.hidden = true;
  view.hidePanels();
  ui.menu.hidden = false;
  setStatus("connecting...");
  socket.reconnect();
}

document.addEventListener("pointerdown", () => sound.unlock());

// ---- what the server offers ----

fetchJSON("/telnet")
  .then((t) => {
    if (!t?.enabled || !t.port) return;
    ui.telnetCommand.textContent = `telnet ${location.hostname} ${t.port}`;
    ui.telnetBlock.hidden = false;
  })
  .catch(() => {});

offerDownloads();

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
  over: runOver(state.last),
  soundsPlayed: sound.played,
  viewMode: view.renderer?.viewMode ?? null,
  heroBox: view.renderer?.heroScreenBox() ?? null,
});

socket.connect();
