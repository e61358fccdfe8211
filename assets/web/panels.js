// What the game page draws from a frame: the status panel, the end-of-run text and the rows
// of the inventory panel and choosers. Every text from the server is set as text, never as
// markup.
import { textEl } from "./helpers.js";

// The hunger word's colour; any other word (Starving, Fainting) is red.
const HUNGER_COLOURS = { Satiated: "#5fd75f", Fed: "#8a8a8a", Hungry: "#ffd75f" };

// The status panel and the last three messages, the newest highlighted.
export function drawStatus(ui, frame) {
  const hud = frame.hud || {};
  const p = frame.player || {};
  ui.statusPanel.hidden = false;
  ui.levelName.textContent = hud.levelName ?? frame.level?.name ?? "";
  ui.stats.textContent = [
    `${hud.occupation || "wanderer"}  Lv ${hud.playerLevel ?? p.level ?? 0}  XP ${hud.xp ?? p.experience ?? 0}`,
    `HP ${p.hp ?? 0}/${p.maxHp ?? 0}  AC ${hud.ac ?? 0}  gold ${hud.gold ?? 0}`,
    `wp: ${hud.weapon || "-"}`,
    `ar: ${hud.armor || "-"}`,
  ].join("\n");
  const hunger = String(hud.hunger ?? "");
  ui.hunger.textContent = hunger;
  ui.hunger.style.color = HUNGER_COLOURS[hunger] || "#ff5f5f";
  const share = p.maxHp > 0 ? Math.min(1, Math.max(0, p.hp / p.maxHp)) : 0;
  ui.healthBar.style.width = `${share * 100}%`;
  ui.healthBar.style.background = share > 0.5 ? "#4caf50" : share > 0.25 ? "#d8a020" : "#d83020";

  const lines = Array.isArray(frame.messages) ? frame.messages.slice(-3) : [];
  ui.messages.hidden = lines.length === 0;
  ui.messages.replaceChildren(...lines.map((m, i) => textEl("div", String(m), i === lines.length - 1 ? "newest" : "")));
}

// True when the frame shows a run that has ended, by death or victory.
export function runOver(frame) {
  const s = frame?.state;
  return Boolean(s && (s.gameOver || s.victory));
}

// The end-of-run text, one line per entry; the player's own board row is marked "own".
export function endLines(frame) {
  const s = frame.state || {};
  const hud = frame.hud || {};
  const lines = [];
  lines.push({
    text: s.victory ? "YOU ESCAPE -- VICTORY!" : `You die... ${s.deathCause || "the dungeon"}`,
    cls: s.victory ? "headline victory" : "headline",
  });
  lines.push({ text: "" });
  lines.push({ text: `Depth reached ... ${hud.deepestDepth ?? 0}` });
  lines.push({ text: `Monsters slain .. ${hud.kills ?? 0}` });
  lines.push({ text: `Gold ............ ${hud.gold ?? 0}` });
  lines.push({ text: `Score ........... ${hud.score ?? 0}` });
  if (s.seed !== undefined) {
    lines.push({ text: `Seed ............ ${s.seed}${s.seeded ? " (chosen)" : ""}` });
  }
  const score = frame.score;
  if (score && Array.isArray(score.entries)) {
    const rank = Number(score.rank) || 0;
    lines.push({ text: "" });
    lines.push({ text: "-- HALL OF FAME --" });
    score.entries.slice(0, 10).forEach((e, i) => {
      const own = rank === i + 1;
      const name = String(e.name || "wanderer").slice(0, 12).padEnd(12);
      const fate = e.won ? "escaped" : e.cause || "died";
      const text = `${own ? ">" : " "}${String(i + 1).padStart(2)}. ${name} ${String(e.score ?? 0).padStart(7)}  ${fate}`;
      lines.push({ text, cls: own ? "own" : "" });
    });
    if (rank > 10) lines.push({ text: `   ... your run ranked #${rank}` });
    else if (rank === 0) lines.push({ text: "   (your run didn't make the board)" });
  }
  return lines;
}

// One pickable row, 'a) name' and its notes; a click picks it like its letter.
export function rowEl(letter, name, extras, pick) {
  const li = document.createElement("li");
  li.className = "row";
  li.append(textEl("span", `${letter}) `, "letter"), textEl("span", name, "name"));
  for (const extra of extras) li.append(textEl("span", ` ${extra}`, "extra"));
  li.addEventListener("click", () => pick(letter));
  return li;
}
