#!/usr/bin/python3
"""Checks of OpenType fonts that --otf wrote, with independent tools.

  opentype_check.py resave FONT...
      fontTools opens each font, decompiles every table, saves it and opens
      the copy again.
  opentype_check.py families FONT...
      Windows menus hold each font: no two fonts share a (name ID 1, ID 2)
      slot (ID 1 without regard to case), at most four share an ID 1, and
      fsSelection and macStyle say what ID 2 says.
  opentype_check.py kerning HB_SHAPE FONT AFM
      every KPX pair of the complete AFM whose two glyphs the cmap reaches is
      shaped by HarfBuzz as two characters: the first glyph's advance must be
      its width plus the pair's amount, the second's its width.
  opentype_check.py codes FONT PFB
      every glyph the Type 1 font's built-in encoding has at a code is what
      the cmap gives for that code's value in Windows-1252 (the five codes it
      leaves undefined keep their own), as Windows reached the font by code.
Prints one line per failure and a summary; exits 1 on any failure.
"""
import io
import re
import subprocess
import sys
import tempfile

from fontTools.t1Lib import T1Font
from fontTools.ttLib import TTFont


def resave(paths):
    failures = 0
    for path in paths:
        try:
            font = TTFont(path)
            for tag in font.keys():
                font[tag]  # decompiles
            font["CFF "].cff[0].CharStrings  # and every charstring
            for name in font.getGlyphOrder():
                font["CFF "].cff[0].CharStrings[name].decompile()
            copy = io.BytesIO()
            font.save(copy)
            copy.seek(0)
            again = TTFont(copy)
            for tag in again.keys():
                again[tag]
        except Exception as error:  # any failure of the tool is one of the font
            print("%s: %s" % (path, error))
            failures += 1
    print("fontTools resaved %d of %d fonts" % (len(paths) - failures, len(paths)))
    return failures


def families(paths):
    failures = 0
    slots = {}
    members = {}
    styles = {"Regular": (0x40, 0), "Italic": (0x01, 2), "Bold": (0x20, 1),
              "Bold Italic": (0x21, 3)}
    for path in paths:
        font = TTFont(path)
        family = font["name"].getName(1, 3, font["cmap"].tables[0].platEncID, 0x409).toUnicode()
        style = font["name"].getName(2, 3, font["cmap"].tables[0].platEncID, 0x409).toUnicode()
        slots.setdefault((family.lower(), style), []).append(path)
        members.setdefault(family.lower(), []).append(path)
        selection = font["OS/2"].fsSelection & 0x61
        if styles.get(style) != (selection, font["head"].macStyle & 3):
            print("%s: ID 2 %s, fsSelection %#x, macStyle %d" %
                  (path, style, selection, font["head"].macStyle))
            failures += 1
    for slot, fonts in sorted(slots.items()):
        if len(fonts) > 1:
            print("%s share %s" % (" ".join(fonts), slot))
            failures += 1
    for family, fonts in sorted(members.items()):
        if len(fonts) > 4:
            print("%d fonts share the family %s" % (len(fonts), family))
            failures += 1
    print("%d fonts in %d families, %d faults" % (len(paths), len(members), failures))
    return failures


def kerning(hb_shape, font_path, afm_path):
    font = TTFont(font_path)
    order = font.getGlyphOrder()
    widths = {name: font["hmtx"][name][0] for name in order}
    reach = {}
    for table in font["cmap"].tables:
        for code, name in sorted(table.cmap.items()):
            if code >= 0x20 and code not in (0x85, 0x2028, 0x2029):
                reach.setdefault(name, code)
    pairs = []
    unreachable = 0
    with open(afm_path, encoding="latin-1") as afm:
        for line in afm:
            words = line.split()
            if len(words) == 4 and words[0] == "KPX":
                first, second, amount = words[1], words[2], int(words[3])
                if amount == 0:
                    continue
                if first in reach and second in reach:
                    pairs.append((first, second, amount))
                else:
                    unreachable += 1
    failures = 0
    if pairs:
        with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt") as text:
            for first, second, _ in pairs:
                text.write(chr(reach[first]) + chr(reach[second]) + "\n")
            text.flush()
            shaped = subprocess.run(
                [hb_shape, "--no-clusters", "--no-glyph-names", font_path, "--text-file=" + text.name],
                check=True, capture_output=True, text=True).stdout.splitlines()
        if len(shaped) != len(pairs):
            print("%s: %d lines shaped for %d pairs" % (font_path, len(shaped), len(pairs)))
            return 1
        for (first, second, amount), line in zip(pairs, shaped):
            glyphs = [(order[int(m.group(1))], int(m.group(2)))
                      for m in re.finditer(r"(\d+)(?:@-?\d+,-?\d+)?\+(-?\d+)", line)]
            want = [(first, widths[first] + amount), (second, widths[second])]
            if glyphs != want:
                failures += 1
                if failures <= 10:
                    print("%s: %s %s %d: HarfBuzz gives %s, not %s" %
                          (font_path, first, second, amount, glyphs, want))
    print("%s: HarfBuzz applied %d of the %d pairs text reaches (%d pairs unreachable)" %
          (font_path, len(pairs) - failures, len(pairs), unreachable))
    return failures


def codes(font_path, pfb_path):
    type1 = T1Font(pfb_path)
    type1.parse()
    cmap = TTFont(font_path).getBestCmap()
    failures = 0
    reached = 0
    for code, name in enumerate(type1.font["Encoding"]):
        if name == ".notdef":
            continue
        value = ord(bytes([code]).decode("cp1252", errors="ignore") or chr(code))
        if cmap.get(value) != name:
            print("code %d: %s at U+%04X, not %s" % (code, cmap.get(value), value, name))
            failures += 1
        reached += 1
    print("%d of %d codes reach their glyph" % (reached - failures, reached))
    return failures


if __name__ == "__main__":
    if sys.argv[1] == "resave":
        sys.exit(1 if resave(sys.argv[2:]) else 0)
    if sys.argv[1] == "families":
        sys.exit(1 if families(sys.argv[2:]) else 0)
    if sys.argv[1] == "codes":
        sys.exit(1 if codes(*sys.argv[2:4]) else 0)
    if sys.argv[1] == "kerning":
        sys.exit(1 if kerning(*sys.argv[2:5]) else 0)
    sys.exit("unknown check " + sys.argv[1])
