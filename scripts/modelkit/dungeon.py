"""Dungeon features, keyed by tile code. Each fills one tile centred on the origin; y = 0 is the
floor's top. Doors span x, as in a wall running left to right."""
import math

from .shapes import PI, box, cone, cyl, disc, dodeca, flat, group, model, octa, rod, sphere, torus

STONE = "#8a8478"
STONE_DARK = "#5e5a52"
WATER = dict(opacity=0.85, emissive="#1a4a8a", glow=0.8, rough=0.1)

# The open door's hinge angle about y: the panel swings away from the viewer.
OPEN_DOOR_ANGLE = 1.45


def stairs_down():
    """A stairwell: a stone rim round a hole 0.6 deep, and steps going down toward the viewer,
    so that the camera looks down the flight. The renderer sinks this tile's floor below it."""
    depth = 0.6
    parts = [
        box(1.0, 0.06, 0.08, STONE, (0, 0.01, 0.46)),
        box(1.0, 0.06, 0.08, STONE, (0, 0.01, -0.46)),
        box(0.08, 0.06, 0.84, STONE, (0.46, 0.01, 0)),
        box(0.08, 0.06, 0.84, STONE, (-0.46, 0.01, 0)),
        # The shaft's walls and its black bottom.
        box(0.03, depth, 0.84, "#2e2a26", (0.405, -depth / 2, 0)),
        box(0.03, depth, 0.84, "#2e2a26", (-0.405, -depth / 2, 0)),
        box(0.84, depth, 0.03, "#2e2a26", (0, -depth / 2, 0.405)),
        box(0.84, 0.02, 0.84, "#050505", (0, -depth, 0), unlit=True),
    ]
    # Lighter near the top, fading into the dark below.
    shades = ["#8a8478", "#6e6960", "#55514a", "#3c3934", "#26241f"]
    for i, shade in enumerate(shades):
        top = -0.06 - 0.1 * i
        z = -0.31 + 0.155 * i
        parts.append(box(0.78, depth + top, 0.155, shade, (0, (top - depth) / 2, z)))
    return model(parts)


def stairs_up():
    """A flight rising away from the viewer, with a handrail on each side."""
    parts = []
    for i in range(5):
        top = 0.13 * (i + 1)
        z = 0.32 - 0.16 * i
        parts.append(box(0.76, top, 0.16, STONE if i % 2 == 0 else "#7e786c", (0, top / 2, z)))
    for x in (0.4, -0.4):
        parts += [
            rod((x, 0.35, 0.36), (x, 0.98, -0.36), 0.018, 0.018, "#7a5030", wood=True),
            rod((x, 0.0, 0.36), (x, 0.36, 0.36), 0.016, 0.016, "#7a5030", wood=True),
            rod((x, 0.65, -0.36), (x, 0.98, -0.36), 0.016, 0.016, "#7a5030", wood=True),
        ]
    return model(parts)


def _basin(inner):
    return [
        cyl(0.42, 0.44, 0.16, STONE, (0, 0.08, 0), seg=20),
        torus(0.4, 0.035, "#9c978c", (0, 0.16, 0), rot=flat()),
        disc(0.37, inner[0], (0, 0.13, 0), rot=flat(), **inner[1]),
    ]


def fountain():
    parts = _basin(("#3a7ad0", WATER)) + [
        cyl(0.06, 0.08, 0.36, STONE, (0, 0.3, 0)),
        cyl(0.16, 0.07, 0.07, STONE, (0, 0.5, 0)),
        disc(0.14, "#4a8ae0", (0, 0.536, 0), rot=flat(), **WATER),
        sphere(0.05, "#9c978c", (0, 0.58, 0)),
    ]
    # Thin streams spilling from the upper bowl, and ripples.
    for i in range(4):
        a = i * PI / 2 + PI / 4
        x, z = 0.16 * math.cos(a), 0.16 * math.sin(a)
        parts.append(rod((x, 0.52, z), (x * 1.6, 0.14, z * 1.6), 0.012, 0.02, "#8ac0ff", opacity=0.6, unlit=True))
    parts.append(torus(0.25, 0.006, "#b0d8ff", (0, 0.136, 0), rot=flat(), unlit=True, opacity=0.7))
    return model(parts)


