#!/usr/bin/env python3
"""Include layering of the sources.

Every top-level folder is one library, and every folder under
Kernel/Implementation/ is one room of the kernel. A file may include files of
its own library or room and of lower ones only: an include that goes up or
sideways is reported, and so the libraries and the rooms can never form a
cycle. Other libraries see only the kernel's offered headers, the files
directly in Kernel/.

    check_layers.py SOURCE_ROOT      check the tree, exit 1 on a violation
    check_layers.py --self-test      check small trees with known faults
"""

import os
import re
import sys
import tempfile

# Libraries from the bottom up; equal ranks are peers and may not include each
# other. A folder that does not exist yet simply has no files.
LIBRARY_RANKS = {
    "Kernel": 0,
    "framework": 1,
    "update": 1,
    # Small controls and tool views over the frame's types, which the editor
    # uses; they reach the node tree only through the frame's interfaces.
    "tools": 2,
    "nodes": 2,
    "hexeditor": 3,
    "processing": 3,
    "explorer": 4,
    "hardware": 4,
    # The disk manager's and the disk images' pages embed the disk map.
    "diskmanager": 5,
    "diskimages": 5,
    "ondrel": 6,
    "quillet": 6,
}

# Rooms of the kernel from the bottom up. "Public" is the set of headers
# directly in Kernel/: what the kernel offers, below every room.
ROOM_RANKS = {
    "Public": 0,
    "Structures": 1,
    "Platform": 2,
    "Core": 3,
    "Images": 4,
    "Schemes": 5,
    "Volumes": 6,
    "FS": 7,
    "Devices": 8,
    "Scan": 9,
    "Jobs": 10,
    "Root": 11,
}

# Stand-ins of libraries not built yet live in the programs, which sit above
# every library; the libraries reach them only through interfaces of their own.
STAND_INS = "standins"
PROGRAMS = ("ondrel", "quillet")

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class Unit:
    """Where a file sits: its library, and inside the kernel its room."""

    def __init__(self, library, room=None, test=False):
        self.library = library
        self.room = room
        self.test = test

    def describe(self):
        if self.library == "Kernel" and self.room:
            return "Kernel room %s" % self.room
        return ("tests of " if self.test else "") + self.library


class Checker:
    def __init__(self, root):
        self.root = os.path.abspath(root)
        self.problems = []

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def unit_of(self, path):
        rel = os.path.relpath(path, self.root).split(os.sep)
        test = rel[0] == "tests"
        if test:
            rel = rel[1:]
        if not rel or rel[0] not in LIBRARY_RANKS:
            return None
        library = rel[0]
        if library != "Kernel" or len(rel) < 2:
            return Unit(library, test=test)
        if test:
            # The kernel's tests see every room.
            return Unit(library, "Tests", test=True)
        if len(rel) == 2:
            return Unit(library, "Public")
        if rel[1] != "Implementation":
            return Unit(library, "?" + rel[1])
        if len(rel) == 3:
            return Unit(library, "?")
        return Unit(library, rel[2])

    def search_dirs(self, path, unit):
        dirs = [os.path.dirname(path)]
        if unit.library == "Kernel":
            # As the kernel builds: its offered headers compile inside it too.
            dirs += [self.path("Kernel"), self.path("Kernel", "Implementation")]
        dirs += [self.path(unit.library), self.root]
        dirs += [self.path(name) for name in sorted(LIBRARY_RANKS) if name != unit.library]
        if unit.test:
            dirs.append(self.path("tests", "common"))
        return dirs

    def resolve(self, path, unit, name):
        for folder in self.search_dirs(path, unit):
            candidate = os.path.normpath(os.path.join(folder, name))
            if os.path.isfile(candidate):
                return candidate
        return None

    def report(self, path, line, text):
        self.problems.append("%s:%d: %s" % (os.path.relpath(path, self.root), line, text))

    def check_include(self, path, line, unit, target):
        other = self.unit_of(target)
        if other is None or target == path:
            return
        what = "includes %s (%s)" % (os.path.relpath(target, self.root), other.describe())
        if other.test and not unit.test:
            self.report(path, line, "%s: sources never include tests" % what)
            return
        if other.library != unit.library:
            if LIBRARY_RANKS[other.library] >= LIBRARY_RANKS[unit.library]:
                self.report(path, line, "%s: a library above or beside %s" % (what, unit.library))
            elif other.library == "Kernel" and other.room != "Public" and not other.test:
                # The kernel's test fakes may serve the tests above it.
                self.report(path, line, "%s: outside the kernel only the headers in Kernel/ are offered" % what)
            return
        if unit.library != "Kernel" or unit.test or other.room == unit.room:
            return
        if ROOM_RANKS[other.room] > ROOM_RANKS[unit.room]:
            self.report(path, line, "%s: a higher room than %s" % (what, unit.room))

    def check_file(self, path):
        unit = self.unit_of(path)
        if unit is None:
            return
        rel = os.path.relpath(path, self.root).split(os.sep)
        if STAND_INS in rel[:-1] and not unit.test and unit.library not in PROGRAMS:
            self.report(path, 1, "a stand-in outside the programs: %s would soon reach up for what it "
                        "stands for" % unit.library)
        if unit.room is not None and unit.room not in ROOM_RANKS and unit.room != "Tests":
            self.report(path, 1, "not in a room of the kernel; known rooms: %s" % ", ".join(ROOM_RANKS))
            return
        with open(path, encoding="utf-8", errors="replace") as handle:
            for number, text in enumerate(handle, 1):
                match = INCLUDE.match(text)
                if not match:
                    continue
                target = self.resolve(path, unit, match.group(1))
                if target:
                    self.check_include(path, number, unit, target)

    def run(self):
        for top in sorted(LIBRARY_RANKS) + ["tests"]:
            for folder, subfolders, files in os.walk(self.path(top)):
                subfolders.sort()
                for name in sorted(files):
                    if name.endswith(SOURCE_SUFFIXES):
                        self.check_file(os.path.join(folder, name))
        return self.problems


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as handle:
        handle.write(text)


