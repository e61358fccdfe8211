// The replay page: fetches one web recording of the server ("/recordings/<name>/<file>"),
// reads its records and draws them one by one with the game page's frame view, at the pace
// they were recorded, with pause, speed (1/4x to 16x), seek and step. As in the terminal
// replay, a pause longer than MAX_PAUSE_S between two records is cut to MAX_PAUSE_S: the page
// works on that cut timeline throughout (the clock, the length, the slider). Frames are
// whole snapshots, so any record can be shown on its own. The page talks to no game: it
// sends no keys and opens no socket.
import { FrameView, frameElements } from "./frame_view.js";
import { byId as $ } from "./helpers.js";
import { digest, readRecording } from "./recording_reader.js";

const SPEEDS = [0.25, 0.5, 1, 2, 4, 8, 16];
const DRAWN_LOG_LIMIT = 10000;
const MAX_PAUSE_S = 2;
// How often the clock is redrawn while playing, so that it runs on through a pause between
// records instead of jumping when the next one is drawn.
const CLOCK_TICK_MS = 250;

const ui = {
  play: $("replay-play"),
  back: $("replay-back"),
  step: $("replay-step"),
  slower: $("replay-slower"),
  faster: $("replay-faster"),
  speed: $("replay-speed"),
  seek: $("replay-seek"),
  time: $("replay-time"),
  note: $("replay-note"),
  file: $("replay-file"),
  list: $("replay-list"),
};

const view = new FrameView(frameElements());
const decoder = new TextDecoder();

const replay = {
  ready: false,
  error: null, // why nothing can be played
  records: [],
  at: new Float64Array(0), // each record's place on the cut timeline, in seconds, never decreasing
  stop: null, // where reading stopped early: { record, time, reason }
  index: -1, // the record shown
  shownDigest: null,
  playing: false,
  speedIndex: SPEEDS.indexOf(1),
  pos: 0, // position in seconds while paused
  anchorPos: 0, // while playing: the position at anchorWall
  anchorWall: 0,
  timer: 0,
  ticker: 0, // redraws the clock while playing
  drawnLog: [], // the index of every record drawn, in order
};

const speed = () => SPEEDS[replay.speedIndex];
const duration = () => (replay.at.length ? replay.at[replay.at.length - 1] : 0);

function position() {
  if (!replay.playing) return replay.pos;
  return Math.min(duration(), replay.anchorPos + ((performance.now() - replay.anchorWall) / 1000) * speed());
}

function clock(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, "0");
  return h ? `${h}:${String(m).padStart(2, "0")}:${ss}` : `${m}:${ss}`;
}

