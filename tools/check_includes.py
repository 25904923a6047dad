#!/usr/bin/env python3
"""Checks that the includes of src/ point down the layers.

The layers are the subdirectories of src/, lowest first, in the order src/CMakeLists.txt
adds them. A file of src/SUB/ may include headers of SUB itself and of the subsystems
added before SUB. It may include a header of a higher subsystem only when that header is
one of RECORD_HEADERS below (plain records that every layer shares), and only when what
that header brings in, include after include, is of SUB's layers or record headers too.

    tools/check_includes.py [--self-test] [SRC]

SRC is the source directory (default: src/ beside tools/). Every include that points up
is printed as "FILE:LINE: ..." and the status is 1; a clean tree prints one line and
gives 0. --self-test first runs the checker on small trees of its own, so that a checker
that has stopped seeing anything fails too.
"""

import os
import re
import sys
import tempfile

# Headers that a lower layer may include although their subsystem stands above it. Each
# holds records (and small queries of them) and brings in nothing but lower layers and
# other headers of this list, so that including one pulls in no higher code.
RECORD_HEADERS = (
    # Drawable, the loops and triangles of a body or a region laid out for drawing:
    # model/part.h keeps one per body of a part. Includes only geometry.
    "cspace/drawable.h",
    # ParamBox, the rectangle of a pair's configuration plane: the arrangement cuts its
    # pieces at the box's sides. Includes nothing.
    "cspace/param_box.h",
    # Ring, Region and RegionList, with the area and ray queries of polylines: the
    # arrangement's face walks append the rings they trace to a Region. Includes only
    # geometry.
    "cspace/regions.h",
    # Pair, with ElementRef and ContactSource: model/mechanism.h keeps the list of pairs.
    # Includes contact/curve.h, the records above and model/part.h.
    "cspace/pair.h",
    # CurveFunction and ContactCurve, with their evaluation: the contacts of a Pair keep
    # the shape of their curves. Includes only geometry.
    "contact/curve.h",
    # Loop, Body and Part, read by the contact routines and every layer above.
    "model/part.h",
    # Mechanism: the parts, their pairs and the diagnostics of one file.
    "model/mechanism.h",
)

SUBDIRECTORY = re.compile(r"^\s*add_subdirectory\(\s*([A-Za-z0-9_]+)\s*\)")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def layer_order(cmake_text):
    """The subdirectories that src/CMakeLists.txt adds, in its order."""
    order = []
    for line in cmake_text.splitlines():
        match = SUBDIRECTORY.match(line.split("#", 1)[0])
        if match and match.group(1) not in order:
            order.append(match.group(1))
    return order


def read_includes(src):
    """Every source under src (its path relative to src, with '/') with its quoted
    includes as (line number, included path) in file order."""
    sources = {}
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
            sources[relative] = [(number, match.group(1))
                                 for number, match in enumerate(map(INCLUDE.match, lines), 1)
                                 if match]
    return sources


def brought_in(sources, header):
    """The sources of the tree that including header pulls in, header itself excluded,
    in sorted order."""
    seen = set()
    pending = [header]
    while pending:
        for _, target in sources.get(pending.pop(), []):
            if target in sources and target not in seen:
                seen.add(target)
                pending.append(target)
    seen.discard(header)
    return sorted(seen)


def check_tree(src, records):
    """Every fault of the tree under src, as "FILE:LINE: text" lines (FILE as given
    relative to src's parent), in file and line order."""
    cmake = os.path.join(src, "CMakeLists.txt")
    try:
        with open(cmake, encoding="utf-8") as f:
            order = layer_order(f.read())
    except OSError as error:
        return [f"{cmake}: cannot read the layer order: {error.strerror}"]
    rank = {name: index for index, name in enumerate(order)}
    shown = os.path.basename(os.path.normpath(src))
    faults = []
    if not order:
        faults.append(f"{shown}/CMakeLists.txt: no add_subdirectory, so no layer order")
    for header in sorted(records):
        if not os.path.isfile(os.path.join(src, header)):
            faults.append(f"{shown}/{header}: listed as a record header but missing")
    sources = read_includes(src)
    for relative, includes in sources.items():
        place = f"{shown}/{relative}"
        if "/" not in relative:
            faults.append(f"{place}: a source outside every subsystem")
            continue
        own = relative.split("/", 1)[0]
        if own not in rank:
            faults.append(f"{place}: {own}/ is not a layer of {shown}/CMakeLists.txt")
            continue
        for number, target in includes:
            if "/" not in target:
                faults.append(f"{place}:{number}: \"{target}\" names no subsystem; "
                              f"write it as \"{own}/{target}\"")
                continue
            layer = target.split("/", 1)[0]
            if layer not in rank:
                # Headers of libraries found on the include path (nlohmann/json.hpp).
                if os.path.isdir(os.path.join(src, layer)):
                    faults.append(f"{place}:{number}: includes {target}, but {layer}/ "
                                  f"is not a layer of {shown}/CMakeLists.txt")
                continue
            if rank[layer] <= rank[own]:
                continue
            if target not in records:
                faults.append(f"{place}:{number}: includes {target}, but {layer} "
                              f"stands above {own}")
                continue
            # A record header from above may only bring in what own could include
            # itself: lower layers and other record headers.
            for header in brought_in(sources, target):
                above = header.split("/", 1)[0]
                if header not in records and rank.get(above, -1) > rank[own]:
                    faults.append(f"{place}:{number}: includes {target}, which brings in "
                                  f"{header}, but {above} stands above {own}")
    return faults


