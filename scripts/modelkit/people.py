"""The player's bodies and the armour overlays they wear."""
from .shapes import PI, box, cone, cyl, dodeca, model, rod, sphere, torus

SKIN = "#e8b48a"
HAIR = "#5b3a1e"
TUNIC = "#2f6db5"
UNDERCOAT = "#8a8070"  # the padded coat under armour
TROUSERS = "#5a4632"
BOOTS = "#3b2a1e"
BELT = "#6b4423"
BRASS = "#d4a640"
CAPE = "#a8322a"
EYES = "#1e1a18"

# Where the raised right hand holds a weapon, in front of the body (the weapon's grip goes here).
PLAYER_HAND = (-0.24, 0.56, 0.1)

SHOULDER = 0.165
SHOULDER_Y = 0.635


def _legs():
    parts = []
    for side in (-1, 1):
        x = side * 0.065
        parts.append(box(0.09, 0.07, 0.15, BOOTS, (x, 0.035, 0.02), rough=0.8))
        parts.append(rod((x, 0.07, 0), (x * 1.05, 0.36, 0), 0.042, 0.05, TROUSERS))
    return parts


def _head():
    return [
        cyl(0.04, 0.045, 0.06, SKIN, (0, 0.685, 0)),
        sphere(0.1, SKIN, (0, 0.78, 0)),
        # Hair: a cap over the crown and down the back of the head.
        sphere(0.107, HAIR, (0, 0.79, -0.012), arc=(0, 2 * PI, 0, 1.25), rough=0.9),
        sphere(0.104, HAIR, (0, 0.775, -0.02), arc=(PI, PI, 0.9, 1.4), rough=0.9, double=True),
        sphere(0.015, EYES, (-0.036, 0.79, 0.088)),
        sphere(0.015, EYES, (0.036, 0.79, 0.088)),
        sphere(0.016, SKIN, (0, 0.765, 0.1)),
    ]


def _arm(side, hand, sleeve):
    """An arm from the shoulder on `side` (1 left, -1 right) to the hand at `hand`."""
    shoulder = (side * SHOULDER, SHOULDER_Y, 0)
    elbow = (
        (shoulder[0] + hand[0]) / 2 + side * 0.03,
        (shoulder[1] + hand[1]) / 2 - (0.02 if hand[1] < shoulder[1] else 0.05),
        (shoulder[2] + hand[2]) / 2 - 0.01,
    )
    return [
        sphere(0.045, sleeve, shoulder),
        rod(shoulder, elbow, 0.042, 0.038, sleeve),
        rod(elbow, hand, 0.036, 0.03, SKIN),
        sphere(0.036, SKIN, hand),
    ]


def body(armed, armored):
    coat = UNDERCOAT if armored else TUNIC
    parts = _legs()
    parts += [
        # Skirt of the coat, belt and chest.
        box(0.26, 0.12, 0.16, coat, (0, 0.37, 0), top=(0.24, 0.15), bottom=(0.29, 0.19)),
        box(0.25, 0.035, 0.165, BELT, (0, 0.425, 0)),
        box(0.045, 0.032, 0.012, BRASS, (0, 0.425, 0.086), metal=0.8, rough=0.35),
        box(0.26, 0.22, 0.15, coat, (0, 0.545, 0), top=(0.31, 0.16), bottom=(0.25, 0.15)),
        # A short cape, so the hero stands out among other folk.
        box(0.28, 0.4, 0.02, CAPE, (0, 0.43, -0.095), top=(0.25, 0.02), bottom=(0.36, 0.02),
            rot=(0.12, 0, 0), rough=0.9),
    ]
    parts += _head()
    parts += _arm(1, (0.2, 0.4, 0.03), coat)
    parts += _arm(-1, PLAYER_HAND if armed else (-0.2, 0.4, 0.03), coat)
    return model(parts)


PLAYER = {
    "base": ("base", lambda: body(False, False)),
    "base:armed": ("base-armed", lambda: body(True, False)),
    "base:armored": ("base-armored", lambda: body(False, True)),
    "base:armored:armed": ("base-armored-armed", lambda: body(True, True)),
}


# --- Armour overlays: torso, shoulders and head only, so that they fit either arm pose ---

LEATHER = "#7a4a26"
LEATHER_DARK = "#5a341a"
STEEL = "#a9b0b8"
IRON = "#6f757c"


def _cuirass(color, **kw):
    return box(0.29, 0.25, 0.18, color, (0, 0.545, 0.002), top=(0.34, 0.19), bottom=(0.28, 0.17), **kw)


def _skirt(color, length, **kw):
    return box(0.29, length, 0.19, color, (0, 0.42 - length / 2, 0), top=(0.28, 0.185),
               bottom=(0.34, 0.22), **kw)


