#!/usr/bin/env python3
"""Runs kinemap-report on one mechanism file and checks that it ends cleanly.

Usage: check_clean_exit.py KINEMAP_REPORT FILE

Clean means: status 0 with a JSON report that parses and holds only finite numbers and
a CSV trace that was written, or status 1 with exactly one line on standard error that
names the file. Anything else (a signal, a sanitizer report, another status, several
error lines) fails with what was seen.
"""

import json
import os
import subprocess
import sys
import tempfile


def reject_constant(name):
    raise ValueError(f"the JSON holds {name}")


def main():
    report, mechanism = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as out:
        json_path = os.path.join(out, "report.json")
        csv_path = os.path.join(out, "trace.csv")
        run = subprocess.run([report, mechanism, "--json", json_path, "--csv", csv_path],
                             capture_output=True, stdin=subprocess.DEVNULL)
        err = run.stderr.decode("utf-8", "replace")
        lines = err.splitlines()
        if run.returncode == 1:
            if len(lines) != 1 or not lines[0].startswith(mechanism):
                sys.exit(f"status 1 needs one line naming the file on stderr; got:\n{err}")
            return
        if run.returncode != 0:
            sys.exit(f"status {run.returncode}; stderr:\n{err}")
        errors = [line for line in lines if not line.startswith("warning: ")]
        if errors:
            sys.exit("status 0 with lines on stderr that are not warnings:\n" + "\n".join(errors))
        with open(json_path, "rb") as f:
            try:
                json.loads(f.read().decode("utf-8"), parse_constant=reject_constant)
            except ValueError as error:
                sys.exit(f"the JSON report does not read: {error}")
        if not os.path.exists(csv_path):
            sys.exit("no CSV trace was written")


if __name__ == "__main__":
    main()
