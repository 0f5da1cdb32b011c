#!/usr/bin/env python3
"""Prints, as JSON, the accessibility tree that one process shows through AT-SPI.

Usage: atspi_probe.py PID
Runs in a process of its own so that every query has a bounded time (the caller's timeout) and
each X session's accessibility bus is found afresh. Exits 3 when pyatspi cannot be imported.
"""

import json
import sys

try:
    import pyatspi
except ImportError:
    sys.exit(3)


def node(accessible):
    states = accessible.getState()
    entry = {
        "role": accessible.getRoleName(),
        "name": accessible.name,
        "states": sorted(pyatspi.stateToString(s) for s in states.getStates()),
        "children": [],
    }
    try:
        extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        entry["extents"] = [extents.x, extents.y, extents.width, extents.height]
    except NotImplementedError:
        pass
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            entry["children"].append(node(child))
    return entry


def main():
    pid = int(sys.argv[1])
    apps = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            apps.append(node(app))
    json.dump(apps, sys.stdout)


if __name__ == "__main__":
    main()
