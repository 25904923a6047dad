#!/usr/bin/env python3
"""Builds the example mechanisms of examples/ and checks them before writing.

    python3 tools/make_mechanisms.py           check every example, then write them all
    python3 tools/make_mechanisms.py --check   only check the .mech files now in examples/

Every example is described here in the order a designer thinks of it (outer loops
counter-clockwise, holes clockwise, both in the order the outline is travelled), turned
into the token stream of a mechanism file, read back by an independent reader that
follows the program's reading rules (reading rotation of translating parts, one
placement of each chain per displacement value, reversed element order of every loop
after the first of a body), and checked:

  * closure: every element, travelled by its side flag, leaves its loop where the next
    element enters (largest gap reported; at most 1e-9 is accepted);
  * arcs: both end points lie on the circle;
  * orientation: signed area of a dense polyline through each loop, positive for the
    first loop of a body, negative for the others;
  * placement: at the initial positions no two parts of a pair overlap in any pair of
    bodies whose depth intervals overlap (exact element intersection tests plus
    containment); the smallest clearance is reported;
  * meshing (gears, rack, yoke, double cam): along the first part's motion the second
    part keeps a free interval of positive width around the nominal motion, so the
    script can drive the pair without a jam.

Nothing is written unless every example passes. Python 3 standard library only; the
files are committed, the test suite never runs this script.
"""

import math
import os
import sys

TWO_PI = 2.0 * math.pi
EXAMPLES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")

# Accepted gap between the exit of one element and the entry of the next.
GAP_LIMIT = 1e-9


# Element records as the designer writes them (in the part's own frame, before the
# reading rotation). An arc is always the counter-clockwise arc from p to q about c.

def seg(p, q, fwd=True):
    return {"kind": 0, "p": p, "q": q, "fwd": fwd}


def arc(p, q, c, r, fwd=True):
    return {"kind": 1, "p": p, "q": q, "fwd": fwd, "c": c, "r": r}


def rot(p, a):
    c, s = math.cos(a), math.sin(a)
    return (c * p[0] - s * p[1], s * p[0] + c * p[1])


def polar(r, a):
    return (r * math.cos(a), r * math.sin(a))


def mirror_y(p):
    return (p[0], -p[1])


def circle_intersection(c1, r1, c2, r2):
    """The two intersection points of two circles, the left one first as seen from c1
    looking at c2."""
    dx, dy = c2[0] - c1[0], c2[1] - c1[1]
    d = math.hypot(dx, dy)
    a = (r1 * r1 - r2 * r2 + d * d) / (2.0 * d)
    h = math.sqrt(max(0.0, r1 * r1 - a * a))
    mx, my = c1[0] + a * dx / d, c1[1] + a * dy / d
    return ((mx - h * dy / d, my + h * dx / d), (mx + h * dy / d, my - h * dx / d))


def rectangle(x0, y0, x1, y1):
    """Counter-clockwise rectangle [x0, x1] x [y0, y1] starting at the lower left."""
    return [seg((x0, y0), (x1, y0)), seg((x1, y0), (x1, y1)),
            seg((x1, y1), (x0, y1)), seg((x0, y1), (x0, y0))]


def chain(elements, displacements=(0.0,)):
    return {"elements": list(elements), "displacements": list(displacements)}


def body(depth_low, depth_high, loops):
    """loops: each a list of chains, in the order the outline is travelled."""
    return {"depth": (depth_low, depth_high), "loops": loops}


def part(name, color, motion, ref, bodies, geometry_angle=0.0, direction_angle=0.0):
    return {"name": name, "color": color, "motion": motion, "ref": ref,
            "geometryAngle": geometry_angle, "directionAngle": direction_angle,
            "bodies": bodies}


# Writing a mechanism file.

def fmt(x):
    """Shortest text that reads back as exactly the same double."""
    if isinstance(x, bool):
        return "1" if x else "0"
    if isinstance(x, int):
        return str(x)
    if x == 0.0:
        return "0"
    if x == int(x) and abs(x) < 1e15:
        return str(int(x))
    return repr(x)


def write_element(e):
    tokens = [0, e["kind"], e["p"][0], e["p"][1], e["q"][0], e["q"][1], e["fwd"]]
    if e["kind"] != 0:
        tokens += [e["c"][0], e["c"][1], e["r"], 0, 0]
    return " ".join(fmt(t) for t in tokens)


def file_order(loop_chains):
    """A hole given in travel order, turned into the order the file stores it: the
    reader reverses the concatenated output of the loop's chains, which is the same as
    reversing the chains, each chain's displacement list and each chain's elements."""
    return [chain(list(reversed(c["elements"])), list(reversed(c["displacements"])))
            for c in reversed(loop_chains)]


def write_mechanism(m):
    lines = ["0 0 %d %d 0 0" % (len(m["parts"]), len(m["pairs"]))]
    for p in m["parts"]:
        r, g, b = p["color"]
        lines.append("%s %d %d %d %d 0" % (p["name"], len(p["bodies"]), r, g, b))
        lines.append(" ".join(fmt(t) for t in (
            float(p["motion"]), p["ref"][0], p["ref"][1], p["geometryAngle"], 0.0, 0.0,
            p["directionAngle"])))
        for bd in p["bodies"]:
            lines.append("%d %s %s" % (len(bd["loops"]), fmt(bd["depth"][0]),
                                       fmt(bd["depth"][1])))
            for i, loop in enumerate(bd["loops"]):
                chains = loop if i == 0 else file_order(loop)
                lines.append("%d" % len(chains))
                for c in chains:
                    lines.append("%d" % len(c["elements"]))
                    lines.extend(write_element(e) for e in c["elements"])
                    lines.append(" ".join([str(len(c["displacements"]))] +
                                          [fmt(v) for v in c["displacements"]]))
    for a, b, tol in m["pairs"]:
        lines.append("%d %d %s" % (a, b, fmt(tol)))
    script = [str(len(m["script"]))]
    for duration, drives in m["script"]:
        script.append(fmt(duration))
        script.append(str(len(drives)))
        for index, rate in drives:
            script += [str(index), fmt(rate)]
    lines.append(" ".join(script))
    lines.append(" ".join(fmt(x) for x in m["initial"]))
    lines.append(" ".join(fmt(x) for x in (0.0, 0.0) + tuple(m["view"]) + (0.0,)))
    return "\n".join(lines) + "\n"


