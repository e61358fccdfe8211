#!/usr/bin/env python3
"""Synthesises Tirn's sound clips and writes SOUND_MAP.csv beside them.

Every clip is made here from simple parts (tones, sweeps, filtered noise and envelopes), so
the folder needs no recordings and can be rebuilt at any time:

    python3 scripts/make_sound_clips.py    # from anywhere; writes into assets/sounds

Output: 16-bit mono 44.1 kHz WAV files in combat/, feedback/, items/, monsters/, movement/,
progression/ and world/, and the map file. Variants of one cue differ in pitch and noise
seed. The random numbers come from a fixed seed, so a rebuild gives the same bytes.
"""
import csv
import math
import os
import random
import struct
import wave

RATE = 44100

# cue, folder, file stem, variants, when it plays, recipe
CUES = [
    ("armor", "items", "armor__buckle", 5, "you wear armour", "clank"),
    ("blocked", "feedback", "blocked__thud", 2, "an action is blocked or invalid", "buzz"),
    ("death", "combat", "death__fall", 1, "you die", "fall"),
    ("doorclose", "world", "doorclose__latch", 1, "you close a door", "latch"),
    ("dooropen", "world", "dooropen__creak", 2, "you open a door", "creak"),
    ("drink", "items", "drink__fountain", 2, "you drink from a fountain", "gulp"),
    ("drop", "items", "drop__thump", 3, "you drop an item", "thump"),
    ("eat", "items", "eat__crunch", 4, "you eat", "crunch"),
    ("equip", "items", "equip__draw", 5, "you wield a weapon", "ring"),
    ("fizzle", "items", "fizzle__scroll", 2, "a scroll does nothing", "fizz"),
    ("footstep", "movement", "footstep__stone", 8, "each step", "step"),
    ("gold", "items", "gold__coins", 5, "you pick up gold", "coins"),
    ("hit", "combat", "hit__sword", 4, "you land a melee hit", "hit"),
    ("hurt", "combat", "hurt__grunt", 2, "a monster hits you", "grunt"),
    ("kill", "combat", "kill__blow", 2, "you kill a monster", "kill"),
    ("levelup", "progression", "levelup__chime", 4, "you gain a level", "arpeggio"),
    ("miss", "combat", "miss__swish", 2, "your attack misses", "swish"),
    ("mon_beast", "monsters", "beast__rumble", 4, "turtle or golem attacks or dies", "rumble"),
    ("mon_goblin", "monsters", "goblin__cackle", 4, "goblin attacks or dies", "cackle"),
    ("mon_insect", "monsters", "insect__chitter", 4, "rat, bat or kobold attacks or dies", "chitter"),
    ("mon_orc", "monsters", "orc__growl", 4, "orc attacks or dies", "growl"),
    ("mon_slime", "monsters", "slime__squelch", 4, "slime attacks or dies", "squelch"),
    ("mon_snake", "monsters", "snake__hiss", 2, "snake attacks or dies", "hiss"),
    ("mon_warg", "monsters", "warg__roar", 4, "ogre or troll attacks or dies", "roar"),
    ("mon_wraith", "monsters", "wraith__moan", 4, "wraith attacks or dies", "moan"),
    ("pickup", "items", "pickup__grab", 5, "you pick up an item", "blip"),
    ("poison", "items", "poison__retch", 3, "you quaff a poison potion", "retch"),
    ("potion", "items", "potion__quaff", 6, "you drink a potion", "bubble"),
    ("scroll", "items", "scroll__unroll", 4, "you read a scroll", "rustle"),
    ("stairs", "world", "stairs__steps", 3, "you take the stairs", "stairs"),
    ("throw", "items", "throw__whoosh", 2, "you throw an item", "whoosh"),
    ("victory", "progression", "victory__fanfare", 3, "you win", "fanfare"),
]

# Proposed cues without clips yet: listed so that whoever records them knows where they go.
TODO = [
    ("relic", "items", "relic__hum", 2, "you pick up the quest item"),
    ("sizzle", "world", "sizzle__lava", 1, "you step on lava"),
    ("hungry", "feedback", "hungry__stomach", 1, "you grow hungry"),
    ("starving", "feedback", "starving__stomach", 1, "you are starving"),
    ("tame", "monsters", "tame__purr", 2, "a cat becomes your companion"),
    ("steal", "monsters", "steal__snatch", 1, "a kobold steals from you"),
    ("bless", "world", "bless__choir", 1, "an altar blesses you"),
    ("curse", "world", "curse__drone", 1, "an altar curses you"),
    ("blink", "items", "blink__warp", 1, "you teleport"),
    ("mapping", "items", "mapping__shimmer", 1, "a scroll maps the level"),
    ("enchant", "items", "enchant__glow", 2, "an item is enchanted"),
    ("sense", "feedback", "sense__pulse", 1, "you sense the quest item"),
    ("wear", "items", "wear__scrape", 1, "your armour wears"),
    ("acid", "combat", "acid__hiss", 1, "acid burns a monster"),
    ("split", "monsters", "split__squelch", 2, "a slime splits"),
    ("flee", "monsters", "flee__scurry", 1, "a monster flees"),
    ("enrage", "monsters", "enrage__snarl", 1, "a monster is enraged"),
    ("shatter", "items", "shatter__glass", 1, "a thrown potion shatters"),
]


