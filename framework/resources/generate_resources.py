#!/usr/bin/env python3
"""Writes the program's compiled-in resources: icons (SVG, three sizes each),
short tunes and interface effects (WAV), the theme document with its style
sheets and the small images the style sheets use, and the three .qrc files
that list them. Run it from anywhere; the output lands beside this script and
is committed, so the build does not need Python.

    python3 framework/resources/generate_resources.py
"""

import math
import os
import struct
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (16, 32, 48)

# ---------------------------------------------------------------------------
# Icons. Every icon is drawn on a 32 x 32 grid and written at 16, 32 and 48
# pixels; the small size gets a slightly heavier outline so it stays legible.

INK = "#3b4252"
LIGHT = "#f4f6fa"
BLUE = "#3b7dd8"
GREEN = "#3aa655"
RED = "#d64545"
YELLOW = "#f0b429"
GRAY = "#9aa3b2"
FOLDER = "#f2c14e"


def svg(size, body):
    sw = 2.0 if size == 16 else 1.4
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 32 32">'
            f'<g stroke="{INK}" stroke-width="{sw}" stroke-linejoin="round" stroke-linecap="round">'
            f'{body}</g></svg>\n')


def badge(kind, cx=24, cy=24, r=7):
    """A round or triangular state mark in the lower right corner."""
    if kind == "ok":
        return (f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{GREEN}"/>'
                f'<path d="M{cx-3.5} {cy} l2.5 2.5 l4.5 -5" fill="none" stroke="{LIGHT}"/>')
    if kind == "error":
        return (f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{RED}"/>'
                f'<path d="M{cx-3} {cy-3} l6 6 M{cx+3} {cy-3} l-6 6" stroke="{LIGHT}"/>')
    if kind == "warning":
        return (f'<path d="M{cx} {cy-r} L{cx+r} {cy+r-1} L{cx-r} {cy+r-1} Z" fill="{YELLOW}"/>'
                f'<path d="M{cx} {cy-2.5} v4 M{cx} {cy+4} v0.2" stroke="{INK}"/>')
    if kind == "plus":
        return (f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{GREEN}"/>'
                f'<path d="M{cx-3.5} {cy} h7 M{cx} {cy-3.5} v7" stroke="{LIGHT}"/>')
    if kind == "info":
        return (f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{BLUE}"/>'
                f'<path d="M{cx} {cy-1} v5 M{cx} {cy-4} v0.2" stroke="{LIGHT}"/>')
    if kind == "stop":
        return f'<rect x="{cx-r+1}" y="{cy-r+1}" width="{2*r-2}" height="{2*r-2}" rx="2" fill="{RED}"/>'
    return ""


def drive_body(fill="#c9d1dc", dashed=False):
    dash = ' stroke-dasharray="3 2"' if dashed else ""
    return (f'<rect x="3" y="9" width="26" height="14" rx="3" fill="{fill}"{dash}/>'
            f'<path d="M6 18 h12" stroke="{GRAY}"/><circle cx="24" cy="18" r="1.6" fill="{GREEN}" stroke="none"/>')


def disk_icon(name):
    if name in ("drive", "device", "view"):
        body = drive_body()
        if name == "view":
            body += f'<circle cx="22" cy="11" r="5" fill="{LIGHT}"/><path d="M25.5 14.5 l4 4"/>'
        return body
    if name == "ssd":
        return (f'<rect x="3" y="7" width="26" height="18" rx="2" fill="#59657a"/>'
                f'<rect x="8" y="11" width="7" height="10" fill="{LIGHT}" stroke="none"/>'
                f'<rect x="17" y="11" width="7" height="10" fill="{LIGHT}" stroke="none"/>')
    if name == "floppy":
        return (f'<path d="M5 4 h19 l4 4 v20 h-23 Z" fill="{BLUE}"/>'
                f'<rect x="10" y="4" width="11" height="8" fill="{LIGHT}"/><rect x="9" y="18" width="14" height="10" fill="{LIGHT}"/>')
    if name == "cd_dvd":
        return (f'<circle cx="16" cy="16" r="13" fill="#dfe6ef"/><circle cx="16" cy="16" r="4" fill="{LIGHT}"/>'
                f'<path d="M9 10 a9 9 0 0 1 6 -3" fill="none" stroke="{BLUE}"/>')
    if name == "removable":
        return (f'<rect x="9" y="3" width="14" height="8" fill="{GRAY}"/>'
                f'<rect x="6" y="11" width="20" height="18" rx="3" fill="{BLUE}"/>'
                f'<circle cx="16" cy="20" r="2" fill="{LIGHT}" stroke="none"/>')
    if name == "virtual":
        return drive_body("#e3e8f0", dashed=True)
    if name == "image":
        return (f'<path d="M6 3 h14 l6 6 v20 h-20 Z" fill="{LIGHT}"/>'
                f'<circle cx="16" cy="19" r="7" fill="#dfe6ef"/><circle cx="16" cy="19" r="2" fill="{LIGHT}"/>')
    if name == "array":
        return (f'<rect x="3" y="4" width="26" height="7" rx="2" fill="#c9d1dc"/>'
                f'<rect x="3" y="13" width="26" height="7" rx="2" fill="#c9d1dc"/>'
                f'<rect x="3" y="22" width="26" height="7" rx="2" fill="#c9d1dc"/>'
                f'<circle cx="24" cy="7.5" r="1.3" fill="{GREEN}" stroke="none"/>'
                f'<circle cx="24" cy="16.5" r="1.3" fill="{GREEN}" stroke="none"/>'
                f'<circle cx="24" cy="25.5" r="1.3" fill="{GREEN}" stroke="none"/>')
    if name == "windows":
        return (drive_body() + f'<rect x="6" y="3" width="5" height="5" fill="{BLUE}" stroke="none"/>'
                f'<rect x="12" y="3" width="5" height="5" fill="{GREEN}" stroke="none"/>')
    if name == "error":
        return drive_body() + badge("error")
    if name in ("warning", "drive_warning"):
        return drive_body() + badge("warning")
    raise KeyError(name)


