#!/usr/bin/env python3
"""Synthesises Tirn's music theme, a dark ambient loop, and encodes it as assets/music/theme.mp3.

    python3 scripts/make_music_theme.py    # from anywhere; about a minute

Needs the Debian package "lame" (the MP3 encoder); this script installs nothing. The output is
committed, so building Tirn never needs the encoder.

The loop is 48 seconds of 22.05 kHz mono built from simple parts: a low drone, a slow pad
walking D minor - B flat - G minor - A, a distant boom at each chord change, filtered-noise
wind and a few bell-like chimes, all through a small reverb. Everything is made to wrap
around: each oscillator completes a whole number of cycles in the loop, each envelope and
every sound's tail that runs past the end is added back at the start, and the noise filter
and the reverb run twice round the loop so that their state at the end flows into the start.
The browser can therefore loop the file without a click. The random numbers come from a
fixed seed, so a rebuild gives the same audio.
"""
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 22050
LOOP_SECONDS = 48
N = RATE * LOOP_SECONDS
TAU = 2.0 * math.pi
BITRATE_KBPS = 48

CHORD_SECONDS = 12
# Chord roots and tones (Hz): D minor, B flat major, G minor, A major.
CHORDS = [
    (146.83, 174.61, 220.00),
    (116.54, 146.83, 174.61),
    (98.00, 116.54, 146.83),
    (110.00, 138.59, 164.81),
]
# Bell notes from the D minor pentatonic scale, an octave and more above the pad.
CHIME_NOTES = [587.33, 698.46, 783.99, 880.00, 1046.50, 1174.66]
CHIMES_PER_LOOP = 11


def whole_cycles(freq):
    """The frequency nearest to freq that completes a whole number of cycles per loop."""
    return max(1, round(freq * LOOP_SECONDS)) / LOOP_SECONDS


def add_tone(buf, start, length, freq, amp, envelope):
    """Adds a sine of freq into buf from sample start for length samples, wrapping round the
    loop; envelope(i) gives the gain at the i-th sample of the tone."""
    step = TAU * freq / RATE
    phase0 = TAU * freq * start / RATE
    sin = math.sin
    for i in range(length):
        buf[(start + i) % N] += amp * envelope(i) * sin(phase0 + step * i)


def drone(buf):
    # D2 and A2 with a quiet sub octave; their loudness breathes three times per loop.
    sin = math.sin
    parts = [(whole_cycles(73.42), 0.30), (whole_cycles(110.0), 0.16), (whole_cycles(36.71), 0.22),
             (whole_cycles(73.42 * 1.003), 0.12)]
    breath = TAU * 3 / N
    for i in range(N):
        t = i / RATE
        s = 0.0
        for f, a in parts:
            s += a * sin(TAU * f * t)
        buf[i] += s * (0.75 + 0.25 * sin(breath * i))


def pad(buf):
    # Each chord fades in over 3 s before its slot and out over 3 s after it; slots wrap.
    slot = CHORD_SECONDS * RATE
    fade = 3 * RATE
    length = slot + 2 * fade

    def envelope(i):
        if i < 2 * fade:
            return 0.5 - 0.5 * math.cos(math.pi * i / (2 * fade))
        if i >= length - 2 * fade:
            return 0.5 - 0.5 * math.cos(math.pi * (length - i) / (2 * fade))
        return 1.0

    for c, chord in enumerate(CHORDS):
        start = (c * slot - fade) % N
        for k, note in enumerate(chord):
            amp = 0.11 if k == 0 else 0.08
            # Two voices a few cents apart beat slowly against each other; a soft octave above.
            add_tone(buf, start, length, whole_cycles(note), amp, envelope)
            add_tone(buf, start, length, whole_cycles(note * 1.004), amp * 0.8, envelope)
            add_tone(buf, start, length, whole_cycles(note * 2.0), amp * 0.18, envelope)


def booms(buf):
    # A distant drum at every chord change: a low sine that sinks in pitch as it dies away.
    length = 4 * RATE
    sin = math.sin
    for c in range(len(CHORDS)):
        start = c * CHORD_SECONDS * RATE
        phase = 0.0
        for i in range(length):
            t = i / RATE
            freq = 42.0 + 26.0 * math.exp(-t * 3.0)
            phase += TAU * freq / RATE
            attack = min(1.0, t / 0.02)
            buf[(start + i) % N] += 0.55 * attack * math.exp(-t * 1.6) * sin(phase)