def dried_fountain():
    dust = dict(rough=1)
    parts = _basin(("#6a5a40", dust)) + [
        # A broken pillar, its top lying in the dry basin.
        cyl(0.06, 0.08, 0.2, STONE, (0, 0.22, 0), **dust),
        cyl(0.16, 0.07, 0.07, STONE, (0.2, 0.19, 0.1), rot=(1.2, 0, 0.5), **dust),
        dodeca(0.04, STONE_DARK, (-0.2, 0.15, -0.12), **dust),
        box(0.3, 0.004, 0.012, "#2e2418", (-0.08, 0.133, 0.1), rot=(0, 0.6, 0)),
        box(0.22, 0.004, 0.012, "#2e2418", (0.12, 0.133, -0.14), rot=(0, -0.9, 0)),
        box(0.16, 0.004, 0.012, "#2e2418", (-0.2, 0.133, -0.05), rot=(0, 1.7, 0)),
    ]
    return model(parts)


def orb():
    glow = dict(emissive="#ff60e0", glow=1.6, role="glow")
    return model([
        box(0.3, 0.34, 0.3, STONE, (0, 0.17, 0), top=(0.2, 0.2), bottom=(0.36, 0.36)),
        cyl(0.14, 0.14, 0.04, "#9c978c", (0, 0.36, 0)),
        cone(0.02, 0.1, "#d4a640", (0.09, 0.42, 0), rot=(0, 0, 0.5), metal=0.6, rough=0.35),
        cone(0.02, 0.1, "#d4a640", (-0.045, 0.42, 0.078), rot=(0.43, 0, -0.25), metal=0.6, rough=0.35),
        cone(0.02, 0.1, "#d4a640", (-0.045, 0.42, -0.078), rot=(-0.43, 0, -0.25), metal=0.6, rough=0.35),
        sphere(0.13, "#d040c0", (0, 0.5, 0), rough=0.15, **glow),
        torus(0.2, 0.008, "#ffa0f0", (0, 0.5, 0), rot=(1.2, 0.3, 0), unlit=True, **glow),
    ])


def altar():
    flame = dict(emissive="#ffa020", glow=2, unlit=True, role="flame")
    return model([
        box(0.68, 0.38, 0.44, "#b8b0a0", (0, 0.19, 0), top=(0.62, 0.4), bottom=(0.72, 0.48)),
        box(0.8, 0.08, 0.54, "#d0c8b8", (0, 0.42, 0)),
        # A white sign on the front and a red cloth over the top.
        box(0.04, 0.2, 0.01, "#ffffff", (0, 0.2, 0.215), unlit=True),
        box(0.14, 0.04, 0.01, "#ffffff", (0, 0.25, 0.215), unlit=True),
        box(0.24, 0.01, 0.56, "#a02828", (0, 0.465, 0), rough=0.9),
        box(0.24, 0.12, 0.01, "#a02828", (0, 0.41, 0.276), rough=0.9),
        # Candles.
        cyl(0.025, 0.028, 0.12, "#f0e8d0", (0.3, 0.52, -0.16)),
        cyl(0.025, 0.028, 0.09, "#f0e8d0", (-0.3, 0.505, -0.16)),
        cone(0.018, 0.05, "#ffd040", (0.3, 0.605, -0.16), **flame),
        cone(0.018, 0.05, "#ffd040", (-0.3, 0.575, -0.16), **flame),
    ])


