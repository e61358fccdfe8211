"""The monsters, each facing +z and standing on y = 0. Sizes follow the creature: a rat is
small and low, a troll towers over the player."""
import math

from .shapes import PI, box, cone, cyl, dodeca, flat, model, rod, shrink, sphere, tied_sack, torus

BLACK = "#141010"
WHITE = "#f2efe6"
BONE = "#e8e0c8"


def eye(x, y, z, r, color, glow=1.4):
    """A glowing eye, readable in the dark."""
    return sphere(r, color, (x, y, z), emissive=color, glow=glow, unlit=True)


def pair(build):
    """A left part from build(1) and its right twin from build(-1)."""
    return build(1) + build(-1)


# --- Small beasts --------------------------------------------------------------------------


def rat():
    fur, pink = "#6e6258", "#e0a0a0"
    parts = [
        sphere(0.1, fur, (0, 0.095, 0), scale=(0.85, 0.8, 1.65), rough=0.95),
        cone(0.062, 0.14, fur, (0, 0.09, 0.2), rot=(PI / 2, 0, 0), rough=0.95),
        sphere(0.016, pink, (0, 0.088, 0.27)),
        eye(0.032, 0.115, 0.205, 0.012, "#ff3030", glow=0.8),
        eye(-0.032, 0.115, 0.205, 0.012, "#ff3030", glow=0.8),
        # A long bare tail.
        rod((0, 0.075, -0.15), (0.06, 0.035, -0.3), 0.016, 0.011, pink),
        rod((0.06, 0.035, -0.3), (0.03, 0.015, -0.44), 0.011, 0.006, pink),
    ]
    parts += pair(lambda s: [
        sphere(0.032, pink, (s * 0.045, 0.15, 0.155), scale=(1, 1, 0.35)),
        sphere(0.022, pink, (s * 0.06, 0.015, 0.1)),
        sphere(0.022, pink, (s * 0.06, 0.015, -0.09)),
    ])
    return model(parts)


def bat():
    fur, skin = "#4a3230", "#7a4a46"
    wing = dict(double=True, rough=0.9)
    parts = [
        sphere(0.085, fur, (0, 0.55, 0), scale=(1, 1.25, 0.95), rough=0.95),
        sphere(0.065, fur, (0, 0.66, 0.04), rough=0.95),
        cone(0.024, 0.04, skin, (0, 0.65, 0.11), rot=(PI / 2, 0, 0)),
        eye(0.026, 0.675, 0.1, 0.013, "#ff4040"),
        eye(-0.026, 0.675, 0.1, 0.013, "#ff4040"),
        # Little hind claws.
        rod((0.03, 0.46, 0), (0.035, 0.42, 0.01), 0.01, 0.007, skin),
        rod((-0.03, 0.46, 0), (-0.035, 0.42, 0.01), 0.01, 0.007, skin),
    ]
    parts += pair(lambda s: [
        cone(0.032, 0.1, skin, (s * 0.036, 0.74, 0.03), rot=(0, 0, -s * 0.35)),
        # Inner and outer membrane, each a thin tapered slab from root to tip, raised a little.
        box(0.012, 0.24, 0.26, skin, (s * 0.18, 0.58, -0.01), top=(0.012, 0.22), bottom=(0.012, 0.26),
            rot=(0, 0, -s * (PI / 2 - 0.32)), **wing),
        box(0.012, 0.28, 0.22, skin, (s * 0.41, 0.6, -0.03), top=(0.012, 0.03), bottom=(0.012, 0.22),
            rot=(0, 0, -s * (PI / 2 + 0.2)), **wing),
        # Finger bones along the leading edge.
        rod((s * 0.06, 0.57, 0.09), (s * 0.29, 0.66, 0.1), 0.014, 0.011, fur),
        rod((s * 0.29, 0.66, 0.1), (s * 0.55, 0.56, 0.07), 0.011, 0.007, fur),
        rod((s * 0.29, 0.66, 0.1), (s * 0.46, 0.57, -0.11), 0.009, 0.006, fur),
    ])
    # Built a little large; this keeps the wingspan within a tile.
    return model(shrink(parts, 0.85))


