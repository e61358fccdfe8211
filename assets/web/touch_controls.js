// The game page on a touch screen: a direction pad (the eight moves and wait), buttons for the
// common commands, and swipes on the view for single steps. Every tap is handed to the
// keyboard's own key handling (keyboard.press), so a tap does exactly what its key does,
// long-press included: a held move button repeats on the keyboard's clock and stops when the
// finger lifts, slides off the button, or the page is hidden or turned.
//
// One finger at a time: a second finger anywhere cancels what the first one was doing, and
// nothing happens until every finger has been lifted. That keeps pinches, palms and two-thumb
// mashing from sending keys or leaving a repeat running.

// [key, glyph, spoken label] in the pad's reading order.
const PAD = [
  ["y", "↖", "move up-left"], ["k", "↑", "move up"], ["u", "↗", "move up-right"],
  ["h", "←", "move left"], [".", "·", "wait a turn"], ["l", "→", "move right"],
  ["b", "↙", "move down-left"], ["j", "↓", "move down"], ["n", "↘", "move down-right"],
];

// [key, text, spoken label]; the label begins with the text. "more" opens the second set.
const ACTIONS = [
  [",", "pick up", "pick up"], ["i", "pack", "pack: use or equip"], ["t", "throw", "throw an item"],
  ["<", "up ‹", "up the stairs"], [">", "down ›", "down the stairs"], ["Escape", "cancel", "cancel (Esc)"],
];
const MORE = [
  ["d", "drop", "drop an item"], ["e", "eat", "eat from the ground"], ["c", "close", "close a door"],
  ["D", "drink", "drink from a fountain"], ["O", "offer", "offer at an altar"], ["z", "map", "map view"],
  ["S", "save", "save and quit"], ["Q", "abandon", "abandon the run"],
];

// A swipe is a single finger that travels at least this far (CSS pixels) and lifts within
// SWIPE_MAX_MS; a slower drag is taken for a finger resting on the view.
const SWIPE_MIN_PX = 28;
const SWIPE_MAX_MS = 900;
// The eight directions by the angle of the swipe on screen, in steps of 45° from "right",
// clockwise because screen y grows downwards; the view shows north up.
const SWIPE_KEYS = ["l", "n", "j", "b", "h", "y", "k", "u"];

export function swipeKey(dx, dy) {
  if (Math.hypot(dx, dy) < SWIPE_MIN_PX) return null;
  const sector = Math.round(Math.atan2(dy, dx) / (Math.PI / 4));
  return SWIPE_KEYS[(sector + 8) % 8];
}

export function isTouchDevice() {
  return (typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches) || navigator.maxTouchPoints > 0;
}

function button(key, text, label, className) {
  const b = document.createElement("button");
  b.type = "button";
  b.className = className;
  b.dataset.key = key;
  b.textContent = text;
  b.setAttribute("aria-label", label);
  b.tabIndex = -1; // keyboard players have the keys themselves
  return b;
}

