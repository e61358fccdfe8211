"""Small things lying on the floor: loose items, food and curios."""
import math

from .shapes import PI, box, cone, cyl, disc, dodeca, flat, model, octa, rod, sphere, tied_sack, torus

GOLD = "#e8c040"
BONE = "#e8e0c8"
METAL = dict(metal=0.55, rough=0.4)

# Where the wall torch's flame burns, in the torch model's own frame.
TORCH_FLAME = (0, 0.3, 0.14)


# --- Loose items -------------------------------------------------------------------------


def gold():
    coin = dict(metal=0.6, rough=0.3, emissive="#5a4010", glow=0.8)
    parts = []
    for i in range(5):
        parts.append(cyl(0.055, 0.055, 0.014, GOLD, (-0.07 + 0.004 * (i % 2), 0.007 + 0.015 * i, -0.02), **coin))
    for i in range(3):
        parts.append(cyl(0.055, 0.055, 0.014, GOLD, (0.07, 0.007 + 0.015 * i, 0.04 - 0.004 * (i % 2)), **coin))
    parts += [
        cyl(0.055, 0.055, 0.014, GOLD, (0.0, 0.007, 0.12), **coin),
        cyl(0.055, 0.055, 0.014, GOLD, (-0.13, 0.05, 0.08), rot=(1.1, 0, 0.3), **coin),
        cyl(0.055, 0.055, 0.014, GOLD, (0.15, 0.007, -0.09), **coin),
    ]
    return model(parts)


def gem():
    return model([
        octa(0.1, "#e070ff", (0, 0.15, 0), scale=(0.8, 1.3, 0.8), emissive="#a020c0", glow=1.2, rough=0.1,
             metal=0.3),
        octa(0.018, "#ffffff", (0.09, 0.26, 0.05), unlit=True),
        octa(0.012, "#ffffff", (-0.08, 0.1, 0.08), unlit=True),
    ])


def scroll():
    paper, rodc = "#e8dcb0", "#6a4426"
    return model([
        cyl(0.045, 0.045, 0.26, paper, (0, 0.045, -0.03), rot=(0, 0, PI / 2), rough=0.9),
        cyl(0.016, 0.016, 0.34, rodc, (0, 0.045, -0.03), rot=(0, 0, PI / 2), wood=True),
        sphere(0.024, rodc, (0.175, 0.045, -0.03)),
        sphere(0.024, rodc, (-0.175, 0.045, -0.03)),
        torus(0.047, 0.008, "#b02020", (0, 0.045, -0.03), rot=(0, PI / 2, 0)),
        cyl(0.018, 0.018, 0.01, "#c02020", (0, 0.045, 0.02), rot=(PI / 2, 0, 0)),
        # The loose end unrolled on the floor, with lines of writing.
        box(0.24, 0.006, 0.12, paper, (0, 0.003, 0.06), rough=0.9),
        box(0.16, 0.002, 0.008, "#4a3a2a", (0, 0.007, 0.05)),
        box(0.14, 0.002, 0.008, "#4a3a2a", (-0.01, 0.007, 0.08)),
        box(0.17, 0.002, 0.008, "#4a3a2a", (0.005, 0.007, 0.105)),
    ])


def slime_glob():
    goo = dict(opacity=0.75, emissive="#2a8a2a", glow=0.6, rough=0.15)
    return model([
        sphere(0.1, "#5ee050", (0, 0.05, 0), scale=(1, 0.55, 1), **goo),
        sphere(0.045, "#5ee050", (0.1, 0.022, 0.07), scale=(1, 0.5, 1), **goo),
        sphere(0.03, "#5ee050", (-0.09, 0.015, 0.09), scale=(1, 0.5, 1), **goo),
        sphere(0.02, "#e8ffe0", (-0.03, 0.08, 0.03), unlit=True),
    ])


def torch():
    """Mounted at the origin on a wall face in the x-y plane, jutting toward +z."""
    iron, haft = "#3a3c40", "#6a4426"
    fx, fy, fz = TORCH_FLAME
    return model([
        box(0.09, 0.16, 0.02, iron, (0, 0, 0.01), **METAL),
        rod((0, -0.04, 0.02), (0, 0.04, 0.12), 0.012, 0.012, iron, **METAL),
        torus(0.036, 0.009, iron, (0, 0.05, 0.122), rot=flat(), **METAL),
        rod((0, -0.08, 0.11), (fx, fy - 0.06, fz), 0.022, 0.028, haft, wood=True),
        cyl(0.036, 0.03, 0.07, "#2a1a10", (fx, fy - 0.04, fz), rough=1),
    ])


ITEMS = {
    "$": ("gold", gold),
    "*": ("gem", gem),
    "?": ("scroll", scroll),
    "&": ("slime-glob", slime_glob),
    "torch": ("torch", torch),
}