def snake():
    scales, belly, band = "#3f8a3a", "#c8c070", "#24521f"
    parts = [
        torus(0.15, 0.045, scales, (0, 0.045, 0), rot=flat(), rough=0.6),
        torus(0.1, 0.04, band, (0.01, 0.12, -0.01), rot=flat(), rough=0.6),
        rod((0.09, 0.12, 0.04), (0.02, 0.3, 0.1), 0.038, 0.034, scales, rough=0.6),
        sphere(0.05, scales, (0.01, 0.33, 0.16), scale=(1.1, 0.65, 1.5), rough=0.6),
        sphere(0.03, belly, (0.01, 0.31, 0.18), scale=(1, 0.5, 1.4)),
        eye(0.035, 0.35, 0.18, 0.012, "#ffd21a"),
        eye(-0.015, 0.35, 0.18, 0.012, "#ffd21a"),
        # Forked tongue.
        box(0.008, 0.004, 0.07, "#d02020", (0.01, 0.315, 0.265)),
        box(0.004, 0.004, 0.03, "#d02020", (0.02, 0.315, 0.31), rot=(0, 0.5, 0)),
        box(0.004, 0.004, 0.03, "#d02020", (0, 0.315, 0.31), rot=(0, -0.5, 0)),
        # Tail tip peeking out of the coil.
        cone(0.035, 0.12, scales, (-0.17, 0.03, 0.1), rot=(PI / 2, 0, 1.2)),
    ]
    return model(shrink(parts, 1.25))


def cat(tame):
    fur, light, stripe = "#d07a30", "#f0c890", "#8a4a1a"
    parts = [
        sphere(0.12, fur, (0, 0.22, -0.02), scale=(0.85, 0.85, 1.7), rough=0.95),
        sphere(0.08, light, (0, 0.22, 0.12), scale=(0.9, 1, 0.9), rough=0.95),
        sphere(0.095, fur, (0, 0.33, 0.2), rough=0.95),
        sphere(0.045, light, (0, 0.305, 0.27), scale=(1.2, 0.8, 0.8)),
        sphere(0.012, "#e07080", (0, 0.32, 0.3)),
        eye(0.035, 0.35, 0.27, 0.016, "#7ee03a"),
        eye(-0.035, 0.35, 0.27, 0.016, "#7ee03a"),
    ]
    parts += pair(lambda s: [
        cone(0.04, 0.075, fur, (s * 0.05, 0.415, 0.19), rot=(0, 0, -s * 0.25)),
        cone(0.022, 0.045, "#e8a0a0", (s * 0.05, 0.408, 0.197), rot=(0, 0, -s * 0.25)),
        rod((s * 0.055, 0.2, 0.13), (s * 0.055, 0, 0.15), 0.026, 0.022, fur),
        rod((s * 0.055, 0.2, -0.15), (s * 0.055, 0, -0.16), 0.028, 0.022, fur),
    ])
    # Stripes across the back.
    for z in (-0.12, -0.04, 0.04):
        parts.append(box(0.2, 0.02, 0.035, stripe, (0, 0.315, z), rot=(0, 0, 0)))
    if tame:
        # Tail held high, a red collar and a bell.
        parts += [
            rod((0, 0.26, -0.2), (0, 0.42, -0.25), 0.024, 0.02, fur),
            rod((0, 0.42, -0.25), (0, 0.55, -0.2), 0.02, 0.016, fur),
            torus(0.07, 0.016, "#d02828", (0, 0.27, 0.19), rot=(1.2, 0, 0)),
            sphere(0.025, "#f0c030", (0, 0.225, 0.25), metal=0.7, rough=0.3),
        ]
    else:
        # Feral: tail low and bristling, back arched, ears flat.
        parts += [
            rod((0, 0.24, -0.2), (0, 0.2, -0.36), 0.03, 0.03, fur),
            rod((0, 0.2, -0.36), (0.03, 0.27, -0.46), 0.03, 0.024, fur),
            sphere(0.05, fur, (0, 0.31, -0.05), scale=(1, 0.5, 2)),
        ]
    return model(parts)