def wind(buf, rng):
    # Noise through a band of two one-pole filters whose corner drifts slowly; the filters run
    # twice round the loop so the second pass starts from the state the loop ends in.
    noise = [rng.uniform(-1.0, 1.0) for _ in range(N)]
    low = high = 0.0
    sweep = TAU * 2 / N
    swell = TAU * 1 / N
    out = [0.0] * N
    for lap in range(2):
        for i in range(N):
            corner = 0.010 + 0.008 * (0.5 + 0.5 * math.sin(sweep * i))
            low += corner * (noise[i] - low)
            high += 0.0015 * (low - high)
            if lap == 1:
                out[i] = (low - high) * (0.55 + 0.45 * math.sin(swell * i + 1.0))
    for i in range(N):
        buf[i] += 1.6 * out[i]


def chimes(buf, rng):
    # Inharmonic partials (1, 2.76, 5.4) give a small bell; tails past the end wrap round.
    length = 5 * RATE
    for _ in range(CHIMES_PER_LOOP):
        start = rng.randrange(N)
        note = CHIME_NOTES[rng.randrange(len(CHIME_NOTES))]
        gain = rng.uniform(0.025, 0.05)
        for ratio, part_gain, decay in ((1.0, 1.0, 1.1), (2.76, 0.35, 2.2), (5.4, 0.12, 4.0)):
            add_tone(buf, start, length, note * ratio, gain * part_gain,
                     lambda i, d=decay: min(1.0, i / 80.0) * math.exp(-d * i / RATE))


def reverb(dry):
    """Schroeder reverb (four feedback combs into two all-passes), run twice round the loop."""
    combs = [(1116, 0.84), (1188, 0.83), (1277, 0.82), (1356, 0.81)]
    alls = [(225, 0.5), (556, 0.5)]
    comb_bufs = [[0.0] * d for d, _ in combs]
    comb_pos = [0] * len(combs)
    all_bufs = [[0.0] * d for d, _ in alls]
    all_pos = [0] * len(alls)
    wet = [0.0] * N
    for lap in range(2):
        for i in range(N):
            x = dry[i] * 0.25
            s = 0.0
            for k, (d, g) in enumerate(combs):
                b = comb_bufs[k]
                p = comb_pos[k]
                y = b[p]
                b[p] = x + g * y
                comb_pos[k] = (p + 1) % d
                s += y
            for k, (d, g) in enumerate(alls):
                b = all_bufs[k]
                p = all_pos[k]
                y = b[p]
                b[p] = s + g * y
                all_pos[k] = (p + 1) % d
                s = y - g * b[p]
            if lap == 1:
                wet[i] = s
    return wet


def render():
    rng = random.Random(0x7152)
    dry = [0.0] * N
    drone(dry)
    booms(dry)
    tonal = [0.0] * N
    pad(tonal)
    chimes(tonal, rng)
    wind(dry, rng)
    wet = reverb(tonal)
    mix = [dry[i] + 0.8 * tonal[i] + 0.9 * wet[i] for i in range(N)]
    # Gentle saturation, then the loudest sample at -2 dBFS.
    mix = [math.tanh(1.2 * s) for s in mix]
    peak = max(abs(s) for s in mix) or 1.0
    scale = 0.79 / peak
    return [s * scale for s in mix]


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(round(s * 32767))) for s in samples))


def main():
    lame = shutil.which("lame")
    if not lame:
        sys.exit("make_music_theme.py: the MP3 encoder is missing; install the Debian package 'lame'")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = os.path.join(root, "assets", "music")
    os.makedirs(out_dir, exist_ok=True)
    out = os.path.join(out_dir, "theme.mp3")

    samples = render()
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "theme.wav")
        write_wav(wav, samples)
        subprocess.run([lame, "--quiet", "--noreplaygain", "-m", "m", "-b", str(BITRATE_KBPS),
                        "--tt", "Tirn theme", wav, out], check=True)
    print(f"wrote {out} ({os.path.getsize(out)} bytes, {LOOP_SECONDS} s loop)")


if __name__ == "__main__":
    main()
