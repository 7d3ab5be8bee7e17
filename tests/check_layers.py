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

Inside run/, the file sources (run/sources/) know no phase, and the rest of run/ knows no
protocol: it includes only the sources' interface, their factory and the patch source, never
the FTP or HTTP source itself.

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


# What the rest of run/ may include of run/sources/: no protocol's own source.
SOURCES_SHOWN = {"FileSource.h", "FileSources.h", "PatchFileSource.h"}


def resolve(src, header, here):
    """The file a quoted include names, relative to src/: beside the including file, or from
    src/; None when neither holds it (a generated header)."""
    for base in (here, src):
        path = os.path.normpath(os.path.join(base, header))
        if os.path.exists(path):
            return os.path.relpath(path, src)
    return None


def folder_of_header(src, header, own, here):
    """The folder of src/ a quoted include names, and the file it names when found."""
    if header.startswith("ui_"):
        return "ui", None  # generated from the ui folder's form
    found = resolve(src, header, here)
    if found:
        return found.split(os.sep, 1)[0], found
    if "/" in header:
        return header.split("/", 1)[0], None
    for folder in BELOW:
        if os.path.exists(os.path.join(src, folder, header)):
            return folder, os.path.join(folder, header)
    return None, None


def inside_run_problem(shown, found):
    """Why an include inside run/ crosses between the phases and the file sources, if it does."""
    if not found or not shown.startswith("run" + os.sep) or not found.startswith("run" + os.sep):
        return None
    in_sources = shown.startswith(os.path.join("run", "sources") + os.sep)
    of_sources = found.startswith(os.path.join("run", "sources") + os.sep)
    of_phases = found.startswith(os.path.join("run", "phases") + os.sep)
    if in_sources and of_phases:
        return "a file source knows no phase"
    if not in_sources and of_sources and os.path.basename(found) not in SOURCES_SHOWN:
        return "only the file sources know a protocol"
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
                    target, found = folder_of_header(src, header, folder, root)
                    crossing = inside_run_problem(shown, found)
                    if crossing:
                        problems.append("%s:%d includes \"%s\": %s" % (shown, number, header, crossing))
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