def slime():
    goo = "#4fd04a"
    parts = [
        sphere(0.28, goo, (0, 0.17, 0), scale=(1, 0.62, 1), opacity=0.72, emissive="#2a8a2a", glow=0.6,
               rough=0.15),
        sphere(0.1, "#2f8a2a", (0.02, 0.14, -0.02), rough=0.3),
        sphere(0.1, goo, (0.2, 0.05, 0.14), scale=(1, 0.45, 1), opacity=0.75, rough=0.15),
        sphere(0.08, goo, (-0.22, 0.04, 0.06), scale=(1, 0.45, 1), opacity=0.75, rough=0.15),
        # Eyes on the front.
        sphere(0.045, WHITE, (0.07, 0.26, 0.19)),
        sphere(0.045, WHITE, (-0.07, 0.26, 0.19)),
        sphere(0.02, BLACK, (0.07, 0.26, 0.232)),
        sphere(0.02, BLACK, (-0.07, 0.26, 0.232)),
    ]
    return model(parts)


def turtle():
    shell, plate, skin, under = "#4d5a32", "#6a7540", "#7a7a52", "#c8b878"
    parts = [
        sphere(0.26, shell, (0, 0.07, -0.02), arc=(0, 2 * PI, 0, PI / 2), scale=(1, 0.75, 1.25), rough=0.8),
        cyl(0.26, 0.24, 0.05, under, (0, 0.065, -0.02), scale=(1, 1, 1.25)),
        # Ridges of knobby plates along the back.
        dodeca(0.06, plate, (0, 0.26, 0.06), scale=(1, 0.7, 1)),
        dodeca(0.065, plate, (0, 0.27, -0.08), scale=(1, 0.7, 1)),
        dodeca(0.055, plate, (0.13, 0.2, -0.02), scale=(1, 0.7, 1)),
        dodeca(0.055, plate, (-0.13, 0.2, -0.02), scale=(1, 0.7, 1)),
        # Head thrust out with a hooked beak.
        rod((0, 0.1, 0.25), (0, 0.13, 0.36), 0.05, 0.045, skin),
        sphere(0.065, skin, (0, 0.14, 0.4), scale=(1, 0.85, 1.2)),
        cone(0.035, 0.07, "#3a3a2a", (0, 0.12, 0.47), rot=(PI / 2 + 0.4, 0, 0)),
        eye(0.045, 0.165, 0.43, 0.012, "#e8c020", glow=0.6),
        eye(-0.045, 0.165, 0.43, 0.012, "#e8c020", glow=0.6),
        # Spiky tail.
        cone(0.04, 0.16, skin, (0, 0.07, -0.38), rot=(-PI / 2, 0, 0)),
    ]
    parts += pair(lambda s: [
        sphere(0.06, skin, (s * 0.22, 0.04, 0.17), scale=(1.3, 0.6, 1)),
        sphere(0.06, skin, (s * 0.22, 0.04, -0.22), scale=(1.3, 0.6, 1)),
    ])
    return model(parts)


def wraith():
    robe, shade = "#3a3050", "#120e1a"
    # Faintly lit from within, so that it shows against a dark floor.
    ghost = dict(opacity=0.85, emissive="#2a2048", glow=0.8)
    parts = [
        # A hooded robe floating above the ground, ragged at the hem.
        cone(0.25, 0.7, robe, (0, 0.5, 0), rough=0.95, **ghost),
        sphere(0.13, robe, (0, 0.84, 0.01), rough=0.95, **ghost),
        sphere(0.1, shade, (0, 0.82, 0.06)),
        eye(0.035, 0.84, 0.15, 0.018, "#8ff0ff", glow=2),
        eye(-0.035, 0.84, 0.15, 0.018, "#8ff0ff", glow=2),
    ]
    for i in range(6):
        a = i * PI / 3 + 0.3
        parts.append(cone(0.06, 0.2, robe, (0.19 * math.sin(a), 0.11, 0.19 * math.cos(a)),
                          rot=(PI, 0, 0), **ghost))
    # Pale hands reaching forward from the sleeves.
    parts += pair(lambda s: [
        rod((s * 0.13, 0.68, 0.02), (s * 0.16, 0.6, 0.22), 0.05, 0.04, robe, **ghost),
        sphere(0.04, "#b8c8d0", (s * 0.16, 0.58, 0.26), opacity=0.8, emissive="#8fb0c0", glow=0.8),
    ])
    return model(parts)


