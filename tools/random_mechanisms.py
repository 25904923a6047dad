#!/usr/bin/env python3
"""Writes seeded random mechanism files for soak runs of the analysis.

    python3 tools/random_mechanisms.py --seed S --count N --out DIR
                                       [--family F[,F...]] [--kind K[,K...]]
                                       [--first I] [--jobs J]

File I (I = first, ..., first + count - 1) is DIR/IIIII-KIND-FAMILY.mech. Its family
and pair kind follow from I alone (the families in turn, then the kinds in turn), and
its contents from the seed, I, the family and the kind alone, so a file is the same
whatever the count, the first index or the number of jobs.

Families (see FAMILIES): convex and concave arcs, segments only, mixed outlines, bodies
with holes (and parts placed inside the other's hole), two depths, thin parts (bars,
plates, thin rings, bars through their own pivot), nearly tangent parts (geometry or
initial positions between 1e-6 and 1e-3 of touching), gear-like wheels and racks, many
chain copies, and three or four parts with several pairs. Pair kinds: rotating with
rotating (rotrot), rotating with translating along x (rottx, motion type 1 or 5), along
y (rotty) or along a tilted direction (rott4, motion type 4), and translating along +x
with translating along +y (txty). In the three- and four-part family the kind names the
first pair; the other pairs mix kinds.

Every file is read back by the reader of make_mechanisms.py and checked before it is
written: loops closed (gap at most 1e-9), arc ends on their circles, outer loops
counter-clockwise and holes clockwise, no loop crossing or touching itself or another
loop of its body, holes inside their outer loop, every pair admissible and with at least
one pair of bodies at common depths. The initial positions are searched (a few random
tries, placing the parts and testing them for overlap) so that no pair overlaps; when
no free start is found the file is kept with an overlapping start, which the free-space
check does not mind. A mechanism that fails a check is drawn again from the same random
stream. Python 3 standard library only.
"""

import argparse
import math
import multiprocessing
import os
import random
import sys

# No __pycache__ in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_mechanisms as mm  # noqa: E402

TWO_PI = mm.TWO_PI
PI = math.pi

FAMILIES = ["convex-arcs", "concave-arcs", "segments", "mixed", "holes", "two-depths",
            "thin", "tangent", "gears", "copies", "multi"]
KINDS = ["rotrot", "rottx", "rotty", "rott4", "txty"]

# Largest element count of one part; keeps a file's analysis short.
ELEMENT_LIMIT = 400
# Attempts at drawing one valid mechanism before giving up (a generator fault).
ATTEMPTS = 60
# Random initial positions tried before an overlapping start is accepted.
START_TRIES = 40


class Invalid(Exception):
    """A drawn mechanism that fails a check; the generator draws again."""


# Small vector helpers.

def add(a, b):
    return (a[0] + b[0], a[1] + b[1])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1])


def mul(a, k):
    return (a[0] * k, a[1] * k)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1]


def log_uniform(rng, lo, hi):
    return math.exp(rng.uniform(math.log(lo), math.log(hi)))


# Outlines, in the designer's form of make_mechanisms.py (travel order, outer loops
# counter-clockwise), around the origin of the part's own frame.

def map_elements(elements, f):
    out = []
    for e in elements:
        n = dict(e)
        n["p"], n["q"] = f(e["p"]), f(e["q"])
        if e["kind"] != 0:
            n["c"] = f(e["c"])
        out.append(n)
    return out


def moved(elements, angle=0.0, shift=(0.0, 0.0)):
    """The elements turned by angle about the origin, then shifted. Shared end points
    stay bit-identical because every point goes through the same arithmetic."""
    c, s = math.cos(angle), math.sin(angle)
    return map_elements(elements, lambda p: (c * p[0] - s * p[1] + shift[0],
                                             s * p[0] + c * p[1] + shift[1]))


def reversed_loop(elements):
    """The same outline travelled the other way (an outer shape made into a hole)."""
    return [dict(e, fwd=not e["fwd"]) for e in reversed(elements)]


def polygon(points):
    return [mm.seg(points[i], points[(i + 1) % len(points)]) for i in range(len(points))]


def spread_angles(rng, n, max_gap):
    """n increasing angles round the circle, no two neighbours max_gap or more apart."""
    for _ in range(1000):
        w = [rng.uniform(0.4, 1.6) for _ in range(n)]
        total = sum(w)
        gaps = [TWO_PI * x / total for x in w]
        if max(gaps) < max_gap:
            break
    else:
        gaps = [TWO_PI / n] * n
    a = rng.uniform(-PI, PI)
    out = []
    for g in gaps:
        out.append(a)
        a += g
    return out


def convex_points(rng, n, size):
    """A convex polygon: an affine image of points on a circle of radius size."""
    aspect = rng.uniform(0.4, 1.0)
    tilt = rng.uniform(-PI, PI)
    c, s = math.cos(tilt), math.sin(tilt)
    out = []
    for a in spread_angles(rng, n, 0.95 * PI):
        x, y = size * math.cos(a), size * aspect * math.sin(a)
        out.append((c * x - s * y, s * x + c * y))
    return out


def star_points(rng, n, size):
    """A polygon star-shaped about the origin (simple, usually not convex)."""
    return [mm.polar(size * rng.uniform(0.35, 1.0), a)
            for a in spread_angles(rng, n, 0.9 * PI)]


def edge_arc(p, q, sagitta, convex):
    """An arc over the edge p -> q of a counter-clockwise loop, its height `sagitta`
    times the chord: bulging outwards (convex, travelled forwards) or into the
    material (a concave dent: the counter-clockwise arc from q to p, travelled
    backwards, side 0)."""
    L = math.dist(p, q)
    mid = mul(add(p, q), 0.5)
    out = ((q[1] - p[1]) / L, -(q[0] - p[0]) / L)
    s = sagitta * L
    r = (L * L / 4.0 + s * s) / (2.0 * s)
    if convex:
        return mm.arc(p, q, add(mid, mul(out, s - r)), r, True)
    return mm.arc(q, p, sub(mid, mul(out, s - r)), r, False)


def outline(rng, points, p_convex, p_concave, force_concave=False, big_arcs=False):
    """The closed loop through the points with each edge a segment, a convex arc or a
    concave dent."""
    n = len(points)
    forced = rng.randrange(n) if force_concave else -1
    loop = []
    for i in range(n):
        p, q = points[i], points[(i + 1) % n]
        u = rng.random()
        if i == forced or p_convex <= u < p_convex + p_concave:
            loop.append(edge_arc(p, q, rng.uniform(0.04, 0.3), False))
        elif u < p_convex:
            top = 0.8 if big_arcs and rng.random() < 0.3 else 0.45
            loop.append(edge_arc(p, q, rng.uniform(0.03, top), True))
        else:
            loop.append(mm.seg(p, q))
    return loop