# Reading a mechanism file back by the program's reading rules.

class Tokens:
    def __init__(self, text):
        self.items = text.split()
        self.at = 0

    def next(self):
        token = self.items[self.at]
        self.at += 1
        return token

    def integer(self):
        return int(self.next())

    def real(self):
        value = float(self.next())
        if not math.isfinite(value):
            raise ValueError("non-finite real")
        return value

    def flag(self):
        token = self.next()
        if token not in ("0", "1"):
            raise ValueError("flag %r" % token)
        return token == "1"


def transform(e, c, s, t):
    """The element turned by (c, s) about the origin, then moved by t."""
    def tp(p):
        return (c * p[0] - s * p[1] + t[0], s * p[0] + c * p[1] + t[1])
    out = dict(e)
    out["s"], out["e"] = tp(e["s"]), tp(e["e"])
    if e["kind"] != 0:
        out["c"] = tp(e["c"])
    return out


def read_mechanism(text):
    tk = Tokens(text)
    header = [tk.integer() for _ in range(6)]
    part_count, pair_count = header[2], header[3]
    parts = []
    for _ in range(part_count):
        name = tk.next()
        body_count = tk.integer()
        color = [tk.integer() for _ in range(3)]
        tk.integer()
        motion, ref_x, ref_y, geometry_angle, _r1, _r2, direction_angle = \
            [tk.real() for _ in range(7)]
        if motion not in (1.0, 2.0, 3.0, 4.0, 5.0):
            raise ValueError("motion type %r" % motion)
        rotating = motion == 3.0
        direction = {1.0: (1.0, 0.0), 5.0: (1.0, 0.0), 2.0: (0.0, 1.0)}.get(
            motion, (math.cos(direction_angle), math.sin(direction_angle)))
        ref = (ref_x, ref_y)
        rc, rs = 1.0, 0.0
        if not rotating:
            t = ref_x * direction[0] + ref_y * direction[1]
            ref = (ref_x - t * direction[0], ref_y - t * direction[1])
            rc, rs = math.cos(geometry_angle), math.sin(geometry_angle)
        bodies = []
        for _ in range(body_count):
            loop_count = tk.integer()
            depth = (tk.real(), tk.real())
            loops = []
            for li in range(loop_count):
                elements = []
                for _ in range(tk.integer()):
                    pattern = []
                    for _ in range(tk.integer()):
                        tk.integer()
                        kind = tk.integer()
                        p1 = (tk.real(), tk.real())
                        p2 = (tk.real(), tk.real())
                        fwd = tk.flag()
                        e = {"kind": 0 if kind == 0 else 1, "fwd": fwd,
                             "s": (rc * p1[0] - rs * p1[1], rs * p1[0] + rc * p1[1]),
                             "e": (rc * p2[0] - rs * p2[1], rs * p2[0] + rc * p2[1])}
                        if kind != 0:
                            cc = (tk.real(), tk.real())
                            e["c"] = (rc * cc[0] - rs * cc[1], rs * cc[0] + rc * cc[1])
                            e["r"] = tk.real()
                            tk.real()
                            tk.real()
                        pattern.append(e)
                    displacements = [tk.real() for _ in range(tk.integer())]
                    for v in displacements:
                        for e in pattern:
                            if v == 0.0:
                                elements.append(dict(e))
                            elif rotating:
                                elements.append(transform(e, math.cos(v), math.sin(v),
                                                          (0.0, 0.0)))
                            else:
                                elements.append(transform(e, 1.0, 0.0, (
                                    v * direction[0], v * direction[1])))
                if li > 0:
                    elements.reverse()
                loops.append(elements)
            bodies.append({"depth": depth, "loops": loops})
        parts.append({"name": name, "color": color, "rotating": rotating, "ref": ref,
                      "direction": direction, "bodies": bodies})
    pairs = [(tk.integer(), tk.integer(), tk.real()) for _ in range(pair_count)]
    for a, b, _ in pairs:
        if not (0 <= a < part_count and 0 <= b < part_count):
            raise ValueError("pair index out of range")
    script = []
    for _ in range(tk.integer()):
        duration = tk.real()
        drives = []
        for _ in range(tk.integer()):
            index = tk.integer()
            if not 0 <= index < part_count:
                raise ValueError("drive index out of range")
            drives.append((index, tk.real()))
        script.append((duration, drives))
    initial = [tk.real() for _ in range(part_count)]
    view = [tk.real() for _ in range(7)][2:6]
    return {"parts": parts, "pairs": pairs, "script": script, "initial": initial,
            "view": view, "tokens": tk.items, "used": tk.at}


# Geometry of read elements.

def entry(e):
    return e["s"] if e["fwd"] else e["e"]


def exit_(e):
    return e["e"] if e["fwd"] else e["s"]


def arc_span(e):
    """Start angle and counter-clockwise sweep of an arc; a full circle when start and
    end points are equal."""
    c = e["c"]
    a0 = math.atan2(e["s"][1] - c[1], e["s"][0] - c[0])
    if e["s"] == e["e"]:
        return a0, TWO_PI
    a1 = math.atan2(e["e"][1] - c[1], e["e"][0] - c[0])
    return a0, (a1 - a0) % TWO_PI


def on_arc(e, q, slack=1e-12):
    a0, sweep = arc_span(e)
    d = (math.atan2(q[1] - e["c"][1], q[0] - e["c"][0]) - a0) % TWO_PI
    return d <= sweep + slack or d >= TWO_PI - slack


def sample(e, step):
    """Points of the element in travel order, at most `step` apart along it; the end
    points are the stored ones."""
    if e["kind"] == 0:
        n = max(1, int(math.ceil(math.dist(e["s"], e["e"]) / step)))
        pts = [(e["s"][0] + (e["e"][0] - e["s"][0]) * k / n,
                e["s"][1] + (e["e"][1] - e["s"][1]) * k / n) for k in range(n + 1)]
    else:
        a0, sweep = arc_span(e)
        n = max(2, int(math.ceil(sweep * e["r"] / step)))
        pts = [(e["c"][0] + e["r"] * math.cos(a0 + sweep * k / n),
                e["c"][1] + e["r"] * math.sin(a0 + sweep * k / n)) for k in range(n + 1)]
        pts[0] = e["s"]
        pts[-1] = e["e"]
    return pts if e["fwd"] else pts[::-1]