def envelope(n, attack, release):
    a = max(1, int(attack * RATE))
    r = max(1, int(release * RATE))
    out = []
    for i in range(n):
        v = 1.0
        if i < a:
            v = i / a
        if i > n - r:
            v = min(v, (n - i) / r)
        out.append(v)
    return out


def tone(freq, dur, shape="sine", sweep=1.0, vibrato=0.0):
    n = int(dur * RATE)
    out, phase = [], 0.0
    for i in range(n):
        f = freq * (sweep ** (i / max(1, n)))
        f *= 1.0 + vibrato * math.sin(2 * math.pi * 6 * i / RATE)
        phase += 2 * math.pi * f / RATE
        if shape == "square":
            s = 1.0 if math.sin(phase) >= 0 else -1.0
        elif shape == "saw":
            s = 2.0 * ((phase / (2 * math.pi)) % 1.0) - 1.0
        else:
            s = math.sin(phase)
        out.append(s)
    return out


def noise(dur, rng, smooth=0.0):
    """White noise; smooth in [0, 1) low-passes it (higher is darker)."""
    n = int(dur * RATE)
    out, last = [], 0.0
    for _ in range(n):
        last = smooth * last + (1 - smooth) * rng.uniform(-1, 1)
        out.append(last)
    return out


def shaped(samples, attack, release, gain=1.0, decay=0.0):
    env = envelope(len(samples), attack, release)
    n = len(samples)
    return [s * e * gain * math.exp(-decay * i / RATE) for i, (s, e) in enumerate(zip(samples, env))][:n]


def mix(*parts):
    n = max(len(p) for p in parts)
    out = [0.0] * n
    for p in parts:
        for i, s in enumerate(p):
            out[i] += s
    return out


def concat(*parts, gap=0.0):
    out = []
    for p in parts:
        out.extend(p)
        out.extend([0.0] * int(gap * RATE))
    return out


