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

// page: { state (a PageState), panels, sound, renderer (or null), sendKeys(keys),
// setStatus(text), saveAndLeave() }.
export function createKeyboard(page) {
  const { state, panels } = page;
  let held = null; // { key, timer } while a movement key repeats

  function startRepeat(key) {
    stopRepeat();
    const mine = { key, timer: 0 };
    const tick = () => {
      if (held !== mine) return;
      if (!state.canRepeat) {
        stopRepeat();
        return;
      }
      page.sendKeys(key);
      mine.timer = setTimeout(tick, REPEAT_NEXT_MS);
    };
    mine.timer = setTimeout(tick, REPEAT_FIRST_MS);
    held = mine;
  }

  function stopRepeat() {
    if (held) clearTimeout(held.timer);
    held = null;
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
        panels.abandon();
      } else if (k === "n" || k === "N" || k === "Escape") {
        panels.closeConfirm();
      }
      return true;
    }
    if ((k === "Q" || k === "S") && !state.anyPanelOpen && !state.over) {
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
      else panels.cancelDirection();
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
    if (state.over) {
      if (key === "R" || key === "r") {
        page.sendKeys("R");
        state.rearmIntro();
      }
      return true;
    }
    if (state.pending !== null) {
      panels.answerDirection(key);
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
      panels.askDirection("c", "Close a door in which direction?");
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
    // Without a connection the keys belong to the notice in front (Tab, Enter on Reconnect).
    if (state.connection === "lost" || state.connection === "reconnecting") return;
    if (handleKey(ev)) ev.preventDefault();
  });

  document.addEventListener("keyup", (ev) => {
    if (held && reduceKey(ev.key) === held.key) stopRepeat();
  });
  window.addEventListener("blur", stopRepeat);

  // A key from one of the page's own buttons, handled as that key pressed down. With `hold` a
  // movement key repeats as if held, until stopRepeat(); without it, it is one step.
  function press(key, { hold = false } = {}) {
    if (state.mode !== "play") return;
    page.sound.unlock();
    handleKey({ key, repeat: false, hold, target: null });
  }

  return { stopRepeat, press, heldKey: () => held?.key ?? null };
}
