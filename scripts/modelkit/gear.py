"""Weapons, armour lying on the floor, and potion bottles.

Weapons are modelled as held: the grip at the origin, pointing up +y, the profile in the x-y
plane (facing the viewer) with the striking side toward +x."""
from .shapes import PI, box, cone, cyl, disc, dodeca, flat, model, octa, rod, shrink, sphere, torus

STEEL = "#c8d0d8"
IRON = "#5a6068"
WOOD = "#8a6238"
PALE_WOOD = "#b89460"
WRAP = "#5a3a22"
BRASS = "#d4a640"

BLADE = dict(metal=0.6, rough=0.3)
METAL = dict(metal=0.55, rough=0.45)


def _grip(length=0.14, color=WRAP, pommel=STEEL):
    return [
        cyl(0.02, 0.022, length, color, (0, -0.01, 0), rough=0.9),
        sphere(0.03, pommel, (0, -0.01 - length / 2 - 0.015, 0), **METAL),
    ]


def sword():
    parts = _grip() + [
        box(0.22, 0.03, 0.045, BRASS, (0, 0.075, 0), **METAL),
        box(0.065, 0.44, 0.014, STEEL, (0, 0.31, 0), **BLADE),
        box(0.065, 0.1, 0.014, STEEL, (0, 0.58, 0), top=(0.004, 0.006), **BLADE),
        box(0.014, 0.38, 0.018, "#8a929c", (0, 0.29, 0), **BLADE),
    ]
    return model(parts)


def dagger():
    parts = _grip(0.1) + [
        box(0.12, 0.025, 0.035, BRASS, (0, 0.055, 0), **METAL),
        box(0.05, 0.17, 0.012, STEEL, (0, 0.155, 0), top=(0.042, 0.012), bottom=(0.05, 0.012), **BLADE),
        box(0.042, 0.07, 0.012, STEEL, (0, 0.275, 0), top=(0.003, 0.006), **BLADE),
    ]
    return model(parts)


def knife():
    parts = [
        box(0.035, 0.13, 0.026, "#6a4426", (0, -0.01, 0), wood=True),
        sphere(0.007, BRASS, (0, 0.02, 0.014)),
        sphere(0.007, BRASS, (0, -0.04, 0.014)),
        # A single-edged blade: straight spine on the left, the edge curving up to the tip.
        box(0.045, 0.14, 0.008, STEEL, (0.008, 0.125, 0), **BLADE),
        box(0.045, 0.05, 0.008, STEEL, (0.008, 0.22, 0), top=(0.004, 0.004), **BLADE),
    ]
    return model(parts)


def axe():
    parts = [
        cyl(0.022, 0.024, 0.66, WOOD, (0, 0.22, 0), wood=True),
        cyl(0.026, 0.026, 0.1, WRAP, (0, -0.03, 0), rough=0.9),
        box(0.05, 0.1, 0.045, IRON, (0, 0.47, 0), **METAL),
        # A wide curved bit on the striking side, a blunt poll behind.
        box(0.09, 0.14, 0.022, STEEL, (0.1, 0.47, 0), top=(0.24, 0.006), bottom=(0.09, 0.03),
            rot=(0, 0, -PI / 2), **BLADE),
        box(0.045, 0.06, 0.05, IRON, (-0.045, 0.47, 0), **METAL),
    ]
    return model(parts)


def mace():
    parts = [
        cyl(0.02, 0.022, 0.46, "#6a5a48", (0, 0.15, 0), wood=True),
        cyl(0.026, 0.026, 0.12, WRAP, (0, -0.02, 0), rough=0.9),
        sphere(0.028, IRON, (0, -0.09, 0), **METAL),
        sphere(0.07, IRON, (0, 0.44, 0), **METAL),
        cone(0.025, 0.07, IRON, (0, 0.53, 0), **METAL),
    ]
    # Spikes around the head.
    for rot, offset in (((0, 0, -PI / 2), (0.085, 0, 0)), ((0, 0, PI / 2), (-0.085, 0, 0)),
                        ((PI / 2, 0, 0), (0, 0, 0.085)), ((-PI / 2, 0, 0), (0, 0, -0.085))):
        parts.append(cone(0.025, 0.06, IRON, (offset[0], 0.44 + offset[1], offset[2]), rot=rot, **METAL))
    return model(parts)


def hammer():
    parts = [
        cyl(0.02, 0.022, 0.62, WOOD, (0, 0.2, 0), wood=True),
        cyl(0.026, 0.026, 0.12, WRAP, (0, -0.02, 0), rough=0.9),
        # A heavy square face toward the blow, a spike behind, a point on top.
        box(0.14, 0.1, 0.1, IRON, (0.045, 0.5, 0), **METAL),
        box(0.02, 0.11, 0.11, "#7a8088", (0.125, 0.5, 0), **METAL),
        cone(0.04, 0.11, IRON, (-0.08, 0.5, 0), rot=(0, 0, PI / 2), **METAL),
        cone(0.025, 0.07, IRON, (0, 0.58, 0), **METAL),
    ]
    return model(parts)