def circle(centre, r, start=0.0):
    p = add(centre, mm.polar(r, start))
    return [mm.arc(p, p, centre, r)]


def rectangle_loop(length, width, x0):
    return mm.rectangle(x0, -width / 2.0, x0 + length, width / 2.0)


def rounded_bar(length, width, x0):
    """A bar from x0 to x0 + length with half circles of diameter `width` at both ends."""
    w = width / 2.0
    x1 = x0 + length
    return [mm.seg((x0, -w), (x1, -w)), mm.arc((x1, -w), (x1, w), (x1, 0.0), w),
            mm.seg((x1, w), (x0, w)), mm.arc((x0, w), (x0, -w), (x0, 0.0), w)]


def lens(rng, size):
    """Two arcs (or an arc and its chord) between two points."""
    p, q = (-size, 0.0), (size, 0.0)
    first = edge_arc(p, q, rng.uniform(0.05, 0.5), True)
    second = edge_arc(q, p, rng.uniform(0.05, 0.5), True) if rng.random() < 0.5 \
        else mm.seg(q, p)
    return moved([first, second], rng.uniform(-PI, PI))


def simple_loop(rng, style, size):
    """One outer loop of the given style about the origin, reaching about `size`."""
    if style == "segments":
        if rng.random() < 0.5:
            return polygon(convex_points(rng, rng.randint(3, 10), size))
        return polygon(star_points(rng, rng.randint(4, 14), size))
    if style == "convex-arcs":
        u = rng.random()
        if u < 0.15:
            return circle(mm.polar(0.3 * size * rng.random(), rng.uniform(-PI, PI)),
                          size * rng.uniform(0.5, 1.0), rng.uniform(-PI, PI))
        if u < 0.3:
            return lens(rng, size)
        return outline(rng, convex_points(rng, rng.randint(3, 8), size), 0.6, 0.0,
                       big_arcs=True)
    if style == "concave-arcs":
        points = convex_points(rng, rng.randint(3, 8), size) if rng.random() < 0.6 \
            else star_points(rng, rng.randint(4, 10), size)
        return outline(rng, points, 0.15, 0.5, force_concave=True)
    points = star_points(rng, rng.randint(3, 14), size)
    return outline(rng, points, 0.25, 0.25)


SIMPLE_STYLES = ["convex-arcs", "concave-arcs", "segments", "mixed"]


def one_body(loops, depth=(0.0, 1.0)):
    return mm.body(depth[0], depth[1], [[mm.chain(loop)] for loop in loops])


def place_loop(rng, loop, rotating, size):
    """A rotating part's outline moved off its pivot (a cam), or a slider's kept
    about its frame origin, each turned at random."""
    angle = rng.uniform(-PI, PI)
    if not rotating:
        return moved(loop, angle)
    offset = mm.polar(size * rng.uniform(0.0, 0.7), rng.uniform(-PI, PI))
    return moved(loop, angle, offset)


# Parts, their roles (how they move) and the read-back form of their geometry.

def tilt_angle(rng):
    if rng.random() < 0.3:
        return rng.choice([PI / 4, PI / 6, -PI / 3, 3 * PI / 4, 2.0, -1.2, 0.3])
    while True:
        a = rng.uniform(-PI, PI)
        if abs(math.sin(a)) > 0.05 and abs(math.cos(a)) > 0.05:
            return a


def role(motion, angle=0.0):
    """How a part moves: motion type, its direction angle (0 and pi/2 for types 1, 5
    and 2) and the direction the reader gives it."""
    if motion == 3:
        return {"motion": 3, "angle": 0.0, "dir": (0.0, 0.0)}
    if motion in (1, 5):
        return {"motion": motion, "angle": 0.0, "dir": (1.0, 0.0)}
    if motion == 2:
        return {"motion": 2, "angle": PI / 2, "dir": (0.0, 1.0)}
    return {"motion": 4, "angle": angle, "dir": (math.cos(angle), math.sin(angle))}


def kind_roles(rng, kind):
    rot = role(3)
    if kind == "rotrot":
        return [rot, role(3)]
    if kind == "rottx":
        return [rot, role(rng.choice([1, 5]))]
    if kind == "rotty":
        return [rot, role(2)]
    if kind == "rott4":
        return [rot, role(4, tilt_angle(rng))]
    x = role(4, 0.0) if rng.random() < 0.1 else role(rng.choice([1, 5]))
    y = role(4, PI / 2) if rng.random() < 0.05 else role(2)
    return [x, y]


def spec(r, bodies, geometry_angle=None, rng=None):
    """A part under construction: its role, its bodies in its own frame (about the
    pivot of a rotating part; before the reading rotation of a translating one), and
    the reading rotation (random, often 0, unless given)."""
    if geometry_angle is None:
        geometry_angle = 0.0
        if r["motion"] != 3 and rng is not None and rng.random() < 0.4:
            geometry_angle = rng.uniform(-PI, PI)
    return {"role": r, "bodies": bodies, "g": geometry_angle, "ref": (0.0, 0.0)}


def read_form(e):
    out = {"kind": e["kind"], "fwd": e["fwd"], "s": e["p"], "e": e["q"]}
    if e["kind"] != 0:
        out["c"], out["r"] = e["c"], e["r"]
    return out


def expanded(sp):
    """The part's elements as the reader places them in the part's frame: turned by
    the reading rotation, one placement per chain displacement."""
    r = sp["role"]
    rotating = r["motion"] == 3
    c, s = (1.0, 0.0) if rotating else (math.cos(sp["g"]), math.sin(sp["g"]))
    out = []
    for bd in sp["bodies"]:
        for loop in bd["loops"]:
            for ch in loop:
                pattern = [mm.transform(read_form(e), c, s, (0.0, 0.0))
                           for e in ch["elements"]]
                for v in ch["displacements"]:
                    for e in pattern:
                        if v == 0.0:
                            out.append(e)
                        elif rotating:
                            out.append(mm.transform(e, math.cos(v), math.sin(v),
                                                    (0.0, 0.0)))
                        else:
                            out.append(mm.transform(e, 1.0, 0.0, mul(r["dir"], v)))
    return out


def extent(elements, u):
    """Smallest and largest of p . u over the elements' points."""
    lo, hi = math.inf, -math.inf
    for e in elements:
        points = [e["s"], e["e"]]
        if e["kind"] != 0:
            for sense in (1.0, -1.0):
                q = add(e["c"], mul(u, sense * e["r"]))
                if mm.on_arc(e, q):
                    points.append(q)
        for q in points:
            lo, hi = min(lo, dot(q, u)), max(hi, dot(q, u))
    return lo, hi


