#!/usr/bin/env python3
"""Writes the icons of the main command table (SVG, 16, 32 and 48 pixels) and
commands.qrc beside this script, drawn with the frame's icon helpers. The
32- and 48-pixel aliases put the size folder before the last part of the
16-pixel alias. The output is committed, so the build does not need Python.

    python3 processing/resources/generate_command_icons.py
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "framework", "resources"))
import generate_resources as g  # noqa: E402

B, G, R, Y, L, GR, I = g.BLUE, g.GREEN, g.RED, g.YELLOW, g.LIGHT, g.GRAY, g.INK


def power(mark):
    return (f'<circle cx="16" cy="16" r="13" fill="{L}"/>'
            f'<path d="M11 10 a8 8 0 1 0 10 0" fill="none" stroke="{mark}" stroke-width="2.5"/>'
            f'<path d="M16 6 v9" stroke="{mark}" stroke-width="2.5"/>')


def arrows(colour):
    return (f'<path d="M24 11 a9 9 0 1 0 1 8" fill="none" stroke="{colour}" stroke-width="3"/>'
            f'<path d="M25 5 v7 h-7" fill="none" stroke="{colour}" stroke-width="3"/>')


def question(fill):
    return (f'<circle cx="16" cy="16" r="13" fill="{fill}"/>'
            f'<path d="M12 12 a4 4 0 1 1 5 4 q-1 1 -1 3 M16 23 v0.3" fill="none" stroke="{L}" stroke-width="3"/>')


ICONS = {
    "app/exit": lambda: (f'<rect x="4" y="4" width="14" height="24" rx="1" fill="{L}"/>'
                         f'<path d="M13 16 h15 M23 11 l5 5 l-5 5" fill="none" stroke="{R}" stroke-width="2.5"/>'),
    "app/suspend": lambda: power(Y),
    "app/reboot": lambda: f'<circle cx="16" cy="16" r="13" fill="{L}"/>' + arrows(G),
    "app/shutdown": lambda: power(R),
    "tools/refresh": lambda: arrows(G),
    "tools/settings": lambda: (f'<circle cx="16" cy="16" r="11" fill="{GR}" stroke-dasharray="4 2.5" stroke-width="4"/>'
                               f'<circle cx="16" cy="16" r="4" fill="{L}"/>'),
    "tools/hddinfo": lambda: g.drive_body() + g.badge("info"),
    "explorer/folder/search": lambda: (g.folder_icon("closed")
                                       + f'<circle cx="19" cy="19" r="5" fill="{L}"/><path d="M23 23 l5 5" stroke-width="3"/>'),
    "tools/help": lambda: question(B),
    "tools/help_online": lambda: question(G),
    "varnu/online": lambda: (f'<circle cx="16" cy="16" r="13" fill="{B}"/>'
                             f'<path d="M3 16 h26 M16 3 q-8 13 0 26 q8 -13 0 -26" fill="none" stroke="{L}"/>'),
    "tools/bug_report": lambda: (f'<ellipse cx="16" cy="18" rx="7" ry="9" fill="{R}"/>'
                                 f'<path d="M9 14 l-5 -3 M9 20 h-6 M23 14 l5 -3 M23 20 h6 M16 9 v18" fill="none"/>'),
    "disk/remove": lambda: g.drive_body() + g.badge("error"),
    "disk/add": lambda: g.drive_body() + g.badge("plus"),
    "tools/log": None,
    "edit/save_as": lambda: (f'<path d="M4 4 h20 l4 4 v20 h-24 Z" fill="{B}"/><rect x="9" y="4" width="12" height="8" fill="{L}"/>'
                             f'<path d="M14 26 l2 -6 l9 -9 l4 4 l-9 9 Z" fill="{Y}"/>'),
    "network/server/default": lambda: g.server_icon("online").replace(G, GR),
    "network/server/refresh": lambda: g.server_icon("online").replace(G, GR) + arrows(G),
    "data/save": lambda: g.drive_body() + f'<path d="M16 1 v9 M12 6 l4 4 l4 -4" fill="none" stroke="{B}" stroke-width="2.5"/>',
    "data/open": lambda: g.folder_icon("open"),
    "data/ok": lambda: g.drive_body() + g.badge("ok"),
    "disk/process/pause": lambda: g.process_icon("pause"),
    "disk/process/stop": lambda: g.process_icon("stop"),
    "disk/process/stopall": lambda: g.processes_icon("default").replace(
        f'<path d="M17 15 L25 20 L17 25 Z" fill="{B}"/>', f'<rect x="15" y="15" width="10" height="10" fill="{R}"/>'),
    "tools/picture": lambda: (f'<rect x="3" y="6" width="26" height="20" rx="2" fill="{L}"/>'
                              f'<path d="M5 24 l7 -9 l5 6 l4 -4 l6 7 Z" fill="{G}"/><circle cx="22" cy="12" r="2.5" fill="{Y}"/>'),
}
# The log icon is the frame's; the table only names it.
del ICONS["tools/log"]


def sized_alias(name, size):
    if size == 16:
        return name
    head, _, last = name.rpartition("/")
    return f"{head}/{size}/{last}"


def main():
    lines = ["<!DOCTYPE RCC>", '<RCC version="1.0">', "<qresource>"]
    for name, draw in sorted(ICONS.items()):
        for size in g.SIZES:
            rel = f"commands/{name.replace('/', '_')}-{size}.svg"
            path = os.path.join(HERE, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(g.svg(size, draw()))
            lines.append(f'    <file alias="{sized_alias(name, size)}">{rel}</file>')
    lines += ["</qresource>", "</RCC>", ""]
    with open(os.path.join(HERE, "commands.qrc"), "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
