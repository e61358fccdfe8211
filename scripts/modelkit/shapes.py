"""Primitive parts in the model file format, and a little geometry for placing them.

Every part is a plain dict whose keys are in the order the format lists them; the numbers are
rounded so that the files stay short and rebuild identically.
"""
import math

PI = math.pi


def clean(x):
    """A number rounded to 4 decimals; whole numbers without ".0", and never "-0"."""
    if isinstance(x, bool) or isinstance(x, int):
        return x
    x = round(float(x), 4)
    if x == 0:
        return 0
    return int(x) if x == int(x) else x


def nums(values):
    return [clean(v) for v in values]


def part(shape, dims, color, pos=(0, 0, 0), rot=None, scale=None, rough=None, metal=None,
         emissive=None, glow=None, unlit=False, wood=False, opacity=None, double=False, seg=0,
         arc=None, role=None, child=None):
    """One part. `glow` is the emissive strength (the format's emissiveInt). Settings left at
    their defaults are left out of the file."""
    def number(x):
        return None if x is None else clean(x)

    def numbers(v, default):
        return None if v is None or all(clean(x) == default for x in v) else nums(v)

    keys = [
        ("shape", shape),
        ("dims", None if dims is None else nums(dims)),
        ("color", color or None),
        ("rough", number(rough)),
        ("metal", number(metal)),
        ("emissive", emissive or None),
        ("emissiveInt", number(glow)),
        ("unlit", unlit or None),
        ("wood", wood or None),
        ("opacity", number(opacity)),
        ("double", double or None),
        ("seg", seg or None),
        ("sphereArc", None if arc is None else nums(arc)),
        ("pos", nums(pos)),
        ("rot", numbers(rot, 0)),
        ("scale", numbers(scale, 1)),
        ("role", role or None),
        ("child", child),
    ]
    return {k: v for k, v in keys if v is not None}


def box(w, h, d, color, pos, top=None, bottom=None, **kw):
    """A box; `top` and `bottom` give the (width, depth) of those faces for a tapered box."""
    dims = [w, h, d]
    if top or bottom:
        tw, td = top or (0, 0)
        bw, bd = bottom or (0, 0)
        dims += [tw, td, bw, bd]
    return part("box", dims, color, pos, **kw)


def sphere(r, color, pos, **kw):
    return part("sphere", [r], color, pos, **kw)


def cyl(r_top, r_bottom, h, color, pos, **kw):
    return part("cylinder", [r_top, r_bottom, h], color, pos, **kw)


def cone(r, h, color, pos, **kw):
    return part("cone", [r, h], color, pos, **kw)


def torus(r, tube, color, pos, **kw):
    """A ring in the x-y plane (standing, facing the viewer) unless turned."""
    return part("torus", [r, tube], color, pos, **kw)


def disc(r, color, pos, **kw):
    """A flat disc in the x-y plane, facing +z, unless turned."""
    return part("circle", [r], color, pos, **kw)


def octa(r, color, pos, **kw):
    return part("octa", [r], color, pos, **kw)


def dodeca(r, color, pos, **kw):
    return part("dodeca", [r], color, pos, **kw)


def group(parts, pos=(0, 0, 0), rot=None, scale=None, role=None, inner_rot=None):
    """A nested model placed as one unit."""
    return part("group", None, "", pos, rot=rot, scale=scale, role=role, child=model(parts, inner_rot))


def model(parts, rot=None):
    m = {"parts": list(parts)}
    if rot is not None:
        m["rot"] = nums(rot)
    return m


def tied_sack(cloth, r, at, rough=1):
    """A cloth sack of radius r centred at `at`: its body, the gathered neck and the cord."""
    x, y, z = at
    return [
        sphere(r, cloth, (x, y, z), scale=(1, 1.1, 0.9), rough=rough),
        cone(r * 0.43, r * 0.7, cloth, (x, y + r * 1.2, z), rough=rough),
        torus(r * 0.3, r * 0.08, "#6a4a2a", (x, y + r * 1.05, z), rot=flat()),
    ]


def flat(r=0.0):
    """The rotation that lays a disc or a ring flat on the floor (facing up), turned by r about y."""
    return (-PI / 2, 0, r)


# --- Rods between two points -----------------------------------------------------------------


def _sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def _len(v):
    return math.sqrt(sum(c * c for c in v))


def euler_from_y(direction):
    """Euler angles (x, y, z, applied in the renderer's x-then-y-then-z order of its matrix
    Rx·Ry·Rz) that turn the +y axis onto `direction`."""
    n = _len(direction)
    dx, dy, dz = (c / n for c in direction)
    # Rotation taking y to d: axis y × d, angle acos(d.y) (Rodrigues).
    ax, ay, az = dz, 0.0, -dx
    s = math.sqrt(ax * ax + az * az)
    c = dy
    if s < 1e-9:
        m = [[1, 0, 0], [0, 1, 0], [0, 0, 1]] if c > 0 else [[1, 0, 0], [0, -1, 0], [0, 0, -1]]
    else:
        ax, az = ax / s, az / s
        t = 1 - c
        m = [[t * ax * ax + c, -az * s, t * ax * az],
             [az * s, c, -ax * s],
             [t * ax * az, ax * s, t * az * az + c]]
    # Decomposition for the x-y-z order.
    y = math.asin(max(-1.0, min(1.0, m[0][2])))
    if abs(m[0][2]) < 0.9999999:
        x = math.atan2(-m[1][2], m[2][2])
        z = math.atan2(-m[0][1], m[0][0])
    else:
        x = math.atan2(m[2][1], m[1][1])
        z = 0.0
    return (x, y, z)


def rod(a, b, r_a, r_b, color, seg=0, **kw):
    """A cylinder from point a (radius r_a) to point b (radius r_b)."""
    d = _sub(b, a)
    mid = [(a[i] + b[i]) / 2 for i in range(3)]
    return part("cylinder", [r_b, r_a, _len(d)], color, mid, rot=euler_from_y(d), seg=seg, **kw)


def shrink(parts, k):
    """The same parts uniformly scaled by k about the origin."""
    out = []
    for p in parts:
        q = dict(p)
        q["pos"] = [clean(v * k) for v in p["pos"]]
        if p.get("dims"):
            q["dims"] = [clean(v * k) for v in p["dims"]]
        if "child" in p:
            q["child"] = dict(p["child"], parts=shrink(p["child"]["parts"], k))
        out.append(q)
    return out
