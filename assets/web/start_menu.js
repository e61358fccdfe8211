// The game page's start menu: the name (and, on a server with accounts, password) form, the
// list of live games to watch, and the loading overlay between a join and its first frame.
import { textEl } from "./helpers.js";

const LOADING_MIN_MS = 700;

// "depth 3 · turn 120 · 5s ago · 1 watching" for a game of the lobby list.
function lobbyLine(g) {
  const secs = Math.max(0, Number(g.idleSeconds) || 0);
  const ago = secs < 60 ? `${secs}s` : secs < 3600 ? `${Math.floor(secs / 60)}m` : secs < 86400 ? `${Math.floor(secs / 3600)}h` : `${Math.floor(secs / 86400)}d`;
  return `depth ${Number(g.depth) || 0} · turn ${Number(g.turn) || 0} · ${ago} ago · ${Number(g.watchers) || 0} watching`;
}

// The name a join would carry: what was typed, without surrounding white space. Empty means
// the menu cannot start a game: a server gives every nameless join one shared name, so two
// anonymous visitors would be one player.
const chosenName = (ui) => ui.name.value.trim();

// page: { ui, state (a PageState), send(msg), setStatus(text), assetsReady (a promise) }.
export function createStartMenu(page) {
  const { ui, state } = page;
  let locked = true;
  let loadingShownAt = 0;

  // While connected, "Descend" waits for a name and the hint says so.
  function showNameNeeded() {
    if (ui.descend.dataset.reload) return;
    const missing = chosenName(ui) === "";
    ui.descend.disabled = locked || missing;
    ui.nameHint.hidden = locked || !missing;
  }

  function lock(on) {
    locked = on;
    ui.name.disabled = on;
    ui.password.disabled = on;
    ui.descend.textContent = on ? "Connecting..." : "Descend";
    ui.descend.dataset.reload = "";
    showNameNeeded();
  }

  // The server went away while the menu was up: the button reloads the page.
  function showUnreachable() {
    ui.name.disabled = true;
    ui.nameHint.hidden = true;
    ui.descend.disabled = false;
    ui.descend.textContent = "reload to retry";
    ui.descend.dataset.reload = "1";
    ui.gameList.replaceChildren(textEl("p", "(can't reach the server -- reload to retry)", "empty"));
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

  function watch(name) {
    if (state.mode !== "menu") return;
    state.watch();
    ui.menu.hidden = true;
    page.send({ type: "watch", name, gzip: true }); // frames come as gzip, like a player's
    page.setStatus(`watching ${name} (reload to leave)`);
  }

  function showLoading() {
    ui.loading.hidden = false;
    loadingShownAt = performance.now();
  }

  function hideLoading() {
    const wait = Math.max(0, LOADING_MIN_MS - (performance.now() - loadingShownAt));
    setTimeout(() => {
      ui.loading.hidden = true;
    }, wait);
  }

  // A join that will bring no frame (refused, or the server went away) must not leave the
  // loading overlay over the status line.
  function dropLoading() {
    if (state.joinEnded()) ui.loading.hidden = true;
  }

  ui.form.addEventListener("submit", async (ev) => {
    ev.preventDefault();
    if (ui.descend.dataset.reload) {
      location.reload();
      return;
    }
    if (state.mode !== "menu") return;
    const name = chosenName(ui);
    if (name === "") return; // Enter in an empty field: the disabled button already says why
    const join = { type: "join", name };
    if (!ui.password.hidden) join.password = ui.password.value;
    ui.password.value = "";
    ui.menuError.hidden = true;
    showLoading();
    state.join();
    await page.assetsReady;
    ui.menu.hidden = true;
    page.send(join);
    page.setStatus(`playing as ${name}`);
  });

  ui.name.addEventListener("input", showNameNeeded);

  return { lock, showUnreachable, showAccounts, showGames, hideLoading, dropLoading };
}