def reach(elements, o=(0.0, 0.0)):
    """Largest distance from o to a point of the elements."""
    best = 0.0
    for e in elements:
        best = max(best, math.dist(e["s"], o), math.dist(e["e"], o))
        if e["kind"] != 0:
            d = math.dist(e["c"], o)
            if d == 0.0:
                best = max(best, e["r"])
            else:
                far = add(e["c"], mul(sub(e["c"], o), e["r"] / d))
                if mm.on_arc(e, far):
                    best = max(best, d + e["r"])
    return best


def root(elements, o=(0.0, 0.0)):
    """Smallest distance from o to a point of the elements (a wheel's root radius)."""
    return min(mm.point_element_distance(o, e) for e in elements)


def mesh_distance(rng, a, b):
    """A pivot distance at which two toothed wheels engage: less than the sum of the
    tip radii by a random part of the shallower tooth depth, so that the teeth reach
    into each other's spaces but the roots stay apart."""
    ea, eb = expanded(a), expanded(b)
    Ra, Rb = reach(ea), reach(eb)
    depth = min(Ra - root(ea), Rb - root(eb))
    return Ra + Rb - depth * rng.uniform(0.2, 1.0)


def normal(u):
    return (-u[1], u[0])


def set_slider_line(sp, k, along=0.0):
    """Puts a slider's line of motion at signed distance k from the origin along the
    normal of its direction; `along` adds a component along the direction, which the
    reader drops."""
    u = sp["role"]["dir"]
    sp["ref"] = add(mul(normal(u), k), mul(u, along))


def slider_start(sp, local, target):
    """Line offset and position that bring the slider's point `local` (after the
    reading rotation) to the world point target."""
    u = sp["role"]["dir"]
    d = sub(target, local)
    return dot(d, normal(u)), dot(d, u)


def turned(sp, p):
    c, s = math.cos(sp["g"]), math.sin(sp["g"])
    return (c * p[0] - s * p[1], s * p[0] + c * p[1])


def place_two(rng, specs):
    """Puts the two parts of a pair where they can touch. Two rotating parts: the
    second pivot at a random 0.3 to 1 times the sum of their reaches.
    A rotating and a translating part: the slider's strip of motion crosses the
    rotating part's disc, its middle at a random offset from the pivot. Two sliders
    always cross; their lines are put near the origin."""
    a, b = specs
    ra, rb = a["role"], b["role"]
    if ra["motion"] == 3 and rb["motion"] == 3:
        Ra, Rb = reach(expanded(a)), reach(expanded(b))
        f = rng.uniform(0.3, 1.0)
        a["ref"] = (rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5))
        b["ref"] = add(a["ref"], mm.polar(f * (Ra + Rb), rng.uniform(-PI, PI)))
        return
    if ra["motion"] == 3:
        a["ref"] = (rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5))
        u = rb["dir"]
        n = normal(u)
        lo, hi = extent(expanded(b), n)
        R = reach(expanded(a))
        h = rng.uniform(-0.9, 0.9) * (R + 0.5 * (hi - lo))
        set_slider_line(b, dot(a["ref"], n) + h - 0.5 * (lo + hi),
                        rng.choice([0.0, rng.uniform(-1.0, 1.0)]))
        return
    set_slider_line(a, rng.uniform(-0.5, 0.5), rng.choice([0.0, rng.uniform(-1.0, 1.0)]))
    set_slider_line(b, rng.uniform(-0.5, 0.5), rng.choice([0.0, rng.uniform(-1.0, 1.0)]))


# Families. Each returns a scene: part specs, pairs (index pairs), the preferred initial
# positions (or None) and the parts the script may drive.

def scene(specs, pairs=None, initial=None, drive=None, tangent_start=None):
    return {"specs": specs, "pairs": pairs or [(0, 1)], "initial": initial,
            "drive": drive if drive is not None else [0],
            "tangentStart": tangent_start}


def simple_scene(rng, kind, style):
    roles = kind_roles(rng, kind)
    specs = []
    for r in roles:
        size = rng.uniform(0.5, 1.5)
        loop = place_loop(rng, simple_loop(rng, style, size), r["motion"] == 3, size)
        specs.append(spec(r, [one_body([loop])], rng=rng))
    place_two(rng, specs)
    return scene(specs)


def family_convex_arcs(rng, kind):
    return simple_scene(rng, kind, "convex-arcs")


def family_concave_arcs(rng, kind):
    return simple_scene(rng, kind, "concave-arcs")


def family_segments(rng, kind):
    return simple_scene(rng, kind, "segments")


def family_mixed(rng, kind):
    return simple_scene(rng, kind, "mixed")


def apothem(loop):
    """Distance from the origin to the nearest line of a segment of the loop (the loop
    is convex about the origin; arcs count by their chords)."""
    best = math.inf
    for e in loop:
        p, q = e["p"], e["q"]
        if p == q:
            best = min(best, e["r"] - math.hypot(*e["c"]))
            continue
        L = math.dist(p, q)
        best = min(best, abs(p[0] * q[1] - p[1] * q[0]) / L)
    return best


def holed_loops(rng, size):
    """A convex outer loop about the origin and a hole inside it (in travel order,
    clockwise); returns the loops, the hole's centre and its radius."""
    if rng.random() < 0.3:
        outer = circle((0.0, 0.0), size, rng.uniform(-PI, PI))
        inner = size
    else:
        points = [mm.polar(size, a) for a in spread_angles(rng, rng.randint(5, 9), 0.6 * PI)]
        outer = outline(rng, points, 0.4, 0.0)
        inner = apothem(outer)
    rh = inner * rng.uniform(0.45, 0.7)
    centre = mm.polar(inner * rng.uniform(0.0, 0.2), rng.uniform(-PI, PI))
    u = rng.random()
    if u < 0.4:
        hole = circle(centre, rh, rng.uniform(-PI, PI))
    else:
        hp = [add(centre, mm.polar(rh, a)) for a in spread_angles(rng, rng.randint(3, 8),
                                                                  0.9 * PI)]
        hole = polygon(hp) if u < 0.7 else outline(rng, hp, 0.3, 0.3)
    return [outer, reversed_loop(hole)], centre, rh