def door(angle):
    wood, dark, iron = "#7a5028", "#5a3818", "#2e2e30"
    panel = [
        box(0.84, 0.98, 0.06, wood, (0.42, 0.5, 0), wood=True),
        box(0.012, 0.96, 0.064, dark, (0.21, 0.5, 0)),
        box(0.012, 0.96, 0.064, dark, (0.42, 0.5, 0)),
        box(0.012, 0.96, 0.064, dark, (0.63, 0.5, 0)),
        box(0.8, 0.06, 0.072, iron, (0.42, 0.22, 0), metal=0.5, rough=0.5),
        box(0.8, 0.06, 0.072, iron, (0.42, 0.8, 0), metal=0.5, rough=0.5),
        torus(0.04, 0.008, iron, (0.72, 0.5, 0.045), metal=0.5, rough=0.5),
        torus(0.04, 0.008, iron, (0.72, 0.5, -0.045), metal=0.5, rough=0.5),
    ]
    return model([
        box(0.08, 1.1, 0.2, STONE_DARK, (-0.46, 0.55, 0)),
        box(0.08, 1.1, 0.2, STONE_DARK, (0.46, 0.55, 0)),
        box(1.0, 0.1, 0.2, STONE_DARK, (0, 1.05, 0)),
        group(panel, pos=(-0.42, 0, 0), rot=(0, angle, 0), role="hinge"),
    ])


def rubble():
    greys = ["#6a6258", "#5a544a", "#7a7266", "#4e4a44"]
    spots = [(-0.22, 0.1, 0.09), (0.18, -0.15, 0.11), (0.05, 0.2, 0.07), (-0.1, -0.22, 0.08),
             (0.28, 0.18, 0.06), (-0.3, -0.05, 0.05), (0.1, -0.02, 0.13), (-0.05, 0.32, 0.05),
             (0.32, -0.3, 0.05), (-0.28, 0.3, 0.04)]
    parts = []
    for i, (x, z, r) in enumerate(spots):
        shape = dodeca if i % 3 else octa
        parts.append(shape(r, greys[i % len(greys)], (x, r * 0.55, z), rot=(i * 0.7, i * 1.3, i * 0.4),
                           scale=(1.2, 0.75, 1), rough=1))
    return model(parts)


def moss():
    greens = ["#3e6a30", "#4f7a38", "#2f5426"]
    parts = []
    for i, (x, z, r) in enumerate([(-0.2, -0.15, 0.2), (0.18, 0.12, 0.22), (0.05, -0.25, 0.14),
                                   (-0.22, 0.25, 0.13), (0.3, -0.2, 0.1)]):
        parts.append(sphere(r, greens[i % 3], (x, 0.004, z), scale=(1, 0.08, 0.8), rough=1))
    for i, (x, z) in enumerate([(-0.15, -0.1), (0.2, 0.15), (0.12, 0.05), (-0.25, 0.2), (0.0, -0.28)]):
        parts.append(cone(0.025, 0.07, greens[(i + 1) % 3], (x, 0.035, z), rough=1))
    # A few pale mushrooms.
    for x, z, h in ((0.28, -0.05, 0.06), (0.32, 0.02, 0.045), (-0.05, 0.3, 0.05)):
        parts.append(cyl(0.01, 0.012, h, "#e8e0c8", (x, h / 2, z)))
        parts.append(sphere(0.03, "#d07030", (x, h, z), arc=(0, 2 * PI, 0, PI / 2)))
    return model(parts)


FEATURES = {
    "2": ("2-stairs-down", stairs_down),
    "3": ("3-stairs-up", stairs_up),
    "6": ("6-fountain", fountain),
    "7": ("7-orb", orb),
    "9": ("9-altar", altar),
    "10": ("10-dried-fountain", dried_fountain),
    "11": ("11-door", lambda: door(0)),
    "12": ("12-rubble", rubble),
    "13": ("13-moss", moss),
    "14": ("14-door-open", lambda: door(OPEN_DOOR_ANGLE)),
}
