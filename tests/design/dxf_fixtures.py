"""DXF files for the tests of the DXF reader and writer, made with ezdxf.

    python3 dxf_fixtures.py write DIR   writes the fixtures into DIR
    python3 dxf_fixtures.py read FILE   prints what ezdxf reads from FILE, one entity a
                                        line (polylines exploded into lines and arcs):
                                          units N
                                          LAYER line X0 Y0 X1 Y1
                                          LAYER arc CX CY R START_DEG END_DEG
                                          LAYER circle CX CY R
                                          LAYER polyline CLOSED VERTEX_COUNT
Numbers are printed with repr, so they read back to the same doubles.
"""

import math
import os
import sys

import ezdxf


def slot(msp, layer):
    """A slot 40 long and 20 wide, its pieces out of order and one line reversed."""
    msp.add_line((0, 0), (40, 0), dxfattribs={"layer": layer})
    msp.add_line((0, 20), (40, 20), dxfattribs={"layer": layer})  # runs against the loop
    msp.add_arc((0, 10), 10, 90, 270, dxfattribs={"layer": layer})
    msp.add_arc((40, 10), 10, -90, 90, dxfattribs={"layer": layer})


def write(directory):
    os.makedirs(directory, exist_ok=True)

    # Millimetres, modern: lines and arcs, bulged lightweight polylines, a circle, two
    # outline layers, a text on the outline layer, mirrored entities, an open outline.
    doc = ezdxf.new("R2010")
    doc.header["$INSUNITS"] = 4
    msp = doc.modelspace()
    slot(msp, "CUT")
    msp.add_text("slot", dxfattribs={"layer": "CUT"})
    msp.add_text("slot again", dxfattribs={"layer": "CUT"})
    msp.add_point((3, 3), dxfattribs={"layer": "CUT"})
    # A closed D with a half-turn bulge (centre on the chord) and a clockwise quarter
    # turn (bulge -tan(22.5°)).
    msp.add_lwpolyline(
        [(5, 5, 0), (9, 5, 1), (9, 9, 0), (5, 9, -math.tan(math.pi / 8))],
        format="xyb", close=True, dxfattribs={"layer": "HOLES"})
    msp.add_circle((20, 10), 3, dxfattribs={"layer": "HOLES"})
    # An open polyline closed by a line: the loop runs 1 -> 2 -> 3 and back.
    msp.add_lwpolyline([(30, 5, 0.5), (34, 5, 0), (34, 9, 0)], format="xyb",
                       dxfattribs={"layer": "HOLES"})
    msp.add_line((30, 5), (34, 9), dxfattribs={"layer": "HOLES"})
    # Seen from below (extrusion -Z): x is mirrored and arcs turn clockwise.
    msp.add_circle((5, 0), 1, dxfattribs={"layer": "MIRRORED", "extrusion": (0, 0, -1)})
    msp.add_arc((0, 0), 2, 0, 180, dxfattribs={"layer": "MIRRORED_ARC", "extrusion": (0, 0, -1)})
    msp.add_line((2, 0), (-2, 0), dxfattribs={"layer": "MIRRORED_ARC"})
    # A triangle whose last line stops 0.5 short of the first's start.
    msp.add_line((0, 0), (10, 0), dxfattribs={"layer": "OPEN"})
    msp.add_line((10, 0), (5, 8), dxfattribs={"layer": "OPEN"})
    msp.add_line((5, 8), (0, 0.5), dxfattribs={"layer": "OPEN"})
    # A line drawn twice: three ends meet at each of its ends.
    msp.add_line((0, 0), (10, 0), dxfattribs={"layer": "TWICE"})
    msp.add_line((10, 0), (0, 0), dxfattribs={"layer": "TWICE"})
    msp.add_line((10, 0), (0, 0), dxfattribs={"layer": "TWICE"})
    msp.add_spline([(0, 0), (1, 1), (2, 0)], dxfattribs={"layer": "SPLINE"})
    doc.saveas(os.path.join(directory, "mm.dxf"))
    doc.saveas(os.path.join(directory, "binary.dxf"), fmt="bin")

    # Inches: old-style polylines with VERTEX and SEQEND, closed and open (R12 has no
    # $INSUNITS, so this is R2000).
    doc = ezdxf.new("R2000")
    doc.header["$INSUNITS"] = 1
    msp = doc.modelspace()
    # A 2 × 1 rectangle whose right side is a half circle bulging outwards.
    msp.add_polyline2d([(0, 0, 0), (2, 0, 1), (2, 1, 0), (0, 1, 0)], format="xyb",
                       close=True, dxfattribs={"layer": "PLATE"})
    # A quarter-turn polyline and its chord, as an open polyline plus a line.
    msp.add_polyline2d([(3, 0, math.tan(math.pi / 8)), (4, 1, 0)], format="xyb",
                       dxfattribs={"layer": "LENS"})
    msp.add_line((3, 0), (4, 1), dxfattribs={"layer": "LENS"})
    doc.saveas(os.path.join(directory, "inch.dxf"))

    # R12, without a unit.
    doc = ezdxf.new("R12")
    slot(doc.modelspace(), "0")
    doc.saveas(os.path.join(directory, "unitless.dxf"))


def read(path):
    doc = ezdxf.readfile(path)
    print("units", doc.header.get("$INSUNITS", 0))

    def show(layer, e):
        kind = e.dxftype()
        if kind == "LINE":
            print(layer, "line", repr(e.dxf.start.x), repr(e.dxf.start.y), repr(e.dxf.end.x),
                  repr(e.dxf.end.y))
        elif kind == "ARC":
            print(layer, "arc", repr(e.dxf.center.x), repr(e.dxf.center.y), repr(e.dxf.radius),
                  repr(e.dxf.start_angle), repr(e.dxf.end_angle))
        elif kind == "CIRCLE":
            print(layer, "circle", repr(e.dxf.center.x), repr(e.dxf.center.y),
                  repr(e.dxf.radius))
        else:
            print(layer, "other", kind)

    for e in doc.modelspace():
        layer = e.dxf.layer
        if e.dxftype() in ("POLYLINE", "LWPOLYLINE"):
            count = len(e) if e.dxftype() == "LWPOLYLINE" else len(e.vertices)
            print(layer, "polyline", 1 if e.is_closed else 0, count)
            for part in e.virtual_entities():
                show(layer, part)
        else:
            show(layer, e)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("write", "read"):
        sys.exit(__doc__)
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        read(sys.argv[2])