# --- Humanoids ---------------------------------------------------------------------------


def limbs(skin, shoulder, hip, hands, feet, arm_r, leg_r, sleeve=None, legwear=None, foot_color=None):
    """Two arms and two legs: `shoulder` and `hip` are (x, y) of the left joints (mirrored for
    the right); `hands` and `feet` the (left, right) end points."""
    parts = []
    for s, hand, foot in ((1, hands[0], feet[0]), (-1, hands[1], feet[1])):
        sh = (s * shoulder[0], shoulder[1], 0)
        elbow = ((sh[0] + hand[0]) / 2 + s * 0.02, (sh[1] + hand[1]) / 2, (sh[2] + hand[2]) / 2 - 0.02)
        parts += [
            sphere(arm_r * 1.15, sleeve or skin, sh),
            rod(sh, elbow, arm_r, arm_r * 0.9, sleeve or skin),
            rod(elbow, hand, arm_r * 0.9, arm_r * 0.8, skin),
            sphere(arm_r * 1.1, skin, hand),
        ]
        hp = (s * hip[0], hip[1], 0)
        knee = ((hp[0] + foot[0]) / 2, (hp[1] + foot[1]) / 2, (hp[2] + foot[2]) / 2 + 0.02)
        parts += [
            rod(hp, knee, leg_r, leg_r * 0.9, legwear or skin),
            rod(knee, foot, leg_r * 0.9, leg_r * 0.8, legwear or skin),
            box(leg_r * 2.3, leg_r * 1.4, leg_r * 3.2, foot_color or skin,
                (foot[0], leg_r * 0.7, foot[2] + leg_r * 0.6)),
        ]
    return parts


def goblin():
    skin, rag = "#7fae3e", "#6b4a2a"
    parts = [
        box(0.19, 0.17, 0.13, rag, (0, 0.3, 0), top=(0.2, 0.12), bottom=(0.17, 0.13), rot=(0.2, 0, 0),
            rough=0.95),
        box(0.2, 0.07, 0.14, "#4a3420", (0, 0.2, 0), rough=0.95),
        sphere(0.115, skin, (0, 0.48, 0.05)),
        cone(0.03, 0.09, skin, (0, 0.46, 0.18), rot=(PI / 2 - 0.3, 0, 0)),
        eye(0.045, 0.5, 0.145, 0.02, "#ffd23a"),
        eye(-0.045, 0.5, 0.145, 0.02, "#ffd23a"),
        box(0.08, 0.015, 0.02, "#3a1a10", (0, 0.42, 0.145)),
        # A crude club.
        rod((-0.16, 0.2, 0.08), (-0.2, 0.48, 0.14), 0.02, 0.045, "#8a6a40", wood=True),
    ]
    # Big pointed ears sticking out sideways.
    parts += pair(lambda s: [
        cone(0.045, 0.17, skin, (s * 0.17, 0.53, 0.03), rot=(0, 0, -s * (PI / 2 - 0.35))),
    ])
    parts += limbs(skin, (0.11, 0.37), (0.06, 0.2), ((0.16, 0.2, 0.06), (-0.16, 0.2, 0.08)),
                   ((0.08, 0.03, 0.02), (-0.08, 0.03, 0.02)), 0.03, 0.035)
    return model(parts)


