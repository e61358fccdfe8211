// The panels a player opens over the scene: the inventory (use, drop, throw), the chooser of
// ground items and corpses, the quest's intro card, the controls, the audio sliders and the
// abandon question. Keys reach them through keyboard.js; what they pick goes to the server.
import { rowEl, textEl } from "/panels.js";

const INVENTORY_TITLES = {
  i: "Inventory -- press a letter to use/equip",
  d: "Drop which item?",
  t: "Throw which item?",
};

// page: { ui, state, sound, sendKeys(keys), setStatus(text) }.
export function createPlayPanels(page) {
  const { ui, state, sound } = page;

  function openInventory(mode) {
    const items = state.last?.inventory;
    if (!Array.isArray(items) || items.length === 0) {
      page.setStatus("your pack is empty");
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
      page.sendKeys(`,${letter}`);
    } else {
      closeChooser();
      page.sendKeys(`O${letter}`);
    }
  }

  // A new frame may have changed what an open panel lists.
  function refresh() {
    if (state.invMode === "d") listInventory();
    if (state.selectMode === "pickup") listChooser();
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
  document.getElementById("help-button").addEventListener("click", (ev) => {
    ev.currentTarget.blur();
    toggleHelp();
  });
  document.getElementById("audio-button").addEventListener("click", (ev) => {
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
    openInventory, closeInventory, pickInventory, openChooser, closeChooser, pickChooser, refresh,
    showIntro, closeIntro, toggleHelp, toggleSoundPanel, openConfirm, closeConfirm,
  };
}