def bbox(e):
    xs = [e["s"][0], e["e"][0]]
    ys = [e["s"][1], e["e"][1]]
    if e["kind"] != 0:
        c, r = e["c"], e["r"]
        for k in range(4):
            q = (c[0] + r * math.cos(k * math.pi / 2), c[1] + r * math.sin(k * math.pi / 2))
            if on_arc(e, q):
                xs.append(q[0])
                ys.append(q[1])
    return (min(xs), min(ys), max(xs), max(ys))


def bbox_distance(a, b):
    dx = max(0.0, a[0] - b[2], b[0] - a[2])
    dy = max(0.0, a[1] - b[3], b[1] - a[3])
    return math.hypot(dx, dy)


def cross(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])


def segments_intersect(p1, p2, q1, q2):
    d1, d2 = cross(q1, q2, p1), cross(q1, q2, p2)
    d3, d4 = cross(p1, p2, q1), cross(p1, p2, q2)
    if ((d1 > 0 and d2 < 0) or (d1 < 0 and d2 > 0)) and \
            ((d3 > 0 and d4 < 0) or (d3 < 0 and d4 > 0)):
        return True

    def within(a, b, p):
        return min(a[0], b[0]) <= p[0] <= max(a[0], b[0]) and \
            min(a[1], b[1]) <= p[1] <= max(a[1], b[1])
    return (d1 == 0 and within(q1, q2, p1)) or (d2 == 0 and within(q1, q2, p2)) or \
        (d3 == 0 and within(p1, p2, q1)) or (d4 == 0 and within(p1, p2, q2))


def segment_circle_points(p, q, c, r):
    d = (q[0] - p[0], q[1] - p[1])
    f = (p[0] - c[0], p[1] - c[1])
    a = d[0] * d[0] + d[1] * d[1]
    b = 2.0 * (f[0] * d[0] + f[1] * d[1])
    cc = f[0] * f[0] + f[1] * f[1] - r * r
    disc = b * b - 4.0 * a * cc
    if disc < 0.0:
        return []
    root = math.sqrt(disc)
    out = []
    for t in ((-b - root) / (2.0 * a), (-b + root) / (2.0 * a)):
        if -1e-12 <= t <= 1.0 + 1e-12:
            out.append((p[0] + t * d[0], p[1] + t * d[1]))
    return out


def elements_intersect(e1, e2):
    """True when the two elements share a point (touching counts)."""
    if e1["kind"] == 0 and e2["kind"] == 0:
        return segments_intersect(e1["s"], e1["e"], e2["s"], e2["e"])
    if e1["kind"] == 0:
        e1, e2 = e2, e1
    if e2["kind"] == 0:
        return any(on_arc(e1, q) for q in
                   segment_circle_points(e2["s"], e2["e"], e1["c"], e1["r"]))
    c1, r1, c2, r2 = e1["c"], e1["r"], e2["c"], e2["r"]
    d = math.dist(c1, c2)
    if d == 0.0:
        if r1 != r2:
            return False
        # Coincident circles: they share a point when either arc holds an end of the
        # other.
        return on_arc(e1, e2["s"]) or on_arc(e1, e2["e"]) or on_arc(e2, e1["s"])
    if d > r1 + r2 or d < abs(r1 - r2):
        return False
    return any(on_arc(e1, q) and on_arc(e2, q) for q in circle_intersection(c1, r1, c2, r2))


def point_element_distance(q, e):
    if e["kind"] == 0:
        s, t = e["s"], e["e"]
        d = (t[0] - s[0], t[1] - s[1])
        L2 = d[0] * d[0] + d[1] * d[1]
        u = 0.0 if L2 == 0 else max(0.0, min(1.0, ((q[0] - s[0]) * d[0] +
                                                    (q[1] - s[1]) * d[1]) / L2))
        return math.dist(q, (s[0] + u * d[0], s[1] + u * d[1]))
    # The nearest point of the circle lies on the arc exactly when q's direction from
    # the centre does; the centre itself is at distance r from every point.
    if q == e["c"]:
        return e["r"]
    if on_arc(e, q):
        return abs(math.dist(q, e["c"]) - e["r"])
    return min(math.dist(q, e["s"]), math.dist(q, e["e"]))


def polyline(loop, step):
    pts = []
    for e in loop:
        pts.extend(sample(e, step)[:-1])
    return pts


def signed_area(pts):
    return 0.5 * sum(pts[i - 1][0] * pts[i][1] - pts[i][0] * pts[i - 1][1]
                     for i in range(len(pts)))


def point_in_polygon(q, pts):
    inside = False
    n = len(pts)
    for i in range(n):
        a, b = pts[i - 1], pts[i]
        if (a[1] > q[1]) != (b[1] > q[1]):
            x = a[0] + (q[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1])
            if x > q[0]:
                inside = not inside
    return inside


def part_scale(p):
    reach = 0.0
    for bd in p["bodies"]:
        for loop in bd["loops"]:
            for e in loop:
                reach = max(reach, math.hypot(*e["s"]))
                if e["kind"] != 0:
                    reach = max(reach, math.hypot(*e["c"]) + e["r"])
    return reach


def place(p, position):
    """The part's bodies in world coordinates at the given position: a rotating part
    turns by the position about its pivot; a translating part moves its frame origin to
    refPoint + position * direction."""
    if p["rotating"]:
        return moved_bodies(p["bodies"], math.cos(position), math.sin(position), p["ref"])
    return moved_bodies(p["bodies"], 1.0, 0.0, (p["ref"][0] + position * p["direction"][0],
                                                p["ref"][1] + position * p["direction"][1]))


def depths_overlap(g, h):
    return h["depth"][1] > g["depth"][0] and h["depth"][0] < g["depth"][1]


def boundaries_intersect(g, h):
    for la in g["loops"]:
        for lb in h["loops"]:
            for ea in la:
                for eb in lb:
                    if bbox_distance(ea["box"], eb["box"]) == 0.0 and \
                            elements_intersect(ea, eb):
                        return True
    return False