def spear():
    parts = [
        cyl(0.016, 0.018, 1.0, WOOD, (0, 0.25, 0), wood=True),
        cyl(0.021, 0.021, 0.1, WRAP, (0, 0, 0), rough=0.9),
        cyl(0.02, 0.024, 0.06, IRON, (0, 0.77, 0), **METAL),
        octa(0.05, STEEL, (0, 0.87, 0), scale=(0.9, 2.0, 0.25), **BLADE),
    ]
    return model(parts)


def pitchfork():
    parts = [
        cyl(0.016, 0.018, 0.86, PALE_WOOD, (0, 0.2, 0), wood=True),
        cyl(0.02, 0.024, 0.06, IRON, (0, 0.64, 0), **METAL),
        box(0.18, 0.024, 0.022, IRON, (0, 0.68, 0), **METAL),
    ]
    for x in (-0.08, 0, 0.08):
        parts.append(cyl(0.009, 0.009, 0.2, IRON, (x, 0.79, 0), **METAL))
        parts.append(cone(0.009, 0.03, IRON, (x, 0.905, 0), **METAL))
    return model(parts)


def staff():
    parts = [
        cyl(0.024, 0.026, 1.0, "#6a4a2a", (0, 0.15, 0), wood=True),
        cyl(0.03, 0.03, 0.05, IRON, (0, 0.62, 0), **METAL),
        cyl(0.03, 0.03, 0.05, IRON, (0, -0.32, 0), **METAL),
        dodeca(0.042, "#6a4a2a", (0, 0.67, 0)),
    ]
    return model(parts)


def pole():
    # A thin walking pole with a crook at the top.
    parts = [
        cyl(0.013, 0.015, 0.96, PALE_WOOD, (0, 0.16, 0), wood=True),
        rod((0, 0.64, 0), (0.03, 0.72, 0), 0.013, 0.013, PALE_WOOD),
        rod((0.03, 0.72, 0), (0.09, 0.74, 0), 0.013, 0.013, PALE_WOOD),
        rod((0.09, 0.74, 0), (0.12, 0.68, 0), 0.013, 0.012, PALE_WOOD),
        sphere(0.013, PALE_WOOD, (0.03, 0.72, 0)),
        sphere(0.013, PALE_WOOD, (0.09, 0.74, 0)),
    ]
    return model(parts)


def crutch():
    rail = dict(wood=True)
    parts = [
        # Two rails from the armpit rest down to where they meet the single leg.
        rod((0.055, 0.48, 0), (0.012, -0.14, 0), 0.012, 0.012, PALE_WOOD, **rail),
        rod((-0.055, 0.48, 0), (-0.012, -0.14, 0), 0.012, 0.012, PALE_WOOD, **rail),
        cyl(0.016, 0.014, 0.22, PALE_WOOD, (0, -0.25, 0), **rail),
        cyl(0.019, 0.019, 0.04, "#2a2a2a", (0, -0.37, 0), rough=1),
        box(0.16, 0.035, 0.045, "#5a3a2a", (0, 0.5, 0), rough=1),
        box(0.1, 0.02, 0.02, PALE_WOOD, (0, 0, 0), **rail),
    ]
    return model(parts)


def crowbar():
    bar = "#6a3028"
    parts = [
        rod((0.01, -0.22, 0), (0, 0.42, 0), 0.014, 0.014, bar, **METAL),
        # The hooked claw end.
        rod((0, 0.42, 0), (0.025, 0.5, 0), 0.014, 0.014, bar, **METAL),
        rod((0.025, 0.5, 0), (0.08, 0.53, 0), 0.014, 0.014, bar, **METAL),
        rod((0.08, 0.53, 0), (0.12, 0.49, 0), 0.014, 0.01, bar, **METAL),
        sphere(0.014, bar, (0, 0.42, 0), **METAL),
        sphere(0.014, bar, (0.025, 0.5, 0), **METAL),
        sphere(0.014, bar, (0.08, 0.53, 0), **METAL),
        # The flat chisel end.
        box(0.03, 0.05, 0.01, bar, (0.02, -0.25, 0), rot=(0, 0, 0.4), **METAL),
    ]
    return model(parts)