def self_test():
    """Each case is a small tree and the number of violations it must show."""
    base = {
        "Kernel/cStorage.h": "",
        "Kernel/Implementation/Structures/Reader.h": '#include "cStorage.h"\n',
        "Kernel/Implementation/Devices/CDevice.cpp": '#include "Structures/Reader.h"\n#include "CDevice.h"\n',
        "Kernel/CDevice.h": '#include "cStorage.h"\n',
        "framework/View.cpp": '#include "Kernel/CDevice.h"\n#include "Widget.h"\n',
        "framework/Widget.h": "",
        "tests/Kernel/DeviceTest.cpp": '#include "Devices/Helper.h"\n',
        "Kernel/Implementation/Devices/Helper.h": "",
    }
    cases = [
        ("clean tree", {}, 0),
        ("room includes a higher room",
         {"Kernel/Implementation/Structures/Bad.cpp": '#include "Devices/Helper.h"\n'}, 1),
        ("offered header includes a room",
         {"Kernel/cRoot.h": '#include "Devices/Helper.h"\n'}, 1),
        ("file outside every room", {"Kernel/Implementation/Loose.cpp": ""}, 1),
        ("unknown room", {"Kernel/Implementation/Attic/Old.cpp": ""}, 1),
        ("kernel includes the frame", {"Kernel/Implementation/Core/Log.cpp": '#include "framework/Widget.h"\n'}, 1),
        ("frame includes a room", {"framework/Peek.cpp": '#include "Kernel/Implementation/Devices/Helper.h"\n'}, 1),
        ("frame includes a library above it", {"framework/Up.cpp": '#include "nodes/Node.h"\n',
                                               "nodes/Node.h": ""}, 1),
        ("peers include each other", {"hexeditor/A.cpp": '#include "processing/B.h"\n',
                                      "processing/B.h": ""}, 1),
        ("a page embeds the disk map", {"diskmanager/Page.cpp": '#include "explorer/Map.h"\n',
                                        "explorer/Map.h": ""}, 0),
        ("the disk map includes a page", {"explorer/Map.cpp": '#include "diskimages/Page.h"\n',
                                          "diskimages/Page.h": ""}, 1),
        ("the two screens' rooms include each other", {"diskimages/Page.cpp": '#include "diskmanager/Page.h"\n',
                                                       "diskmanager/Page.h": ""}, 1),
        ("source includes a test", {"framework/Uses.cpp": '#include "tests/framework/Fake.h"\n',
                                    "tests/framework/Fake.h": ""}, 1),
        ("frame holds a stand-in", {"framework/standins/Node.h": ""}, 1),
        ("frame includes the program's stand-in", {"framework/Tree.cpp": '#include "standins/Node.h"\n',
                                                   "ondrel/standins/Node.h": ""}, 1),
    ]
    failed = 0
    for title, extra, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for rel, text in {**base, **extra}.items():
                write(root, rel, text)
            problems = Checker(root).run()
            if len(problems) != expected:
                failed += 1
                print("self-test '%s': %d violations, expected %d" % (title, len(problems), expected))
                for problem in problems:
                    print("    " + problem)
    print("self-test: %d of %d cases failed" % (failed, len(cases)))
    return 1 if failed else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    problems = Checker(argv[1]).run()
    for problem in problems:
        print(problem)
    print("%d layering violation(s)" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