def in_material(q, bd, step):
    """The point lies inside the body's outer loop and outside every hole."""
    polys = [polyline(loop, step) for loop in bd["loops"]]
    return point_in_polygon(q, polys[0]) and \
        not any(point_in_polygon(q, poly) for poly in polys[1:])


def bodies_overlap(g, h, step):
    if boundaries_intersect(g, h):
        return True
    return in_material(entry(g["loops"][0][0]), h, step) or \
        in_material(entry(h["loops"][0][0]), g, step)


def clearance(g, h, step):
    """Smallest distance between the boundaries of two bodies: sampled points of each
    element measured exactly against the elements of the other body."""
    candidates = []
    for la in g["loops"]:
        for lb in h["loops"]:
            for ea in la:
                for eb in lb:
                    candidates.append((bbox_distance(ea["box"], eb["box"]), ea, eb))
    candidates.sort(key=lambda t: t[0])
    best = math.inf
    for d, ea, eb in candidates:
        if d > best:
            break
        for q in sample(ea, step):
            best = min(best, point_element_distance(q, eb))
        for q in sample(eb, step):
            best = min(best, point_element_distance(q, ea))
    return best


def pair_overlaps(pa, xa, pb, xb, step):
    ga, gb = place(pa, xa), place(pb, xb)
    return any(bodies_overlap(g, h, step) for g in ga for h in gb if depths_overlap(g, h))


def moved_bodies(bodies, c, s, t):
    """The bodies with every element turned by (c, s) about the origin and moved by t."""
    out = []
    for bd in bodies:
        loops = []
        for loop in bd["loops"]:
            placed = [transform(e, c, s, t) for e in loop]
            for e in placed:
                e["box"] = bbox(e)
            loops.append(placed)
        out.append({"depth": bd["depth"], "loops": loops})
    return out


def working_frame_bodies(m, a, b):
    """The two parts of a pair placed at their initial positions the way the pair
    construction places them: parts ordered (a rotating part first), the working frame
    at the first part's reference point, a translating second part turned onto +x, the
    whole frame turning with it (the difference of the reference points too). None for a
    refused pair."""
    pa, pb = m["parts"][a], m["parts"][b]
    if pa["rotating"]:
        first, second = a, b
    elif pb["rotating"]:
        first, second = b, a
    else:
        first, second = (a, b) if pa["direction"][0] == 1.0 else (b, a)
    P, Q = m["parts"][first], m["parts"][second]
    x, y = m["initial"][first], m["initial"][second]
    offset = (Q["ref"][0] - P["ref"][0], Q["ref"][1] - P["ref"][1])
    if P["rotating"] and Q["rotating"]:
        return (moved_bodies(P["bodies"], math.cos(x), math.sin(x), (0.0, 0.0)),
                moved_bodies(Q["bodies"], math.cos(y), math.sin(y), offset))
    if P["rotating"]:
        d = Q["direction"]
        c, s = 1.0, 0.0
        if d[0] != 1.0:
            length = math.sqrt(d[0] * d[0] + d[1] * d[1])
            c, s = d[0] / length, -d[1] / length
        first_aligned = moved_bodies(P["bodies"], c, s, (0.0, 0.0))
        turned = (c * offset[0] - s * offset[1], s * offset[0] + c * offset[1])
        second_aligned = moved_bodies(Q["bodies"], c, s, turned)
        return (moved_bodies(first_aligned, math.cos(x), math.sin(x), (0.0, 0.0)),
                moved_bodies(second_aligned, 1.0, 0.0, (y, 0.0)))
    if P["direction"][0] != 1.0 or Q["direction"][1] != 1.0:
        return None
    second_aligned = moved_bodies(Q["bodies"], 1.0, 0.0, offset)
    return (moved_bodies(P["bodies"], 1.0, 0.0, (x, 0.0)),
            moved_bodies(second_aligned, 1.0, 0.0, (0.0, y)))


def pair_blocked_fast(ga, pb, y):
    """Boundary crossing only: used along the meshing sweep, where the parts stay
    engaged and any overlap shows as crossing outlines."""
    gb = place(pb, y)
    return any(boundaries_intersect(g, h) for g in ga for h in gb if depths_overlap(g, h))


# Checks.

class Report:
    def __init__(self):
        self.lines = []
        self.failed = False

    def note(self, text):
        self.lines.append(text)

    def fail(self, text):
        self.lines.append("FAIL: " + text)
        self.failed = True


def check_loops(m, rep):
    worst_gap = 0.0
    for p in m["parts"]:
        step = part_scale(p) * 1e-3
        for bi, bd in enumerate(p["bodies"]):
            if bd["depth"][0] >= bd["depth"][1]:
                rep.fail("%s body %d: empty depth interval" % (p["name"], bi))
            for li, loop in enumerate(bd["loops"]):
                if not loop:
                    rep.fail("%s body %d loop %d is empty" % (p["name"], bi, li))
                    continue
                gap = max(math.dist(exit_(loop[i - 1]), entry(loop[i]))
                          for i in range(len(loop)))
                worst_gap = max(worst_gap, gap)
                if gap > GAP_LIMIT:
                    rep.fail("%s body %d loop %d: gap %.3g" % (p["name"], bi, li, gap))
                for e in loop:
                    if e["kind"] == 0:
                        if e["s"] == e["e"]:
                            rep.fail("%s: degenerate segment" % p["name"])
                    else:
                        off = max(abs(math.dist(e["s"], e["c"]) - e["r"]),
                                  abs(math.dist(e["e"], e["c"]) - e["r"]))
                        if off > GAP_LIMIT:
                            rep.fail("%s: arc end off its circle by %.3g" % (p["name"], off))
                area = signed_area(polyline(loop, step))
                kind = "outer" if li == 0 else "hole"
                rep.note("  %s body %d [%g, %g] %s loop: %d elements, area %.6g, gap %.3g"
                         % (p["name"], bi, bd["depth"][0], bd["depth"][1], kind, len(loop),
                            area, gap))
                if (li == 0) != (area > 0):
                    rep.fail("%s body %d loop %d has the wrong orientation"
                             % (p["name"], bi, li))
    rep.note("  largest gap between consecutive elements: %.3g" % worst_gap)
    return worst_gap