def recipe(name, k, rng):
    """Samples of variant k (0-based) of one recipe."""
    p = 1.0 + 0.07 * k  # each variant a little higher
    if name == "hit":
        return mix(shaped(noise(0.12, rng, 0.3), 0.001, 0.08, 0.6, 25), shaped(tone(140 * p, 0.12, sweep=0.5), 0.001, 0.08, 0.7, 20))
    if name == "kill":
        return mix(shaped(noise(0.3, rng, 0.6), 0.001, 0.2, 0.6, 8), shaped(tone(110 * p, 0.3, sweep=0.4), 0.001, 0.2, 0.8, 8))
    if name == "grunt":
        return shaped(tone(180 * p, 0.22, "saw", sweep=0.7, vibrato=0.03), 0.01, 0.1, 0.45)
    if name == "fall":
        return mix(shaped(tone(300, 1.0, "saw", sweep=0.2), 0.01, 0.5, 0.4), shaped(noise(1.0, rng, 0.9), 0.3, 0.4, 0.6))
    if name == "swish":
        return shaped(noise(0.18, rng, 0.5 + 0.1 * k), 0.06, 0.1, 0.5)
    if name == "buzz":
        return shaped(tone(110 * p, 0.15, "square"), 0.005, 0.05, 0.25)
    if name == "clank":
        return mix(shaped(tone(620 * p, 0.25), 0.001, 0.2, 0.35, 18), shaped(tone(930 * p, 0.25), 0.001, 0.2, 0.25, 25), shaped(noise(0.05, rng, 0.2), 0.001, 0.04, 0.3))
    if name == "latch":
        return concat(shaped(noise(0.05, rng, 0.4), 0.001, 0.04, 0.7), shaped(tone(200, 0.1), 0.001, 0.08, 0.6, 30), gap=0.03)
    if name == "creak":
        return shaped(tone(260 * p, 0.5, "saw", sweep=1.6, vibrato=0.05), 0.05, 0.1, 0.3)
    if name == "gulp":
        return concat(*[shaped(tone(300 * p + 80 * i, 0.08, sweep=1.8), 0.005, 0.05, 0.5) for i in range(3)], gap=0.05)
    if name == "thump":
        return shaped(mix(tone(90 * p, 0.15, sweep=0.6), noise(0.15, rng, 0.8)), 0.001, 0.1, 0.7, 15)
    if name == "crunch":
        return concat(*[shaped(noise(0.06, rng, 0.2), 0.001, 0.05, 0.6) for _ in range(2 + k % 2)], gap=0.07)
    if name == "ring":
        return mix(shaped(tone(1200 * p, 0.4, sweep=1.1), 0.002, 0.3, 0.3, 6), shaped(noise(0.2, rng, 0.1), 0.1, 0.1, 0.15))
    if name == "fizz":
        return shaped(noise(0.4, rng, 0.05), 0.02, 0.35, 0.3, 5)
    if name == "step":
        return shaped(noise(0.07, rng, 0.85 - 0.02 * k), 0.002, 0.06, 0.8)
    if name == "coins":
        return concat(*[shaped(tone(2000 * p + rng.uniform(-200, 200), 0.06), 0.001, 0.05, 0.3, 30) for _ in range(3)], gap=0.03)
    if name == "arpeggio":
        base = 440 * p
        return concat(*[shaped(tone(base * r, 0.12, "square"), 0.005, 0.06, 0.2) for r in (1, 1.25, 1.5, 2)])
    if name == "fanfare":
        base = 392 * p
        return concat(*[shaped(tone(base * r, d, "saw"), 0.01, 0.08, 0.25) for r, d in ((1, 0.15), (1.25, 0.15), (1.5, 0.15), (2, 0.5))])
    if name == "rumble":
        return shaped(mix(tone(55 * p, 0.5, "saw", vibrato=0.1), noise(0.5, rng, 0.95)), 0.05, 0.2, 0.6)
    if name == "cackle":
        return concat(*[shaped(tone(500 * p, 0.06, "saw", sweep=1.3), 0.005, 0.03, 0.3) for _ in range(4)], gap=0.03)
    if name == "chitter":
        return concat(*[shaped(tone(2500 * p, 0.03, "square"), 0.002, 0.02, 0.15) for _ in range(5)], gap=0.02)
    if name == "growl":
        return shaped(tone(95 * p, 0.45, "saw", vibrato=0.12), 0.05, 0.15, 0.45)
    if name == "squelch":
        return shaped(mix(tone(150 * p, 0.25, sweep=2.5, vibrato=0.2), noise(0.25, rng, 0.9)), 0.01, 0.1, 0.5)
    if name == "hiss":
        return shaped(noise(0.5, rng, 0.02), 0.08, 0.2, 0.3)
    if name == "roar":
        return shaped(mix(tone(70 * p, 0.7, "saw", sweep=0.8, vibrato=0.08), noise(0.7, rng, 0.7)), 0.08, 0.3, 0.5)
    if name == "moan":
        return shaped(tone(220 * p, 0.9, vibrato=0.08), 0.2, 0.4, 0.35)
    if name == "blip":
        return shaped(tone(660 * p, 0.09, "square", sweep=1.5), 0.002, 0.04, 0.2)
    if name == "retch":
        return shaped(mix(tone(130 * p, 0.35, "saw", sweep=0.6, vibrato=0.15), noise(0.35, rng, 0.6)), 0.02, 0.15, 0.45)
    if name == "bubble":
        return concat(*[shaped(tone(rng.uniform(500, 900) * p, 0.05, sweep=1.6), 0.003, 0.03, 0.35) for _ in range(4)], gap=0.02)
    if name == "rustle":
        return shaped(noise(0.3, rng, 0.3), 0.05, 0.1, 0.35)
    if name == "stairs":
        return concat(*[shaped(noise(0.06, rng, 0.8), 0.002, 0.05, 0.7) for _ in range(3)], gap=0.12)
    if name == "whoosh":
        return shaped(noise(0.3, rng, 0.6 + 0.1 * k), 0.12, 0.15, 0.5)
    raise ValueError(name)


def write_wav(path, samples):
    peak = max(1e-9, max(abs(s) for s in samples))
    scale = 0.9 / peak if peak > 0.9 else 1.0
    frames = b"".join(struct.pack("<h", int(max(-1, min(1, s * scale)) * 32767)) for s in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def main():
    rows = []
    for cue, folder, stem, count, trigger, name in CUES:
        os.makedirs(folder, exist_ok=True)
        for k in range(count):
            rng = random.Random(f"{cue}/{k}")
            rel = f"{folder}/{stem}_{k + 1}.wav"
            write_wav(rel, recipe(name, k, rng))
            rows.append(["EXISTING", folder, cue, rel, str(k + 1), trigger, f"synthesised: {name}"])
    for cue, folder, stem, count, trigger in TODO:
        for k in range(count):
            rows.append(["TODO", folder, cue, f"{folder}/{stem}_{k + 1}.wav", str(k + 1), trigger, "not recorded yet"])
    with open("SOUND_MAP.csv", "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["status", "category", "cue", "filename", "variant", "trigger", "sound_notes"])
        out.writerows(rows)


if __name__ == "__main__":
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "sounds"))
    main()