def family_holes(rng, kind):
    """A part with a hole, and the other part either inside the hole at the start or
    anywhere; sometimes both parts have holes."""
    roles = kind_roles(rng, kind)
    holed = rng.randrange(2)
    other = 1 - holed
    inside = rng.random() < 0.6
    size = rng.uniform(0.9, 1.5)
    loops, hole_centre, rh = holed_loops(rng, size)
    specs = [None, None]
    hr = roles[holed]
    if hr["motion"] == 3:
        pivot_off = mm.polar(size * rng.uniform(0.0, 0.3), rng.uniform(-PI, PI))
        loops = [moved(lp, 0.0, pivot_off) for lp in loops]
        hole_centre = add(hole_centre, pivot_off)
    specs[holed] = spec(hr, [one_body(loops)], rng=rng)
    orole = roles[other]
    if inside:
        small = rh * rng.uniform(0.15, 0.45)
        loop = simple_loop(rng, rng.choice(SIMPLE_STYLES), small)
        if orole["motion"] == 3:
            loop = moved(loop, rng.uniform(-PI, PI), mm.polar(0.3 * small * rng.random(),
                                                              rng.uniform(-PI, PI)))
        specs[other] = spec(orole, [one_body([loop])], rng=rng)
    else:
        osize = rng.uniform(0.3, 1.0)
        if rng.random() < 0.4:
            oloops, _, _ = holed_loops(rng, osize)
        else:
            oloops = [simple_loop(rng, rng.choice(SIMPLE_STYLES), osize)]
        if orole["motion"] == 3:
            off = mm.polar(osize * rng.uniform(0.0, 0.5), rng.uniform(-PI, PI))
            oloops = [moved(lp, 0.0, off) for lp in oloops]
        specs[other] = spec(orole, [one_body(oloops)], rng=rng)
    if not inside:
        place_two(rng, specs)
        return scene(specs)
    # Start the other part inside the hole: the holed part at position 0 and its hole
    # centre in the world; the other part's pivot, or its frame origin, at that centre
    # moved by a little.
    initial = [0.0, 0.0]
    hs, os_ = specs[holed], specs[other]
    if hr["motion"] == 3:
        hs["ref"] = (rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5))
        world = add(hs["ref"], hole_centre)
    else:
        set_slider_line(hs, rng.uniform(-0.5, 0.5), rng.choice([0.0, rng.uniform(-1, 1)]))
        u = hr["dir"]
        world = add(mul(normal(u), dot(hs["ref"], normal(u))), turned(hs, hole_centre))
    target = add(world, mm.polar(0.2 * rh * rng.random(), rng.uniform(-PI, PI)))
    if orole["motion"] == 3:
        os_["ref"] = target
    else:
        k, t0 = slider_start(os_, (0.0, 0.0), target)
        set_slider_line(os_, k, rng.choice([0.0, rng.uniform(-1, 1)]))
        initial[other] = t0
    if orole["motion"] == 3:
        initial[other] = rng.uniform(-PI, PI)
    return scene(specs, initial=initial)


DEPTH_SETS = [[(0.0, 1.0), (1.0, 2.0)], [(0.5, 1.5), (1.5, 2.5)], [(0.0, 1.0), (0.5, 1.5)],
              [(1.0, 2.0), (0.0, 1.0)], [(0.0, 2.0), (2.0, 3.0)], [(0.0, 1.0), (2.0, 3.0)]]


def family_two_depths(rng, kind):
    """Two bodies per part at different depths; some body pairs share a depth, some
    do not (every pair has at least one that does)."""
    roles = kind_roles(rng, kind)
    while True:
        da, db = rng.choice(DEPTH_SETS), rng.choice(DEPTH_SETS)
        if any(h[1] > g[0] and h[0] < g[1] for g in da for h in db):
            break
    specs = []
    for r, depths in zip(roles, (da, db)):
        bodies = []
        for depth in depths:
            size = rng.uniform(0.4, 1.2)
            loop = place_loop(rng, simple_loop(rng, rng.choice(SIMPLE_STYLES), size),
                              r["motion"] == 3, size)
            if r["motion"] != 3:
                loop = moved(loop, 0.0, mm.polar(0.4 * rng.random(), rng.uniform(-PI, PI)))
            bodies.append(one_body([loop], depth))
        specs.append(spec(r, bodies, rng=rng))
    place_two(rng, specs)
    return scene(specs)


def thin_loops(rng, rotating):
    """A bar, a rounded bar, a thin plate or a thin ring; a rotating bar often passes
    through its own pivot."""
    length = rng.uniform(0.8, 2.5)
    width = log_uniform(rng, 0.005, 0.1)
    u = rng.random()
    if u < 0.15:
        r = length / 2.0
        centre = mm.polar(r * rng.uniform(0.0, 0.6), rng.uniform(-PI, PI)) if rotating \
            else (0.0, 0.0)
        return [circle(centre, r, rng.uniform(-PI, PI)),
                reversed_loop(circle(centre, r - width, rng.uniform(-PI, PI)))]
    if u < 0.3:
        points = convex_points(rng, rng.randint(3, 8), 1.0)
        aspect = rng.uniform(0.01, 0.08)
        loop = map_elements(polygon(points), lambda p: (p[0] * length / 2.0,
                                                        p[1] * length / 2.0 * aspect))
        loop = moved(loop, rng.uniform(-PI, PI))
    else:
        through = rotating and rng.random() < 0.6
        x0 = -rng.uniform(0.1, 0.9) * length if through else -length / 2.0
        make = rounded_bar if rng.random() < 0.4 else rectangle_loop
        loop = make(length, width, x0)
        if through:
            side = 0.0 if rng.random() < 0.3 else rng.uniform(-0.4, 0.4) * width
            return [moved(loop, rng.uniform(-PI, PI), (0.0, side))]
        loop = moved(loop, rng.uniform(-PI, PI))
    if rotating:
        loop = moved(loop, 0.0, mm.polar(rng.uniform(0.2, 1.0), rng.uniform(-PI, PI)))
    return [loop]


def family_thin(rng, kind):
    roles = kind_roles(rng, kind)
    specs = []
    for i, r in enumerate(roles):
        if i == 0 or rng.random() < 0.6:
            loops = thin_loops(rng, r["motion"] == 3)
        else:
            size = rng.uniform(0.4, 1.2)
            loops = [place_loop(rng, simple_loop(rng, rng.choice(SIMPLE_STYLES), size),
                                r["motion"] == 3, size)]
        specs.append(spec(r, [one_body(loops)], rng=rng))
    place_two(rng, specs)
    return scene(specs)