def kobold():
    scales, belly, sack = "#b5562a", "#e0a060", "#c8b48a"
    parts = [
        box(0.16, 0.2, 0.13, scales, (0, 0.3, 0), top=(0.18, 0.12), bottom=(0.15, 0.13), rot=(0.25, 0, 0)),
        box(0.1, 0.15, 0.02, belly, (0, 0.3, 0.07), rot=(0.25, 0, 0)),
        sphere(0.085, scales, (0, 0.47, 0.06)),
        box(0.08, 0.06, 0.12, scales, (0, 0.45, 0.15), top=(0.07, 0.1), bottom=(0.08, 0.12)),
        box(0.07, 0.02, 0.1, WHITE, (0, 0.42, 0.16)),
        eye(0.04, 0.5, 0.12, 0.016, "#ffb020"),
        eye(-0.04, 0.5, 0.12, 0.016, "#ffb020"),
        # A long tail and a stolen sack on the back.
        rod((0, 0.22, -0.06), (0, 0.1, -0.22), 0.04, 0.03, scales),
        rod((0, 0.1, -0.22), (0.05, 0.03, -0.36), 0.03, 0.012, scales),
    ] + tied_sack(sack, 0.1, (0, 0.34, -0.13), rough=0.95)
    parts += pair(lambda s: [
        cone(0.02, 0.08, BONE, (s * 0.05, 0.55, 0.02), rot=(-0.6, 0, -s * 0.3)),
    ])
    parts += limbs(scales, (0.1, 0.37), (0.055, 0.2), ((0.14, 0.22, 0.08), (-0.14, 0.22, 0.08)),
                   ((0.07, 0.03, 0.03), (-0.07, 0.03, 0.03)), 0.026, 0.032)
    return model(parts)


def orc():
    skin, leather, iron = "#5f7f45", "#4a3424", "#4c5056"
    parts = [
        box(0.3, 0.26, 0.18, leather, (0, 0.53, 0), top=(0.34, 0.19), bottom=(0.28, 0.17), rough=0.9),
        box(0.3, 0.14, 0.2, "#3a2a1e", (0, 0.36, 0), top=(0.29, 0.19), bottom=(0.33, 0.22), rough=0.9),
        # One spiked iron pauldron.
        sphere(0.085, iron, (0.19, 0.67, 0), arc=(0, 2 * PI, 0, 1.6), metal=0.6, rough=0.5),
        cone(0.025, 0.08, iron, (0.2, 0.75, 0), metal=0.6),
        sphere(0.105, skin, (0, 0.78, 0.02)),
        box(0.17, 0.03, 0.05, skin, (0, 0.82, 0.1)),
        eye(0.04, 0.8, 0.11, 0.016, "#ff5020"),
        eye(-0.04, 0.8, 0.11, 0.016, "#ff5020"),
        # Tusks and a topknot.
        cone(0.016, 0.06, BONE, (0.045, 0.74, 0.1), rot=(0.2, 0, -0.15)),
        cone(0.016, 0.06, BONE, (-0.045, 0.74, 0.1), rot=(0.2, 0, 0.15)),
        cone(0.04, 0.12, "#1e1a18", (0, 0.9, -0.04), rot=(-0.5, 0, 0)),
        # A heavy cleaver.
        rod((-0.2, 0.38, 0.12), (-0.21, 0.5, 0.16), 0.018, 0.018, "#3a2a1e"),
        box(0.14, 0.2, 0.015, "#8a9098", (-0.25, 0.6, 0.17), metal=0.6, rough=0.5),
    ]
    parts += limbs(skin, (0.17, 0.64), (0.08, 0.32), ((0.22, 0.38, 0.06), (-0.2, 0.38, 0.12)),
                   ((0.09, 0.05, 0.02), (-0.09, 0.05, 0.02)), 0.045, 0.055, legwear="#3a2a1e",
                   foot_color="#2a1e16")
    return model(parts)


def ogre():
    skin, cloth = "#c09a6a", "#6a5a3a"
    parts = [
        sphere(0.27, skin, (0, 0.58, 0.04), scale=(1, 1, 0.9)),
        sphere(0.22, skin, (0, 0.82, -0.02), scale=(1.3, 0.8, 1)),
        box(0.44, 0.16, 0.36, cloth, (0, 0.38, 0.01), top=(0.44, 0.34), bottom=(0.5, 0.4), rough=0.95),
        sphere(0.1, skin, (0, 1.02, 0.06)),
        sphere(0.035, skin, (0, 1.0, 0.16)),
        box(0.09, 0.02, 0.02, "#4a2a1a", (0, 0.96, 0.15)),
        cone(0.018, 0.04, BONE, (0.025, 0.985, 0.15)),
        eye(0.04, 1.04, 0.14, 0.014, "#202020", glow=0),
        eye(-0.04, 1.04, 0.14, 0.014, "#202020", glow=0),
        # A great club held on the shoulder.
        rod((-0.3, 0.62, 0.18), (-0.3, 1.12, -0.12), 0.035, 0.09, "#7a5a34", wood=True),
        dodeca(0.05, "#6a4a2a", (-0.3, 1.05, -0.08)),
    ]
    parts += limbs(skin, (0.3, 0.86), (0.13, 0.36), ((0.36, 0.45, 0.06), (-0.3, 0.62, 0.18)),
                   ((0.15, 0.06, 0.03), (-0.15, 0.06, 0.03)), 0.075, 0.085, foot_color="#8a6a48")
    return model(parts)


