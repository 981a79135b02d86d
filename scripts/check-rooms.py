#!/usr/bin/env python3
"""Checks that the rooms of each folder include each other in their order.

A folder's README.md lists its rooms (its sub-folders that hold sources)
from the bottom up under the heading "## Room order", one numbered line a
room:

    1. [text/](text/README.md)
    2. `skin/`

A source file of a room may include the headers of its own room and of the
rooms listed before it.  An include of a room listed after it is an edge
against the order; it passes only where the same section lists it as an
exception with its reason, optionally limited to some files of the room
(paths relative to the folder):

    - `skin/ -> text/`: the painter draws the text table's texts
    - `window/ -> controls/` (window/layers/CFrame.h): the frame holds buttons

Every top source folder with rooms must have its order; a deeper folder
(ui/window/, editor/tools/) is checked where its README.md has one.  The
check fails naming file:line of each include against an order, each room
missing from an order, and each exception that no include needs any more.

Run from anywhere: scripts/check-rooms.py [source root].
"""
import os
import re
import sys

TOP_FOLDERS = ["platform", "core", "algorithms", "ui", "shell", "editor", "dialogs", "output", "tessivar", "app"]
SOURCE = re.compile(r"\.(h|hpp|cpp|cc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
ROOM_LINE = re.compile(r"^\s*\d+\.\s+\[?`?([\w.-]+)/")
EXCEPTION_LINE = re.compile(
    r"^\s*[-*]\s+`?([\w.-]+)/\s*->\s*([\w.-]+)/`?\s*(?:\(([^)]*)\))?\s*:\s*(.*)$")


def read_order(readme):
    """(rooms, exceptions, errors) from the README's "## Room order" section,
    or None when it has none.  exceptions: list of [from, to, files or None,
    line number, used]."""
    try:
        lines = open(readme, encoding="utf-8", errors="replace").read().splitlines()
    except OSError:
        return None
    start = next((i for i, l in enumerate(lines) if l.strip().lower() == "## room order"), None)
    if start is None:
        return None
    rooms, exceptions, errors = [], [], []
    for n in range(start + 1, len(lines)):
        line = lines[n]
        if line.startswith("## "):
            break
        m = ROOM_LINE.match(line)
        if m:
            rooms.append(m.group(1))
            continue
        m = EXCEPTION_LINE.match(line)
        if m:
            a, b, files, reason = m.groups()
            if not reason.strip():
                errors.append(f"{readme}:{n + 1}: the exception {a}/ -> {b}/ gives no reason")
            names = [f.strip().strip("`") for f in files.split(",")] if files else None
            exceptions.append([a, b, names, n + 1, False])
    return rooms, exceptions, errors


def sources_under(folder):
    for dirpath, dirnames, filenames in os.walk(folder):
        dirnames.sort()
        for f in sorted(filenames):
            if SOURCE.search(f):
                yield os.path.join(dirpath, f)


def room_folders(folder):
    """The sub-folders of folder that hold sources (at any depth)."""
    out = []
    for d in sorted(os.listdir(folder)):
        p = os.path.join(folder, d)
        if os.path.isdir(p) and next(sources_under(p), None) is not None:
            out.append(d)
    return out


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    os.chdir(root)
    faults = []

    # Every source file of ours, by its path from the root, to resolve includes.
    known = set()
    for top in TOP_FOLDERS:
        for f in sources_under(top):
            known.add(os.path.normpath(f))

    def resolve(including, name):
        if name in known:
            return name
        rel = os.path.normpath(os.path.join(os.path.dirname(including), name))
        return rel if rel in known else None

    # The folders that carry an order: every top folder with rooms must.
    folders = []
    for top in TOP_FOLDERS:
        if not os.path.isdir(top):
            continue
        for dirpath, dirnames, _ in os.walk(top):
            dirnames.sort()
            if not room_folders(dirpath):
                continue
            order = read_order(os.path.join(dirpath, "README.md"))
            if order is None:
                if dirpath == top:
                    faults.append(f"{top}/README.md: {top}/ has rooms but no \"## Room order\"")
                continue
            folders.append((dirpath, order))

    for folder, (rooms, exceptions, errors) in folders:
        readme = os.path.join(folder, "README.md")
        faults.extend(errors)
        present = room_folders(folder)
        for r in present:
            if r not in rooms:
                faults.append(f"{readme}: the room {r}/ is missing from the room order")
        for r in rooms:
            if r not in present:
                faults.append(f"{readme}: the room order lists {r}/, which holds no source")
        rank = {r: i for i, r in enumerate(rooms)}
        prefix = folder + os.sep
        for path in sources_under(folder):
            room = path[len(prefix):].split(os.sep)[0]
            if room not in rank or os.path.dirname(path) == folder:
                continue
            inside = path[len(prefix):]
            try:
                lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
            except OSError:
                continue
            for n, line in enumerate(lines, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(path, m.group(1))
                if not target or not target.startswith(prefix):
                    continue
                to = target[len(prefix):].split(os.sep)[0]
                if to == room or to not in rank or rank[to] < rank[room]:
                    continue
                allowed = False
                for e in exceptions:
                    if e[0] == room and e[1] == to and (e[2] is None or inside in e[2]):
                        e[4] = True
                        allowed = True
                if not allowed:
                    faults.append(f"{path}:{n}: includes {target}: {room}/ -> {to}/ goes against the room order "
                                  f"in {readme}")
        for a, b, files, n, used in exceptions:
            if not used:
                faults.append(f"{readme}:{n}: the exception {a}/ -> {b}/ is needed by no include any more")

    for f in faults:
        print(f"check-rooms: {f}")
    if faults:
        return 1
    print(f"check-rooms: the rooms of {len(folders)} folders include each other in their order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
