// Sound effects and music for the game page. Frames name sound cues; the server's manifest
// maps each cue to recorded variants, one of which is played per cue. Music loops once the
// visitor has pressed a key or a pointer (browsers keep audio suspended until then).

export const MUSIC_VOLUME_KEY = "tirn.musicVolume";
export const SFX_VOLUME_KEY = "tirn.sfxVolume";
export const DEFAULT_MUSIC_VOLUME = 45;
export const DEFAULT_SFX_VOLUME = 80;
// Steps come quickly while a movement key is held; closer than this they blur into noise.
export const FOOTSTEP_GAP_MS = 260;

// A stored volume, or the default when nothing usable is stored.
export function readVolume(storage, key, fallback) {
  let raw = null;
  try {
    raw = storage?.getItem(key);
  } catch {
    return fallback;
  }
  if (raw === null || raw === undefined || String(raw).trim() === "") return fallback;
  const n = Number(raw);
  if (!Number.isFinite(n)) return fallback;
  return Math.min(100, Math.max(0, Math.round(n)));
}

// "/sounds/" followed by the manifest path with each segment URL-encoded.
export function clipURL(path) {
  return "/sounds/" + String(path).split("/").map(encodeURIComponent).join("/");
}

export class SoundBoard {
  // Everything the browser provides can be replaced, so the rules can be checked without one.
  constructor({
    context = null,
    fetchFn = (...a) => fetch(...a),
    storage = globalThis.localStorage,
    now = () => performance.now(),
    random = Math.random,
  } = {}) {
    this.fetchFn = fetchFn;
    this.storage = storage;
    this.now = now;
    this.random = random;
    this.clips = new Map(); // cue -> decoded buffers
    this.music = null;
    this.musicSource = null;
    this.unlocked = false;
    this.lastFootstep = -Infinity;
    this.played = 0; // clips started, for the page's test hook
    this.musicVolume = readVolume(storage, MUSIC_VOLUME_KEY, DEFAULT_MUSIC_VOLUME);
    this.sfxVolume = readVolume(storage, SFX_VOLUME_KEY, DEFAULT_SFX_VOLUME);

    try {
      this.ctx = context || new AudioContext();
    } catch {
      this.ctx = null; // no Web Audio: everything below is silent
    }
    if (this.ctx) {
      this.sfxGain = this.ctx.createGain();
      this.musicGain = this.ctx.createGain();
      this.sfxGain.gain.value = this.sfxVolume / 100;
      this.musicGain.gain.value = this.musicVolume / 100;
      this.sfxGain.connect(this.ctx.destination);
      this.musicGain.connect(this.ctx.destination);
    }
  }

  // Fetches the manifest, every clip and the music. Resolves when all have settled; a file
  // that fails to load or decode is left out.
  async load() {
    if (!this.ctx) return;
    const clipLoads = [];
    try {
      const res = await this.fetchFn("/soundmanifest");
      if (!res.ok) throw new Error(`soundmanifest: ${res.status}`);
      const manifest = await res.json();
      for (const [cue, paths] of Object.entries(manifest || {})) {
        if (!Array.isArray(paths)) continue;
        for (const path of paths) {
          clipLoads.push(
            this.decode(clipURL(path)).then((buffer) => {
              if (!this.clips.has(cue)) this.clips.set(cue, []);
              this.clips.get(cue).push(buffer);
            }),
          );
        }
      }
    } catch {
      // no manifest: no effects, but the music may still come
    }
    const musicLoad = this.decode("/music/theme.mp3").then((buffer) => {
      this.music = buffer;
      if (this.unlocked) this.startMusic();
    });
    await Promise.allSettled([...clipLoads, musicLoad]);
  }

  async decode(url) {
    const res = await this.fetchFn(url);
    if (!res.ok) throw new Error(`${url}: ${res.status}`);
    const bytes = await res.arrayBuffer();
    return this.ctx.decodeAudioData(bytes);
  }

  // Called from the first key or pointer press: lets audio start and begins the music.
  unlock() {
    if (!this.ctx || this.unlocked) return;
    this.unlocked = true;
    const started = this.ctx.resume ? this.ctx.resume() : null;
    if (started && started.catch) started.catch(() => {});
    this.startMusic();
  }

  startMusic() {
    if (!this.ctx || !this.music || this.musicSource) return;
    const src = this.ctx.createBufferSource();
    src.buffer = this.music;
    src.loop = true;
    src.connect(this.musicGain);
    src.start();
    this.musicSource = src;
  }

  // Plays a frame's cues in order: one random variant each; cues without variants are silent.
  playCues(cues) {
    if (!this.ctx || !Array.isArray(cues)) return;
    for (const cue of cues) {
      const variants = this.clips.get(cue);
      if (!variants || variants.length === 0) continue;
      if (cue === "footstep") {
        const t = this.now();
        if (t - this.lastFootstep < FOOTSTEP_GAP_MS) continue;
        this.lastFootstep = t;
      }
      const buffer = variants[Math.floor(this.random() * variants.length)];
      const src = this.ctx.createBufferSource();
      src.buffer = buffer;
      src.connect(this.sfxGain);
      src.start();
      this.played++;
    }
  }

  setMusicVolume(v) {
    this.musicVolume = this.store(MUSIC_VOLUME_KEY, v);
    if (this.musicGain) this.musicGain.gain.value = this.musicVolume / 100;
  }

  setSfxVolume(v) {
    this.sfxVolume = this.store(SFX_VOLUME_KEY, v);
    if (this.sfxGain) this.sfxGain.gain.value = this.sfxVolume / 100;
  }

  store(key, v) {
    const n = Math.min(100, Math.max(0, Math.round(Number(v) || 0)));
    try {
      this.storage?.setItem(key, String(n));
    } catch {
      // private mode or full storage: the volume still applies for this visit
    }
    return n;
  }
}
