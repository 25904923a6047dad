#!/usr/bin/env python3
"""Writes the benchmark scenes of bench/run.sh into a directory, each checked first.

    python3 tools/make_bench_scenes.py --out DIR [--family F,...] [--smallest] [--quick]
    python3 tools/make_bench_scenes.py --check DIR

The scenes grow along one size each, so that the growth of time and memory with the
size can be measured family by family:

  gears        a pinion meshing with a gear, by the teeth of both together (12x18,
               24x37, 48x31, 96x61 teeth; the arc-flank teeth of tools/make_mechanisms.py);
  stars        two star-shaped polygons of N vertices each (64, 96, 128, 192, 256, 512,
               1024), one translating along x, the other along y;
  trains       gears in a row, each meshing with the next, by the number of meshing
               pairs (2, 4 and 8 gears: 1, 3 and 7 pairs);
  cams-flat    a cam of N segments (16 ... 1024) under a flat-faced follower sliding
               along y;
  cams-knife   a cam of N arcs (16 ... 1024) under a knife-edge follower sliding along y.

Every file is read back by make_mechanisms.py's reader and checked as the examples are
(closed loops, arc ends on their circles, orientation, no overlap at the initial
positions in the world and in each pair's working frame, parts inside the view); nothing
is written unless every scene passes. DIR/scenes.csv lists the scenes written
(scene,family,size,elements,file), smallest first within a family. The contents depend on the
family and size alone (the star radii come from a random stream seeded by N). --smallest
writes the smallest size of each family only, --quick leaves out the largest. --check DIR
checks the .mech files of DIR as they are. --program PATH then runs that kinemap-report on
every scene, which must read and analyse it with status 0. Python 3 standard library
only.
"""

import argparse
import glob
import json
import math
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_mechanisms as mm  # noqa: E402

TOLERANCE = 0.001
# The clearance left between parts at the start, so that every start is free.
START_GAP = 0.05


def gear_pair(n1, n2):
    """A pinion of n1 teeth about the origin and a gear of n2 teeth whose pivot lies the
    sum of the pitch radii away on +x. The pinion has a tooth on +x; the gear is turned
    so that the middle of one of its spaces faces it (angle pi). The pinion turns one
    revolution."""
    r1, r2 = mm.MODULE * n1 / 2.0, mm.MODULE * n2 / 2.0
    c = r1 + r2
    pinion = mm.gear_part("pinion", (210, 120, 30), n1, (0.0, 0.0))
    gear = mm.gear_part("gear", (40, 120, 180), n2, (c, 0.0))
    ra1, ra2 = r1 + mm.MODULE, r2 + mm.MODULE
    return {"parts": [pinion, gear], "pairs": [(0, 1, TOLERANCE)],
            "script": [(mm.TWO_PI, [(0, 1.0)])],
            "initial": [0.0, space_facing(n2, math.pi)],
            "view": mm.square_view([(-ra1, -ra1, ra1, ra1), (c - ra2, -ra2, c + ra2, ra2)])}


def space_facing(teeth, angle):
    """The turn, in (-pi/teeth, pi/teeth], of a gear of the given tooth count (teeth at
    multiples of 2*pi/teeth when not turned) that puts the middle of a space at angle."""
    pitch = mm.TWO_PI / teeth
    turn = math.fmod(angle - 0.5 * pitch, pitch)
    if turn > 0.5 * pitch:
        turn -= pitch
    elif turn <= -0.5 * pitch:
        turn += pitch
    return turn


# Tooth counts of the gears of a train, in row order; all even, so that a gear with a
# tooth (or a space) on +x has one on -x too.
TRAIN_TEETH = [16, 24, 20, 28, 18, 26, 22, 30]


def gear_train(gears):
    """`gears` gears in a row along +x, each meshing with the next (gears - 1 pairs).
    The first has teeth on the line of centres; every other gear is turned by half a
    pitch so that spaces face both neighbours' teeth, alternately. The first gear turns
    one revolution and drives the rest."""
    parts, boxes, initial = [], [], []
    x = 0.0
    for i in range(gears):
        n = TRAIN_TEETH[i]
        r = mm.MODULE * n / 2.0
        if i > 0:
            x += mm.MODULE * TRAIN_TEETH[i - 1] / 2.0 + r
        parts.append(mm.gear_part("gear%d" % i, (40 + 25 * i, 120, 210 - 20 * i), n,
                                  (x, 0.0)))
        initial.append(0.0 if i % 2 == 0 else math.pi / n)
        ra = r + mm.MODULE
        boxes.append((x - ra, -ra, x + ra, ra))
    return {"parts": parts, "pairs": [(i, i + 1, TOLERANCE) for i in range(gears - 1)],
            "script": [(mm.TWO_PI, [(0, 1.0)])], "initial": initial,
            "view": mm.square_view(boxes)}


