#!/usr/bin/python3
"""Draws ui/assets/launcher.ico, the Windows icon group of the launcher and the
tool, from the crest ui/assets/emblem.png: 16, 24, 32, 48, 64, 128 and 256
pixels, the largest kept as PNG inside the icon. A developer step; the output is
committed and the build does not run this. Needs Debian's python3-pil."""
import pathlib

from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parent.parent
ASSETS = ROOT / "ui" / "assets"
SIZES = [16, 24, 32, 48, 64, 128, 256]

crest = Image.open(ASSETS / "emblem.png").convert("RGBA")
crest.save(ASSETS / "launcher.ico", format="ICO", sizes=[(s, s) for s in SIZES])
