#!/usr/bin/python3
"""Writes lever.dxf, the drawing that dxf-lever.toml reads (Debian's python3-ezdxf).

The lever, on layer "lever", in millimetres: a bar 1.2 wide from the pivot at the origin
to x = 4 with round ends (a closed LWPOLYLINE whose two half circles are bulges), a bore
of radius 0.2 at the pivot and a hole of radius 0.25 at x = 3 (CIRCLEs). A note on layer
"notes" is not part of the outline and is not read.

Run: /usr/bin/python3 examples/make_dxf.py  (writes examples/lever.dxf)
"""

import os

import ezdxf


def main():
    doc = ezdxf.new("R2000")
    doc.header["$INSUNITS"] = 4  # millimetres
    doc.layers.add("lever")
    doc.layers.add("notes")
    msp = doc.modelspace()
    # (x, y, start width, end width, bulge): bulge 1 is a half circle, counter-clockwise.
    msp.add_lwpolyline(
        [(0, -0.6, 0, 0, 0), (4, -0.6, 0, 0, 1), (4, 0.6, 0, 0, 0), (0, 0.6, 0, 0, 1)],
        format="xyseb",
        close=True,
        dxfattribs={"layer": "lever"},
    )
    msp.add_circle((0, 0), 0.2, dxfattribs={"layer": "lever"})
    msp.add_circle((3, 0), 0.25, dxfattribs={"layer": "lever"})
    msp.add_text("lever, 1.2 wide", dxfattribs={"layer": "notes", "height": 0.2}).set_placement((0, 1))
    doc.saveas(os.path.join(os.path.dirname(os.path.abspath(__file__)), "lever.dxf"))


if __name__ == "__main__":
    main()
