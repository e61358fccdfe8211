// Rules of the game page's sound board, checked with a stand-in audio context, fetch and
// storage: loading (bad files skipped), which clip a cue plays, the footstep gap, the music
// after the first gesture, and the stored volumes.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  SoundBoard,
  clipURL,
  readVolume,
  MUSIC_VOLUME_KEY,
  SFX_VOLUME_KEY,
} from "../../assets/web/sound.js";

class FakeContext {
  constructor() {
    this.started = []; // buffer sources in the order they were started
    this.resumed = 0;
    this.destination = {};
  }
  createGain() {
    return { gain: { value: 1 }, connect(to) { this.to = to; } };
  }
  createBufferSource() {
    const ctx = this;
    return {
      buffer: null,
      loop: false,
      connect(to) { this.to = to; },
      start() { ctx.started.push(this); },
    };
  }
  async decodeAudioData(bytes) {
    const text = new TextDecoder().decode(bytes);
    if (text.startsWith("garbage")) throw new Error("cannot decode");
    return { clip: text };
  }
  resume() {
    this.resumed++;
    return Promise.resolve();
  }
}

// Serves a table of URL -> body; anything else answers 404. Records what was asked for.
function fakeFetch(files) {
  const asked = [];
  const fn = async (url) => {
    asked.push(url);
    if (!(url in files)) return { ok: false, status: 404 };
    const body = files[url];
    return {
      ok: true,
      status: 200,
      json: async () => JSON.parse(body),
      arrayBuffer: async () => new TextEncoder().encode(body).buffer,
    };
  };
  fn.asked = asked;
  return fn;
}

function memoryStorage(initial = {}) {
  const m = new Map(Object.entries(initial));
  return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, String(v)), map: m };
}

const MANIFEST = JSON.stringify({
  hit: ["combat/hit_1.wav", "combat/hit_2.wav", "combat/hit_3.wav"],
  footstep: ["movement/step_1.wav"],
  drop: ["items/missing.wav", "items/broken.wav"],
  "mon_orc": ["monsters/orc growl#1.wav"],
});
const FILES = {
  "/soundmanifest": MANIFEST,
  "/sounds/combat/hit_1.wav": "hit1",
  "/sounds/combat/hit_2.wav": "hit2",
  "/sounds/combat/hit_3.wav": "hit3",
  "/sounds/movement/step_1.wav": "step",
  "/sounds/items/broken.wav": "garbage bytes",
  "/sounds/monsters/orc%20growl%231.wav": "orc",
  "/music/theme.mp3": "theme",
};

function board({ files = FILES, storage = memoryStorage(), clock = { t: 0 }, random = () => 0 } = {}) {
  const context = new FakeContext();
  const fetchFn = fakeFetch(files);
  const sb = new SoundBoard({ context, fetchFn, storage, now: () => clock.t, random });
  return { sb, context, fetchFn, storage, clock };
}

test("clip paths are fetched under /sounds/ with each segment encoded", () => {
  for (const [path, url] of [
    ["combat/hit__sword_1.wav", "/sounds/combat/hit__sword_1.wav"],
    ["monsters/orc growl#1.wav", "/sounds/monsters/orc%20growl%231.wav"],
    ["a/b?c/d.wav", "/sounds/a/b%3Fc/d.wav"],
  ]) {
    assert.equal(clipURL(path), url);
  }
});

test("loading decodes every clip it can and skips files that fail to load or decode", async () => {
  const { sb, fetchFn } = board();
  await sb.load();
  assert.equal(sb.clips.get("hit").length, 3);
  assert.equal(sb.clips.get("footstep").length, 1);
  assert.equal(sb.clips.get("mon_orc").length, 1);
  assert.equal(sb.clips.has("drop"), false, "a 404 and an undecodable file leave the cue silent");
  assert.deepEqual(sb.music, { clip: "theme" });
  assert.ok(fetchFn.asked.includes("/sounds/monsters/orc%20growl%231.wav"));
});

test("without a manifest there are no effects but the music still loads", async () => {
  const { sb } = board({ files: { "/music/theme.mp3": "theme" } });
  await sb.load();
  assert.equal(sb.clips.size, 0);
  assert.deepEqual(sb.music, { clip: "theme" });
  sb.playCues(["hit"]);
  assert.equal(sb.played, 0);
});