def part_icon(name):
    bar = {"default": BLUE, "deleted": GRAY, "virt": "#8e7cc3", "unalloc": LIGHT,
           "warning": BLUE, "create": LIGHT}[name]
    dash = ' stroke-dasharray="3 2"' if name in ("virt", "unalloc", "create") else ""
    body = f'<rect x="2" y="10" width="28" height="12" rx="2" fill="{bar}"{dash}/>'
    body += f'<path d="M11 10 v12" stroke="{INK}"/>'
    if name == "deleted":
        body += badge("error")
    elif name == "warning":
        body += badge("warning")
    elif name == "create":
        body += badge("plus")
    return body


def process_icon(name):
    ring = f'<circle cx="16" cy="16" r="13" fill="{LIGHT}"/>'
    marks = {
        "default": f'<circle cx="16" cy="16" r="5" fill="{GRAY}"/>',
        "ok": f'<path d="M9 16 l5 5 l9 -10" fill="none" stroke="{GREEN}" stroke-width="3"/>',
        "run": f'<path d="M12 9 L23 16 L12 23 Z" fill="{BLUE}"/>',
        "pause": f'<rect x="10" y="9" width="4" height="14" fill="{YELLOW}"/><rect x="18" y="9" width="4" height="14" fill="{YELLOW}"/>',
        "stop": f'<rect x="10" y="10" width="12" height="12" rx="1" fill="{RED}"/>',
        "warning": f'<path d="M16 7 L25 23 L7 23 Z" fill="{YELLOW}"/><path d="M16 12 v6 M16 20.5 v0.2"/>',
        "error": f'<path d="M11 11 l10 10 M21 11 l-10 10" stroke="{RED}" stroke-width="3"/>',
    }
    return ring + marks[name]


def processes_icon(name):
    return (f'<circle cx="12" cy="12" r="9" fill="{LIGHT}"/><circle cx="20" cy="20" r="9" fill="{LIGHT}"/>'
            f'<path d="M17 15 L25 20 L17 25 Z" fill="{BLUE}"/>')


def folder_icon(name):
    fill = BLUE if name.startswith("blue") else FOLDER
    back = f'<path d="M3 8 h9 l3 3 h14 v16 h-26 Z" fill="{fill}"/>'
    if name in ("open", "blue"):
        return back + f'<path d="M3 27 l4 -11 h24 l-4 11 Z" fill="{LIGHT}" fill-opacity="0.6"/>'
    extra = {
        "closed": "", "blue_closed": "",
        "cubes": f'<rect x="12" y="15" width="8" height="8" fill="{BLUE}"/><rect x="20" y="18" width="6" height="6" fill="{GREEN}"/>',
        "data": f'<path d="M10 24 v-5 M15 24 v-8 M20 24 v-6 M25 24 v-9" stroke="{BLUE}" stroke-width="2.5"/>',
        "clock": f'<circle cx="22" cy="20" r="6" fill="{LIGHT}"/><path d="M22 17 v3 h3"/>',
        "document": f'<path d="M14 14 h8 l3 3 v9 h-11 Z" fill="{LIGHT}"/>',
    }[name]
    return back + extra


def page(fill=LIGHT):
    return f'<path d="M7 3 h12 l6 6 v20 h-18 Z" fill="{fill}"/><path d="M19 3 v6 h6" fill="none"/>'


def docs_icon(name):
    if name == "file":
        return page() + '<path d="M11 15 h10 M11 19 h10 M11 23 h7"/>'
    if name == "file_sys":
        return page() + f'<circle cx="16" cy="19" r="5" fill="{GRAY}"/><circle cx="16" cy="19" r="1.5" fill="{LIGHT}"/>'
    if name == "eula":
        return page() + '<path d="M11 13 h10 M11 17 h10 M11 21 h10 M11 25 h6"/>'
    raise KeyError(name)


def tools_icon(name):
    if name == "log":
        return page() + f'<path d="M11 14 h2 M15 14 h6 M11 19 h2 M15 19 h6 M11 24 h2 M15 24 h6" stroke="{BLUE}"/>'
    if name == "about":
        return f'<circle cx="16" cy="16" r="13" fill="{BLUE}"/><path d="M16 14 v9 M16 9 v0.3" stroke="{LIGHT}" stroke-width="3"/>'
    if name == "environment":
        return (f'<rect x="3" y="5" width="26" height="20" rx="2" fill="{LIGHT}"/>'
                f'<rect x="6" y="8" width="9" height="6" fill="{BLUE}"/><rect x="17" y="8" width="9" height="6" fill="{GREEN}"/>'
                f'<rect x="6" y="16" width="20" height="6" fill="{YELLOW}"/><path d="M11 29 h10 M16 25 v4"/>')
    if name == "megaphone":
        return (f'<path d="M5 12 h5 l13 -7 v22 l-13 -7 h-5 Z" fill="{BLUE}"/>'
                f'<path d="M9 20 l2 8 h4 l-2 -8" fill="{LIGHT}"/><path d="M26 12 q3 4 0 8" fill="none"/>')
    if name == "check_updates":
        return (f'<circle cx="16" cy="16" r="13" fill="{GREEN}"/>'
                f'<path d="M22 12 a7 7 0 1 0 1 6" fill="none" stroke="{LIGHT}" stroke-width="2.5"/>'
                f'<path d="M23 7 v6 h-6" fill="none" stroke="{LIGHT}" stroke-width="2.5"/>')
    raise KeyError(name)


