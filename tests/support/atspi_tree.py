"""Prints what a screen reader learns of a program's windows over AT-SPI: one line per
accessible object, indented by depth, as role, name, description, value, states (comma
separated: "enabled", "focused", ...) and extents on the screen ("x,y,width,height"),
separated by tabs.

    atspi_tree.py PID [SECONDS]

It waits up to SECONDS (default 15) for the program to appear on the accessibility bus with a
shown window; exit code 1 when it does not.
"""
import sys
import time

import pyatspi


def value_of(node):
    try:
        value = node.queryValue()
    except NotImplementedError:
        return ""
    return "%g" % value.currentValue


def states_of(node):
    try:
        return ",".join(pyatspi.stateToString(s) for s in node.getState().getStates())
    except Exception:
        return ""


def extents_of(node):
    """Where the object stands on the screen, as a magnifier asks: "x,y,width,height"."""
    try:
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except Exception:  # not a component: the application itself
        return ""
    return "%d,%d,%d,%d" % (e.x, e.y, e.width, e.height)


def dump(node, depth, out):
    try:
        role = node.getRoleName()
        # A name of several lines is printed as one.
        name = (node.name or "").replace("\n", " ")
        description = (node.description or "").replace("\n", " ")
    except Exception:  # an object that went away while it was read
        return
    out.append("%s%s\t%s\t%s\t%s\t%s\t%s" % ("  " * depth, role, name, description, value_of(node), states_of(node),
                                          extents_of(node)))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            dump(child, depth + 1, out)


def find_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid and app.childCount > 0:
                return app
        except Exception:
            continue
    return None


def main():
    pid = int(sys.argv[1])
    deadline = time.time() + (float(sys.argv[2]) if len(sys.argv) > 2 else 15.0)
    while True:
        app = find_application(pid)
        if app is not None:
            out = []
            dump(app, 0, out)
            print("\n".join(out))
            return 0
        if time.time() > deadline:
            print("no application with process id %d on the accessibility bus" % pid, file=sys.stderr)
            return 1
        time.sleep(0.2)


if __name__ == "__main__":
    sys.exit(main())