def family_tangent(rng, kind):
    """Parts that nearly touch: either their geometry (two pivots a hair's breadth
    closer, or farther, than the sum of the reaches; a slider's strip reaching a
    rotating part's disc by a hair) or their initial positions (a search along one
    part's motion stops 1e-6 to 1e-3 short of contact)."""
    roles = kind_roles(rng, kind)
    specs = []
    for r in roles:
        size = rng.uniform(0.5, 1.5)
        loop = place_loop(rng, simple_loop(rng, rng.choice(SIMPLE_STYLES), size),
                          r["motion"] == 3, size)
        specs.append(spec(r, [one_body([loop])], rng=rng))
    eps = log_uniform(rng, 1e-6, 1e-3)
    if kind == "txty" or rng.random() < 0.4:
        place_two(rng, specs)
        return scene(specs, tangent_start=eps)
    sense = -1.0 if rng.random() < 0.8 else 1.0
    a, b = specs
    Ra = reach(expanded(a))
    if b["role"]["motion"] == 3:
        Rb = reach(expanded(b))
        a["ref"] = (rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5))
        b["ref"] = add(a["ref"], mm.polar(Ra + Rb + sense * eps, rng.uniform(-PI, PI)))
        return scene(specs)
    u = b["role"]["dir"]
    n = normal(u)
    lo, hi = extent(expanded(b), n)
    a["ref"] = (rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5))
    base = dot(a["ref"], n)
    if rng.random() < 0.5:
        k = base + Ra + sense * eps - lo     # strip above the pivot, nearest edge at lo
    else:
        k = base - Ra - sense * eps - hi     # strip below, nearest edge at hi
    set_slider_line(b, k, 0.0)
    return scene(specs)


# Gear-like wheels and racks.

MODULE = mm.MODULE


def sawtooth_tooth(rng, n, rr, rt):
    """One tooth of an n-tooth sawtooth star: root (rr at angle 0) up to the tip and
    down to the next root."""
    a = TWO_PI / n
    tip = mm.polar(rt, a * rng.uniform(0.3, 0.9))
    return [mm.seg((rr, 0.0), tip), mm.seg(tip, mm.polar(rr, a))]


def lobe_tooth(rng, n, rr, dent=False):
    """One tooth of an n-lobed wheel: a convex arc bump (or a concave dent) on the
    root circle and a root arc to the next tooth."""
    a = TWO_PI / n
    f = rng.uniform(0.4, 0.7)
    p, q, nxt = (rr, 0.0), mm.polar(rr, a * f), mm.polar(rr, a)
    bump = edge_arc(p, q, rng.uniform(0.2, 0.6), True) if not dent else \
        edge_arc(p, q, rng.uniform(0.1, 0.4), False)
    return [bump, mm.arc(q, nxt, (0.0, 0.0), rr)]


def wheel(rng, n, style, radius):
    """A wheel of n teeth, one chain placed at n angles, or (sometimes) every tooth
    written out; returns the loop's chains and the tip radius."""
    if style == "involute":
        tooth = mm.gear_tooth(n)
        tip = MODULE * n / 2.0 + MODULE
        pattern = tooth
    elif style == "sawtooth":
        rr = radius * rng.uniform(0.6, 0.85)
        pattern = sawtooth_tooth(rng, n, rr, radius)
        tip = radius
    else:
        rr = radius * rng.uniform(0.7, 0.85) if style == "lobe" else radius
        pattern = lobe_tooth(rng, n, rr, style == "dent")
        tip = reach([read_form(e) for e in pattern])
    angles = [TWO_PI * k / n for k in range(n)]
    if style == "sawtooth" and rng.random() < 0.3:
        # Written out, closed exactly: every root point computed once.
        roots = [mm.polar(rr, a) for a in angles]
        tips = [mm.polar(radius, a + TWO_PI / n * rng.uniform(0.3, 0.9)) for a in angles]
        loop = []
        for k in range(n):
            loop += [mm.seg(roots[k], tips[k]), mm.seg(tips[k], roots[(k + 1) % n])]
        return [mm.chain(loop)], tip
    return [mm.chain(pattern, angles)], tip


def comb(rng, teeth, pitch, line, style, depth):
    """A comb (rack) along its frame's x axis, teeth pointing down to y = line, one
    tooth chain placed at multiples of the pitch and one chain closing the back."""
    half = teeth // 2
    left, right = -(half + 0.5) * pitch, (half + 0.5) * pitch
    yr = line + depth
    if style == "involute":
        pattern = mm.rack_tooth(line)
        yr = pattern[0]["p"][1]
    elif style == "sawtooth":
        e = rng.uniform(0.05, 0.4) * pitch
        pattern = [mm.seg((-pitch / 2.0, yr), (pitch / 2.0 - e, line)),
                   mm.seg((pitch / 2.0 - e, line), (pitch / 2.0, yr))]
    elif style == "square":
        w = rng.uniform(0.2, 0.4) * pitch
        pattern = [mm.seg((-pitch / 2.0, yr), (-w, yr)), mm.seg((-w, yr), (-w, line)),
                   mm.seg((-w, line), (w, line)), mm.seg((w, line), (w, yr)),
                   mm.seg((w, yr), (pitch / 2.0, yr))]
    else:
        p, q = (-pitch / 2.0, yr), (pitch / 2.0, yr)
        pattern = [edge_arc(p, q, min(0.49, depth / pitch), True)]
    height = yr + rng.uniform(0.2, 0.6)
    back = [mm.seg((right, yr), (right, height)), mm.seg((right, height), (left, height)),
            mm.seg((left, height), (left, yr))]
    return [mm.chain(pattern, [pitch * k for k in range(-half, half + 1)]),
            mm.chain(back)]


def family_gears(rng, kind):
    """Gear pairs with equal and unequal tooth counts (arc-flank teeth like the gears
    example, sawtooth stars, lobed wheels) and pinions against racks at several
    angles; two sliders get two combs."""
    roles = kind_roles(rng, kind)
    if kind == "rotrot":
        style = rng.choice(["involute", "involute", "sawtooth", "lobe"])
        lo, hi = (10, 24) if style == "involute" else (2, 12)
        n1 = rng.randint(lo, hi)
        n2 = n1 if rng.random() < 0.4 else rng.randint(lo, hi)
        r1 = MODULE * n1 / 2.0 if style == "involute" else 0.12 * n1 + 0.3
        r2 = MODULE * n2 / 2.0 if style == "involute" else 0.12 * n2 + 0.3
        c1, _ = wheel(rng, n1, style, r1)
        c2, _ = wheel(rng, n2, style, r2)
        a, b = spec(roles[0], [mm.body(0.0, 1.0, [c1])]), spec(roles[1], [mm.body(0.0, 1.0, [c2])])
        if style == "involute":
            dist = r1 + r2 + MODULE * rng.uniform(0.0, 0.3)
        else:
            dist = mesh_distance(rng, a, b)
        phi = rng.uniform(-PI, PI)
        a["ref"] = (rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5))
        b["ref"] = add(a["ref"], mm.polar(dist, phi))
        initial = [phi, phi + PI - PI / n2]
        return scene([a, b], initial=initial)
    if kind == "txty":
        specs = []
        for r in roles:
            teeth = rng.randint(5, 15)
            pitch = rng.uniform(0.15, 0.4)
            chains = comb(rng, teeth, pitch, 0.0, rng.choice(["sawtooth", "square", "bump"]),
                          pitch * rng.uniform(0.3, 0.8))
            specs.append(spec(r, [mm.body(0.0, 1.0, [chains])], geometry_angle=r["angle"]))
        set_slider_line(specs[0], rng.uniform(-0.5, 0.5))
        set_slider_line(specs[1], rng.uniform(-0.5, 0.5))
        return scene(specs)
    r = roles[1]
    if rng.random() < 0.7:
        n = rng.randint(10, 20)
        radius = MODULE * n / 2.0
        chains, _ = wheel(rng, n, "involute", radius)
        line = radius + MODULE * rng.uniform(0.0, 0.3)
        pitch = PI * MODULE
        rack = comb(rng, rng.randint(7, 15), pitch, line, "involute", 0.0)
    else:
        n = rng.randint(6, 30)
        radius = 0.05 * n + 0.4
        chains, _ = wheel(rng, n, "sawtooth", radius)
        pitch = TWO_PI * radius / n * rng.uniform(0.8, 1.2)
        line = radius * rng.uniform(0.8, 0.95)
        rack = comb(rng, rng.randint(7, 21), pitch, line, "sawtooth", 0.25 * pitch)
    pinion = spec(roles[0], [mm.body(0.0, 1.0, [chains])])
    slider = spec(r, [mm.body(0.0, 1.0, [rack])], geometry_angle=r["angle"])
    pinion["ref"] = (rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5))
    u = r["dir"]
    set_slider_line(slider, dot(pinion["ref"], normal(u)))
    k = rng.randint(-2, 2)
    initial = [r["angle"] + PI / 2 + PI / n, k * pitch + dot(pinion["ref"], u)]
    return scene([pinion, slider], initial=initial)