def ladle():
    tin = "#b8bcc0"
    parts = [
        cyl(0.012, 0.014, 0.56, "#7a5a38", (0, 0.16, 0), wood=True),
        cyl(0.016, 0.016, 0.05, tin, (0, 0.45, 0), **METAL),
        # The bowl, opening toward +z.
        sphere(0.08, tin, (0, 0.54, 0.01), arc=(0, 2 * PI, PI / 2, PI / 2), rot=(PI / 2, 0, 0),
               double=True, **METAL),
        torus(0.08, 0.006, tin, (0, 0.54, 0.01), **METAL),
    ]
    return model(parts)


def shovel():
    parts = [
        cyl(0.018, 0.02, 0.68, PALE_WOOD, (0, 0.1, 0), wood=True),
        torus(0.04, 0.01, "#3a2a1a", (0, -0.28, 0)),
        cyl(0.022, 0.028, 0.08, IRON, (0, 0.47, 0), **METAL),
        box(0.17, 0.18, 0.012, "#8a9098", (0, 0.59, 0), top=(0.16, 0.012), bottom=(0.17, 0.012), **METAL),
        box(0.16, 0.05, 0.012, "#8a9098", (0, 0.705, 0), top=(0.02, 0.01), **METAL),
    ]
    return model(parts)


def bottle():
    glass = dict(opacity=0.8, rough=0.1, emissive="#1a4a22", glow=0.5)
    green = "#3a8a4a"
    parts = [
        # Held by the neck; the broken body is the business end.
        cyl(0.02, 0.022, 0.12, green, (0, 0, 0), **glass),
        torus(0.022, 0.007, green, (0, -0.06, 0), rot=flat(), **glass),
        cyl(0.06, 0.022, 0.07, green, (0, 0.095, 0), **glass),
        cyl(0.06, 0.06, 0.16, green, (0, 0.21, 0), **glass),
        box(0.08, 0.07, 0.004, "#e8dcb0", (0, 0.2, 0.061)),
    ]
    for i, (x, z, h) in enumerate(((0.04, 0.035, 0.07), (-0.045, 0.02, 0.05), (0.0, -0.05, 0.08),
                                   (0.05, -0.03, 0.04), (-0.03, -0.045, 0.06))):
        parts.append(cone(0.02, h, green, (x, 0.29 + h / 2, z), **glass))
    return model(parts)


WEAPONS = {name: (name, build) for name, build in (
    ("axe", axe), ("bottle", bottle), ("crowbar", crowbar), ("crutch", crutch), ("dagger", dagger),
    ("hammer", hammer), ("knife", knife), ("ladle", ladle), ("mace", mace), ("pitchfork", pitchfork),
    ("pole", pole), ("shovel", shovel), ("spear", spear), ("staff", staff), ("sword", sword),
)}


# --- Armour lying on the floor -----------------------------------------------------------


def _shirt(color, sleeves=True, **kw):
    """A body garment laid out flat, neck toward the back (-z)."""
    parts = [
        box(0.34, 0.05, 0.42, color, (0, 0.025, 0.02), top=(0.32, 0.4), **kw),
        disc(0.05, "#1a1614", (0, 0.052, -0.17), rot=flat()),
    ]
    if sleeves:
        for s in (1, -1):
            parts.append(box(0.1, 0.04, 0.22, color, (s * 0.22, 0.02, -0.05), rot=(0, s * 0.9, 0), **kw))
    return parts


def armor_leather():
    leather, dark = "#7a4a26", "#5a341a"
    parts = _shirt(leather, sleeves=False, rough=0.85) + [
        sphere(0.08, dark, (0.15, 0.03, -0.15), scale=(1.2, 0.5, 1), rough=0.85),
        sphere(0.08, dark, (-0.15, 0.03, -0.15), scale=(1.2, 0.5, 1), rough=0.85),
        box(0.36, 0.02, 0.05, dark, (0, 0.055, 0.12)),
        box(0.05, 0.025, 0.04, BRASS, (0, 0.066, 0.12), **METAL),
        box(0.012, 0.01, 0.24, "#d8c8a0", (0, 0.056, -0.03)),
    ]
    return model(parts)


def armor_ring():
    parts = _shirt("#8c7a5c", rough=0.8)
    for row, z in enumerate((-0.1, -0.03, 0.04, 0.11, 0.18)):
        for col in range(-2, 3):
            x = col * 0.06 + (0.03 if row % 2 else 0)
            if abs(x) > 0.14:
                continue
            parts.append(torus(0.022, 0.007, "#4c5056", (x, 0.056, z), rot=flat(), **METAL))
    return model(parts)


def armor_chain():
    mail = dict(metal=0.6, rough=0.45)
    parts = _shirt("#a9b0b8", **mail) + [
        # A mail hood dropped on top of the shirt.
        sphere(0.09, "#a9b0b8", (0.05, 0.05, -0.12), arc=(0, 2 * PI, 0, PI / 2), scale=(1, 0.6, 1), **mail),
    ]
    for z in (-0.06, 0.0, 0.06, 0.12, 0.18):
        for x in (-0.12, -0.06, 0, 0.06, 0.12):
            parts.append(dodeca(0.014, "#dde2e8", (x, 0.052, z), **mail))
    return model(parts)