def troll():
    skin, hair = "#6d8068", "#3f4e22"
    parts = [
        # Hunched: a huge chest thrust forward over short bowed legs.
        sphere(0.3, skin, (0, 0.82, 0.06), scale=(1.1, 1, 0.9), rot=(0.35, 0, 0)),
        sphere(0.22, skin, (0, 0.56, 0.0), scale=(1, 1, 0.9)),
        box(0.4, 0.14, 0.3, "#4a3a2a", (0, 0.42, 0), top=(0.4, 0.28), bottom=(0.44, 0.34), rough=0.95),
        sphere(0.12, skin, (0, 1.06, 0.26)),
        cone(0.045, 0.16, skin, (0, 1.02, 0.4), rot=(PI / 2 + 0.4, 0, 0)),
        eye(0.05, 1.09, 0.35, 0.016, "#ffe040"),
        eye(-0.05, 1.09, 0.35, 0.016, "#ffe040"),
        cone(0.02, 0.06, BONE, (0.05, 0.99, 0.35)),
        cone(0.02, 0.06, BONE, (-0.05, 0.99, 0.35)),
        # Matted, mossy hair down the back.
        sphere(0.2, hair, (0, 1.02, 0.05), scale=(1.2, 0.7, 1), rough=1),
        dodeca(0.09, hair, (0.12, 1.05, 0.12), rough=1),
        dodeca(0.09, hair, (-0.12, 1.05, 0.12), rough=1),
    ]
    parts += pair(lambda s: [
        cone(0.04, 0.14, skin, (s * 0.13, 1.1, 0.22), rot=(0, 0, -s * 1.1)),
    ])
    # Long arms with knuckles near the floor.
    parts += limbs(skin, (0.34, 0.95), (0.14, 0.38), ((0.42, 0.1, 0.2), (-0.42, 0.1, 0.2)),
                   ((0.17, 0.06, 0.02), (-0.17, 0.06, 0.02)), 0.085, 0.1)
    parts += pair(lambda s: [
        cone(0.022, 0.06, BONE, (s * (0.42 + 0.03 * k), 0.04, 0.27), rot=(PI / 2, 0, 0)) for k in (-1, 1)
    ])
    return model(parts)


def shopkeeper():
    robe, trim, skin = "#6a2f7a", "#e0b040", "#e8b48a"
    parts = [
        # A long robe to the floor, a round belly and an apron.
        box(0.3, 0.5, 0.24, robe, (0, 0.25, 0), top=(0.28, 0.2), bottom=(0.4, 0.32), rough=0.85),
        sphere(0.18, robe, (0, 0.5, 0.03), scale=(1, 1, 0.95), rough=0.85),
        box(0.2, 0.32, 0.02, "#e8e0cc", (0, 0.33, 0.17), top=(0.18, 0.02), bottom=(0.26, 0.02),
            rot=(-0.12, 0, 0)),
        box(0.34, 0.04, 0.3, trim, (0, 0.46, 0.02), metal=0.6, rough=0.4),
        box(0.31, 0.16, 0.22, robe, (0, 0.62, 0), top=(0.33, 0.2), bottom=(0.33, 0.24), rough=0.85),
        sphere(0.1, skin, (0, 0.78, 0.01)),
        # A tall red hat with a tassel, a moustache.
        cyl(0.08, 0.095, 0.11, "#b02828", (0, 0.88, 0)),
        rod((0, 0.935, 0), (0.09, 0.87, 0.02), 0.008, 0.008, BLACK),
        box(0.1, 0.02, 0.03, "#3a2418", (0, 0.755, 0.095)),
        sphere(0.014, EYES_DARK, (0.035, 0.795, 0.09)),
        sphere(0.014, EYES_DARK, (-0.035, 0.795, 0.09)),
        # A fat purse of coins at the belt.
        sphere(0.05, "#8a5a2a", (0.14, 0.41, 0.13)),
        cyl(0.02, 0.02, 0.012, trim, (-0.04, 0.5, 0.2), rot=(PI / 2, 0, 0), metal=0.7),
    ]
    parts += limbs(skin, (0.17, 0.64), (0.07, 0.3), ((0.08, 0.47, 0.2), (-0.08, 0.47, 0.2)),
                   ((0.07, 0.03, 0.03), (-0.07, 0.03, 0.03)), 0.04, 0.04, sleeve=robe, foot_color="#3a2418")
    return model(parts)