def family_copies(rng, kind):
    """Wheels and combs made of one short chain placed at many displacements. Of two
    wheels the second has at most 24 copies, which keeps the pair's element count (and
    its analysis time) moderate."""
    roles = kind_roles(rng, kind)
    specs = []
    comb_depth = 0.0
    for i, r in enumerate(roles):
        if r["motion"] == 3:
            style = rng.choice(["sawtooth", "lobe", "dent", "polygon"])
            most = 24 if i == 1 else 72
            n = rng.randint(12, most) if style != "polygon" else rng.randint(3, min(40, most))
            radius = rng.uniform(0.8, 1.6)
            if style == "polygon":
                start = mm.polar(radius, 0.0)
                chains = [mm.chain([mm.seg(start, mm.polar(radius, TWO_PI / n))],
                                   [TWO_PI * k / n for k in range(n)])]
            else:
                chains, _ = wheel(rng, n, style, radius)
            specs.append(spec(r, [mm.body(0.0, 1.0, [chains])]))
        else:
            teeth = rng.randint(8, 40)
            pitch = rng.uniform(0.05, 0.25)
            style = rng.choice(["sawtooth", "square", "bump"])
            depth = pitch * rng.uniform(0.3, 1.0)
            chains = comb(rng, teeth, pitch, 0.0, style, depth)
            specs.append(spec(r, [mm.body(0.0, 1.0, [chains])], geometry_angle=r["angle"]))
            comb_depth = depth
    a, b = specs
    if b["role"]["motion"] == 3:
        a["ref"] = (rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5))
        b["ref"] = add(a["ref"], mm.polar(mesh_distance(rng, a, b), rng.uniform(-PI, PI)))
        return scene(specs)
    if a["role"]["motion"] == 3:
        a["ref"] = (rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5))
        ea = expanded(a)
        Ra = reach(ea)
        depth = min(Ra - root(ea), comb_depth)
        u = b["role"]["dir"]
        # The comb's tooth tips lie on its frame's x axis, its body on the normal's
        # positive side after the reading rotation: the tips reach into the wheel's
        # teeth by a part of the shallower tooth depth.
        set_slider_line(b, dot(a["ref"], normal(u)) + Ra - depth * rng.uniform(0.2, 1.0))
        return scene(specs)
    set_slider_line(a, rng.uniform(-0.5, 0.5))
    set_slider_line(b, rng.uniform(-0.5, 0.5))
    return scene(specs)


def family_multi(rng, kind):
    """Three or four parts and every admissible pair among them (at least two): the
    first pair of the given kind, the other parts rotating or sliding along x, y or a
    tilted direction."""
    first = kind_roles(rng, kind)
    count = 3 if rng.random() < 0.7 else 4
    while True:
        roles = list(first)
        for _ in range(count - 2):
            u = rng.random()
            roles.append(role(3) if u < 0.4 else role(1) if u < 0.6 else role(2)
                         if u < 0.8 else role(4, tilt_angle(rng)))
        pairs = []
        for i in range(count):
            for j in range(i + 1, count):
                a, b = roles[i], roles[j]
                if a["motion"] == 3 or b["motion"] == 3:
                    pairs.append((i, j))
                elif {a["dir"], b["dir"]} == {(1.0, 0.0), (0.0, 1.0)} or \
                        (a["dir"][0] == 1.0 and b["dir"][1] == 1.0) or \
                        (b["dir"][0] == 1.0 and a["dir"][1] == 1.0):
                    pairs.append((i, j))
        if (0, 1) in pairs and len(pairs) >= 2:
            break
    pairs = [(0, 1)] + [p for p in pairs if p != (0, 1)]
    pairs = pairs[:5]
    specs = []
    for r in roles:
        size = rng.uniform(0.3, 0.8)
        loop = place_loop(rng, simple_loop(rng, rng.choice(SIMPLE_STYLES), size),
                          r["motion"] == 3, size)
        sp = spec(r, [one_body([loop])], rng=rng)
        if r["motion"] == 3:
            sp["ref"] = (rng.uniform(-1.2, 1.2), rng.uniform(-1.2, 1.2))
        else:
            set_slider_line(sp, rng.uniform(-1.2, 1.2), rng.choice([0.0, rng.uniform(-1, 1)]))
        specs.append(sp)
    return scene(specs, pairs=pairs, drive=list(range(count)))


FAMILY_BUILDERS = {
    "convex-arcs": family_convex_arcs,
    "concave-arcs": family_concave_arcs,
    "segments": family_segments,
    "mixed": family_mixed,
    "holes": family_holes,
    "two-depths": family_two_depths,
    "thin": family_thin,
    "tangent": family_tangent,
    "gears": family_gears,
    "copies": family_copies,
    "multi": family_multi,
}


# Checks of a read-back mechanism.