def star_outline(n, outer, inner, seed):
    """A star-shaped polygon of n vertices (n even) about the origin, counter-clockwise:
    tips and notches alternate at equal angle steps, the tips' radii drawn in `outer` and
    the notches' in `inner` from a random stream seeded by seed."""
    rng = random.Random(seed)
    points = []
    for k in range(n):
        lo, hi = outer if k % 2 == 0 else inner
        points.append(mm.polar(rng.uniform(lo, hi), mm.TWO_PI * k / n))
    return [mm.seg(points[k], points[(k + 1) % n]) for k in range(n)]


def stars(n):
    """Two star-shaped polygons of n vertices: `left` translating along +x (motion type
    1) with tips of radius 0.9 to 1 and notches of 0.55 to 0.7, and `right` translating
    along +y (motion type 2), reference point (2.5, 0), with tips of 0.8 to 0.95 and
    notches of 0.5 to 0.65. The parameter box the program derives for two translating
    parts covers every displacement at which their extents overlap. `left` starts
    START_GAP clear of the right star's extent and is driven along +x into it."""
    a = star_outline(n, (0.9, 1.0), (0.55, 0.7), 1000 + n)
    b = star_outline(n, (0.8, 0.95), (0.5, 0.65), 2000 + n)
    left = mm.part("left", (200, 80, 40), 1, (0.0, 0.0), [mm.body(0.0, 1.0, [[mm.chain(a)]])])
    right = mm.part("right", (40, 90, 200), 2, (2.5, 0.0),
                    [mm.body(0.0, 1.0, [[mm.chain(b)]])])
    return {"parts": [left, right], "pairs": [(0, 1, TOLERANCE)],
            "script": [(1.5, [(0, 1.0)])], "initial": [0.55 - START_GAP, 0.0],
            "view": mm.square_view([(-1.0, -1.0, 1.5, 1.0), (1.55, -0.95, 3.45, 0.95)])}


def cam_radius(t):
    """The profile of the cams: distance from the pivot at polar angle t (1.0 to 1.33,
    star-shaped about the pivot)."""
    return 1.0 + 0.25 * math.sin(t) + 0.08 * math.cos(3.0 * t)


CAM_REACH = 1.0 + 0.25 + 0.08 + 0.06   # more than any point of either cam profile


def cam_points(n):
    return [mm.polar(cam_radius(mm.TWO_PI * k / n), mm.TWO_PI * k / n) for k in range(n)]


def cam_segments(n):
    """The cam profile as a polygon of n segments through n points of the profile."""
    pts = cam_points(n)
    return [mm.seg(pts[k], pts[(k + 1) % n]) for k in range(n)]


def cam_arcs(n):
    """The cam profile as n arcs, each bulging outwards between two consecutive points
    of the profile with a radius of 1.5 times the profile's there (at least its chord)."""
    pts = cam_points(n)
    out = []
    for k in range(n):
        p, q = pts[k], pts[(k + 1) % n]
        half = 0.5 * math.dist(p, q)
        r = max(1.5 * cam_radius(mm.TWO_PI * (k + 0.5) / n), 1.01 * half)
        # The centre lies on the left of p -> q, so the counter-clockwise arc from p to q
        # is the short one on the outside.
        m = (0.5 * (p[0] + q[0]), 0.5 * (p[1] + q[1]))
        u = ((q[0] - p[0]) / (2.0 * half), (q[1] - p[1]) / (2.0 * half))
        h = math.sqrt(r * r - half * half)
        out.append(mm.arc(p, q, (m[0] - h * u[1], m[1] + h * u[0]), r))
    return out


def cam(elements, follower_loop):
    """A cam of the given profile turning about the origin and a follower sliding along
    +y whose lowest point is the origin of its frame, starting START_GAP above the
    cam's reach. The follower is lowered onto the cam, which then turns one revolution."""
    camp = mm.part("cam", (200, 60, 40), 3, (0.0, 0.0),
                   [mm.body(0.0, 1.0, [[mm.chain(elements)]])])
    follower = mm.part("follower", (40, 90, 200), 2, (0.0, 0.0),
                       [mm.body(0.0, 1.0, [[mm.chain(follower_loop)]])])
    start = CAM_REACH + START_GAP
    return {"parts": [camp, follower], "pairs": [(0, 1, TOLERANCE)],
            "script": [(0.5, [(1, -0.5)]), (mm.TWO_PI, [(0, 1.0)])],
            "initial": [0.0, start],
            "view": mm.square_view([(-2.0, -CAM_REACH, 2.0, start + 0.6)])}


def cam_flat(n):
    """cams-flat: the cam of n segments under a flat-faced follower, a 4 x 0.4 plate."""
    return cam(cam_segments(n), mm.rectangle(-2.0, 0.0, 2.0, 0.4))


def cam_knife(n):
    """cams-knife: the cam of n arcs under a knife-edge follower on the line x = 0.25,
    a wedge 0.3 wide and 0.6 high with its tip at (0.25, 0)."""
    o = 0.25
    wedge = [mm.seg((o, 0.0), (o + 0.15, 0.6)), mm.seg((o + 0.15, 0.6), (o - 0.15, 0.6)),
             mm.seg((o - 0.15, 0.6), (o, 0.0))]
    return cam(cam_arcs(n), wedge)