def check_initial(m, rep):
    smallest = math.inf
    for a, b, _tol in m["pairs"]:
        pa, pb = m["parts"][a], m["parts"][b]
        xa, xb = m["initial"][a], m["initial"][b]
        step = 2e-4 * max(part_scale(pa), part_scale(pb))
        ga, gb = place(pa, xa), place(pb, xb)
        combined = [(g, h) for g in ga for h in gb if depths_overlap(g, h)]
        if not combined:
            rep.fail("pair %d-%d: no bodies at common depths" % (a, b))
        for g, h in combined:
            if bodies_overlap(g, h, step):
                rep.fail("pair %d-%d overlaps at the initial positions" % (a, b))
            else:
                gap = clearance(g, h, step)
                smallest = min(smallest, gap)
                rep.note("  pair %s-%s, depths [%g, %g]/[%g, %g]: apart, clearance %.4g"
                         % (pa["name"], pb["name"], g["depth"][0], g["depth"][1],
                            h["depth"][0], h["depth"][1], gap))
        # The configuration space is built in the pair's working frame; the initial
        # configuration must be free there too, with the same clearance.
        frame = working_frame_bodies(m, a, b)
        if frame is None:
            rep.fail("pair %d-%d would be refused (two translating parts not along +x "
                     "and +y)" % (a, b))
            continue
        for g in frame[0]:
            for h in frame[1]:
                if not depths_overlap(g, h):
                    continue
                if bodies_overlap(g, h, step):
                    rep.fail("pair %d-%d overlaps in its working frame" % (a, b))
                else:
                    rep.note("  pair %s-%s in the working frame: clearance %.4g"
                             % (pa["name"], pb["name"], clearance(g, h, step)))
    return smallest


def free_interval(ga, pb, y0, step, reach):
    """The interval of free positions of the second part around y0 (free itself),
    with the first part placed as ga; a side is None when it stays free for `reach`."""
    ends = []
    for sense in (1.0, -1.0):
        lo, hi = 0.0, None
        d = step
        while d <= reach:
            if pair_blocked_fast(ga, pb, y0 + sense * d):
                hi = d
                break
            lo = d
            d += step
        if hi is None:
            ends.append(None)
            continue
        for _ in range(40):
            mid = 0.5 * (lo + hi)
            if pair_blocked_fast(ga, pb, y0 + sense * mid):
                hi = mid
            else:
                lo = mid
        ends.append(y0 + sense * lo)
    return ends[1], ends[0]


def check_meshing(m, rep, sweep):
    """Drives the first part of a pair over a range and follows the free interval of
    the second part, starting from its initial position and moving with the nominal
    motion; the interval must keep a positive width and bounded sides."""
    a, b = sweep["pair"]
    pa, pb = m["parts"][a], m["parts"][b]
    x0, y0 = m["initial"][a], m["initial"][b]
    nominal = sweep["nominal"]
    n = sweep["samples"]
    widths, drift, slope = [], 0.0, 0.0
    prev = None
    y = y0
    for k in range(n + 1):
        x = x0 + sweep["range"] * k / n
        if prev is not None:
            y = 0.5 * (prev[1] + prev[2]) + nominal(x) - nominal(prev[0])
        ga = place(pa, x)
        if pair_blocked_fast(ga, pb, y):
            rep.fail("meshing %s-%s: blocked at x = %.6g, y = %.6g"
                     % (pa["name"], pb["name"], x, y))
            return
        lo, hi = free_interval(ga, pb, y, sweep["step"], sweep["reach"])
        if lo is None or hi is None:
            rep.fail("meshing %s-%s: second part unconstrained at x = %.6g"
                     % (pa["name"], pb["name"], x))
            return
        widths.append(hi - lo)
        drift = max(drift, abs(0.5 * (lo + hi) - (y0 + nominal(x) - nominal(x0))))
        if prev is not None:
            dx = x - prev[0]
            slope = max(slope, abs(lo - prev[1]) / dx, abs(hi - prev[2]) / dx)
        prev = (x, lo, hi)
    rep.note("  meshing %s-%s over %.4g: free width %.4g to %.4g, drift from nominal "
             "%.3g, steepest side %.4g" % (pa["name"], pb["name"], sweep["range"],
                                           min(widths), max(widths), drift, slope))
    if min(widths) <= 0.0:
        rep.fail("meshing %s-%s: the free interval closes" % (pa["name"], pb["name"]))
    if slope > sweep["maxSlope"]:
        rep.fail("meshing %s-%s: a side of the free interval jumps (slope %.3g)"
                 % (pa["name"], pb["name"], slope))


def check_view(m, rep):
    xmin, xmax, ymin, ymax = m["view"]
    for i, p in enumerate(m["parts"]):
        for bd in place(p, m["initial"][i]):
            for loop in bd["loops"]:
                for e in loop:
                    bx = e["box"]
                    if bx[0] < xmin or bx[2] > xmax or bx[1] < ymin or bx[3] > ymax:
                        rep.fail("%s lies partly outside the view box" % p["name"])
                        return


def check_text(name, text, sweeps=()):
    rep = Report()
    try:
        m = read_mechanism(text)
    except (IndexError, ValueError) as error:
        rep.fail("cannot read: %s" % error)
        return rep
    if m["used"] != len(m["tokens"]):
        rep.fail("%d tokens after the viewing section" % (len(m["tokens"]) - m["used"]))
    count = sum(len(loop) for p in m["parts"] for bd in p["bodies"] for loop in bd["loops"])
    rep.note("%s: %d parts, %d pairs, %d elements, %d script entries"
             % (name, len(m["parts"]), len(m["pairs"]), count, len(m["script"])))
    check_loops(m, rep)
    smallest = check_initial(m, rep)
    rep.note("  smallest initial clearance: %.4g" % smallest)
    for s in sweeps:
        check_meshing(m, rep, s)
    check_view(m, rep)
    return rep


def square_view(boxes, margin=0.08):
    """A square view box around the given boxes, widened by a margin."""
    xmin = min(b[0] for b in boxes)
    ymin = min(b[1] for b in boxes)
    xmax = max(b[2] for b in boxes)
    ymax = max(b[3] for b in boxes)
    half = 0.5 * max(xmax - xmin, ymax - ymin) * (1.0 + margin)
    cx, cy = 0.5 * (xmin + xmax), 0.5 * (ymin + ymax)
    return tuple(round(v, 2) for v in (cx - half, cx + half, cy - half, cy + half))


