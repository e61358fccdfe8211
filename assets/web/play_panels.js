// The panels a player opens over the scene: the inventory (use, drop, throw), the chooser of
// ground items and corpses, the question for a direction, the quest's intro card, the
// controls, the audio sliders, the abandon question and the notice of a lost connection.
// Keys reach them through keyboard.js; what they pick goes to the server. Which of them is
// open is the page state's (page_state.js); this module keeps the elements in step with it.
import { byId, textEl } from "./helpers.js";
import { rowEl } from "./panels.js";

const INVENTORY_TITLES = {
  i: "Inventory -- press a letter to use/equip",
  d: "Drop which item?",
  t: "Throw which item?",
};

// page: { ui, state (a PageState), sound, send(msg), sendKeys(keys), setStatus(text),
// returnToMenu(), reconnect() }.
export function createPlayPanels(page) {
  const { ui, state, sound } = page;

  function openInventory(mode) {
    const items = state.last?.inventory;
    if (!Array.isArray(items) || items.length === 0) {
      page.setStatus("your pack is empty");
      return;
    }
    state.openInventory(mode);
    ui.inventoryTitle.textContent = INVENTORY_TITLES[mode];
    ui.inventoryHint.textContent = mode === "d" ? "press a letter to drop it; Esc when done" : "press a letter, or Esc to close";
    listInventory();
    ui.inventory.hidden = false;
  }

  function closeInventory() {
    state.closeInventory();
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
    const item = state.last?.inventory?.find((it) => it.letter === letter);
    if (!mode || !item) return;
    if (mode === "t") {
      closeInventory();
      askDirection(`t${letter}`, "Throw in which direction?", `${letter}) ${String(item.name ?? "")}`);
      page.setStatus(`throw ${letter} -- pick a direction (Esc to cancel)`);
    } else if (mode === "i") {
      closeInventory();
      page.sendKeys(`i${letter}`);
    } else {
      page.sendKeys(`d${letter}`);
    }
  }

  function chooserRows() {
    const rows = state.selectMode === "pickup" ? state.last?.ground : state.last?.corpses;
    return Array.isArray(rows) ? rows : [];
  }

  function openChooser(mode) {
    state.openChooser(mode);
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
    state.closeChooser();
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
      page.sendKeys(`,${letter}`);
    } else {
      closeChooser();
      page.sendKeys(`O${letter}`);
    }
  }

  // A command that waits for a direction: the question stays in the middle of the view until
  // a direction answers it or it is cancelled.
  function askDirection(keys, title, detail = "") {
    state.awaitDirection(keys);
    ui.promptTitle.textContent = title;
    ui.promptDetail.textContent = detail;
    ui.promptDetail.hidden = detail === "";
    ui.prompt.hidden = false;
  }

  // Sends the waiting command with `key` as its direction.
  function answerDirection(key) {
    const keys = state.takePending();
    ui.prompt.hidden = true;
    if (keys === null) return;
    page.sendKeys(keys + key);
    page.setStatus("connected");
  }

  function cancelDirection() {
    if (state.takePending() === null) return;
    ui.prompt.hidden = true;
    page.setStatus("connected");
  }

  // A new frame may have changed what an open panel lists.
  function refresh() {
    if (state.invMode === "d") listInventory();
    if (state.selectMode === "pickup") listChooser();
  }

  function showIntro(quest) {
    state.showIntro();
    ui.introTitle.textContent = quest.title ?? "";
    ui.introOccupation.textContent = quest.occupationLine ?? "";
    ui.introLines.replaceChildren(...(Array.isArray(quest.intro) ? quest.intro : []).map((l) => textEl("p", String(l))));
    ui.introGoal.textContent = quest.itemName ? `Descend to the bottom, claim ${quest.itemName} and escape alive.` : "";
    ui.introGoal.hidden = !quest.itemName;
    ui.intro.hidden = false;
  }

  function closeIntro() {
    state.closeIntro();
    ui.intro.hidden = true;
  }

  function setHelp(open) {
    state.setHelpOpen(open);
    ui.help.hidden = !open;
  }

  const toggleHelp = () => setHelp(!state.helpOpen);

  function toggleSoundPanel() {
    state.setSoundOpen(!state.soundOpen);
    ui.audioPanel.hidden = !state.soundOpen;
  }

  function openConfirm() {
    state.setConfirmOpen(true);
    ui.confirm.hidden = false;
  }

  function closeConfirm() {
    state.setConfirmOpen(false);
    ui.confirm.hidden = true;
  }

  function abandon() {
    closeConfirm();
    page.send({ type: "abandon" });
    page.returnToMenu();
  }

  // Hides every panel and question of a run, on the way back to the menu.
  function closeAll() {
    for (const el of [ui.inventory, ui.chooser, ui.prompt, ui.intro, ui.confirm, ui.help, ui.audioPanel]) el.hidden = true;
  }

  // The notice over everything while the connection is lost or being made again. Only the
  // player's own "Reconnect" starts a new connection; while it is on its way the button is
  // disabled, so more clicks, taps and keys change nothing.
  function showConnection() {
    const c = state.connection;
    const shown = c === "lost" || c === "reconnecting";
    const wasHidden = ui.connection.hidden;
    ui.connection.hidden = !shown;
    if (!shown) return;
    const trying = c === "reconnecting";
    ui.connectionTitle.textContent = trying ? "Reconnecting…" : "Disconnected";
    ui.connectionText.textContent = trying
      ? "Opening a new connection to the server."
      : state.mode === "play"
        ? "The connection to the server was lost. Reconnect, then descend under the same name to go on with your game."
        : "The connection to the server was lost.";
    ui.reconnect.disabled = trying;
    ui.reconnect.textContent = trying ? "Reconnecting…" : "Reconnect";
    if (!trying && (wasHidden || document.activeElement === document.body)) ui.reconnect.focus();
  }

  ui.help.addEventListener("click", () => setHelp(false));
  ui.intro.addEventListener("click", closeIntro);
  ui.confirmYes.addEventListener("click", abandon);
  ui.confirmNo.addEventListener("click", closeConfirm);
  ui.promptCancel.addEventListener("click", (ev) => {
    ev.currentTarget.blur();
    cancelDirection();
  });
  ui.reconnect.addEventListener("click", () => {
    if (state.connection === "lost") page.reconnect();
  });
  byId("help-button").addEventListener("click", (ev) => {
    ev.currentTarget.blur();
    toggleHelp();
  });
  byId("audio-button").addEventListener("click", (ev) => {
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

  return {
    openInventory, closeInventory, pickInventory, openChooser, closeChooser, pickChooser,
    askDirection, answerDirection, cancelDirection, refresh, showIntro, closeIntro, toggleHelp,
    toggleSoundPanel, openConfirm, closeConfirm, abandon, closeAll, showConnection,
  };
}
