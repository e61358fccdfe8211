#!/usr/bin/env python3
"""Writes Tirn's 3D model files and the stone texture parameters.

Every model the browser draws is made here from primitive solids, so the folder can be
rebuilt at any time and always comes out byte for byte the same:

    python3 scripts/make_models.py           # from anywhere; writes into assets/models
    python3 scripts/make_models.py --check   # exit status 1 when the folder differs

Output: assets/models/<category>/<name>.json, one file per model ({"key": ..., "model": ...}),
and assets/models/texture.json.

Conventions shared with the scene renderer:
- One tile is one unit. x is right, y up, z toward the viewer. A model's origin is the centre
  of its tile at the top of the floor (y = 0): creatures, the player and items stand on it.
- Creatures and the player face +z (toward the viewer) when not turned; the renderer turns
  them about y by their heading (atan2(dx, dy) faces a move by dx, dy). Their right hand is on
  the -x side.
- The armed bodies raise the right hand in front; the grip is at people.PLAYER_HAND
  (-0.24, 0.56, 0.1).
  Weapons are modelled as held: the grip at the origin, the weapon pointing up +y and its
  profile (a blade's flat, an axe's head, a shovel's blade) in the x-y plane, facing the
  viewer, with the striking side toward +x.
- The armour overlays (playerArmor) are drawn over the "armored" bodies in the same frame;
  they cover the torso, shoulders and head only, so they fit either arm pose.
- Doors span x (a door in a horizontal wall); the renderer turns them for vertical walls. The
  panel sits inside a group with the role "hinge" whose pos is the hinge line (x = -0.42), so
  turning that group about y swings the door. The closed door's hinge is at angle 0, the open
  door's at dungeon.OPEN_DOOR_ANGLE (1.45, swung away from the viewer).
- The down stair's shaft reaches 0.6 below the floor and is closed by a black bottom there;
  the tile's own slab, sunk deeper, stays out of sight under it.
- The wall torch's origin is its mounting point on the wall face (the face in the x-y plane,
  the renderer sets the height); it juts toward +z and the renderer adds the flame at
  things.TORCH_FLAME (0, 0.3, 0.14).
- Potions mark their contents with the role "liquid", the vault guardian's runes and the orb
  pulse with "glow", the altar's candle flames flicker with "flame".
"""
import json
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from modelkit import beasts, dungeon, gear, people, things  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "models")

# The stone look's parameters, served as they are written here.
TEXTURE = {
    "noiseFreq": 6,
    "noiseFreq2": 22,
    "grainContrast": 2.15,
    "posterize": 3,
    "wallDark": 0.76,
    "wallLite": 1.54,
    "blockVary": 0.2,
    "hueJitter": 0.09,
    "mortar": 0.02,
    "mortarDark": 0.4,
}


# ---------------------------------------------------------------------------------------------
# Writing


def part_line(p):
    return json.dumps(p, separators=(", ", ": "))


def format_model(model, indent):
    """A model with one part per line, a group's nested model spread over its own lines."""
    pad = " " * indent
    lines = [pad + "{", pad + '  "parts": [']
    for i, p in enumerate(model["parts"]):
        comma = "," if i + 1 < len(model["parts"]) else ""
        if "child" in p:
            head = {k: v for k, v in p.items() if k != "child"}
            lines.append(pad + "    " + part_line(head)[:-1] + ', "child":')
            lines.append(format_model(p["child"], indent + 6))
            lines.append(pad + "    }" + comma)
        else:
            lines.append(pad + "    " + part_line(p) + comma)
    lines.append(pad + "  ]" + ("," if "rot" in model else ""))
    if "rot" in model:
        lines.append(pad + '  "rot": ' + json.dumps(model["rot"], separators=(", ", ": ")))
    lines.append(pad + "}")
    return "\n".join(lines)


def model_file(key, model):
    return "{\n  \"key\": " + json.dumps(key) + ",\n  \"model\":\n" + format_model(model, 2) + "\n}\n"


def all_files():
    """Every file of the folder: path relative to ROOT -> text."""
    files = {"texture.json": json.dumps(TEXTURE, indent=2) + "\n"}
    for category, entries in CATALOGUE.items():
        for key, (file_name, build) in entries.items():
            files[category + "/" + file_name + ".json"] = model_file(key, build())
    return files


def existing_files():
    found = {}
    for folder, _, names in os.walk(ROOT):
        for name in names:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, ROOT).replace(os.sep, "/")
            with open(path, encoding="utf-8") as f:
                found[rel] = f.read()
    return found


def main():
    want = all_files()
    if sys.argv[1:] == ["--check"]:
        have = existing_files() if os.path.isdir(ROOT) else {}
        wrong = sorted(p for p in set(want) | set(have) if want.get(p) != have.get(p))
        for p in wrong:
            print("differs from the generator:", p)
        sys.exit(1 if wrong else 0)
    if sys.argv[1:]:
        sys.exit("usage: make_models.py [--check]")
    for rel, text in existing_files().items() if os.path.isdir(ROOT) else []:
        if rel not in want:
            os.remove(os.path.join(ROOT, rel))
    for rel, text in sorted(want.items()):
        path = os.path.join(ROOT, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    print("wrote %d files under %s" % (len(want), os.path.normpath(ROOT)))


# category -> model key -> (file name, builder)
CATALOGUE = {
    "armor": gear.ARMOR,
    "curios": things.CURIOS,
    "features": dungeon.FEATURES,
    "food": things.FOOD,
    "items": things.ITEMS,
    "monsters": beasts.MONSTERS,
    "player": people.PLAYER,
    "playerArmor": people.PLAYER_ARMOR,
    "potions": gear.POTIONS,
    "weapons": gear.WEAPONS,
}

if __name__ == "__main__":
    main()
