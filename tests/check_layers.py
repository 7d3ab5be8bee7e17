#!/usr/bin/python3
"""Checks that the code's includes follow its layers, and prints who includes whom.

Each folder of src/ may include only itself and the folders below it:

    app -> ui, run, signature, manifest, config, platform
    publish -> signature, manifest, platform
    ui -> platform
    run -> signature, manifest, config, platform
    signature -> platform
    manifest -> platform
    config -> platform
    platform

It also checks that a header of another folder is named with its folder ("ui/MessageBox.h"),
that no folder but app defines members of the window class TForm1, and that no folder but app
and ui includes a Qt Widgets header; with no Qt Widgets headers to check against it fails
rather than pass unchecked. Exits 1 and names each offending line otherwise.

    tests/check_layers.py [SRC_DIR]
"""
import os
import re
import sys

BELOW = {
    "platform": set(),
    "config": {"platform"},
    "manifest": {"platform"},
    "signature": {"platform"},
    "run": {"signature", "manifest", "config", "platform"},
    "ui": {"platform"},
    "app": {"ui", "run", "signature", "manifest", "config", "platform"},
    # The maker's publisher: never the run nor the updater's own settings.
    "publish": {"signature", "manifest", "platform"},
}
WIDGET_FOLDERS = {"app", "ui"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
QT_WIDGETS_DIRS = [
    "/usr/include/x86_64-linux-gnu/qt6/QtWidgets",
    "/usr/include/aarch64-linux-gnu/qt6/QtWidgets",
    "/usr/include/qt6/QtWidgets",
]


def widget_headers():
    for d in QT_WIDGETS_DIRS:
        if os.path.isdir(d):
            return set(os.listdir(d))
    return set()


def folder_of_header(src, header, own):
    """The folder a quoted include names: its first path part, or the folder holding it."""
    if "/" in header:
        return header.split("/", 1)[0]
    if header.startswith("ui_"):
        return "ui"  # generated from the ui folder's form
    if os.path.exists(os.path.join(src, own, header)):
        return own
    for folder in BELOW:
        if os.path.exists(os.path.join(src, folder, header)):
            return folder
    return None


def main():
    src = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src"))
    widgets = widget_headers()
    if not widgets:
        print("no Qt Widgets headers found in %s: nothing to check the widget includes against"
              % ", ".join(QT_WIDGETS_DIRS))
        return 1
    problems = []
    edges = {}
    for folder in sorted(BELOW):
        for root, _, files in os.walk(os.path.join(src, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(root, name)
                shown = os.path.relpath(path, src)
                with open(path, encoding="utf-8") as f:
                    lines = f.readlines()
                for number, line in enumerate(lines, 1):
                    if folder != "app" and re.search(r"\bTForm1::", line):
                        problems.append("%s:%d defines a member of TForm1 outside app/" % (shown, number))
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    kind, header = match.groups()
                    if kind == "<":
                        if folder not in WIDGET_FOLDERS and header.split("/")[-1] in widgets:
                            problems.append("%s:%d includes the widget header <%s>" % (shown, number, header))
                        continue
                    target = folder_of_header(src, header, folder)
                    if target is None:
                        problems.append("%s:%d includes \"%s\", which no folder holds" % (shown, number, header))
                        continue
                    if target == folder:
                        continue
                    if "/" not in header and not header.startswith("ui_"):
                        problems.append("%s:%d includes \"%s\" of %s/ without naming the folder"
                                        % (shown, number, header, target))
                    edges[(folder, target)] = edges.get((folder, target), 0) + 1
                    if target not in BELOW[folder]:
                        problems.append("%s:%d includes \"%s\" from %s/, which is not below %s/"
                                        % (shown, number, header, target, folder))
    print("who includes whom (number of includes):")
    for folder in ["app", "publish", "ui", "run", "signature", "manifest", "config", "platform"]:
        targets = ", ".join("%s %d" % (t, n) for (f, t), n in sorted(edges.items()) if f == folder)
        print("  %-9s -> %s" % (folder, targets or "nothing"))
    for problem in problems:
        print(problem)
    print("%d includes running against the layers" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