def ball_icon(colour):
    fill = {"gray": GRAY, "green": GREEN, "red": RED, "yellow": YELLOW}[colour]
    return (f'<circle cx="16" cy="16" r="12" fill="{fill}"/>'
            f'<ellipse cx="12.5" cy="11.5" rx="4" ry="2.6" fill="#ffffff" fill-opacity="0.55" stroke="none"/>')


def square_icon(colour):
    fill = {"gray": GRAY, "green": GREEN, "red": RED, "yellow": YELLOW, "blue": BLUE}[colour]
    return (f'<rect x="5" y="5" width="22" height="22" rx="3" fill="{fill}"/>'
            f'<rect x="9" y="8" width="9" height="4" rx="1.5" fill="#ffffff" fill-opacity="0.5" stroke="none"/>')


def server_icon(state):
    dot = GREEN if state == "online" else RED
    return (f'<rect x="6" y="3" width="20" height="26" rx="2" fill="#c9d1dc"/>'
            f'<path d="M9 10 h14 M9 15 h14 M9 20 h8"/>'
            f'<circle cx="22" cy="24" r="3" fill="{dot}"/>')


def sign_icon(name):
    if name in ("ok", "check"):
        return f'<circle cx="16" cy="16" r="13" fill="{GREEN}"/><path d="M9 16 l5 5 l9 -10" fill="none" stroke="{LIGHT}" stroke-width="3"/>'
    if name == "error":
        return f'<circle cx="16" cy="16" r="13" fill="{RED}"/><path d="M11 11 l10 10 M21 11 l-10 10" stroke="{LIGHT}" stroke-width="3"/>'
    if name == "warning":
        return f'<path d="M16 3 L30 28 L2 28 Z" fill="{YELLOW}"/><path d="M16 11 v9 M16 24 v0.3" stroke-width="3"/>'
    if name == "stop":
        return f'<path d="M11 3 h10 l8 8 v10 l-8 8 h-10 l-8 -8 v-10 Z" fill="{RED}"/><path d="M10 16 h12" stroke="{LIGHT}" stroke-width="3"/>'
    if name == "yield":
        return f'<path d="M3 5 h26 L16 29 Z" fill="{LIGHT}" stroke="{RED}" stroke-width="3"/>'
    if name == "forbidden":
        return f'<circle cx="16" cy="16" r="12" fill="{LIGHT}" stroke="{RED}" stroke-width="3"/><path d="M8 8 l16 16" stroke="{RED}" stroke-width="3"/>'
    if name == "error_pref":
        return page() + badge("error")
    if name == "info":
        return f'<circle cx="16" cy="16" r="13" fill="{BLUE}"/><path d="M16 14 v9 M16 9 v0.3" stroke="{LIGHT}" stroke-width="3"/>'
    raise KeyError(name)


def app_icon(name):
    if name == "pref":
        return (f'<rect x="3" y="4" width="26" height="24" rx="3" fill="{LIGHT}"/>'
                f'<path d="M8 11 h16 M8 17 h16 M8 23 h16"/>'
                f'<circle cx="12" cy="11" r="2.5" fill="{BLUE}"/><circle cx="20" cy="17" r="2.5" fill="{BLUE}"/>'
                f'<circle cx="15" cy="23" r="2.5" fill="{BLUE}"/>')
    raise KeyError(name)


def data_icon(name):
    if name == "add":
        return badge("plus", 16, 16, 13)
    raise KeyError(name)


def window_frame():
    return (f'<rect x="3" y="5" width="26" height="22" rx="2" fill="{LIGHT}"/>'
            f'<path d="M3 10 h26" stroke="{INK}"/><rect x="3" y="5" width="26" height="5" fill="{BLUE}"/>')


def windows_icon(name):
    if name in ("default", "windows"):
        return window_frame()
    if name == "info":
        return window_frame() + badge("info")
    if name == "confirm":
        return window_frame() + f'<path d="M8 15 h16 M8 20 h10" stroke="{GRAY}"/>' + badge("plus")
    if name == "ok":
        return window_frame() + badge("ok")
    raise KeyError(name)


def navigate_icon(name):
    if name == "right":
        return f'<path d="M4 12 H18 V6 L29 16 L18 26 V20 H4 Z" fill="{BLUE}"/>'
    raise KeyError(name)


def edit_icon(name):
    if name == "code/insert":
        return (f'<path d="M11 5 q-4 0 -4 4 v4 q0 3 -3 3 q3 0 3 3 v4 q0 4 4 4 M21 5 q4 0 4 4 v4 q0 3 3 3 q-3 0 -3 3 v4 q0 4 -4 4"'
                f' fill="none" stroke="{BLUE}" stroke-width="2"/>' + badge("plus", 16, 16, 5))
    raise KeyError(name)


def triangle_icon(colour):
    fill = {"blue": BLUE}[colour]
    return f'<path d="M9 5 L27 16 L9 27 Z" fill="{fill}"/>'


def program_icon():
    # The program's mark: a hexagon over a byte grid.
    return (f'<path d="M16 2 L28 9 V23 L16 30 L4 23 V9 Z" fill="{BLUE}"/>'
            f'<path d="M10 13 h12 M10 17 h12 M10 21 h12 M14 10 v14 M18 10 v14" stroke="{LIGHT}" stroke-width="1.2"/>')


