// The game page's keyboard: what each key does while playing, and the page's own repeat of a
// held movement key (the browser's auto-repeat is ignored).

const MOVE_KEYS = new Set(["h", "j", "k", "l", "y", "u", "b", "n"]);
const ARROWS = { ArrowUp: "k", ArrowDown: "j", ArrowLeft: "h", ArrowRight: "l" };
const REPEAT_FIRST_MS = 220;
const REPEAT_NEXT_MS = 120;

function reduceKey(key) {
  if (ARROWS[key]) return ARROWS[key];
  return key.length === 1 ? key : null;
}

// page: { state, panels, sound, renderer (or null), send(msg), sendKeys(keys),
// setStatus(text), returnToMenu(), saveAndLeave(), gameOver() }.
export function createKeyboard(page) {
  const { state, panels } = page;

  function anyPanelOpen() {
    return state.invMode !== null || state.selectMode !== null || state.pending !== null;
  }

  function canRepeat() {
    return state.mode === "play" && !anyPanelOpen() && !page.gameOver() && !state.introOpen && !state.helpOpen && !state.soundOpen && !state.confirmOpen;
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
      page.sendKeys(key);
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
    // The server's answer to a save is awaited: the game closes, or goes on when it failed.
    if (state.saving) return true;
    if (state.introOpen) {
      panels.closeIntro();
      return true;
    }
    if (k === "?") {
      panels.toggleHelp();
      return true;
    }
    if (k === "m") {
      panels.toggleSoundPanel();
      return true;
    }
    if (state.soundOpen) {
      if (k === "Escape") panels.toggleSoundPanel();
      return !(ev.target instanceof HTMLInputElement);
    }
    if (state.helpOpen) {
      if (k === "Escape") panels.toggleHelp();
      return true;
    }
    if (state.confirmOpen) {
      if (k === "y" || k === "Y") {
        panels.closeConfirm();
        page.send({ type: "abandon" });
        page.returnToMenu();
      } else if (k === "n" || k === "N" || k === "Escape") {
        panels.closeConfirm();
      }
      return true;
    }
    if ((k === "Q" || k === "S") && !anyPanelOpen() && !page.gameOver()) {
      if (k === "Q") {
        panels.openConfirm();
      } else {
        page.saveAndLeave();
      }
      return true;
    }
    if (k === "Escape") {
      if (state.invMode !== null) panels.closeInventory();
      else if (state.selectMode !== null) panels.closeChooser();
      else if (state.pending !== null) {
        state.pending = null;
        page.setStatus("connected");
      }
      return true;
    }
    const key = reduceKey(k);
    if (key === null) return false;
    const renderer = page.renderer;
    if (key === "z" && state.invMode === null && state.pending === null) {
      if (renderer) {
        renderer.toggleView();
        if (state.last) renderer.render(state.last);
        page.setStatus(renderer.viewMode === "map" ? "view: whole map (z)" : "view: follow (z)");
      }
      return true;
    }
    if (state.invMode !== null) {
      if (/^[a-z]$/.test(key)) panels.pickInventory(key);
      return true;
    }
    if (state.selectMode !== null) {
      if (/^[a-zA-Z]$/.test(key)) panels.pickChooser(key);
      return true;
    }
    if (page.gameOver()) {
      if (key === "R" || key === "r") {
        page.sendKeys("R");
        state.introShown = false;
      }
      return true;
    }
    if (state.pending !== null) {
      page.sendKeys(state.pending + key);
      state.pending = null;
      page.setStatus("connected");
      return true;
    }
    if (key === "i" || key === "d" || key === "t") {
      panels.openInventory(key);
      return true;
    }
    if (key === "," || key === "O") {
      const rows = key === "," ? state.last?.ground : state.last?.corpses;
      if (Array.isArray(rows) && rows.length > 1) panels.openChooser(key === "," ? "pickup" : "offer");
      else page.sendKeys(key);
      return true;
    }
    if (key === "c") {
      state.pending = "c";
      page.setStatus("c: pick a direction (Esc to cancel)");
      return true;
    }
    if (MOVE_KEYS.has(key)) {
      if (ev.repeat) return true; // the client repeats on its own clock
      page.sendKeys(key);
      if (ev.hold !== false) startRepeat(key);
      return true;
    }
    page.sendKeys(key);
    return true;
  }

  document.addEventListener("keydown", (ev) => {
    page.sound.unlock();
    if (state.mode !== "play" || ev.ctrlKey || ev.altKey || ev.metaKey) return;
    if (handleKey(ev)) ev.preventDefault();
  });

  document.addEventListener("keyup", (ev) => {
    if (state.held && reduceKey(ev.key) === state.held.key) stopRepeat();
  });
  window.addEventListener("blur", stopRepeat);

  // A key from one of the page's own buttons, handled as that key pressed down. With `hold` a
  // movement key repeats as if held, until stopRepeat(); without it, it is one step.
  function press(key, { hold = false } = {}) {
    if (state.mode !== "play") return;
    page.sound.unlock();
    handleKey({ key, repeat: false, hold, target: null });
  }

  return { stopRepeat, press };
}
