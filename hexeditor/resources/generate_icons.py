#!/usr/bin/env python3
"""Writes the icons of the hex editor's commands (SVG, 16 and 32 pixels) and
the .qrc that lists them, in the look of the frame's own icons. The output
lands beside this script and is committed, so the build needs no Python.

    python3 hexeditor/resources/generate_icons.py
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# The frame's palette and SVG frame, so that both sets of icons look alike.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "..", "framework", "resources"))
from generate_resources import BLUE, GRAY, GREEN, INK, LIGHT, RED, YELLOW, svg  # noqa: E402

ORANGE = "#e8892c"


def arrow(direction, colour=BLUE):
    if direction == "left":
        return f'<path d="M4 16 L15 6 V12 H28 V20 H15 V26 Z" fill="{colour}"/>'
    return f'<path d="M28 16 L17 6 V12 H4 V20 H17 V26 Z" fill="{colour}"/>'


def page(fill=LIGHT):
    return f'<path d="M7 3 H20 L26 9 V29 H7 Z" fill="{fill}"/><path d="M20 3 V9 H26" fill="none"/>'


def byte_grid():
    return (f'<rect x="4" y="6" width="24" height="20" rx="2" fill="{LIGHT}"/>'
            f'<path d="M8 12 h16 M8 16 h16 M8 20 h16" stroke="{GRAY}"/>')


def disk():
    return (f'<path d="M4 4 H24 L28 8 V28 H4 Z" fill="{BLUE}"/>'
            f'<rect x="9" y="4" width="12" height="8" fill="{LIGHT}"/>'
            f'<rect x="8" y="17" width="16" height="11" fill="{LIGHT}"/>')


def curved(direction):
    if direction == "undo":
        return (f'<path d="M9 12 H20 a7 7 0 0 1 0 14 H12" fill="none" stroke="{BLUE}" stroke-width="3"/>'
                f'<path d="M4 12 L11 5 V19 Z" fill="{BLUE}"/>')
    return (f'<path d="M23 12 H12 a7 7 0 0 0 0 14 H20" fill="none" stroke="{BLUE}" stroke-width="3"/>'
            f'<path d="M28 12 L21 5 V19 Z" fill="{BLUE}"/>')


def clipboard():
    return (f'<rect x="6" y="5" width="20" height="24" rx="2" fill="{YELLOW}"/>'
            f'<rect x="11" y="3" width="10" height="5" rx="1" fill="{LIGHT}"/>'
            f'<rect x="10" y="11" width="12" height="14" fill="{LIGHT}"/>')


def magnifier(extra=""):
    return (f'<circle cx="13" cy="13" r="8" fill="{LIGHT}"/>'
            f'<path d="M19 19 L28 28" stroke-width="4"/>{extra}')


def pin(colour):
    return (f'<circle cx="16" cy="11" r="7" fill="{colour}"/>'
            f'<path d="M16 18 V29"/>')


def bookmark(direction):
    flag = f'<path d="M9 3 H23 V28 L16 22 L9 28 Z" fill="{BLUE}"/>'
    head = ('<path d="M19 13 l5 3 l-5 3 Z" fill="#ffffff" stroke="none"/>' if direction == "next"
            else '<path d="M13 13 l-5 3 l5 3 Z" fill="#ffffff" stroke="none"/>')
    return flag + head


def bracket(side):
    if side == "begin":
        return byte_grid() + f'<path d="M12 9 H8 V23 H12" fill="none" stroke="{GREEN}" stroke-width="3"/>'
    return byte_grid() + f'<path d="M20 9 H24 V23 H20" fill="none" stroke="{RED}" stroke-width="3"/>'


ICONS = {
    "navigate/backward": lambda: arrow("left"),
    "navigate/forward": lambda: arrow("right"),
    "navigate/shift": lambda: byte_grid() + f'<path d="M10 24 L22 10 M15 10 H22 V17" fill="none" stroke="{BLUE}" stroke-width="3"/>',
    "navigate/dblshift": lambda: byte_grid() + f'<path d="M9 24 L17 10 M15 24 L23 10" fill="none" stroke="{BLUE}" stroke-width="3"/>',
    "navigate/pin/green": lambda: pin(GREEN),
    "navigate/pin/orange": lambda: pin(ORANGE),
    "edit/save": disk,
    "edit/undo": lambda: curved("undo"),
    "edit/redo": lambda: curved("redo"),
    "edit/revert": lambda: page() + f'<path d="M11 19 a5 5 0 1 0 2 -5" fill="none" stroke="{RED}" stroke-width="2.5"/><path d="M10 12 v5 h5" fill="none" stroke="{RED}" stroke-width="2.5"/>',
    "edit/paste": clipboard,
    "edit/copy": lambda: f'<rect x="4" y="4" width="15" height="18" rx="1" fill="{LIGHT}"/><rect x="12" y="10" width="15" height="18" rx="1" fill="{LIGHT}"/>',
    "edit/save_bulk": lambda: disk() + f'<path d="M16 19 V26 M12 22 l4 4 l4 -4" fill="none" stroke="{GREEN}" stroke-width="2.5"/>',
    "edit/paste_bulk": lambda: page() + f'<path d="M16 26 V13 M11 18 l5 -5 l5 5" fill="none" stroke="{GREEN}" stroke-width="2.5"/>',
    "edit/default": lambda: byte_grid() + f'<circle cx="22" cy="22" r="6" fill="{YELLOW}"/>',
    "block/begin": lambda: bracket("begin"),
    "block/end": lambda: bracket("end"),
    "hexeditor/bookmarks/next": lambda: bookmark("next"),
    "hexeditor/bookmarks/prev": lambda: bookmark("prev"),
    "hexeditor/find/default": lambda: magnifier(),
    "hexeditor/find/next": lambda: magnifier(f'<path d="M10 13 h6 M13 10 l3 3 l-3 3" fill="none" stroke="{BLUE}"/>'),
    "hexeditor/find/prev": lambda: magnifier(f'<path d="M16 13 h-6 M13 10 l-3 3 l3 3" fill="none" stroke="{BLUE}"/>'),
    "tools/find": lambda: magnifier(f'<path d="M9 13 h8" stroke="{GRAY}"/>'),
    "tools/settings": lambda: (f'<circle cx="16" cy="16" r="10" fill="{GRAY}"/><circle cx="16" cy="16" r="4" fill="{LIGHT}"/>'
                               f'<path d="M16 2 V8 M16 24 V30 M2 16 H8 M24 16 H30" stroke="{GRAY}" stroke-width="4"/>'),
    "hexeditor/default": lambda: byte_grid() + f'<path d="M8 12 h6 M18 12 h6" stroke="{BLUE}" stroke-width="2.5"/>',
    "hexeditor/edit": lambda: byte_grid() + f'<path d="M12 26 L26 12 L29 15 L15 29 H12 Z" fill="{YELLOW}"/>',
    "hexeditor/view": lambda: byte_grid() + f'<circle cx="22" cy="22" r="6" fill="{LIGHT}"/><circle cx="22" cy="22" r="2.5" fill="{BLUE}"/>',
    "hexeditor/record": lambda: page() + f'<path d="M10 14 h12 M10 18 h12 M10 22 h8" stroke="{BLUE}" stroke-width="2"/>',
    "hexeditor/ascii": lambda: f'<rect x="3" y="5" width="26" height="22" rx="2" fill="{LIGHT}"/><path d="M8 22 L12 10 L16 22 M9.5 18 h5 M19 22 V10 h4 a3 3 0 0 1 0 6 h-4" fill="none" stroke="{BLUE}" stroke-width="2"/>',
    "hexeditor/unicode": lambda: f'<rect x="3" y="5" width="26" height="22" rx="2" fill="{LIGHT}"/><path d="M8 10 V18 a4 4 0 0 0 8 0 V10 M20 10 V22" fill="none" stroke="{GREEN}" stroke-width="2"/>',
    "hexeditor/stop": lambda: f'<rect x="6" y="6" width="20" height="20" rx="3" fill="{RED}"/>',
    "hexeditor/coloring": lambda: (f'<rect x="4" y="6" width="12" height="10" fill="{YELLOW}"/><rect x="16" y="6" width="12" height="10" fill="{GREEN}"/>'
                                   f'<rect x="4" y="16" width="24" height="10" fill="{BLUE}"/>'),
    "edit/code/line": lambda: page() + f'<path d="M10 18 h12" stroke="{BLUE}" stroke-width="3"/>',
    "edit/code/all": lambda: page() + f'<path d="M10 13 h12 M10 18 h12 M10 23 h12" stroke="{BLUE}" stroke-width="2"/>',
    "navigate/up": lambda: f'<path d="M16 4 L26 15 H20 V28 H12 V15 H6 Z" fill="{BLUE}"/>',
    "navigate/down": lambda: f'<path d="M16 28 L26 17 H20 V4 H12 V17 H6 Z" fill="{BLUE}"/>',
}

# The 32-pixel name of each icon: the size goes after the first path level,
# or after the second under "hexeditor/".
def sized_alias(name, size):
    if size == 16:
        return name
    parts = name.split("/")
    at = 2 if parts[0] == "hexeditor" else 1
    return "/".join(parts[:at] + [str(size)] + parts[at:])


def main():
    entries = []
    for name, draw in sorted(ICONS.items()):
        for size in (16, 32):
            rel = f"icons/{name}-{size}.svg"
            path = os.path.join(HERE, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(svg(size, draw()))
            entries.append((sized_alias(name, size), rel))
    lines = ["<!DOCTYPE RCC>", '<RCC version="1.0">', "<qresource>"]
    lines += [f'    <file alias="{alias}">{rel}</file>' for alias, rel in entries]
    lines += ["</qresource>", "</RCC>", ""]
    with open(os.path.join(HERE, "hexeditor_icons.qrc"), "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