# Icon name (":/" path without the size) -> drawing. Sized copies follow the
# first path segment: ":/disk/device", ":/disk/32/device", ":/disk/48/device".
ICONS = {}
for n in ("drive", "drive_warning", "device", "error", "warning", "floppy", "cd_dvd", "removable",
          "virtual", "image", "array", "windows", "ssd", "view"):
    ICONS["disk/" + n] = (lambda n=n: disk_icon(n))
for n in ("default", "deleted", "virt", "unalloc", "warning", "create"):
    ICONS["part/" + n] = (lambda n=n: part_icon(n))
for n in ("default", "ok", "run", "pause", "stop", "warning", "error"):
    ICONS["process/" + n] = (lambda n=n: process_icon(n))
ICONS["processes/default"] = lambda: processes_icon("default")
for n in ("closed", "open", "blue", "blue_closed", "cubes", "data", "clock", "document"):
    ICONS["explorer/folder/" + n] = (lambda n=n: folder_icon(n))
for n in ("file", "file_sys", "eula"):
    ICONS["docs/" + n] = (lambda n=n: docs_icon(n))
for n in ("log", "about", "check_updates", "environment", "megaphone"):
    ICONS["tools/" + n] = (lambda n=n: tools_icon(n))
for n in ("gray", "green", "red", "yellow"):
    ICONS["ball/" + n] = (lambda n=n: ball_icon(n))
for n in ("gray", "green", "red", "yellow", "blue"):
    ICONS["square/" + n] = (lambda n=n: square_icon(n))
for n in ("online", "offline"):
    ICONS["network/server/" + n] = (lambda n=n: server_icon(n))
for n in ("ok", "check", "error", "warning", "stop", "yield", "forbidden", "error_pref", "info"):
    ICONS["sign/" + n] = (lambda n=n: sign_icon(n))
ICONS["app/pref"] = lambda: app_icon("pref")
ICONS["data/add"] = lambda: data_icon("add")
for n in ("default", "info", "windows", "confirm", "ok"):
    ICONS["windows/" + n] = (lambda n=n: windows_icon(n))
ICONS["navigate/right"] = lambda: navigate_icon("right")
ICONS["edit/code/insert"] = lambda: edit_icon("code/insert")
ICONS["triangle/blue"] = lambda: triangle_icon("blue")
# Icons also drawn at 24 pixels (the arrows between steps).
SIZES_24 = ("navigate/right",)


def sized_alias(name, size):
    if size == 16:
        return name
    head, _, rest = name.partition("/")
    return f"{head}/{size}/{rest}"


def banner(width, height, title):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" viewBox="0 0 {width} {height}">'
            f'<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="#2c3447"/><stop offset="1" stop-color="#1b2030"/></linearGradient></defs>'
            f'<rect width="{width}" height="{height}" fill="url(#g)"/>'
            f'<g transform="translate(24 {height/2 - 40}) scale(2.5)" stroke="{INK}" stroke-width="1">{program_icon()}</g>'
            f'<text x="120" y="{height/2 + 8}" font-family="sans-serif" font-size="28" fill="#d7dceb">{title}</text>'
            f'</svg>\n')


def write(rel, data, mode="w"):
    path = os.path.join(HERE, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode) as f:
        f.write(data)


def write_icons():
    entries = []
    for name, draw in sorted(ICONS.items()):
        for size in SIZES + ((24,) if name in SIZES_24 else ()):
            rel = f"icons/{name}-{size}.svg"
            write(rel, svg(size, draw()))
            entries.append((sized_alias(name, size), rel))
    for size, alias in ((16, "ico"), (24, "24/ico"), (32, "32/ico"), (48, "48/ico")):
        rel = f"icons/ico-{size}.svg"
        write(rel, svg(size, program_icon()))
        entries.append((alias, rel))
    write("icons/splash.svg", banner(480, 270, "Ondrel"))
    write("icons/lead.svg", banner(400, 120, "Ondrel"))
    entries += [("splash/default", "icons/splash.svg"), ("lead", "icons/lead.svg")]
    return entries


# ---------------------------------------------------------------------------
# Sounds: short tunes from a few sine partials with a soft attack and an
# exponential decay, 16000 Hz, 16-bit mono.

RATE = 16000


def tone(freqs, length, decay=6.0, partials=(1.0, 0.35, 0.12), attack=0.005, volume=0.45):
    n = int(RATE * length)
    out = []
    for i in range(n):
        t = i / RATE
        env = min(1.0, t / attack) * math.exp(-decay * t)
        s = 0.0
        for f in freqs:
            for k, a in enumerate(partials, 1):
                s += a * math.sin(2 * math.pi * f * k * t)
        out.append(volume * env * s / (len(freqs) * sum(partials)))
    return out


def sweep(f0, f1, length, volume=0.4):
    n = int(RATE * length)
    out, phase = [], 0.0
    for i in range(n):
        t = i / RATE
        f = f0 + (f1 - f0) * t / length
        phase += 2 * math.pi * f / RATE
        env = min(1.0, t / 0.004) * min(1.0, (length - t) / 0.02)
        out.append(volume * env * math.sin(phase))
    return out


def noise_click(length=0.025, volume=0.5):
    out, x = [], 12345
    for i in range(int(RATE * length)):
        x = (1103515245 * x + 12345) & 0x7FFFFFFF
        env = math.exp(-i / (RATE * 0.004))
        out.append(volume * env * ((x / 0x3FFFFFFF) - 1.0))
    return out


def seq(*parts, gap=0.0):
    out = []
    for p in parts:
        out += p + [0.0] * int(RATE * gap)
    return out