# --- Food --------------------------------------------------------------------------------


def apple():
    return model([
        sphere(0.085, "#c8202a", (0, 0.078, 0), scale=(1, 0.92, 1), rough=0.4),
        rod((0, 0.15, 0), (0.012, 0.2, 0), 0.007, 0.006, "#5a3a1a"),
        sphere(0.035, "#3a9a30", (0.035, 0.185, 0), scale=(1.4, 0.25, 0.7), rot=(0, 0, 0.4)),
        sphere(0.02, "#ff8080", (0.04, 0.11, 0.06), unlit=True, opacity=0.6),
    ])


def ration():
    paper, twine = "#b08a58", "#5a3a1a"
    return model([
        box(0.28, 0.09, 0.18, paper, (0, 0.045, 0), rough=0.95),
        box(0.29, 0.012, 0.02, twine, (0, 0.09, 0)),
        box(0.02, 0.012, 0.19, twine, (0.06, 0.09, 0)),
        box(0.02, 0.092, 0.012, twine, (0.06, 0.045, 0.092)),
        box(0.012, 0.092, 0.02, twine, (0.146, 0.045, 0)),
        cyl(0.025, 0.025, 0.012, "#a02020", (0.06, 0.098, 0)),
        # A hard biscuit beside the packet.
        box(0.1, 0.025, 0.08, "#d8b878", (-0.06, 0.012, 0.15), rot=(0, 0.4, 0), rough=0.95),
    ])


def corpse():
    hide, blood = "#7a4a3a", "#5a1010"
    parts = [
        disc(0.22, blood, (0.02, 0.003, 0.02), rot=flat(), scale=(1.3, 1, 1)),
        sphere(0.14, hide, (0, 0.075, 0), scale=(1.5, 0.55, 0.95), rough=0.95),
        sphere(0.075, hide, (0.22, 0.06, 0.03), rough=0.95),
        # Crossed-out eyes.
        box(0.03, 0.006, 0.006, BONE, (0.27, 0.08, 0.085), rot=(0, 0, 0.7), unlit=True),
        box(0.03, 0.006, 0.006, BONE, (0.27, 0.08, 0.085), rot=(0, 0, -0.7), unlit=True),
        # Stiff legs in the air.
        rod((0.08, 0.1, 0.05), (0.1, 0.2, 0.08), 0.022, 0.016, hide),
        rod((-0.1, 0.1, 0.05), (-0.12, 0.2, 0.08), 0.022, 0.016, hide),
        # A gnawed bone.
        cyl(0.014, 0.014, 0.16, BONE, (-0.04, 0.015, 0.17), rot=(0, 0.3, PI / 2)),
        sphere(0.022, BONE, (0.036, 0.015, 0.145)),
        sphere(0.022, BONE, (-0.116, 0.015, 0.195)),
    ]
    return model(parts)


FOOD = {
    "apple": ("apple", apple),
    "corpse": ("corpse", corpse),
    "ration": ("ration", ration),
}


# --- Curios ------------------------------------------------------------------------------


def bag():
    return model(tied_sack("#3a3838", 0.085, (0, 0.08, 0)) + [
        # Soot spilling out.
        dodeca(0.025, "#141414", (0.1, 0.012, 0.06), scale=(1, 0.4, 1)),
        dodeca(0.02, "#141414", (0.13, 0.01, 0.0), scale=(1, 0.4, 1)),
        disc(0.07, "#1e1e1e", (0.1, 0.002, 0.04), rot=flat()),
    ])


def bowl():
    wood = "#8a6238"
    return model([
        sphere(0.12, wood, (0, 0.12, 0), arc=(0, 2 * PI, PI / 2, PI / 2), double=True, wood=True),
        torus(0.12, 0.01, wood, (0, 0.12, 0), rot=flat()),
        cyl(0.05, 0.05, 0.02, wood, (0, 0.01, 0)),
        cyl(0.025, 0.025, 0.008, "#b87333", (0.02, 0.035, 0.01), **METAL),
        cyl(0.025, 0.025, 0.008, "#b87333", (-0.03, 0.04, -0.02), rot=(0.3, 0, 0), **METAL),
    ])


def clay():
    c = "#a0603a"
    return model([
        dodeca(0.09, c, (0, 0.07, 0), scale=(1.2, 0.8, 1), rough=1),
        dodeca(0.065, c, (0.07, 0.06, 0.05), rough=1),
        dodeca(0.055, c, (-0.06, 0.05, 0.06), rough=1),
        disc(0.02, "#7a4428", (0.0, 0.135, 0.02), rot=flat()),
    ])