def element_crossings(e1, e2):
    """Points shared by two read elements, or None when they run along a common line
    or circle for more than a point."""
    if e1["kind"] == 0 and e2["kind"] == 0:
        p, r = e1["s"], sub(e1["e"], e1["s"])
        q, s = e2["s"], sub(e2["e"], e2["s"])
        rxs = r[0] * s[1] - r[1] * s[0]
        qp = sub(q, p)
        lr, ls = math.hypot(*r), math.hypot(*s)
        if abs(rxs) <= 1e-13 * lr * ls:
            if abs(qp[0] * r[1] - qp[1] * r[0]) > 1e-12 * lr * max(lr, ls):
                return []
            t0 = dot(qp, r) / (lr * lr)
            t1 = dot(add(qp, s), r) / (lr * lr)
            lo, hi = max(0.0, min(t0, t1)), min(1.0, max(t0, t1))
            if hi - lo > 1e-12:
                return None
            return [add(p, mul(r, lo))] if hi - lo >= -1e-12 else []
        t = (qp[0] * s[1] - qp[1] * s[0]) / rxs
        w = (qp[0] * r[1] - qp[1] * r[0]) / rxs
        if -1e-12 <= t <= 1.0 + 1e-12 and -1e-12 <= w <= 1.0 + 1e-12:
            return [add(p, mul(r, t))]
        return []
    if e1["kind"] == 0:
        e1, e2 = e2, e1
    if e2["kind"] == 0:
        return [q for q in mm.segment_circle_points(e2["s"], e2["e"], e1["c"], e1["r"])
                if mm.on_arc(e1, q, 1e-9)]
    c1, r1, c2, r2 = e1["c"], e1["r"], e2["c"], e2["r"]
    d = math.dist(c1, c2)
    if d <= 1e-12 and abs(r1 - r2) <= 1e-12:
        def middle(e):
            a0, sweep = mm.arc_span(e)
            return add(e["c"], mm.polar(e["r"], a0 + sweep / 2.0))
        if mm.on_arc(e1, middle(e2), 1e-9) or mm.on_arc(e2, middle(e1), 1e-9):
            return None
        return [q for q in (e2["s"], e2["e"]) if mm.on_arc(e1, q, 1e-9)]
    if d > r1 + r2 + 1e-12 or d < abs(r1 - r2) - 1e-12 or d == 0.0:
        return []
    return [q for q in mm.circle_intersection(c1, r1, c2, r2)
            if mm.on_arc(e1, q, 1e-9) and mm.on_arc(e2, q, 1e-9)]


def check_body(bd, scale):
    """Every loop simple and apart from the other loops of its body, holes inside the
    outer loop. Raises Invalid."""
    items = []
    for li, loop in enumerate(bd["loops"]):
        for k, e in enumerate(loop):
            items.append((li, k, e, mm.bbox(e)))
    near = 1e-9 * max(scale, 1.0)
    for i in range(len(items)):
        li, ki, ei, bi = items[i]
        for j in range(i + 1, len(items)):
            lj, kj, ej, bj = items[j]
            if mm.bbox_distance(bi, bj) > near:
                continue
            points = element_crossings(ei, ej)
            if points is None:
                raise Invalid("elements run along each other")
            joints = []
            if li == lj:
                n = len(bd["loops"][li])
                if (ki + 1) % n == kj:
                    joints.append(mm.exit_(ei))
                if (kj + 1) % n == ki:
                    joints.append(mm.exit_(ej))
            for q in points:
                if not any(math.dist(q, jp) <= near for jp in joints):
                    raise Invalid("loop %d crosses or touches loop %d" % (li, lj))
    if len(bd["loops"]) > 1:
        outer = mm.polyline(bd["loops"][0], 1e-3 * scale)
        for loop in bd["loops"][1:]:
            if not mm.point_in_polygon(mm.entry(loop[0]), outer):
                raise Invalid("hole outside its outer loop")


def check_mechanism(m):
    rep = mm.Report()
    mm.check_loops(m, rep)
    if rep.failed:
        raise Invalid("; ".join(line for line in rep.lines if line.startswith("FAIL")))
    for p in m["parts"]:
        count = sum(len(loop) for bd in p["bodies"] for loop in bd["loops"])
        if count > ELEMENT_LIMIT:
            raise Invalid("%d elements in one part" % count)
        for bd in p["bodies"]:
            check_body(bd, mm.part_scale(p))
    for a, b, _tol in m["pairs"]:
        if a == b or mm.working_frame_bodies(m, a, b) is None:
            raise Invalid("pair %d-%d refused" % (a, b))
        if not any(mm.depths_overlap(g, h) for g in m["parts"][a]["bodies"]
                   for h in m["parts"][b]["bodies"]):
            raise Invalid("pair %d-%d has no bodies at common depths" % (a, b))


# Initial positions.

def body_box(bd):
    boxes = [e["box"] for loop in bd["loops"] for e in loop]
    return (min(b[0] for b in boxes), min(b[1] for b in boxes),
            max(b[2] for b in boxes), max(b[3] for b in boxes))


def pair_overlap(m, a, b, xa, xb):
    """The two parts placed at xa and xb overlap in some pair of bodies at common
    depths (touching counts)."""
    pa, pb = m["parts"][a], m["parts"][b]
    step = 1e-3 * max(mm.part_scale(pa), mm.part_scale(pb), 1e-3)
    for g in mm.place(pa, xa):
        for h in mm.place(pb, xb):
            if not mm.depths_overlap(g, h):
                continue
            if mm.bbox_distance(body_box(g), body_box(h)) > 0.0:
                continue
            if mm.bodies_overlap(g, h, step):
                return True
    return False


def all_free(m, positions):
    return not any(pair_overlap(m, a, b, positions[a], positions[b])
                   for a, b, _ in m["pairs"])


def world_elements(p, position):
    return [e for bd in mm.place(p, position) for loop in bd["loops"] for e in loop]


def position_range(m, i):
    """Positions of part i worth trying: any angle for a rotating part; for a slider,
    the positions at which its extent along its direction meets the extent of its
    first partner (a rotating partner's disc), widened by a fifth."""
    p = m["parts"][i]
    if p["rotating"]:
        return (-PI, PI)
    u = p["direction"]
    lo, hi = extent(world_elements(p, 0.0), u)
    for a, b, _ in m["pairs"]:
        if i not in (a, b):
            continue
        q = m["parts"][b if a == i else a]
        if q["rotating"]:
            R = reach(world_elements(q, 0.0), q["ref"])
            c = dot(q["ref"], u)
            qlo, qhi = c - R, c + R
        else:
            qlo, qhi = extent(world_elements(q, 0.0), u)
        t0, t1 = qlo - hi, qhi - lo
        w = 0.2 * (t1 - t0)
        return (t0 - w, t1 + w)
    return (-1.0, 1.0)