test("each cue plays one variant chosen by the random draw, in order; unknown cues are silent", async () => {
  const draws = [0.0, 0.99, 0.5, 0.4];
  const { sb, context } = board({ random: () => draws.shift() });
  await sb.load();
  sb.playCues(["hit", "nonsense", "hit", "mon_orc", "drop", "hit"]);
  assert.deepEqual(
    context.started.map((s) => s.buffer.clip),
    ["hit1", "hit3", "orc", "hit2"],
  );
  assert.ok(context.started.every((s) => s.to === sb.sfxGain));
  assert.equal(sb.played, 4);
});

test("a footstep within 260 ms of the last one played is skipped", async () => {
  const { sb, clock, context } = board();
  await sb.load();
  const steps = () => context.started.filter((s) => s.buffer.clip === "step").length;
  sb.playCues(["footstep", "footstep"]); // same instant: one sound
  assert.equal(steps(), 1);
  clock.t = 259;
  sb.playCues(["footstep"]);
  assert.equal(steps(), 1);
  clock.t = 260;
  sb.playCues(["footstep"]);
  assert.equal(steps(), 2);
  clock.t = 400; // 140 ms after the last one that played: the skipped one does not count
  sb.playCues(["footstep"]);
  assert.equal(steps(), 2);
  // Other cues are never held back by the gap.
  sb.playCues(["hit", "hit"]);
  assert.equal(context.started.length, 4);
});

test("music waits for the first gesture, then loops through the music gain once", async () => {
  const { sb, context } = board();
  await sb.load();
  assert.equal(context.started.length, 0);
  sb.unlock();
  sb.unlock();
  assert.equal(context.resumed, 1);
  assert.equal(context.started.length, 1);
  const music = context.started[0];
  assert.equal(music.loop, true);
  assert.equal(music.to, sb.musicGain);
});

test("a gesture before the music has loaded starts it as soon as it decodes", async () => {
  const { sb, context } = board();
  sb.unlock();
  assert.equal(context.started.length, 0);
  await sb.load();
  assert.equal(context.started.length, 1);
  assert.equal(context.started[0].loop, true);
});

test("volumes come from local storage with defaults 45 and 80, and are kept when changed", () => {
  const cases = [
    [{}, 45, 80],
    [{ [MUSIC_VOLUME_KEY]: "10", [SFX_VOLUME_KEY]: "0" }, 10, 0],
    [{ [MUSIC_VOLUME_KEY]: "loud", [SFX_VOLUME_KEY]: "" }, 45, 80],
    [{ [MUSIC_VOLUME_KEY]: "250", [SFX_VOLUME_KEY]: "-3" }, 100, 0],
  ];
  for (const [stored, music, sfx] of cases) {
    const { sb } = board({ storage: memoryStorage(stored) });
    assert.equal(sb.musicVolume, music, JSON.stringify(stored));
    assert.equal(sb.sfxVolume, sfx, JSON.stringify(stored));
    assert.equal(sb.musicGain.gain.value, music / 100);
    assert.equal(sb.sfxGain.gain.value, sfx / 100);
  }

  const storage = memoryStorage();
  const { sb } = board({ storage });
  sb.setMusicVolume(30);
  sb.setSfxVolume(100);
  assert.equal(sb.musicGain.gain.value, 0.3);
  assert.equal(sb.sfxGain.gain.value, 1);
  assert.equal(storage.map.get(MUSIC_VOLUME_KEY), "30");
  assert.equal(storage.map.get(SFX_VOLUME_KEY), "100");
  assert.equal(board({ storage }).sb.musicVolume, 30, "a new page reads what the last one stored");
});

test("storage that throws leaves the defaults and still applies a change", () => {
  const broken = { getItem() { throw new Error("denied"); }, setItem() { throw new Error("denied"); } };
  assert.equal(readVolume(broken, MUSIC_VOLUME_KEY, 45), 45);
  const { sb } = board({ storage: broken });
  sb.setSfxVolume(12);
  assert.equal(sb.sfxGain.gain.value, 0.12);
});