# The examples.

def cam_plate():
    """cam-plate: the square cam and the plate of the file format's worked example,
    token for token: a square cam (one segment placed at four angles) turning about the
    origin under a plate that slides along +y."""
    cam = part("cam", (200, 40, 40), 3, (0.0, 0.0), [body(0.0, 1.0, [[chain(
        [seg((1.0, -1.0), (1.0, 1.0))],
        [0.0, math.pi / 2, math.pi, -math.pi / 2])]])])
    plate = part("plate", (40, 40, 200), 2, (0.0, 0.0), [body(0.0, 1.0, [[chain(
        [seg((-2.0, 0.0), (2.0, 0.0)), seg((2.0, 0.0), (2.0, 0.5)),
         seg((2.0, 0.5), (-2.0, 0.5)), seg((-2.0, 0.5), (-2.0, 0.0))])]])])
    return {"parts": [cam, plate], "pairs": [(0, 1, 0.001)],
            "script": [(TWO_PI, [(0, 1.0)])], "initial": [0.0, 1.2],
            "view": (-5.0, 5.0, -5.0, 5.0)}


WORKED_EXAMPLE_TOKENS = """
0 0 2 1 0 0
cam 1 200 40 40 0
3 0 0 0 0 0 0
1 0 1
1
1
0 0 1 -1 1 1 1
4 0 1.5707963267948966 3.141592653589793 -1.5707963267948966
plate 1 40 40 200 0
2 0 0 0 0 0 0
1 0 1
1
4
0 0 -2 0 2 0 1
0 0 2 0 2 0.5 1
0 0 2 0.5 -2 0.5 1
0 0 -2 0.5 -2 0 1
1 0
0 1 0.001
1 6.283185307179586 1 0 1
0 1.2
0 0 -5 5 -5 5 0
""".split()


def eccentric_cam():
    """eccentric-cam: a round disc of radius 1 centred 0.4 off its pivot (one
    full-circle arc) lifting a flat-faced follower that slides along +y. The follower
    starts 0.01 above the top of the disc; the script turns the cam a little over one
    revolution (the follower is lifted to 1.4 and stays there), lowers the follower
    onto the cam, which it turns back, then turns the cam backwards so that it lifts the
    follower again."""
    cam = part("cam", (200, 60, 40), 3, (0.0, 0.0), [body(0.0, 1.0, [[chain(
        [arc((1.4, 0.0), (1.4, 0.0), (0.4, 0.0), 1.0)])]])])
    follower = part("follower", (40, 90, 200), 2, (0.0, 0.0), [body(0.0, 1.0, [[chain(
        rectangle(-1.6, 0.0, 1.6, 0.4))]])])
    return {"parts": [cam, follower], "pairs": [(0, 1, 0.001)],
            "script": [(7.0, [(0, 1.0)]), (1.2, [(1, -0.5)]), (3.0, [(0, -1.0)])],
            "initial": [0.0, 1.01],
            "view": square_view([(-1.4, -1.4, 1.4, 1.4), (-1.6, -1.4, 1.6, 1.82)])}


# Gear teeth. Every flank is one circular arc standing in for an involute: its centre
# is the point where the line of action through the flank's pitch point touches the
# base circle, and its radius is the distance from there to the pitch point, the
# involute's own radius of curvature at the pitch circle.

MODULE = 0.25
PRESSURE_ANGLE = math.radians(20.0)
BACKLASH = 0.04          # total circular backlash of a mesh, on the pitch circle


def gear_tooth(teeth):
    """The elements of one tooth of a gear with `teeth` teeth, centred on the +x axis,
    in travel order (counter-clockwise): rising flank, tip arc, falling flank, root arc
    ending where the next tooth (turned by 2*pi/teeth) rises."""
    r = MODULE * teeth / 2.0
    rb = r * math.cos(PRESSURE_ANGLE)
    rho = r * math.sin(PRESSURE_ANGLE)
    ra = r + MODULE
    rf = r - 1.25 * MODULE
    # Half the tooth thickness on the pitch circle, as an angle.
    psi = (math.pi * MODULE / 2.0 - BACKLASH / 2.0) / (2.0 * r)
    centre = polar(rb, -psi + PRESSURE_ANGLE)
    # The flank circle meets the root and tip circles twice; the point wanted is the
    # one clockwise of the flank centre, on the side of the pitch point.
    foot = circle_intersection((0.0, 0.0), rf, centre, rho)[1]
    tip = circle_intersection((0.0, 0.0), ra, centre, rho)[1]
    assert abs(math.atan2(foot[1], foot[0]) + psi) < 0.2 and tip[1] < 0.0
    next_foot = rot(foot, TWO_PI / teeth)
    return [arc(foot, tip, centre, rho),
            arc(tip, mirror_y(tip), (0.0, 0.0), ra),
            arc(mirror_y(tip), mirror_y(foot), mirror_y(centre), rho),
            arc(mirror_y(foot), next_foot, (0.0, 0.0), rf)]


def gear_part(name, color, teeth, pivot):
    return part(name, color, 3, pivot, [body(0.0, 1.0, [[chain(
        gear_tooth(teeth), [TWO_PI * k / teeth for k in range(teeth)])]])])


def gears():
    """gears: a 12-tooth pinion about the origin meshing with an 18-tooth gear whose
    pivot lies the sum of the pitch radii away on the x axis. Each gear is one chain of
    four arcs placed at its tooth angles. The gear starts half a tooth pitch turned, so
    that the pinion tooth on the +x axis stands in the middle of a space. The script
    drives the pinion one revolution forward, then half a radian back."""
    n1, n2 = 12, 18
    r1, r2 = MODULE * n1 / 2.0, MODULE * n2 / 2.0
    c = r1 + r2
    pinion = gear_part("pinion", (210, 120, 30), n1, (0.0, 0.0))
    gear = gear_part("gear", (40, 120, 180), n2, (c, 0.0))
    ra1, ra2 = r1 + MODULE, r2 + MODULE
    return {"parts": [pinion, gear], "pairs": [(0, 1, 0.001)],
            "script": [(TWO_PI, [(0, 1.0)]), (1.0, [(0, -0.5)])],
            "initial": [0.0, math.pi / n2],
            "view": square_view([(-ra1, -ra1, ra1, ra1), (c - ra2, -ra2, c + ra2, ra2)])}


