"""Prints what a screen reader hears of a program as it happens over AT-SPI: one line per
event, as type, role, name and the event's text separated by tabs.

    atspi_events.py PID SECONDS

It listens for SECONDS, printing "listening" once it does; the events it takes are the ones a
screen reader speaks from: text put in, a name changed, an object shown (an alert appearing).
"""
import sys

import pyatspi
from gi.repository import GLib

EVENTS = ["object:text-changed:insert", "object:property-change:accessible-name",
          "object:state-changed:showing"]


def main():
    pid = int(sys.argv[1])
    seconds = float(sys.argv[2])

    def heard(event):
        try:
            source = event.source
            if source is None or source.get_process_id() != pid:
                return
            data = event.any_data if isinstance(event.any_data, str) else ""
            if event.type.startswith("object:state-changed") and not event.detail1:
                return
            print("%s\t%s\t%s\t%s" % (event.type, source.getRoleName(), source.name or "",
                                      data.replace("\n", " ")), flush=True)
        except Exception:  # an object that went away while it was read
            pass

    for name in EVENTS:
        pyatspi.Registry.registerEventListener(heard, name)
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    GLib.idle_add(lambda: print("listening", flush=True) and False)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