// page: { ui, state, online() }; keyboard: { press(key, { hold }), stopRepeat() }.
export function createTouchControls(page, keyboard) {
  const { ui, state } = page;
  const touch = isTouchDevice();
  const hook = { enabled: touch, pressed: 0, swipes: 0 };
  window.TIRN_TOUCH = () => ({ ...hook, visible: !bar.hidden, online: page.online() });

  const bar = document.createElement("div");
  bar.id = "touch-controls";
  bar.className = "touch-controls";
  bar.hidden = true;
  const pad = document.createElement("div");
  pad.className = "dpad";
  pad.setAttribute("role", "group");
  pad.setAttribute("aria-label", "move");
  pad.append(...PAD.map(([k, t, l]) => button(k, t, l, "touch-key pad-key")));
  const actions = document.createElement("div");
  actions.className = "touch-actions";
  actions.setAttribute("role", "group");
  actions.setAttribute("aria-label", "commands");
  actions.append(...ACTIONS.map(([k, t, l]) => button(k, t, l, "touch-key action-key")));
  const moreButton = button("", "more…", "more commands", "touch-key more-key");
  delete moreButton.dataset.key;
  moreButton.setAttribute("aria-expanded", "false");
  actions.append(moreButton);
  const more = document.createElement("div");
  more.className = "touch-more";
  more.setAttribute("role", "group");
  more.setAttribute("aria-label", "more commands");
  more.hidden = true;
  more.append(...MORE.map(([k, t, l]) => button(k, t, l, "touch-key action-key")));
  bar.append(pad, actions, more);
  document.body.append(bar);

  function setMore(open) {
    more.hidden = !open;
    moreButton.setAttribute("aria-expanded", String(open));
  }

  // The controls show while this page plays its own game, not in the menu or when watching.
  function showIfPlaying() {
    const on = touch && state.mode === "play" && ui.menu.hidden;
    bar.hidden = !on;
    document.body.classList.toggle("touch-play", on);
    if (!on) {
      setMore(false);
      cancel();
    }
  }

  // Hands a key to the keyboard's handling. While the connection is down nothing is sent and
  // nothing starts repeating; while a pick list is open only "cancel" goes through (its rows are
  // tapped themselves, and a pad letter would otherwise pick the row of that letter).
  function send(key, hold) {
    if (!page.online()) return;
    if ((state.invMode !== null || state.selectMode !== null) && key !== "Escape") return;
    hook.pressed++;
    keyboard.press(key, { hold });
  }

  // ---- fingers ----

  let active = null; // { id, button } the one finger in use on a button, or null
  let swipe = null; // { id, x, y, at } the one finger in use on the view, or null
  let spoiled = false; // a second finger came: nothing counts until all are lifted

  // Stops whatever a finger started; the finger, if still down, no longer counts.
  function cancel() {
    keyboard.stopRepeat();
    if (active) active.button = null;
    swipe = null;
  }

  function release() {
    if (active?.button) keyboard.stopRepeat();
    active = null;
  }

  const find = (list, id) => [...list].find((t) => t.identifier === id);

  // Whether fingers count is decided for the whole page, before the controls or the view see
  // the event: the other finger may be anywhere, and may lift anywhere.
  document.addEventListener("touchstart", (ev) => {
    if (ev.touches.length === 1) spoiled = false; // every other finger is up, whatever we missed
    else if (!spoiled) {
      spoiled = true;
      cancel();
    }
  }, { capture: true, passive: true });
  const lifted = (ev) => {
    if (ev.touches.length === 0) spoiled = false;
  };
  document.addEventListener("touchend", lifted, { capture: true, passive: true });
  document.addEventListener("touchcancel", lifted, { capture: true, passive: true });

  bar.addEventListener("touchstart", (ev) => {
    ev.preventDefault(); // no focus, no synthetic mouse events, no click, no scrolling
    if (spoiled) return;
    const t = ev.changedTouches[0];
    const b = ev.target.closest?.("button");
    if (b === moreButton) {
      setMore(more.hidden);
      return;
    }
    if (!b || !b.dataset.key) return;
    active = { id: t.identifier, button: b };
    if (more.contains(b)) setMore(false);
    send(b.dataset.key, b.classList.contains("pad-key"));
  }, { passive: false });

  bar.addEventListener("touchmove", (ev) => {
    ev.preventDefault();
    if (spoiled || !active?.button) return;
    const t = find(ev.changedTouches, active.id);
    if (!t) return;
    const r = active.button.getBoundingClientRect();
    if (t.clientX < r.left || t.clientX > r.right || t.clientY < r.top || t.clientY > r.bottom) cancel();
  }, { passive: false });

  const barEnd = (ev) => {
    ev.preventDefault();
    if (active && find(ev.changedTouches, active.id)) release();
  };
  bar.addEventListener("touchend", barEnd, { passive: false });
  bar.addEventListener("touchcancel", barEnd, { passive: false });

  // A mouse or pen on the controls (a touch screen with a mouse too): press on down, release on
  // up or when the pointer leaves the button.
  bar.addEventListener("pointerdown", (ev) => {
    if (ev.pointerType === "touch" || ev.button !== 0) return;
    ev.preventDefault();
    const b = ev.target.closest?.("button");
    if (b === moreButton) return setMore(more.hidden);
    if (!b || !b.dataset.key) return;
    active = { id: ev.pointerId, button: b };
    if (more.contains(b)) setMore(false);
    send(b.dataset.key, b.classList.contains("pad-key"));
  });
  const pointerEnd = (ev) => {
    if (ev.pointerType !== "touch" && active?.id === ev.pointerId) release();
  };
  for (const type of ["pointerup", "pointercancel"]) bar.addEventListener(type, pointerEnd);
  bar.addEventListener("pointerout", (ev) => {
    if (ev.pointerType !== "touch" && active?.id === ev.pointerId && ev.target === active.button) release();
  });

  // Swipes on the view: one step in the swipe's direction, never a repeat.
  const view = ui.scene;
  view.addEventListener("touchstart", (ev) => {
    ev.preventDefault();
    if (spoiled) return;
    const t = ev.changedTouches[0];
    swipe = { id: t.identifier, x: t.clientX, y: t.clientY, at: performance.now() };
  }, { passive: false });
  view.addEventListener("touchmove", (ev) => ev.preventDefault(), { passive: false });
  view.addEventListener("touchend", (ev) => {
    ev.preventDefault();
    const t = swipe && !spoiled && find(ev.changedTouches, swipe.id);
    const s = swipe;
    swipe = null;
    if (!t || performance.now() - s.at > SWIPE_MAX_MS || bar.hidden) return;
    const key = swipeKey(t.clientX - s.x, t.clientY - s.y);
    if (key === null) return;
    hook.swipes++;
    send(key, false);
  }, { passive: false });
  view.addEventListener("touchcancel", () => {
    swipe = null;
  });

  // A turned or hidden page ends a held move: the finger's lift may never reach us.
  document.addEventListener("visibilitychange", () => {
    if (document.hidden) cancel();
  });
  window.addEventListener("orientationchange", cancel);
  if (typeof matchMedia === "function") matchMedia("(orientation: portrait)").addEventListener("change", cancel);

  // Buttons elsewhere on the page that stand for a key (the end screen's "Play again", the
  // abandon question's answers): a tap is a click, and a click presses the key once.
  document.addEventListener("click", (ev) => {
    const b = ev.target.closest?.("[data-key]");
    if (!b || bar.contains(b)) return;
    ev.stopPropagation();
    send(b.dataset.key, false);
  });
  // Keyboard activation of the bar's own buttons (a click with no pointer behind it).
  bar.addEventListener("click", (ev) => {
    const b = ev.target.closest?.("button");
    if (ev.detail !== 0 || !b) return;
    if (b === moreButton) setMore(more.hidden);
    else if (b.dataset.key) send(b.dataset.key, false);
  });

  if (touch) {
    document.body.classList.add("touch");
    new MutationObserver(showIfPlaying).observe(ui.menu, { attributes: true, attributeFilter: ["hidden"] });
    showIfPlaying();
  }

  return { showIfPlaying, cancel };
}