def search_start(rng, m, preferred):
    """Initial positions at which no pair overlaps: the preferred ones when free, else
    the first free one of a few random draws; the preferred (or last) draw when none
    is free. Returns the positions and whether they are free."""
    n = len(m["parts"])
    if preferred is not None and all_free(m, preferred):
        return list(preferred), True
    ranges = [position_range(m, i) for i in range(n)]
    last = list(preferred) if preferred is not None else None
    for _ in range(START_TRIES):
        trial = [rng.uniform(*ranges[i]) for i in range(n)]
        if all_free(m, trial):
            return trial, True
        if last is None:
            last = trial
    return last, False


def approach(rng, m, positions, eps):
    """Moves one part of the first pair from a free start towards contact, until it is
    eps (in its own units: angle times reach for a rotating part) short of touching."""
    a, b, _ = m["pairs"][0]
    mover = rng.choice([a, b])
    p = m["parts"][mover]
    lo, hi = position_range(m, mover)
    lever = reach(world_elements(p, 0.0), p["ref"]) if p["rotating"] else 1.0
    sense = rng.choice([1.0, -1.0])

    def blocked(x):
        trial = list(positions)
        trial[mover] = x
        return pair_overlap(m, a, b, trial[a], trial[b])

    x0 = positions[mover]
    span = TWO_PI if p["rotating"] else (hi - lo)
    step = span / 200.0
    free, hit = x0, None
    for k in range(1, 201):
        x = x0 + sense * k * step
        if blocked(x):
            hit = x
            break
        free = x
    if hit is None:
        return positions
    for _ in range(60):
        mid = 0.5 * (free + hit)
        if blocked(mid):
            hit = mid
        else:
            free = mid
    out = list(positions)
    out[mover] = hit - sense * eps / lever
    if blocked(out[mover]):
        return positions
    return out


# Assembly.

def build_mechanism(rng, sc):
    specs = sc["specs"]
    parts = []
    for i, sp in enumerate(specs):
        r = sp["role"]
        colour = (rng.randint(40, 220), rng.randint(40, 220), rng.randint(40, 220))
        direction_angle = r["angle"] if r["motion"] == 4 else \
            (0.0 if rng.random() < 0.8 else rng.uniform(-PI, PI))
        geometry_angle = sp["g"] if r["motion"] != 3 else \
            (0.0 if rng.random() < 0.8 else rng.uniform(-PI, PI))
        parts.append(mm.part("p%d" % i, colour, r["motion"], sp["ref"], sp["bodies"],
                             geometry_angle=geometry_angle,
                             direction_angle=direction_angle))
    pairs = []
    for a, b in sc["pairs"]:
        tol = float("%.3g" % (1e-3 * 2.0 ** rng.uniform(-1.0, 1.0)))
        pairs.append((a, b, tol) if rng.random() < 0.5 else (b, a, tol))
    script = []
    for _ in range(rng.choice([1, 2])):
        drives = []
        for index in rng.sample(sc["drive"], min(len(sc["drive"]),
                                                 rng.choice([1, 1, 1, 2]))):
            rate = rng.uniform(0.3, 1.2) if specs[index]["role"]["motion"] == 3 \
                else rng.uniform(0.1, 0.6)
            drives.append((index, rate * rng.choice([1.0, -1.0])))
        script.append((float("%.3g" % rng.uniform(0.5, 2.5)), drives))
    return {"parts": parts, "pairs": pairs, "script": script,
            "initial": [0.0] * len(parts), "view": (-5.0, 5.0, -5.0, 5.0)}


def view_box(m):
    boxes = []
    for i, p in enumerate(m["parts"]):
        for bd in mm.place(p, m["initial"][i]):
            boxes.append(body_box(bd))
    return mm.square_view(boxes)


def generate(seed, index, family, kind):
    """The text of mechanism `index`, and a one-line note on it."""
    rng = random.Random("kinemap-random-mechanism:%d:%d:%s:%s" % (seed, index, family, kind))
    last = None
    for _ in range(ATTEMPTS):
        try:
            sc = FAMILY_BUILDERS[family](rng, kind)
            m = build_mechanism(rng, sc)
            text = mm.write_mechanism(m)
            read = mm.read_mechanism(text)
            check_mechanism(read)
        except (Invalid, AssertionError, ValueError, ZeroDivisionError) as error:
            last = error
            continue
        start, free = search_start(rng, read, sc["initial"])
        if free and sc["tangentStart"] is not None:
            start = approach(rng, read, start, sc["tangentStart"])
        m["initial"] = start
        read["initial"] = start
        m["view"] = view_box(read)
        text = mm.write_mechanism(m)
        back = mm.read_mechanism(text)
        if back["used"] != len(back["tokens"]):
            raise RuntimeError("tokens left after the view")
        elements = sum(len(loop) for p in back["parts"] for bd in p["bodies"]
                       for loop in bd["loops"])
        return text, "%d parts, %d pairs, %d elements, %s start" % (
            len(back["parts"]), len(back["pairs"]), elements, "free" if free else "overlapping")
    raise RuntimeError("mechanism %d (%s, %s): no valid draw in %d attempts; last: %s"
                       % (index, family, kind, ATTEMPTS, last))


def file_name(index, family, kind):
    return "%05d-%s-%s.mech" % (index, kind, family)


def job(args):
    seed, index, family, kind, out = args
    text, note = generate(seed, index, family, kind)
    path = os.path.join(out, file_name(index, family, kind))
    with open(path, "w") as f:
        f.write(text)
    return path, note


def plan(first, count, families, kinds):
    for index in range(first, first + count):
        yield index, families[index % len(families)], \
            kinds[(index // len(families)) % len(kinds)]


def names(text, allowed, what):
    chosen = [x for x in text.split(",") if x] if text else list(allowed)
    for x in chosen:
        if x not in allowed:
            raise SystemExit("random_mechanisms.py: unknown %s %r (one of %s)"
                             % (what, x, ", ".join(allowed)))
    return chosen


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--count", type=int, required=True)
    parser.add_argument("--out", required=True, help="directory (created when missing)")
    parser.add_argument("--family", default="", help="comma-separated families (default all: "
                        + ", ".join(FAMILIES) + ")")
    parser.add_argument("--kind", default="", help="comma-separated pair kinds (default all: "
                        + ", ".join(KINDS) + ")")
    parser.add_argument("--first", type=int, default=0, help="index of the first file")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--verbose", action="store_true", help="one line per file")
    args = parser.parse_args(argv)
    families = names(args.family, FAMILIES, "family")
    kinds = names(args.kind, KINDS, "kind")
    os.makedirs(args.out, exist_ok=True)
    work = [(args.seed, i, f, k, args.out) for i, f, k in
            plan(args.first, args.count, families, kinds)]
    if args.jobs > 1 and len(work) > 1:
        with multiprocessing.Pool(args.jobs) as pool:
            results = pool.map(job, work, chunksize=1)
    else:
        results = [job(w) for w in work]
    if args.verbose:
        for path, note in results:
            print("%s: %s" % (path, note))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