def write_tree(root, files):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def self_test():
    """Runs check_tree on small trees whose faults are known; the failures, or none."""
    cmake = "add_subdirectory(low)\n# add_subdirectory(ignored)\nadd_subdirectory(high)\n"
    cases = [
        # (what the case shows, files of src/ besides its CMakeLists.txt, record headers,
        # the faults expected)
        ("includes down and into the own layer pass",
         {"low/a.h": '#include "low/b.h"\n', "low/b.h": "",
          "high/c.cpp": '#include "high/c.h"\n#include "low/a.h"\n#include <vector>\n',
          "high/c.h": ""}, {}, []),
        ("an include up is named with its file and line",
         {"low/a.cpp": '#include <vector>\n\n  #  include "high/c.h"\n', "high/c.h": ""}, {},
         ["src/low/a.cpp:3: includes high/c.h, but high stands above low"]),
        ("a record header may be included from below",
         {"low/a.h": '#include "high/record.h"\n', "high/record.h": ""},
         {"high/record.h": ""}, []),
        ("a record header may not bring in a header from above",
         {"low/a.h": '#include "high/record.h"\n',
          "high/record.h": '#include "high/c.h"\n#include "low/a.h"\n',
          "high/c.h": '#include "high/record.h"\n'}, {"high/record.h": ""},
         ["src/low/a.h:1: includes high/record.h, which brings in high/c.h, but high stands "
          "above low"]),
        ("a record header listed but missing is told",
         {"low/a.h": ""}, {"high/gone.h": ""},
         ["src/high/gone.h: listed as a record header but missing"]),
        ("a directory missing from the order is refused",
         {"other/a.h": '#include "low/b.h"\n', "low/b.h": "",
          "low/c.h": '#include "other/a.h"\n'}, {},
         ["src/low/c.h:1: includes other/a.h, but other/ is not a layer of src/CMakeLists.txt",
          "src/other/a.h: other/ is not a layer of src/CMakeLists.txt"]),
        ("a commented-out subdirectory is no layer",
         {"ignored/a.h": ""}, {},
         ["src/ignored/a.h: ignored/ is not a layer of src/CMakeLists.txt"]),
        ("an include without its subsystem is refused",
         {"low/a.cpp": '#include "a.h"\n', "low/a.h": ""}, {},
         ['src/low/a.cpp:1: "a.h" names no subsystem; write it as "low/a.h"']),
    ]
    failures = []
    for title, files, records, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            tree = {"src/CMakeLists.txt": cmake}
            tree.update({"src/" + name: text for name, text in files.items()})
            write_tree(root, tree)
            found = check_tree(os.path.join(root, "src"), records)
        if found != expected:
            failures.append(f"self-test: {title}: expected {expected}, found {found}")
    return failures


def main(argv):
    args = argv[1:]
    failures = []
    if args and args[0] == "--self-test":
        args = args[1:]
        failures = self_test()
    if len(args) > 1:
        print("usage: check_includes.py [--self-test] [SRC]", file=sys.stderr)
        return 2
    src = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                            os.pardir, "src")
    faults = failures + check_tree(src, RECORD_HEADERS)
    for fault in faults:
        print(fault)
    if faults:
        try:
            with open(os.path.join(src, "CMakeLists.txt"), encoding="utf-8") as f:
                order = layer_order(f.read())
        except OSError:
            order = []
        print(f"the layers, lowest first: {' < '.join(order)}; the record headers any layer "
              f"may include: {', '.join(sorted(RECORD_HEADERS))}")
        return 1
    print(f"includes of {os.path.normpath(src)} point down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