def leather():
    parts = [
        _cuirass(LEATHER, rough=0.85),
        _skirt(LEATHER_DARK, 0.1, rough=0.85),
        # Laces down the front and round shoulder pads.
        box(0.012, 0.2, 0.01, "#d8c8a0", (0, 0.55, 0.096)),
        sphere(0.065, LEATHER_DARK, (SHOULDER + 0.01, SHOULDER_Y + 0.01, 0), arc=(0, 2 * PI, 0, PI / 2),
               scale=(1.1, 0.8, 1), rough=0.85),
        sphere(0.065, LEATHER_DARK, (-SHOULDER - 0.01, SHOULDER_Y + 0.01, 0), arc=(0, 2 * PI, 0, PI / 2),
               scale=(1.1, 0.8, 1), rough=0.85),
    ]
    for x in (-0.09, 0.09):
        for y in (0.5, 0.6):
            parts.append(sphere(0.012, BRASS, (x, y, 0.1), metal=0.8, rough=0.3))
    return model(parts)


def ring():
    parts = [
        _cuirass("#8c7a5c", rough=0.8),
        _skirt("#7a6a50", 0.1, rough=0.8),
    ]
    # Iron rings sewn on the leather: a grid of small hoops on the chest.
    for row, y in enumerate((0.47, 0.53, 0.59, 0.645)):
        for col in range(-2, 3):
            x = col * 0.055 + (0.0275 if row % 2 else 0)
            if abs(x) > 0.13:
                continue
            parts.append(torus(0.02, 0.007, IRON, (x, y, 0.098), metal=0.8, rough=0.4))
    for side in (-1, 1):
        parts.append(torus(0.03, 0.01, IRON, (side * (SHOULDER + 0.01), SHOULDER_Y + 0.02, 0),
                           rot=(PI / 2, 0, 0), metal=0.8, rough=0.4))
    return model(parts)


def chain():
    mail = dict(metal=0.75, rough=0.45)
    parts = [
        _cuirass(STEEL, **mail),
        _skirt(STEEL, 0.17, **mail),
        # A mail hood over the head and shoulders, open in front for the face.
        sphere(0.118, STEEL, (0, 0.785, -0.008), arc=(0, 2 * PI, 0, 0.95), **mail),
        sphere(0.118, STEEL, (0, 0.785, -0.008), arc=(PI / 2 + 0.8, 2 * PI - 1.6, 0.9, 1.0), double=True,
               **mail),
        cyl(0.085, 0.17, 0.08, STEEL, (0, 0.665, 0), **mail),
    ]
    # Links catching the light, in rows across the chest.
    for y in (0.47, 0.52, 0.57, 0.62):
        for x in (-0.1, -0.05, 0, 0.05, 0.1):
            parts.append(dodeca(0.011, "#d0d6dc", (x, y, 0.1), metal=0.9, rough=0.3))
    return model(parts)


def plate():
    steel = dict(metal=0.85, rough=0.28)
    parts = [
        _cuirass("#c4cad2", **steel),
        # A ridge down the breastplate and tassets over the hips.
        box(0.02, 0.22, 0.02, "#dfe4ea", (0, 0.55, 0.1), **steel),
        _skirt("#aeb5be", 0.12, **steel),
        # Pauldrons.
        sphere(0.08, "#c4cad2", (SHOULDER + 0.02, SHOULDER_Y + 0.005, 0), arc=(0, 2 * PI, 0, 1.7),
               scale=(1.15, 0.9, 1.05), **steel),
        sphere(0.08, "#c4cad2", (-SHOULDER - 0.02, SHOULDER_Y + 0.005, 0), arc=(0, 2 * PI, 0, 1.7),
               scale=(1.15, 0.9, 1.05), **steel),
        # Helm: a pot with a visor slit and a plume.
        sphere(0.118, "#c4cad2", (0, 0.79, 0), **steel),
        cyl(0.118, 0.118, 0.07, "#c4cad2", (0, 0.735, 0), **steel),
        box(0.15, 0.02, 0.04, "#202428", (0, 0.785, 0.1)),
        cone(0.03, 0.14, "#b02020", (0, 0.94, -0.02), rot=(-0.3, 0, 0), rough=0.9),
    ]
    # Greaves on the shins.
    for side in (-1, 1):
        parts.append(cyl(0.055, 0.06, 0.16, "#b8bfc8", (side * 0.066, 0.16, 0.005), **steel))
    return model(parts)


PLAYER_ARMOR = {
    "chain": ("chain", chain),
    "leather": ("leather", leather),
    "plate": ("plate", plate),
    "ring": ("ring", ring),
}