GEARS_SWEEP = {"pair": (0, 1), "nominal": lambda x: -x * 12.0 / 18.0,
               "range": TWO_PI / 12.0, "samples": 40, "step": TWO_PI / 18.0 / 40.0,
               "reach": TWO_PI / 18.0, "maxSlope": 3.0}


RACK_ANGLE = 0.3
RACK_TEETH = 13


def rack_tooth(pitch_line):
    """One pitch of the rack in its own frame (pitch line y = pitch_line, teeth pointing
    down towards the pinion, body above), from the middle of one space to the middle of
    the next: half root, falling flank, tip, rising flank, half root. Travelled left to
    right, the material above."""
    p = math.pi * MODULE
    s = p / 2.0 - BACKLASH / 2.0       # tooth thickness on the pitch line
    t = math.tan(PRESSURE_ANGLE)
    yr, yt = pitch_line + 1.25 * MODULE, pitch_line - MODULE
    xr, xt = s / 2.0 + 1.25 * MODULE * t, s / 2.0 - MODULE * t
    return [seg((-p / 2.0, yr), (-xr, yr)), seg((-xr, yr), (-xt, yt)),
            seg((-xt, yt), (xt, yt)), seg((xt, yt), (xr, yr)), seg((xr, yr), (p / 2.0, yr))]


def rack_pinion():
    """rack-pinion: the 12-tooth pinion of the gears example about the origin and a
    13-tooth rack sliding along direction angle 0.3 (motion type 4), drawn along its
    motion (geometry angle 0.3), its pitch line tangent to the pinion's pitch circle.
    The rack's line of motion passes through the pinion's pivot (reference point at
    the origin) and the rack's geometry stands the pitch radius off it in the rack's own
    frame, so the pivot and the rack's reference point coincide. The rack's outline is
    one chain for the teeth, placed at multiples of the pitch along the direction, and
    one chain that closes the back. A rack tooth starts over the pinion's pivot three
    pitches off the rack's middle and the pinion has a space facing it; the script
    drives the pinion half a revolution (the rack slides six pitches) and then one
    radian back."""
    p = math.pi * MODULE
    half = RACK_TEETH // 2
    r = MODULE * 12 / 2.0
    yr = r + 1.25 * MODULE
    height = yr + 0.6
    left, right = -(half + 0.5) * p, (half + 0.5) * p
    back = [seg((right, yr), (right, height)), seg((right, height), (left, height)),
            seg((left, height), (left, yr))]
    normal = (-math.sin(RACK_ANGLE), math.cos(RACK_ANGLE))
    rack = part("rack", (60, 150, 60), 4, (0.0, 0.0),
                [body(0.0, 1.0, [[chain(rack_tooth(r),
                                        [p * k for k in range(-half, half + 1)]),
                                  chain(back)]])],
                geometry_angle=RACK_ANGLE, direction_angle=RACK_ANGLE)
    pinion = gear_part("pinion", (210, 120, 30), 12, (0.0, 0.0))
    # The pinion's space, half a tooth pitch from a tooth, faces the rack tooth standing
    # over the pivot.
    theta0 = RACK_ANGLE + math.pi / 2.0 + math.pi / 12.0
    x0 = 3.0 * p
    d = (math.cos(RACK_ANGLE), math.sin(RACK_ANGLE))
    corners = []
    for pos in (x0 - 6.0 * p, x0):
        for u in (left, right):
            for v in (r - MODULE, height):
                ux = u + pos
                corners.append((ux * d[0] + v * normal[0], ux * d[1] + v * normal[1]))
    xs, ys = [q[0] for q in corners], [q[1] for q in corners]
    ra = r + MODULE
    return {"parts": [pinion, rack], "pairs": [(0, 1, 0.001)],
            "script": [(math.pi, [(0, 1.0)]), (1.0, [(0, -1.0)])],
            "initial": [theta0, x0],
            "view": square_view([(-ra, -ra, ra, ra), (min(xs), min(ys), max(xs), max(ys))],
                                margin=0.03)}


RACK_SWEEP = {"pair": (0, 1), "nominal": lambda x: -x * MODULE * 12 / 2.0,
              "range": math.pi, "samples": 60, "step": math.pi * MODULE / 40.0,
              "reach": math.pi * MODULE, "maxSlope": 4.5}


def blocks():
    """blocks: a pusher sliding along +x whose top right corner is rounded (an arc of
    radius 0.3) and a lifter sliding along +y whose lower left corner is cut off by a
    45 degree face. The pusher is driven into the lifter, whose slanted face rides up
    on the rounded corner until the lifter rests on the pusher's top; the pusher is then
    drawn back and the lifter driven down, pushing the pusher back through the same
    contacts."""
    pusher = part("pusher", (190, 90, 40), 1, (0.0, 0.0), [body(0.0, 1.0, [[chain([
        seg((-2.0, 0.0), (0.0, 0.0)), seg((0.0, 0.0), (0.0, 0.7)),
        arc((0.0, 0.7), (-0.3, 1.0), (-0.3, 0.7), 0.3),
        seg((-0.3, 1.0), (-2.0, 1.0)), seg((-2.0, 1.0), (-2.0, 0.0))])]])])
    lifter = part("lifter", (70, 70, 170), 2, (0.5, 0.0), [body(0.0, 1.0, [[chain([
        seg((1.0, 0.0), (2.5, 0.0)), seg((2.5, 0.0), (2.5, 2.0)),
        seg((2.5, 2.0), (0.0, 2.0)), seg((0.0, 2.0), (0.0, 1.0)),
        seg((0.0, 1.0), (1.0, 0.0))])]])])
    return {"parts": [pusher, lifter], "pairs": [(0, 1, 0.001)],
            "script": [(4.0, [(0, 1.0)]), (2.0, [(0, -1.0)]), (1.0, [(1, -0.5)])],
            "initial": [-0.5, 0.4],
            "view": square_view([(-2.5, 0.0, 3.5, 1.0), (0.5, 0.4, 3.0, 3.0)])}


