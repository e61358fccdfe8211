// The game page: ties together the start menu, the connection to the server, the frames it
// sends (drawn by frame_view.js), the keyboard and the panels a player opens over the scene.
import { FrameView, frameElements } from "./frame_view.js";
import { GameSocket } from "./game_socket.js";
import { byId as $, fetchJSON } from "./helpers.js";
import { createKeyboard } from "./keyboard.js";
import { PageState } from "./page_state.js";
import { createPlayPanels } from "./play_panels.js";
import { SoundBoard } from "./sound.js";
import { offerDownloads } from "./site_links.js";
import { createStartMenu } from "./start_menu.js";
import { createTouchControls } from "./touch_controls.js";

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
  confirmYes: $("confirm-yes"),
  confirmNo: $("confirm-no"),
  prompt: $("prompt"),
  promptTitle: $("prompt-title"),
  promptDetail: $("prompt-detail"),
  promptCancel: $("prompt-cancel"),
  connection: $("connection"),
  connectionTitle: $("connection-title"),
  connectionText: $("connection-text"),
  reconnect: $("reconnect"),
  help: $("help"),
  audioPanel: $("audio-panel"),
  musicVolume: $("music-volume"),
  musicVolumeOut: $("music-volume-out"),
  sfxVolume: $("sfx-volume"),
  sfxVolumeOut: $("sfx-volume-out"),
};

const state = new PageState();

const view = new FrameView(ui);
const sound = new SoundBoard();
window.TIRN_LAST_MS = 0;
window.TIRN_LAST_BYTES = 0;

function setStatus(text) {
  ui.statusLine.textContent = text;
}

const socket = new GameSocket({
  onConnecting: () => {
    state.connecting();
    menu.lock(true);
  },
  onOpen: () => {
    state.opened();
    panels.showConnection();
    setStatus("connected");
    menu.lock(false);
    if (state.mode === "menu") ui.name.focus();
  },
  onClose: () => {
    // The server closes the game once it is saved.
    if (state.saving) return returnToMenu();
    state.lost();
    setStatus("disconnected -- reload to reconnect");
    keyboard.stopRepeat();
    menu.dropLoading();
    if (state.mode === "menu") menu.showUnreachable();
    panels.showConnection();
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
  online: () => socket.ws?.readyState === WebSocket.OPEN,
  sendKeys: (keys) => socket.send({ type: "key", keys }),
  setStatus,
  returnToMenu,
  saveAndLeave,
  reconnect,
};
const menu = createStartMenu(page);
const panels = createPlayPanels(page);
page.panels = panels;
const keyboard = createKeyboard(page);
createTouchControls(page, keyboard);

function receive(msg, bytes, arrived) {
  if (msg.type === "games") {
    menu.showAccounts(msg.accounts === true);
    menu.showGames(Array.isArray(msg.games) ? msg.games : []);
  } else if (msg.type === "error") {
    const text = typeof msg.message === "string" && msg.message ? msg.message : "error";
    // The answer to a save that failed: the game goes on (the reason is in the status line
    // and, with the next frame, in the message log).
    state.saveAnswered();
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
    state.frameDrawn(performance.now());
    window.TIRN_LAST_MS = state.drawnAt - arrived;
    if (bytes !== null) window.TIRN_LAST_BYTES = bytes;
  }
}

function onFrame(frame) {
  const first = state.frameArrived(frame);
  view.draw(frame);
  if (first) menu.hideLoading();
  panels.refresh();
  view.animate(frame);
  sound.playCues(frame.sounds);
  if (state.mode === "play") {
    if (!state.introShown && frame.quest && frame.hud?.turn === 0 && !state.over) panels.showIntro(frame.quest);
    if (view.showEnd(frame)) keyboard.stopRepeat();
  }
}

// Asks the server to save and end the game, and waits for its answer: the socket closes
// (saved) or an error message comes (not saved, play goes on).
function saveAndLeave() {
  keyboard.stopRepeat();
  state.saveAsked();
  setStatus("saving...");
  socket.send({ type: "save" });
}

// After save, abandon or a reconnect: a fresh connection brings a fresh game list.
function returnToMenu() {
  keyboard.stopRepeat();
  state.backToMenu();
  panels.closeAll();
  ui.loading.hidden = true;
  view.hidePanels();
  ui.menu.hidden = false;
  setStatus("connecting...");
  socket.reconnect();
}

// The player's answer to a lost connection: a new one, from the start menu (a game in play
// is resumed by descending under its name again).
function reconnect() {
  state.reconnecting();
  panels.showConnection();
  returnToMenu();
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
  ...state.snapshot(),
  soundsPlayed: sound.played,
  viewMode: view.renderer?.viewMode ?? null,
  held: keyboard.heldKey(),
  heroBox: view.renderer?.heroScreenBox() ?? null,
});

socket.connect();
