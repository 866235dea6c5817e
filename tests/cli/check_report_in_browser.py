#!/usr/bin/env python3
"""Opens the report of a project in headless Chromium and reads the
screenshot back: the page has the window's size, and the first room's
before and after pictures are drawn side by side, each static's mark (and,
after, the old colour in its left half) or each cell of statics in its
colour where the page's SVG puts it.

usage: check_report_in_browser.py CLI PROJECT [--keep PNG]
       check_report_in_browser.py CLI --made-by MAKE_BIG_PROJECT SHAPE [--keep PNG]
The second form reports on a project that make_big_project makes (the
heavy room: "heavy-room"). Where Chromium is not installed it prints
"skipped: chromium is not installed" and exits 77 (skipped); --keep PNG
keeps the screenshot (docs/images/report.png is made so)."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIPPED = 77
WINDOW = (1200, 1400)
BACKGROUND = (0x1B, 0x1B, 0x1B)  # the pictures' background
TOLERANCE = 3  # per channel, for the browser's colour handling


def fail(message):
    print("check_report_in_browser: " + message, file=sys.stderr)
    sys.exit(1)


def decode_png(data):
    """Width, height and rows of (r, g, b) tuples of an 8-bit RGB or RGBA PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("the screenshot is not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        fail("unexpected PNG form: depth %d, colour type %d, interlace %d" % (depth, colour, interlace))
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                nearest = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + nearest) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def first_room_statics(html):
    """The statics of the first unfolded room: per picture, the places to look
    at and the colour each should show, from the SVG: a point three quarters
    across each mark (clear of the old half) and the middle of each old half
    and of each cell."""
    section = re.search(r'<details class="room" id="room-\d+" open="">(.*?)</details>', html, re.S)
    if not section:
        fail("no unfolded room in the report")
    pictures = re.findall(r"<svg .*?</svg>", section.group(1), re.S)
    if len(pictures) != 2:
        fail("the first room has %d pictures, not a before and an after" % len(pictures))
    shape = re.compile(r'<rect class="(static[^"]*|old-half|cell)"(?: data-[a-z]+="\d+")* x="([\d.]+)" '
                       r'y="([\d.]+)" width="([\d.]+)" height="([\d.]+)" fill="#([0-9A-F]{6})"')
    across = {"old-half": 0.5, "cell": 0.5}
    sides = []
    for svg in pictures:
        statics = [(float(x) + float(width) * across.get(kind, 0.75), float(y) + float(height) / 2, bytes.fromhex(fill))
                   for kind, x, y, width, height, fill in shape.findall(svg)]
        if not statics:
            fail("a picture of the first room has no statics")
        sides.append(statics)
    return sides


def picture_corners(rows, count):
    """The top-left corners of the first `count` pictures: the first row
    holding that many long runs of the pictures' background."""
    for y, row in enumerate(rows):
        starts, run = [], 0
        for x, pixel in enumerate(row):
            run = run + 1 if pixel == BACKGROUND else 0
            if run == 300:
                starts.append(x - 299)
        if len(starts) >= count:
            return [(x, y) for x in starts[:count]]
    fail("no row holds %d pictures side by side" % count)


def close(pixel, colour):
    return all(abs(a - b) <= TOLERANCE for a, b in zip(pixel, colour))


def main():
    args = sys.argv[1:]
    keep = None
    if "--keep" in args:
        at = args.index("--keep")
        keep = args[at + 1]
        del args[at:at + 2]
    maker = None
    if "--made-by" in args:
        at = args.index("--made-by")
        maker, shape = args[at + 1:at + 3]
        del args[at:at + 3]
        args.append(None)
    cli, example = args
    chromium = shutil.which("chromium")
    if chromium is None:
        print("skipped: chromium is not installed")
        return SKIPPED
    with tempfile.TemporaryDirectory() as work:
        if maker:
            example = os.path.join(work, shape + ".prj")
            subprocess.run([maker, example, "1", shape], check=True, stdout=subprocess.DEVNULL)
        report = os.path.join(work, "report.html")
        shot = os.path.join(work, "shot.png")
        subprocess.run([cli, "report", example, "--update-outside", "-o", report], check=True)
        profile = os.path.join(work, "profile")
        os.mkdir(profile)
        subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        "--hide-scrollbars", "--force-device-scale-factor=1", "--user-data-dir=" + profile,
                        "--screenshot=" + shot, "--window-size=%d,%d" % WINDOW, "file://" + report],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        with open(shot, "rb") as f:
            png = f.read()
        with open(report, encoding="utf-8") as f:
            html = f.read()
        if keep:
            shutil.copyfile(shot, keep)

    width, height, rows = decode_png(png)
    if (width, height) != WINDOW:
        fail("the page is %dx%d, not %dx%d" % (width, height, *WINDOW))
    before, after = first_room_statics(html)
    corners = picture_corners(rows, 2)
    if corners[1][0] <= corners[0][0] or corners[0][1] != corners[1][1]:
        fail("the pictures are not side by side: %s" % corners)
    for name, statics, (left, top) in (("before", before, corners[0]), ("after", after, corners[1])):
        for x, y, colour in statics:
            px, py = int(left + x), int(top + y)
            if py >= len(rows):
                fail("%s: the static at (%d, %d) lies below the window" % (name, px, py))
            if not close(rows[py][px], tuple(colour)):
                fail("%s: the static at (%d, %d) shows %s, not %s" % (name, px, py, rows[py][px], tuple(colour)))
    if [s[2] for s in before] == [s[2] for s in after]:
        fail("before and after show the same colours")
    print("report drawn: %d marks or cells before and %d after in their colours" % (len(before), len(after)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