def mix(a, b):
    n = max(len(a), len(b))
    return [(a[i] if i < len(a) else 0) + (b[i] if i < len(b) else 0) for i in range(n)]


def note(name):
    names = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    semis = names[name[0]] + (1 if "#" in name else 0) + 12 * (int(name[-1]) - 4)
    return 440.0 * 2 ** (semis / 12)


def wav_bytes(samples):
    frames = b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples)
    return frames


def write_wav(rel, samples):
    path = os.path.join(HERE, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(wav_bytes(samples))


def chime(*names, length=0.35, decay=7.0):
    return seq(*[tone([note(n)], length, decay) for n in names])


def digi(*names, length=0.09):
    return seq(*[tone([note(n)], length, 20, partials=(1.0, 0.0, 0.3)) for n in names], gap=0.02)


def pad(names, length=0.7):
    return tone([note(n) for n in names], length, decay=3.0, attack=0.12, partials=(1.0, 0.2))


TUNES = {
    "tunes/welcome": lambda: chime("C5", "E5", "G5", "C6", length=0.22, decay=5),
    "tunes/poweroff": lambda: chime("C6", "G5", "E5", "C5", length=0.22, decay=5),
    "tunes/done/chime1": lambda: mix(noise_click(0.015, 0.3), chime("E5", "B5", length=0.3)),
    "tunes/done/chime2": lambda: chime("G5", "D6", length=0.35),
    "tunes/done/digi1": lambda: digi("A5"),
    "tunes/done/digi2": lambda: digi("E5", "A5", "E6"),
    "tunes/done/etc": lambda: seq(noise_click(0.02, 0.5), tone([note("D5")], 0.12, 30, partials=(1.0, 0.5))),
    "tunes/done/pad": lambda: pad(["C4", "E4", "G4", "C5"]),
    "tunes/error/chime": lambda: chime("A4", "D#4", length=0.25),
    "tunes/error/digi": lambda: digi("E5", "C5", "E5", "C5"),
    "tunes/error/etc": lambda: seq(tone([note("C3")], 0.15, 25), tone([note("G2")], 0.2, 20)),
    "tunes/error/pad": lambda: pad(["C4", "D#4", "F#4"], 0.45),
    "tunes/warning/chime1": lambda: chime("E5", "C5", length=0.3),
    "tunes/warning/chime2": lambda: seq(chime("G5", length=0.15), sweep(note("G5"), note("C5"), 0.2, 0.3)),
    "tunes/warning/digi": lambda: digi("A5", "E5"),
    "tunes/warning/etc": lambda: seq(tone([note("A2")], 0.12, 25), tone([note("A2")], 0.12, 25), gap=0.05),
    "tunes/warning/pad": lambda: pad(["A3", "C4", "E4"], 0.5),
    "tunes/failure/chime": lambda: tone([note("C4"), note("D#4"), note("F#4")], 0.6, 4),
    "tunes/failure/digi1": lambda: digi("C5", "C5", "C5", length=0.07),
    "tunes/failure/digi2": lambda: digi("F5", "B4", "F5", "B4", length=0.08),
    "tunes/failure/etc": lambda: sweep(note("C5"), note("C3"), 0.45, 0.35),
    "tunes/failure/pad": lambda: pad(["C3", "F#3", "C4"], 0.8),
    "sound/click/soft": lambda: noise_click(0.02, 0.35),
    "sound/effects/slide": lambda: sweep(900, 1500, 0.08, 0.2),
    "sound/effects/open": lambda: tone([note("E6")], 0.08, 40, partials=(1.0,)),
    "sound/effects/close": lambda: tone([note("B5")], 0.08, 40, partials=(1.0,)),
}


def write_sounds():
    entries = []
    for alias, make in sorted(TUNES.items()):
        rel = f"sounds/{alias.replace('/', '_')}.wav"
        write_wav(rel, make())
        entries.append((alias, rel))
    return entries


# ---------------------------------------------------------------------------
# Themes. One generator of the application style sheet, fed with the colours
# of each theme, so that every later sheet overrides the same selectors as
# the Dark base it is appended to.

def app_sheet(c):
    return f"""/* {c['title']} */
QWidget {{ color: {c['text']}; background-color: {c['window']}; selection-background-color: {c['select']}; selection-color: {c['selectText']}; }}
QMainWindow, QDialog {{ background-color: {c['window']}; }}
QToolTip {{ color: {c['text']}; background-color: {c['base']}; border: 1px solid {c['border']}; padding: 2px; }}
QLineEdit, QPlainTextEdit, QTextEdit, QTextBrowser, QAbstractSpinBox, QComboBox {{
    background-color: {c['base']}; border: 1px solid {c['border']}; border-radius: 3px; padding: 2px 4px; }}
QLineEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus {{ border-color: {c['accent']}; }}
QLineEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled {{ color: {c['disabled']}; }}
QComboBox::drop-down {{ border: none; width: 18px; }}
QComboBox::down-arrow {{ image: url(:/theme/ui/caret_down.svg); width: 10px; height: 10px; }}
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button {{ border: none; width: 14px; }}
QAbstractSpinBox::up-arrow {{ image: url(:/theme/ui/spin_up.svg); width: 8px; height: 8px; }}
QAbstractSpinBox::down-arrow {{ image: url(:/theme/ui/spin_down.svg); width: 8px; height: 8px; }}
QPushButton {{ background-color: {c['button']}; border: 1px solid {c['border']}; border-radius: 3px; padding: 4px 12px; min-width: 64px; }}
QPushButton:hover {{ border-color: {c['accent']}; }}
QPushButton:pressed {{ background-color: {c['select']}; }}
QPushButton:default {{ border-color: {c['accent']}; }}
QPushButton:disabled {{ color: {c['disabled']}; }}
QCheckBox::indicator, QRadioButton::indicator {{ width: 14px; height: 14px; }}
QCheckBox::indicator:unchecked {{ image: url(:/theme/ui/check_off.svg); }}
QCheckBox::indicator:checked {{ image: url(:/theme/ui/check_on.svg); }}
QRadioButton::indicator:unchecked {{ image: url(:/theme/ui/radio_off.svg); }}
QRadioButton::indicator:checked {{ image: url(:/theme/ui/radio_on.svg); }}
QGroupBox {{ border: 1px solid {c['border']}; border-radius: 4px; margin-top: 10px; padding-top: 6px; }}
QGroupBox::title {{ subcontrol-origin: margin; left: 8px; padding: 0 3px; color: {c['accent']}; }}
QTabWidget::pane {{ border: 1px solid {c['border']}; }}
QTabBar::tab {{ background-color: {c['button']}; border: 1px solid {c['border']}; padding: 4px 10px; }}
QTabBar::tab:selected {{ background-color: {c['base']}; border-bottom-color: {c['accent']}; }}
QTabBar::close-button {{ image: url(:/theme/ui/close.svg); }}
QHeaderView::section {{ background-color: {c['button']}; border: none; border-right: 1px solid {c['border']}; padding: 3px; }}
QTreeView, QListView, QTableView {{ background-color: {c['base']}; alternate-background-color: {c['alternate']}; border: 1px solid {c['border']}; }}
QMenuBar, QMenu {{ background-color: {c['window']}; }}
QMenu::item:selected, QMenuBar::item:selected {{ background-color: {c['select']}; color: {c['selectText']}; }}
QMenu::item:disabled, QMenuBar::item:disabled {{ color: {c['disabled']}; }}
QMenu::right-arrow {{ image: url(:/theme/ui/chevron_right.svg); }}
QMenu {{ border: 1px solid {c['border']}; padding: 2px 0; }}
QToolBar {{ border: none; spacing: 2px; }}
QToolButton {{ border: 1px solid transparent; border-radius: 3px; padding: 2px; }}
QToolButton:hover {{ border-color: {c['border']}; background-color: {c['button']}; }}
QStatusBar {{ background-color: {c['panel']}; }}
QProgressBar {{ border: 1px solid {c['border']}; border-radius: 3px; text-align: center; }}
QProgressBar::chunk {{ background-color: {c['accent']}; }}
QScrollBar {{ background-color: {c['window']}; }}
QDockWidget::title {{ background-color: {c['panel']}; padding: 3px; }}
QWidget[cssClass="view-main"] {{ background-color: {c['window']}; }}
QWidget[cssClass="view-log"] {{ background-color: {c['base']}; }}
QWidget[cssClass="header"] {{ background-color: {c['panel']}; }}
QWidget[cssClass="sheet"], QWidget[cssClass="pages"] {{ background-color: {c['window']}; }}
QWidget[cssClass="sheet-header"] {{ background-color: {c['panel']}; border-bottom: 1px solid {c['border']}; }}
QWidget[cssClass="popup"] {{ background-color: {c['base']}; border: 1px solid {c['border']}; }}
QWidget[cssClass="device-view"], QWidget[cssClass="disk-list"] {{ background-color: {c['base']}; }}
QWidget[cssClass="checklist"], QWidget[cssClass="action-sequence"] {{ background-color: {c['base']}; }}
QGraphicsView[cssClass="action-sequence"] {{ qproperty-item_text_color: {c['text']}; qproperty-item_text_color_selected: {c['selectText']};
    qproperty-item_background_color_selected: {c['select']}; qproperty-item_border_color_selected: {c['accent']}; }}
QWidget[cssClass="pattern-editor"] {{ font-family: monospace; }}
QWidget[cssClass="pattern-preview"] {{ color: {c['hint']}; font-style: italic; }}
QLabel[cssClass="title"] {{ font-size: 12pt; font-weight: bold; color: {c['accent']}; }}
QLabel[cssClass="subtitle"] {{ font-weight: bold; }}
QLabel[cssClass="description"], QLabel[cssClass="hint"] {{ color: {c['hint']}; }}
QLabel[cssClass="version"] {{ color: {c['hint']}; font-size: 8pt; }}
QWidget[cssClass="field"] {{ border-color: {c['border']}; }}
QWidget[cssClass="number"], QWidget[cssClass="fixed"] {{ font-family: monospace; }}
"""


def wizard_sheet(c):
    return f"""/* {c['title']}: wizards */
QWizard {{ background-color: {c['window']}; }}
QWizard QLabel[cssClass="title"] {{ color: {c['accent']}; }}
QWizard QWidget[cssClass="header"] {{ background-color: {c['panel']}; border-bottom: 1px solid {c['border']}; }}
"""


THEMES = [
    # name in the document, folder, colours of the sheets
    ("None [Use OS default]", "default", dict(title="Light", text="#202428", window="#f3f4f6", base="#ffffff",
     alternate="#f7f8fa", button="#e8eaee", border="#c3c8d0", accent="#2f6fc4", select="#cfe0f7",
     selectText="#101418", disabled="#a0a6b0", hint="#6a717c", panel="#e6e9ee")),
    ("Silver theme", "silver", dict(title="Silver", text="#1e2226", window="#e9ebee", base="#fbfbfc",
     alternate="#f1f2f4", button="#dcdfe4", border="#b4b9c2", accent="#5a6678", select="#c9d0da",
     selectText="#111418", disabled="#9aa0a8", hint="#656b74", panel="#d8dce2")),
    ("Olive theme", "olive", dict(title="Olive", text="#23261c", window="#eef0e4", base="#fcfdf6",
     alternate="#f3f5ea", button="#e0e4cf", border="#b7bd9c", accent="#6b7a2e", select="#dbe3b8",
     selectText="#1a1d10", disabled="#a3a78f", hint="#6c705c", panel="#dfe3cc")),
    ("Blue theme", "blue", dict(title="Blue", text="#1b2330", window="#e8eef6", base="#fbfdff",
     alternate="#f0f5fb", button="#d8e3f1", border="#a9bcd6", accent="#1f5fae", select="#c4d8f2",
     selectText="#0e1622", disabled="#98a5b8", hint="#5f6d82", panel="#d5e1f0")),
    ("Dark theme", "dark", dict(title="Dark", text="#d7dceb", window="#282d3c", base="#323746",
     alternate="#2d3241", button="#3a4052", border="#4b5569", accent="#ffc814", select="#4b5569",
     selectText="#ffffff", disabled="#6b7386", hint="#9aa3b8", panel="#232837")),
]

LIGHT_PALETTE = """    <palette black="#000000" white="#FFFFFF" red="#990000" green="#008800" blue="#0033AA" orange="#E68C00">
      <ui>
        <shadow>#AAAAAA</shadow>
        <log><critical>#990000</critical><warning>#C67000</warning><success>#008800</success><system>#00897B</system>
          <advanced>#336699</advanced><debug>#0066CC</debug><station>#004080</station><child>#606060</child></log>
        <node default="#000000"><critical>#990000</critical><warning>#E68C00</warning><success>#008800</success>
          <ghost>#C8C8C8</ghost><invalid>#808080</invalid><busy>#0033AA</busy><virtual>#3F51B5</virtual>
          <system>#FF3333</system><image>#3F51B5</image><raid>#003399</raid></node>
      </ui>
      <device-control black="#000000" white="#FFFFFF" red="#990000" green="#008800" blue="#0033AA" orange="#E68C00">
        <device default="#DCDCDC" selected="#DCDCDC" highlight="#DCDCDC" background="#DCDCDC">
          <border default="#CDCDCD" selected="#FFB428" highlight="#CDCDCD"/>
          <body default="#FFFADC" selected="#FADC96" highlight="#FFFADC"/>
          <marker default="#A0A0A0" selected="#FFCC33" highlight="#A0A0A0"/>
        </device>
        <partition default="#DCFFFFCC" selected="#F00" highlight="#F0F">
          <body default="#FFFADC" selected="#FADC96" highlight="#FFFADC"/>
          <border default="#CDCDCD" selected="#FFB428" highlight="#CDCDCD"/>
          <unallocated>#000000</unallocated><raw>#646E64</raw><primary>#0000D2</primary><extended>#00B400</extended>
        </partition>
      </device-control>
      <text><normal>#333333</normal><success>#008800</success><warning>#E68C00</warning><signaling>#0033AA</signaling>
        <critical>#990000</critical><disabled>#C8C8C8</disabled><controls>#333333</controls></text>
      <hex-view>
        <text default="#000000" header="#0000BE" disabled="#C8C8C8" modified="#FFC8C8" link="#0072BC"/>
        <elements background="#FFFFFF" lines="#B4B4B4" grid="#DCDCDC" watermark="#FF877D" background-selected="#DCEBFF"/>
        <cursor foreground="#FFFFFF" background="#0000FF" inactive="#C3C3E6"/>
        <bookmark from="#7CB5DF" to="#D0F7FF" border="#002E54" corner="#6D92AE"/>
        <searched foreground="#A00000" background="#F064C8"/>
        <ghosted foreground="#A00000" background="#F5F5F0"/>
        <template-palette item="#437EAA">
          <item foreground="#DC2F32" background="#FFEBEC"/><item foreground="#329600" background="#EBFFE1"/>
          <item foreground="#FFAF0F" background="#FFFDE1"/><item foreground="#D22DD2" background="#FFF0FF"/>
          <item foreground="#437EAA" background="#EDF8FF"/>
        </template-palette>
      </hex-view>
    </palette>
"""

DARK_PALETTE = """    <palette black="#000000" white="#FFFFFF" red="#E05A5A" green="#5CC46E" blue="#6A9EF0" orange="#F0A040">
      <ui>
        <shadow>#232837</shadow>
        <log><critical>#FF6B6B</critical><warning>#F0A040</warning><success>#5CC46E</success><system>#4DC3B5</system>
          <advanced>#8AB4E8</advanced><debug>#6AA8F0</debug><station>#9AB8E0</station><child>#A0A6B8</child></log>
        <node default="#D7DCEB"><critical>#FF6B6B</critical><warning>#F0A040</warning><success>#5CC46E</success>
          <ghost>#6B7386</ghost><invalid>#8A90A0</invalid><busy>#6A9EF0</busy><virtual>#9FA8F0</virtual>
          <system>#FF7A7A</system><image>#9FA8F0</image><raid>#7AA0F0</raid></node>
      </ui>
      <device-control black="#000000" white="#FFFFFF" red="#E05A5A" green="#5CC46E" blue="#6A9EF0" orange="#F0A040">
        <device default="#3A4052" selected="#3A4052" highlight="#3A4052" background="#323746">
          <border default="#4B5569" selected="#FFC814" highlight="#4B5569"/>
          <body default="#3A4052" selected="#5A5030" highlight="#3A4052"/>
          <marker default="#6B7386" selected="#FFC814" highlight="#6B7386"/>
        </device>
        <partition default="#DC3A4052" selected="#FFC814" highlight="#F0F">
          <body default="#3A4052" selected="#5A5030" highlight="#3A4052"/>
          <border default="#4B5569" selected="#FFC814" highlight="#4B5569"/>
          <unallocated>#1A1D26</unallocated><raw>#7A847A</raw><primary>#4A70F0</primary><extended>#40C060</extended>
        </partition>
      </device-control>
      <text><normal>#D7DCEB</normal><success>#5CC46E</success><warning>#F0A040</warning><signaling>#6A9EF0</signaling>
        <critical>#FF6B6B</critical><disabled>#6B7386</disabled><controls>#D7DCEB</controls></text>
      <hex-view>
        <text default="#D7DCEB" header="#8AB4E8" disabled="#6B7386" modified="#C05050" link="#6AA8F0"/>
        <elements background="#323746" lines="#4B5569" grid="#4B5569" watermark="#FF877D" background-selected="#3E4A66"/>
        <cursor foreground="#1A1D26" background="#FFC814" inactive="#7A7050"/>
        <bookmark from="#3A6A90" to="#4A8AA8" border="#A0D0F0" corner="#6D92AE"/>
        <searched foreground="#FFD0E8" background="#A03080"/>
        <ghosted foreground="#E08080" background="#2D3241"/>
        <template-palette item="#6A9EF0">
          <item foreground="#FF7A7A" background="#4A2A30"/><item foreground="#7AD060" background="#2A4028"/>
          <item foreground="#FFC040" background="#4A4020"/><item foreground="#E070E0" background="#402A40"/>
          <item foreground="#6A9EF0" background="#283850"/>
        </template-palette>
      </hex-view>
    </palette>
"""


def theme_document():
    parts = ['<?xml version="1.0" encoding="UTF-8"?>', "<themes>", "  <application>"]
    for name, folder, _ in THEMES:
        parts.append(f'  <theme name="{name}">')
        parts.append("    <styles>")
        parts.append(f'      <stylesheet resource=":/theme/{folder}/styles"/>')
        parts.append(f'      <stylesheet resource=":/theme/{folder}/wizard"/>')
        parts.append("    </styles>")
        if folder == "default":
            parts.append(LIGHT_PALETTE.rstrip("\n"))
        elif folder == "dark":
            parts.append(DARK_PALETTE.rstrip("\n"))
        else:
            parts.append("    <palette/>")
        parts.append("  </theme>")
    parts += ["  </application>", "</themes>", ""]
    return "\n".join(parts)


def ui_image(name):
    mark = "#8a93a6"
    body = {
        "check_off": f'<rect x="1.5" y="1.5" width="13" height="13" rx="2" fill="#ffffff" stroke="{mark}"/>',
        "check_on": f'<rect x="1.5" y="1.5" width="13" height="13" rx="2" fill="{BLUE}" stroke="{BLUE}"/>'
                    f'<path d="M4 8 l3 3 l5 -6" fill="none" stroke="#ffffff" stroke-width="2"/>',
        "radio_off": f'<circle cx="8" cy="8" r="6.5" fill="#ffffff" stroke="{mark}"/>',
        "radio_on": f'<circle cx="8" cy="8" r="6.5" fill="#ffffff" stroke="{BLUE}"/><circle cx="8" cy="8" r="3.5" fill="{BLUE}"/>',
        "caret_down": f'<path d="M3 6 l5 5 l5 -5" fill="none" stroke="{mark}" stroke-width="2"/>',
        "chevron_right": f'<path d="M6 3 l5 5 l-5 5" fill="none" stroke="{mark}" stroke-width="2"/>',
        "spin_up": f'<path d="M3 11 l5 -6 l5 6 Z" fill="{mark}"/>',
        "spin_down": f'<path d="M3 5 l5 6 l5 -6 Z" fill="{mark}"/>',
        "close": f'<path d="M4 4 l8 8 M12 4 l-8 8" stroke="{mark}" stroke-width="2"/>',
        "tick": f'<path d="M3 8 l3 3 l7 -7" fill="none" stroke="{GREEN}" stroke-width="2"/>',
    }[name]
    return f'<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">{body}</svg>\n'


def write_themes():
    entries = []
    write("theme/defines.xml", theme_document())
    entries.append(("theme/defines", "theme/defines.xml"))
    for _, folder, colours in THEMES:
        write(f"theme/{folder}/styles.qss", app_sheet(colours))
        write(f"theme/{folder}/wizard.qss", wizard_sheet(colours))
        entries.append((f"theme/{folder}/styles", f"theme/{folder}/styles.qss"))
        entries.append((f"theme/{folder}/wizard", f"theme/{folder}/wizard.qss"))
    for name in ("check_off", "check_on", "radio_off", "radio_on", "caret_down", "chevron_right",
                 "spin_up", "spin_down", "close", "tick"):
        write(f"theme/ui/{name}.svg", ui_image(name))
        entries.append((f"theme/ui/{name}.svg", f"theme/ui/{name}.svg"))
    return entries


def write_qrc(name, entries):
    lines = ["<!DOCTYPE RCC>", '<RCC version="1.0">', "<qresource>"]
    for alias, rel in entries:
        lines.append(f'    <file alias="{alias}">{rel}</file>')
    lines += ["</qresource>", "</RCC>", ""]
    write(f"{name}.qrc", "\n".join(lines))


def main():
    write_qrc("icons", write_icons())
    write_qrc("sounds", write_sounds())
    write_qrc("themes", write_themes())


if __name__ == "__main__":
    main()