def armor_plate():
    steel = dict(metal=0.65, rough=0.28)
    shine = "#c4cad2"
    parts = [
        # A breastplate standing on its rim, with pauldrons, and a helm beside it.
        box(0.3, 0.3, 0.16, shine, (0, 0.16, 0), top=(0.34, 0.18), bottom=(0.26, 0.14), **steel),
        box(0.02, 0.28, 0.02, "#dfe4ea", (0, 0.16, 0.082), **steel),
        box(0.28, 0.04, 0.17, "#8a929c", (0, 0.02, 0), **steel),
        sphere(0.075, shine, (0.17, 0.28, 0), arc=(0, 2 * PI, 0, 1.7), scale=(1.15, 0.9, 1.05), **steel),
        sphere(0.075, shine, (-0.17, 0.28, 0), arc=(0, 2 * PI, 0, 1.7), scale=(1.15, 0.9, 1.05), **steel),
        sphere(0.1, shine, (0.26, 0.1, 0.2), **steel),
        cyl(0.1, 0.1, 0.06, shine, (0.26, 0.04, 0.2), **steel),
        box(0.12, 0.018, 0.03, "#202428", (0.26, 0.1, 0.29), rot=(0, 0.3, 0)),
    ]
    return model(parts)


def _floor_size(build):
    """Armour laid out full size spills over its tile; shown at three quarters."""
    return lambda: model(shrink(build()["parts"], 0.75))


ARMOR = {
    "chain": ("chain", _floor_size(armor_chain)),
    "leather": ("leather", _floor_size(armor_leather)),
    "plate": ("plate", _floor_size(armor_plate)),
    "ring": ("ring", _floor_size(armor_ring)),
}


# --- Potion bottles: the renderer recolours the parts marked "liquid" ----------------------

GLASS = "#d8eef4"
GLASS_LOOK = dict(opacity=0.35, rough=0.05, double=True)
LIQUID = "#3a6ae0"
LIQUID_LOOK = dict(emissive="#1a3070", glow=0.6, rough=0.2, role="liquid")
CORK = "#9a6a3a"


def potion_flask():
    parts = [
        cyl(0.04, 0.13, 0.18, GLASS, (0, 0.09, 0), **GLASS_LOOK),
        cyl(0.034, 0.034, 0.08, GLASS, (0, 0.22, 0), **GLASS_LOOK),
        torus(0.036, 0.008, GLASS, (0, 0.26, 0), rot=flat(), opacity=0.6, rough=0.05),
        cyl(0.03, 0.028, 0.05, CORK, (0, 0.275, 0), rough=0.9),
        cyl(0.075, 0.118, 0.1, LIQUID, (0, 0.055, 0), **LIQUID_LOOK),
    ]
    return model(parts)


def potion_round():
    parts = [
        sphere(0.11, GLASS, (0, 0.11, 0), **GLASS_LOOK),
        cyl(0.03, 0.032, 0.1, GLASS, (0, 0.245, 0), **GLASS_LOOK),
        torus(0.032, 0.008, GLASS, (0, 0.29, 0), rot=flat(), opacity=0.6, rough=0.05),
        cyl(0.026, 0.024, 0.05, CORK, (0, 0.305, 0), rough=0.9),
        # Filled a little over half way: the lower cap of a sphere and its surface.
        sphere(0.097, LIQUID, (0, 0.11, 0), arc=(0, 2 * PI, 1.25, PI - 1.25), **LIQUID_LOOK),
        disc(0.092, LIQUID, (0, 0.141, 0), rot=flat(), **LIQUID_LOOK),
    ]
    return model(parts)


def potion_tall():
    parts = [
        cyl(0.055, 0.055, 0.24, GLASS, (0, 0.12, 0), **GLASS_LOOK),
        cyl(0.024, 0.055, 0.05, GLASS, (0, 0.265, 0), **GLASS_LOOK),
        cyl(0.022, 0.022, 0.08, GLASS, (0, 0.33, 0), **GLASS_LOOK),
        cyl(0.02, 0.018, 0.05, CORK, (0, 0.375, 0), rough=0.9),
        cyl(0.047, 0.047, 0.19, LIQUID, (0, 0.1, 0), **LIQUID_LOOK),
        box(0.07, 0.06, 0.004, "#e8dcb0", (0, 0.15, 0.057)),
    ]
    return model(parts)


POTIONS = {
    "flask": ("flask", potion_flask),
    "round": ("round", potion_round),
    "tall": ("tall", potion_tall),
}