EYES_DARK = "#1e1a18"


def guardian():
    stone, dark = "#7d7a72", "#5e5b55"
    rune = dict(emissive="#49e0ff", glow=1.6, unlit=True, role="glow")
    parts = [
        box(0.5, 0.46, 0.32, stone, (0, 0.78, 0), top=(0.56, 0.34), bottom=(0.42, 0.3), rough=0.95),
        box(0.36, 0.16, 0.26, dark, (0, 0.48, 0), rough=0.95),
        box(0.2, 0.18, 0.2, stone, (0, 1.11, 0.02), rough=0.95),
        box(0.16, 0.03, 0.02, "#49e0ff", (0, 1.13, 0.125), **rune),
        # Shoulders, arms and fists of stacked blocks.
        box(0.18, 0.16, 0.22, dark, (0.34, 0.94, 0), rough=0.95),
        box(0.18, 0.16, 0.22, dark, (-0.34, 0.94, 0), rough=0.95),
        box(0.13, 0.3, 0.14, stone, (0.37, 0.7, 0.02), rough=0.95),
        box(0.13, 0.3, 0.14, stone, (-0.37, 0.7, 0.02), rough=0.95),
        box(0.18, 0.16, 0.18, dark, (0.38, 0.48, 0.04), rough=0.95),
        box(0.18, 0.16, 0.18, dark, (-0.38, 0.48, 0.04), rough=0.95),
        # Legs like pillars.
        box(0.15, 0.4, 0.16, stone, (0.12, 0.2, 0), rough=0.95),
        box(0.15, 0.4, 0.16, stone, (-0.12, 0.2, 0), rough=0.95),
        # Runes carved in the chest and arms.
        box(0.03, 0.2, 0.02, "#49e0ff", (0, 0.8, 0.165), **rune),
        box(0.14, 0.03, 0.02, "#49e0ff", (0, 0.86, 0.165), **rune),
        box(0.03, 0.1, 0.02, "#49e0ff", (0.09, 0.72, 0.165), rot=(0, 0, 0.6), **rune),
        box(0.03, 0.1, 0.02, "#49e0ff", (-0.09, 0.72, 0.165), rot=(0, 0, -0.6), **rune),
        box(0.02, 0.12, 0.02, "#49e0ff", (0.37, 0.72, 0.095), **rune),
        box(0.02, 0.12, 0.02, "#49e0ff", (-0.37, 0.72, 0.095), **rune),
    ]
    return model(parts)


MONSTERS = {
    "bat": ("bat", bat),
    "feral cat": ("feral-cat", lambda: cat(False)),
    "feral cat:tame": ("feral-cat-tame", lambda: cat(True)),
    "goblin": ("goblin", goblin),
    "green slime": ("green-slime", slime),
    "kobold": ("kobold", kobold),
    "ogre": ("ogre", ogre),
    "orc": ("orc", orc),
    "rat": ("rat", rat),
    "shopkeeper": ("shopkeeper", shopkeeper),
    "snake": ("snake", snake),
    "snapping turtle": ("snapping-turtle", turtle),
    "troll": ("troll", troll),
    "vault guardian": ("vault-guardian", guardian),
    "wraith": ("wraith", wraith),
}