def holed_part():
    """holed-part: a Scotch yoke. A crank turns about the origin; its pin (a circle of
    radius 0.2 at distance 1, depth [0, 1]) runs in a vertical slot with round ends cut
    through a yoke that slides along +x. The slot is the second loop of the yoke's
    body, travelled clockwise; the crank's arm lies at depth [1, 2], above the yoke, and
    meets nothing. The script turns the crank twice at rate 1 and then half a turn
    back; the yoke follows cos(angle) within the pin's play of 0.05 on each side."""
    pin = [arc((1.2, 0.0), (1.2, 0.0), (1.0, 0.0), 0.2)]
    # The arm's outline: the left half circle about the pivot runs counter-clockwise
    # from the bottom to the top, the right half circle about the pin from top to bottom
    # through the right.
    arm = [arc((0.0, 0.3), (0.0, -0.3), (0.0, 0.0), 0.3), seg((0.0, -0.3), (1.0, -0.3)),
           arc((1.0, -0.3), (1.0, 0.3), (1.0, 0.0), 0.3), seg((1.0, 0.3), (0.0, 0.3))]
    crank = part("crank", (180, 50, 50), 3, (0.0, 0.0),
                 [body(0.0, 1.0, [[chain(pin)]]), body(1.0, 2.0, [[chain(arm)]])])
    w, h = 0.25, 1.15
    # The slot in travel order, clockwise: down the right side, round the bottom end
    # (the counter-clockwise arc from (-w, -h) to (w, -h), travelled backwards), up the
    # left side, round the top end.
    slot = [seg((w, h), (w, -h)),
            arc((-w, -h), (w, -h), (0.0, -h), w, fwd=False),
            seg((-w, -h), (-w, h)),
            arc((w, h), (-w, h), (0.0, h), w, fwd=False)]
    yoke = part("yoke", (60, 110, 170), 1, (0.0, 0.0), [body(0.0, 1.0, [
        [chain(rectangle(-0.6, -1.8, 0.6, 1.8))], [chain(slot)]])])
    return {"parts": [crank, yoke], "pairs": [(0, 1, 0.001)],
            "script": [(2.0 * TWO_PI, [(0, 1.0)]), (math.pi, [(0, -1.0)])],
            "initial": [0.0, 1.0],
            "view": square_view([(-1.3, -1.3, 1.3, 1.3), (-1.65, -1.8, 1.65, 1.8)])}


YOKE_SWEEP = {"pair": (0, 1), "nominal": math.cos, "range": TWO_PI, "samples": 48,
              "step": 0.01, "reach": 0.5, "maxSlope": 1.5}

DISC1 = ((0.4, 0.0), 1.0)
DISC2 = ((0.3, 0.1), 0.7)
PLATE_GAP = DISC1[1] + DISC2[1] + 0.16


def two_layers():
    """two-layers: a double cam and a follower frame, each with two bodies. The cam's
    disc at depth [0, 1] (radius 1, centred (0.4, 0)) lifts the frame's upper plate; its
    disc at depth [1, 2] (radius 0.7, centred (0.3, 0.1)) pulls the frame down by its
    lower plate, which lies at depth [1, 2] under the cam. Each plate meets only the
    disc at its own depth, so the pair's free space is the intersection of the two body
    pairs' free spaces: the frame is held between the discs with a play of 0.02 to
    0.30. The script turns the cam twice."""
    (c1, r1), (c2, r2) = DISC1, DISC2
    cam = part("double-cam", (190, 60, 60), 3, (0.0, 0.0), [
        body(0.0, 1.0, [[chain([arc((c1[0] + r1, c1[1]), (c1[0] + r1, c1[1]), c1, r1)])]]),
        body(1.0, 2.0, [[chain([arc((c2[0] + r2, c2[1]), (c2[0] + r2, c2[1]), c2, r2)])]])])
    frame = part("frame", (60, 100, 180), 2, (0.0, 0.0), [
        body(0.0, 1.0, [[chain(rectangle(-1.6, 0.0, 1.6, 0.4))]]),
        body(1.0, 2.0, [[chain(rectangle(-1.6, -PLATE_GAP - 0.4, 1.6, -PLATE_GAP))]])])
    return {"parts": [cam, frame], "pairs": [(0, 1, 0.001)],
            "script": [(2.0 * TWO_PI, [(0, 1.0)])],
            "initial": [0.0, 1.1],
            "view": square_view([(-1.4, -1.4, 1.4, 1.4),
                                 (-1.6, 0.6 - PLATE_GAP - 0.4, 1.6, 1.45 + 0.4)])}


def two_layer_mid(x):
    (c1, r1), (c2, r2) = DISC1, DISC2
    top1 = c1[0] * math.sin(x) + c1[1] * math.cos(x) + r1
    low2 = c2[0] * math.sin(x) + c2[1] * math.cos(x) - r2 + PLATE_GAP
    return 0.5 * (top1 + low2)


TWO_LAYER_SWEEP = {"pair": (0, 1), "nominal": two_layer_mid, "range": TWO_PI,
                   "samples": 48, "step": 0.01, "reach": 0.6, "maxSlope": 1.0}


EXAMPLES = [
    ("cam-plate", cam_plate, []),
    ("eccentric-cam", eccentric_cam, []),
    ("gears", gears, [GEARS_SWEEP]),
    ("rack-pinion", rack_pinion, [RACK_SWEEP]),
    ("blocks", blocks, []),
    ("holed-part", holed_part, [YOKE_SWEEP]),
    ("two-layers", two_layers, [TWO_LAYER_SWEEP]),
]


def main(argv):
    check_only = "--check" in argv
    texts = {}
    failed = False
    for name, build, sweeps in EXAMPLES:
        path = os.path.join(EXAMPLES_DIR, name + ".mech")
        if check_only:
            with open(path) as f:
                text = f.read()
        else:
            text = write_mechanism(build())
        if name == "cam-plate" and text.split() != WORKED_EXAMPLE_TOKENS:
            print("FAIL: cam-plate differs from the worked example")
            failed = True
        rep = check_text(name, text, sweeps)
        print("\n".join(rep.lines))
        failed = failed or rep.failed
        texts[path] = text
    if failed:
        print("not written: some example failed its checks")
        return 1
    if not check_only:
        for path, text in texts.items():
            with open(path, "w") as f:
                f.write(text)
        print("wrote %d files to %s" % (len(texts), os.path.normpath(EXAMPLES_DIR)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