// The record a position falls on: the last one whose time is not after it.
function recordAt(pos) {
  const at = replay.at;
  let lo = 0;
  let hi = at.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (at[mid] <= pos) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

function note(text, damaged = false) {
  ui.note.textContent = text;
  ui.note.classList.toggle("damaged", damaged);
}

function damageNote() {
  const s = replay.stop;
  // As the terminal replay tells it: the first record not read (counting from 1) and the
  // time of the last one read, here on the cut timeline like the rest of the page. The
  // records read are the ones kept.
  const at = s.record > 0 ? replay.at[Math.min(s.record, replay.at.length) - 1] : 0;
  return `The recording is damaged: it stops at record ${s.record + 1} (${clock(at)}): ${s.reason}. ` +
    `The ${s.record} record${s.record === 1 ? "" : "s"} before it play${s.record === 1 ? "s" : ""}.`;
}

function parse(payload) {
  try {
    const frame = JSON.parse(decoder.decode(payload));
    return frame && typeof frame === "object" ? frame : null;
  } catch {
    return null;
  }
}

const isFrame = (payload) => parse(payload) !== null;

// Draws record i (every record kept was checked to be a frame when the file was read).
function show(i, { animate = false } = {}) {
  if (i < 0 || i >= replay.records.length) return;
  const payload = replay.records[i].payload;
  const frame = parse(payload);
  replay.index = i;
  replay.shownDigest = digest(payload);
  if (replay.drawnLog.length < DRAWN_LOG_LIMIT) replay.drawnLog.push(i);
  view.draw(frame);
  if (animate) view.animate(frame);
  view.showEnd(frame);
  ui.seek.value = String(Math.round(replay.at[i] * 1000));
  showTime();
}

function showTime() {
  ui.time.textContent = `${clock(position())} / ${clock(duration())}`;
}

function showControls() {
  ui.play.textContent = replay.playing ? "❚❚" : "▶";
  ui.play.title = replay.playing ? "pause (space)" : "play (space)";
  ui.speed.textContent = `${speed() < 1 ? `1/${1 / speed()}` : speed()}×`;
  ui.slower.disabled = replay.speedIndex === 0;
  ui.faster.disabled = replay.speedIndex === SPEEDS.length - 1;
}

function schedule() {
  clearTimeout(replay.timer);
  replay.timer = 0;
  if (!replay.playing) return;
  const pos = position();
  let i = replay.index;
  const last = replay.records.length - 1;
  while (i < last && replay.at[i + 1] <= pos) i++;
  if (i !== replay.index) show(i, { animate: true });
  showTime();
  if (i >= replay.records.length - 1) {
    finish();
    return;
  }
  const wait = ((replay.at[i + 1] - pos) / speed()) * 1000;
  replay.timer = setTimeout(schedule, Math.max(0, wait));
}

// The clock runs only while playing.
function tickClock(on) {
  clearInterval(replay.ticker);
  replay.ticker = on ? setInterval(showTime, CLOCK_TICK_MS) : 0;
}

function finish() {
  replay.pos = duration();
  replay.playing = false;
  tickClock(false);
  showTime();
  showControls();
  if (!replay.stop) note("End of the recording.");
}

function play() {
  if (!replay.ready || replay.records.length === 0) return;
  if (replay.index >= replay.records.length - 1) {
    replay.pos = 0; // from the start again
    show(0);
  }
  replay.anchorPos = replay.pos;
  replay.anchorWall = performance.now();
  replay.playing = true;
  tickClock(true);
  showControls();
  if (!replay.stop) note("Playing.");
  schedule();
}

function pause() {
  replay.pos = position();
  replay.playing = false;
  clearTimeout(replay.timer);
  tickClock(false);
  showTime();
  showControls();
  if (!replay.stop) note("Paused.");
}

function setSpeed(k) {
  const next = Math.max(0, Math.min(SPEEDS.length - 1, k));
  if (next === replay.speedIndex) return;
  const pos = position();
  replay.speedIndex = next;
  replay.anchorPos = pos;
  replay.anchorWall = performance.now();
  replay.pos = pos;
  showControls();
  schedule();
}

// Shows the frame at a position in seconds; playing goes on from there.
function seek(pos) {
  if (!replay.ready || replay.records.length === 0) return;
  const p = Math.max(0, Math.min(duration(), pos));
  show(recordAt(p));
  replay.pos = p;
  replay.anchorPos = p;
  replay.anchorWall = performance.now();
  showTime();
  schedule();
}

// One record forward or back; stepping pauses.
function step(delta) {
  if (!replay.ready || replay.records.length === 0) return;
  if (replay.playing) pause();
  const i = Math.max(0, Math.min(replay.records.length - 1, replay.index + delta));
  show(i);
  replay.pos = replay.at[i];
  showTime();
}

// A button keeps no focus, so that Space never presses it again behind the keys' back.
for (const b of [ui.play, ui.back, ui.step, ui.slower, ui.faster]) b.addEventListener("click", () => b.blur());
ui.play.addEventListener("click", () => (replay.playing ? pause() : play()));
ui.step.addEventListener("click", () => step(1));
ui.back.addEventListener("click", () => step(-1));
ui.slower.addEventListener("click", () => setSpeed(replay.speedIndex - 1));
ui.faster.addEventListener("click", () => setSpeed(replay.speedIndex + 1));
ui.seek.addEventListener("input", () => seek(Number(ui.seek.value) / 1000));

document.addEventListener("keydown", (ev) => {
  if (ev.ctrlKey || ev.altKey || ev.metaKey || ev.target instanceof HTMLInputElement) return;
  const actions = {
    " ": () => (replay.playing ? pause() : play()),
    ".": () => step(1),
    ",": () => step(-1),
    "+": () => setSpeed(replay.speedIndex + 1),
    "=": () => setSpeed(replay.speedIndex + 1),
    "-": () => setSpeed(replay.speedIndex - 1),
    z: () => {
      const r = view.renderer;
      if (!r) return;
      r.toggleView();
      if (replay.index >= 0) show(replay.index);
    },
  };
  const act = actions[ev.key];
  if (!act) return;
  ev.preventDefault();
  act();
});

async function load() {
  const params = new URLSearchParams(location.search);
  const name = params.get("name") || "";
  const file = params.get("file") || "";
  ui.file.textContent = file;
  ui.list.href = `/recordings/${encodeURIComponent(name)}`;
  ui.list.textContent = `${name}'s recordings`;
  if (!name || !file) {
    replay.error = "no recording named";
    note("No recording named: this page is opened from a player's list of recordings.", true);
    return;
  }
  const assets = Promise.allSettled(view.loadAssets());
  let gz;
  try {
    const res = await fetch(`/recordings/${encodeURIComponent(name)}/${encodeURIComponent(file)}`);
    if (!res.ok) throw new Error(res.status === 404 ? "there is no such recording" : `the server answered ${res.status}`);
    gz = new Uint8Array(await res.arrayBuffer());
  } catch (err) {
    replay.error = String(err.message || err);
    note(`Could not fetch the recording: ${replay.error}.`, true);
    return;
  }
  const read = await readRecording(gz);
  const { records } = read;
  let { stop } = read;
  // A record that is not a JSON frame is damage too: the recording ends before it.
  for (let i = 0; i < records.length; i++) {
    if (isFrame(records[i].payload)) continue;
    stop = { record: i, time: i ? records[i - 1].time : records[i].time, reason: "the record is not a JSON frame" };
    records.length = i;
    break;
  }
  replay.records = records;
  replay.stop = stop;
  // Records out of order in time count as no pause at all.
  const at = new Float64Array(records.length);
  for (let i = 1; i < records.length; i++) {
    at[i] = at[i - 1] + Math.min(MAX_PAUSE_S, Math.max(0, records[i].time - records[i - 1].time));
  }
  replay.at = at;
  ui.seek.max = String(Math.round(duration() * 1000));
  await assets;
  replay.ready = true;
  if (stop) note(damageNote(), true);
  if (records.length === 0) {
    if (!stop) note("The recording is empty.", true);
    showControls();
    return;
  }
  ui.play.disabled = false;
  show(0);
  play();
}

// A read-only view of the replay for tests and the console.
window.TIRN_REPLAY = () => ({
  ready: replay.ready,
  error: replay.error,
  records: replay.records.length,
  index: replay.index,
  digest: replay.shownDigest,
  playing: replay.playing,
  speed: speed(),
  position: position(),
  duration: duration(),
  stop: replay.stop,
  drawn: replay.drawnLog.slice(),
});

showControls();
load();