def hide():
    fur, dark = "#a07a50", "#6a4a2a"
    parts = [sphere(0.17, fur, (0, 0.012, 0), scale=(1.35, 0.07, 1), rough=1)]
    for sx in (1, -1):
        for sz in (1, -1):
            parts.append(box(0.07, 0.012, 0.1, fur, (sx * 0.2, 0.008, sz * 0.12), rot=(0, sx * sz * 0.6, 0),
                             rough=1))
    parts += [
        sphere(0.05, dark, (0.05, 0.02, -0.03), scale=(1.4, 0.15, 1), rough=1),
        sphere(0.04, dark, (-0.08, 0.02, 0.05), scale=(1.4, 0.15, 1), rough=1),
    ]
    return model(parts)


def hoop():
    iron, lean = "#55595f", -0.25
    parts = [torus(0.15, 0.014, iron, (0, 0.15, 0), rot=(lean, 0, 0), **METAL)]
    # Rivets on the ring's front face, following its backward lean.
    for i in range(6):
        a = i * PI / 3
        x, y, z = 0.15 * math.cos(a), 0.15 * math.sin(a), 0.012
        parts.append(sphere(0.014, "#7a7f86", (x, 0.15 + y * math.cos(lean) - z * math.sin(lean),
                                               y * math.sin(lean) + z * math.cos(lean)), **METAL))
    return model(parts)


def kindling():
    wood = "#b89460"
    parts = []
    for i, (y, z, length) in enumerate(((0.025, -0.04, 0.34), (0.025, 0.0, 0.3), (0.025, 0.04, 0.36),
                                        (0.06, -0.02, 0.32), (0.06, 0.02, 0.28), (0.095, 0.0, 0.33))):
        parts.append(cyl(0.018, 0.02, length, wood, (0.01 * (i % 3 - 1), y, z), rot=(0, 0, PI / 2), wood=True))
    for x in (-0.08, 0.08):
        parts.append(torus(0.07, 0.008, "#5a3a1a", (x, 0.058, 0), rot=(0, PI / 2, 0), scale=(1, 0.9, 0.95)))
    return model(parts)


def locket():
    tarnish = "#a08a40"
    parts = [
        sphere(0.07, tarnish, (0, 0.016, 0.03), scale=(1, 0.3, 1.25), **METAL),
        cyl(0.045, 0.045, 0.01, "#6a5a2a", (0, 0.036, 0.03), scale=(1, 1, 1.25), **METAL),
        torus(0.018, 0.005, tarnish, (0, 0.012, -0.07), rot=flat(), **METAL),
    ]
    # The chain trailing off in a loop.
    for i in range(9):
        a = PI * 0.9 + i * 0.32
        parts.append(torus(0.014, 0.004, tarnish, (0.1 * math.cos(a) + 0.08, 0.006, 0.09 * math.sin(a) - 0.1),
                           rot=(-PI / 2 + (0.9 if i % 2 else 0), 0, a), **METAL))
    return model(parts)


def sack():
    burlap = "#c8b48a"
    return model(tied_sack(burlap, 0.14, (0, 0.15, 0)) + [
        cone(0.05, 0.06, burlap, (0, 0.38, 0), rot=(PI, 0, 0), rough=1),
        box(0.08, 0.08, 0.01, "#a08a60", (0.04, 0.13, 0.125), rot=(0, 0.2, 0.2), rough=1),
    ])


def tongs():
    iron = "#4a4e55"
    return model([
        box(0.022, 0.012, 0.34, iron, (0.03, 0.012, 0), rot=(0, 0.12, 0), **METAL),
        box(0.022, 0.012, 0.34, iron, (-0.03, 0.026, 0), rot=(0, -0.12, 0), **METAL),
        sphere(0.018, "#6a6e75", (0, 0.03, 0.05), **METAL),
        # Jaws bent inward at the far end.
        box(0.05, 0.014, 0.035, iron, (0.005, 0.012, -0.18), rot=(0, 0.4, 0), **METAL),
        box(0.05, 0.014, 0.035, iron, (-0.005, 0.026, -0.18), rot=(0, -0.4, 0), **METAL),
    ])


def trinket():
    jade = "#5aa888"
    return model([
        cyl(0.05, 0.055, 0.025, GOLD, (0, 0.0125, 0), **METAL),
        cone(0.045, 0.11, jade, (0, 0.08, 0), rough=0.3),
        sphere(0.035, jade, (0, 0.15, 0), rough=0.3),
        sphere(0.01, "#202020", (0.013, 0.155, 0.03)),
        sphere(0.01, "#202020", (-0.013, 0.155, 0.03)),
    ])


CURIOS = {name: (name, build) for name, build in (
    ("bag", bag), ("bowl", bowl), ("clay", clay), ("hide", hide), ("hoop", hoop), ("kindling", kindling),
    ("locket", locket), ("sack", sack), ("tongs", tongs), ("trinket", trinket),
)}
