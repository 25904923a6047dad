#!/usr/bin/env python3
"""Writes the gear scenes the parallel analysis is measured on, with the gear builder of
tools/make_mechanisms.py: gear pairs by tooth count and a row of meshing gears.

    bench/scenes/gear_scenes.py pair N1 N2 OUT      two gears of N1 and N2 teeth
    bench/scenes/gear_scenes.py train N K OUT       K gears of N teeth in a row (K-1 pairs)
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import make_mechanisms as mm  # noqa: E402


def gear_row(teeth, script_turns=0.25):
    """Gears of the given tooth counts on the x axis, each meshing with the next, each
    turned so that its teeth stand in the spaces of the gear before it."""
    parts, pairs, initial, boxes = [], [], [], []
    x = 0.0
    previous_tooth_ahead = False
    for i, n in enumerate(teeth):
        r = mm.MODULE * n / 2.0
        if i > 0:
            x += mm.MODULE * teeth[i - 1] / 2.0 + r
        parts.append(mm.gear_part("g%d" % i, (40 + 20 * i % 200, 120, 180), n, (x, 0.0)))
        # Turned by 0 or half a pitch: a tooth faces the previous gear exactly where that
        # gear has a space (a tooth lies at angle 0 unturned, and at pi when n is even).
        for turn in (0.0, math.pi / n):
            tooth_behind = (turn == 0.0) == (n % 2 == 0)
            if i == 0 or tooth_behind != previous_tooth_ahead:
                break
        previous_tooth_ahead = turn == 0.0
        initial.append(turn)
        ra = r + mm.MODULE
        boxes.append((x - ra, -ra, x + ra, ra))
        if i > 0:
            pairs.append((i - 1, i, 0.001))
    return {"parts": parts, "pairs": pairs,
            "script": [(script_turns * mm.TWO_PI, [(0, 1.0)])],
            "initial": initial, "view": mm.square_view(boxes)}


def main(argv):
    if len(argv) == 4 and argv[0] == "pair":
        m = gear_row([int(argv[1]), int(argv[2])])
        out = argv[3]
    elif len(argv) == 4 and argv[0] == "train":
        m = gear_row([int(argv[1])] * int(argv[2]))
        out = argv[3]
    else:
        print(__doc__, file=sys.stderr)
        return 2
    with open(out, "w") as f:
        f.write(mm.write_mechanism(m))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