# Family name, its sizes (smallest first), the scene name of a size, and its builder.
FAMILIES = [
    ("gears", [30, 61, 79, 157], lambda n: "gears-%dx%d" % GEAR_TEETH[n],
     lambda n: gear_pair(*GEAR_TEETH[n])),
    ("stars", [64, 96, 128, 192, 256, 512, 1024], lambda n: "stars-%d" % n, stars),
    ("trains", [1, 3, 7], lambda n: "train-%d" % (n + 1), lambda n: gear_train(n + 1)),
    ("cams-flat", [16, 32, 64, 128, 256, 512, 1024], lambda n: "cam-flat-%d" % n, cam_flat),
    ("cams-knife", [16, 32, 64, 128, 256, 512, 1024], lambda n: "cam-knife-%d" % n,
     cam_knife),
]
# The gear pairs by their size, the number of teeth of both gears together.
GEAR_TEETH = {30: (12, 18), 61: (24, 37), 79: (48, 31), 157: (96, 61)}


def element_count(m):
    """The elements the file places, every chain counted once per displacement."""
    return sum(len(c["elements"]) * len(c["displacements"]) for p in m["parts"]
               for bd in p["bodies"] for loop in bd["loops"] for c in loop)


def check(name, text):
    rep = mm.check_text(name, text)
    failures = [line for line in rep.lines if line.startswith("FAIL")]
    return rep, failures


def run_program(program, paths):
    """Runs `program FILE --json OUT` on every file: each must be read and analysed
    without error (status 0, a JSON document with one entry per pair). The failures,
    as lines."""
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "report.json")
        for path in paths:
            done = subprocess.run([program, path, "--json", out], capture_output=True,
                                  text=True, timeout=120)
            name = os.path.basename(path)
            if done.returncode != 0:
                failures.append("FAIL: %s: %s exited with status %d: %s"
                                % (name, program, done.returncode, done.stderr.strip()))
                continue
            with open(out) as f:
                doc = json.load(f)
            with open(path) as f:
                pairs = int(f.read().split()[3])
            if len(doc.get("pairs", [])) != pairs:
                failures.append("FAIL: %s: %d pairs in the report, %d in the file"
                                % (name, len(doc.get("pairs", [])), pairs))
            else:
                print("%s: read and analysed by %s" % (name, os.path.basename(program)))
    return failures


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    ap.add_argument("--out", help="directory to write the scenes into")
    ap.add_argument("--family", default="", help="comma-separated families (default all)")
    ap.add_argument("--smallest", action="store_true", help="the smallest size of each")
    ap.add_argument("--quick", action="store_true", help="leave out the largest size")
    ap.add_argument("--check", metavar="DIR", help="only check the .mech files of DIR")
    ap.add_argument("--program", help="also run this kinemap-report on every scene")
    ap.add_argument("--verbose", action="store_true", help="print every check's notes")
    args = ap.parse_args(argv)
    if args.check:
        paths = sorted(glob.glob(os.path.join(args.check, "*.mech")))
        if not paths:
            print("no .mech files in %s" % args.check, file=sys.stderr)
            return 1
        failed = False
        for path in paths:
            with open(path) as f:
                rep, failures = check(os.path.basename(path), f.read())
            print("\n".join(rep.lines if args.verbose else rep.lines[:1] + failures))
            failed = failed or bool(failures)
        if args.program:
            failures = run_program(args.program, paths)
            if failures:
                print("\n".join(failures))
            failed = failed or bool(failures)
        return 1 if failed else 0
    if not args.out:
        ap.error("--out DIR or --check DIR is required")
    wanted = [f for f in args.family.split(",") if f]
    known = [f[0] for f in FAMILIES]
    for f in wanted:
        if f not in known:
            ap.error("unknown family %r (known: %s)" % (f, ", ".join(known)))
    scenes = []
    for family, sizes, name_of, build in FAMILIES:
        if wanted and family not in wanted:
            continue
        if args.smallest:
            sizes = sizes[:1]
        elif args.quick and len(sizes) > 1:
            sizes = sizes[:-1]
        for n in sizes:
            scenes.append((name_of(n), family, n, build))
    texts, failed = [], False
    for name, family, n, build in scenes:
        m = build(n)
        text = mm.write_mechanism(m)
        rep, failures = check(name, text)
        print("\n".join(rep.lines if args.verbose else rep.lines[:1] + failures))
        sys.stdout.flush()
        failed = failed or bool(failures)
        texts.append((name, family, n, element_count(m), text))
    if failed:
        print("not written: some scene failed its checks", file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "scenes.csv"), "w") as manifest:
        manifest.write("scene,family,size,elements,file\n")
        for name, family, n, elements, text in texts:
            path = os.path.join(args.out, name + ".mech")
            with open(path, "w") as f:
                f.write(text)
            manifest.write("%s,%s,%d,%d,%s\n" % (name, family, n, elements, name + ".mech"))
    print("wrote %d scenes to %s" % (len(texts), os.path.normpath(args.out)))
    if args.program:
        failures = run_program(args.program, [os.path.join(args.out, t[0] + ".mech")
                                              for t in texts])
        if failures:
            print("\n".join(failures))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
