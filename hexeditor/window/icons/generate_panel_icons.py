#!/usr/bin/env python3
"""Writes the icons of the hex editor's side panels (bookmarks, data
inspector, cluster chains) and panels.qrc beside this script, drawn with the
editor's own icon helpers. The output is committed.

    python3 hexeditor/window/icons/generate_panel_icons.py
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "..", "resources"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "framework", "resources"))
from generate_icons import byte_grid, page, sized_alias  # noqa: E402
from generate_resources import BLUE, GRAY, GREEN, LIGHT, RED, YELLOW, svg  # noqa: E402


def flag(colour=BLUE, extra=""):
    return f'<path d="M9 3 H23 V28 L16 22 L9 28 Z" fill="{colour}"/>' + extra


ICONS = {
    "hexeditor/bookmarks/bookmark": lambda: flag(),
    "hexeditor/bookmarks/toggle": lambda: flag(extra=f'<path d="M16 9 v8 M12 13 h8" stroke="{LIGHT}" stroke-width="2.5"/>'),
    "hexeditor/bookmarks/edit": lambda: flag(extra=f'<path d="M14 28 L28 14 L31 17 L17 31 H14 Z" fill="{YELLOW}"/>'),
    "hexeditor/bookmarks/delete": lambda: flag(extra=f'<path d="M18 18 l10 10 M28 18 l-10 10" stroke="{RED}" stroke-width="3"/>'),
    "hexeditor/bookmarks/disable": lambda: flag(GRAY),
    "hexeditor/bookmarks/enable": lambda: flag(extra=f'<path d="M17 23 l4 4 l8 -9" fill="none" stroke="{GREEN}" stroke-width="3"/>'),
    "edit/code/line": lambda: page() + f'<path d="M10 17 h13" stroke="{BLUE}" stroke-width="2.5"/>',
    "edit/code/all": lambda: page() + f'<path d="M10 12 h13 M10 17 h13 M10 22 h13" stroke="{BLUE}" stroke-width="2"/>',
    "element/goto": lambda: byte_grid() + f'<path d="M7 16 h14 M16 11 l5 5 l-5 5" fill="none" stroke="{BLUE}" stroke-width="3"/>',
    # Pairs with the lists' downward "next" arrow.
    "element/prev": lambda: f'<path d="M16 4 L26 15 H20 V28 H12 V15 H6 Z" fill="{BLUE}"/>',
}


def main():
    entries = []
    for name, draw in sorted(ICONS.items()):
        for size in (16, 32):
            rel = f"{name}-{size}.svg"
            path = os.path.join(HERE, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(svg(size, draw()))
            entries.append((sized_alias(name, size), "icons/" + rel))
    lines = ["<!DOCTYPE RCC>", '<RCC version="1.0">', "<qresource>"]
    lines += [f'    <file alias="{alias}">{rel}</file>' for alias, rel in entries]
    lines += ["</qresource>", "</RCC>", ""]
    with open(os.path.join(HERE, "..", "panels.qrc"), "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
