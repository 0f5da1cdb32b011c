#!/usr/bin/env python3
"""Prints, as JSON, the accessibility tree that one process shows through AT-SPI; or presses one
of its push buttons.

Usage: atspi_probe.py PID [--press NAME]
Runs in a process of its own so that every query has a bounded time (the caller's timeout) and
each session's accessibility bus is found afresh. With --press, runs the first action of the
push button named NAME and returns once the program has answered (a button whose handler opens a
modal dialog answers when the dialog closes). Exits 3 when pyatspi cannot be imported, 4 when
there is no such button.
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


def find_button(accessible, name):
    if accessible.getRoleName() == "push button" and accessible.name == name:
        return accessible
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        found = child is not None and find_button(child, name)
        if found:
            return found
    return None


def main():
    pid = int(sys.argv[1])
    press = sys.argv[3] if len(sys.argv) == 4 and sys.argv[2] == "--press" else None
    apps = [app for app in pyatspi.Registry.getDesktop(0)
            if app is not None and app.get_process_id() == pid]
    if press is not None:
        button = next((b for b in (find_button(app, press) for app in apps) if b), None)
        if button is None:
            sys.exit(4)
        button.queryAction().doAction(0)
        return
    json.dump([node(app) for app in apps], sys.stdout)


if __name__ == "__main__":
    main()
