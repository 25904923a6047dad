#!/usr/bin/env python3
"""Builds the mechanism fixtures of tests/fixtures/measures/ and checks them first.

    python3 tools/make_measure_fixtures.py           check every fixture, then write them
    python3 tools/make_measure_fixtures.py --check   only check the files as they are

The fixtures hold mechanisms whose engineering answers have textbook forms: round
eccentric cams with a flat-faced and with offset knife-edge followers, spur gear pairs
turned through exactly one revolution in contact, and two cams that jam. Parts, writing and
the independent read-back checks (closure, orientation, no overlap at the start) are
those of tools/make_mechanisms.py, whose gear teeth are reused. Python 3 standard
library only; the files are committed, the test suite never runs this script.
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_mechanisms as mm  # noqa: E402

FIXTURE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                           "fixtures", "measures")
TOLERANCE = 0.001
# The gap left between follower and cam at the start, so that the start is free.
START_GAP = 0.002


def disc_cam(e, phase, radius):
    """A disc of the radius whose centre lies e from the pivot at the angle phase, one
    full-circle arc, turning about the origin."""
    c = mm.polar(e, phase)
    start = (c[0] + radius, c[1])
    return mm.part("cam", (200, 60, 40), 3, (0.0, 0.0), [mm.body(0.0, 1.0, [[mm.chain(
        [mm.arc(start, start, c, radius)])]])])


def flat_lift(e, phase, radius, face):
    """Follower position of a flat face `face` above the follower's frame origin resting
    on the disc cam turned by theta: the disc's top minus the face height."""
    return lambda theta: e * math.sin(theta + phase) + radius - face


def knife_lift(e, radius, offset):
    """Position of a knife edge on the line x = offset resting on the disc (centre e from
    the pivot at phase 0) turned by theta."""
    def lift(theta):
        u = offset - e * math.cos(theta)
        return e * math.sin(theta) + math.sqrt(radius * radius - u * u)
    return lift


def extreme(lift, lo, hi, sense):
    """The angle of lift's minimum (sense 1) or maximum (sense -1) in [lo, hi], by
    golden-section search."""
    g = (math.sqrt(5.0) - 1.0) / 2.0
    a, b = lo, hi
    for _ in range(200):
        c, d = b - g * (b - a), a + g * (b - a)
        if sense * lift(c) < sense * lift(d):
            b = d
        else:
            a = c
    return 0.5 * (a + b)


def cam_script(lift, low, high):
    """The follower starts just above the cam turned to the lowest lift `low` plus
    0.05 rad; the cam turns to 0.05 rad short of the highest lift `high` (the cam lifts
    the follower), then 1 rad further (the cam falls away, the follower stays up); the
    follower is lowered at rate 0.5 for 1 (it lands on the falling cam and pushes it
    on); the cam turns on for 2.5 (it falls away and comes back to lift the follower)."""
    start = low + 0.05
    rise = (high - low) % mm.TWO_PI - 0.1
    return ([(rise, [(0, 1.0)]), (1.0, [(0, 1.0)]), (1.0, [(1, -0.5)]), (2.5, [(0, 1.0)])],
            [start, lift(start) + START_GAP])


def cam_flat():
    """cam-flat: a disc of radius 0.9 whose centre lies 0.3 from the pivot at angle 0.7,
    and a flat-faced follower sliding along +y, a 2.4 x 0.4 plate whose lower face lies
    0.15 above its frame origin: lift = 0.3 sin(theta + 0.7) + 0.9 - 0.15."""
    e, phase, radius, face = 0.3, 0.7, 0.9, 0.15
    follower = mm.part("follower", (40, 90, 200), 2, (0.0, 0.0), [mm.body(0.0, 1.0, [[
        mm.chain(mm.rectangle(-1.2, face, 1.2, face + 0.4))]])])
    lift = flat_lift(e, phase, radius, face)
    script, initial = cam_script(lift, -math.pi / 2.0 - phase, math.pi / 2.0 - phase)
    return {"parts": [disc_cam(e, phase, radius), follower], "pairs": [(0, 1, TOLERANCE)],
            "script": script, "initial": initial, "view": (-2.0, 2.0, -1.6, 2.4)}


def knife(offset):
    """cam-knife: the disc of examples/eccentric-cam.mech (radius 1, centre 0.4 from the
    pivot at angle 0) and a knife-edge follower sliding along +y on the line
    x = offset: a wedge 0.3 wide and 0.6 high whose sharp tip is the
    point (offset, 0) of the follower's frame, whose reference point is the origin."""
    e, radius = 0.4, 1.0
    o = offset
    wedge = [mm.seg((o, 0.0), (o + 0.15, 0.6)), mm.seg((o + 0.15, 0.6), (o - 0.15, 0.6)),
             mm.seg((o - 0.15, 0.6), (o, 0.0))]
    follower = mm.part("follower", (40, 90, 200), 2, (0.0, 0.0),
                       [mm.body(0.0, 1.0, [[mm.chain(wedge)]])])
    lift = knife_lift(e, radius, offset)
    low = extreme(lift, -math.pi, math.pi, 1.0)
    high = extreme(lift, low, low + mm.TWO_PI, -1.0)
    script, initial = cam_script(lift, low, high)
    return {"parts": [disc_cam(e, 0.0, radius), follower], "pairs": [(0, 1, TOLERANCE)],
            "script": script, "initial": initial, "view": (-2.0, 2.0, -1.6, 2.4)}


def gear_pair(n1, n2):
    """gears-N1xN2: the spur gears of examples/gears.mech with n1 and n2 teeth, the
    driven gear turned by pi/n2 (a pinion tooth in the middle of a gear space). The
    pinion turns at rate 1 through the backlash (until its first contact) and then one
    full revolution."""
    r1, r2 = mm.MODULE * n1 / 2.0, mm.MODULE * n2 / 2.0
    pinion = mm.gear_part("pinion", (210, 120, 30), n1, (0.0, 0.0))
    gear = mm.gear_part("gear", (40, 120, 180), n2, (r1 + r2, 0.0))
    m = {"parts": [pinion, gear], "pairs": [(0, 1, TOLERANCE)], "script": [],
         "initial": [0.0, math.pi / n2],
         "view": (-r1 - 0.5, r1 + 2 * r2 + 0.5, -r2 - 1.0, r2 + 1.0)}
    read = mm.read_mechanism(mm.write_mechanism(m))
    pa, pb = read["parts"]
    gb = mm.place(pb, m["initial"][1])

    def blocked(x):
        ga = mm.place(pa, x)
        return any(mm.boundaries_intersect(g, h) for g in ga for h in gb)
    lo, hi = 0.0, 0.0
    while not blocked(hi):
        lo, hi = hi, hi + 1e-3
    for _ in range(60):
        mid = 0.5 * (lo + hi)
        if blocked(mid):
            hi = mid
        else:
            lo = mid
    m["script"] = [(mm.TWO_PI + lo, [(0, 1.0)])]
    return m


def cam_jam():
    """cam-jam: the disc of examples/eccentric-cam.mech turned to 0.5 rad and its flat
    follower 0.05 above it, driven down at rate 1 for 2: the follower lands on the cam's
    rising side and turns it back until the disc's lowest point faces it (angle -pi/2,
    lift 0.6), where the push jams."""
    follower = mm.part("follower", (40, 90, 200), 2, (0.0, 0.0), [mm.body(0.0, 1.0, [[
        mm.chain(mm.rectangle(-1.6, 0.0, 1.6, 0.4))]])])
    return {"parts": [disc_cam(0.4, 0.0, 1.0), follower], "pairs": [(0, 1, TOLERANCE)],
            "script": [(2.0, [(1, -1.0)])],
            "initial": [0.5, 0.4 * math.sin(0.5) + 1.0 + 0.05],
            "view": (-2.0, 2.0, -1.6, 2.4)}


def square_jam():
    """square-jam: the square cam and the plate of examples/cam-plate.mech, the cam turned
    to 0.3 rad and the plate driven down at rate 1 for 4: the plate lands on the cam's
    top right corner and turns the cam back until its top face lies flat under the plate
    (angle 0, lift 1), where both top corners bear on the plate (a convex corner of the
    free region) and the push jams."""
    m = mm.cam_plate()
    m["script"] = [(4.0, [(1, -1.0)])]
    m["initial"] = [0.3, 1.6]
    return m


FIXTURES = [
    ("cam-flat", cam_flat),
    ("cam-knife-plus", lambda: knife(0.25)),
    ("cam-knife-minus", lambda: knife(-0.3)),
    ("gears-12x12", lambda: gear_pair(12, 12)),
    ("gears-12x18", lambda: gear_pair(12, 18)),
    ("cam-jam", cam_jam),
    ("square-jam", square_jam),
]


def main(argv):
    check_only = "--check" in argv
    texts = {}
    failed = False
    for name, build in FIXTURES:
        path = os.path.join(FIXTURE_DIR, name + ".mech")
        if check_only:
            with open(path) as f:
                text = f.read()
        else:
            text = mm.write_mechanism(build())
        rep = mm.check_text(name, text)
        print("\n".join(rep.lines))
        failed = failed or rep.failed
        texts[path] = text
    if failed:
        print("not written: some fixture failed its checks")
        return 1
    if not check_only:
        os.makedirs(FIXTURE_DIR, exist_ok=True)
        for path, text in texts.items():
            with open(path, "w") as f:
                f.write(text)
        print("wrote %d files to %s" % (len(texts), os.path.normpath(FIXTURE_DIR)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
