"""Independent checks of cell formatting with openpyxl, for the unmark round trips.

Usage: /usr/bin/python3 openpyxl_cell_formats.py same-styles MANIFEST.json
         entries {"name", "expected", "actual", "resolved": bool, "skip": [[sheet, cell], ...]}
         Compares every cell's value, font, fill, border, number format, alignment and protection. With "resolved",
         colours of fills and borders compare by the colour they show (indexed through the workbook's palette, theme
         colours through its theme with their tint), as another program may write the same colour another way. Cells
         in "skip", and the merged areas they lie in, are left out.
         Prints "OK name", "SKIP name: why" (openpyxl cannot read the expected workbook) or "FAIL name: ...".
       /usr/bin/python3 openpyxl_cell_formats.py changed-looks MANIFEST.json
         entries {"name", "before", "after", "cells": [[sheet, cell], ...]}
         Prints "name<TAB>sheet<TAB>cell" for each listed cell whose fill or border shows otherwise in "after".
"""
import colorsys
import json
import sys
import warnings
import xml.etree.ElementTree as ElementTree

import openpyxl
from openpyxl.styles.colors import COLOR_INDEX

warnings.simplefilter("ignore")

PARTS = ("font", "fill", "border", "number_format", "alignment", "protection")
DRAWING = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
THEME_NAMES = ("lt1", "dk1", "lt2", "dk2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink",
               "folHlink")
DEFAULT_THEME = ("FFFFFF", "000000", "EEECE1", "1F497D", "4F81BD", "C0504D", "9BBB59", "8064A2", "4BACC6", "F79646",
                 "0000FF", "800080")


class Colours:
    """What colours show in one workbook."""

    def __init__(self, workbook):
        self.palette = list(workbook._colors) if getattr(workbook, "_colors", None) else list(COLOR_INDEX)
        self.theme = list(DEFAULT_THEME)
        if getattr(workbook, "loaded_theme", None):
            scheme = ElementTree.fromstring(workbook.loaded_theme).find(".//" + DRAWING + "clrScheme")
            if scheme is not None:
                for index, name in enumerate(THEME_NAMES):
                    element = scheme.find(DRAWING + name)
                    if element is not None and len(element):
                        value = element[0].get("val") if element[0].tag.endswith("srgbClr") else element[0].get(
                            "lastClr")
                        if value:
                            self.theme[index] = value[-6:].upper()

    def shown(self, colour):
        """RGB as "RRGGBB", or "auto"."""
        if colour is None or colour.type == "auto" or (colour.type == "indexed" and colour.indexed == 64):
            return "auto"
        if colour.type == "rgb":
            return colour.rgb[-6:].upper() if isinstance(colour.rgb, str) else "auto"
        if colour.type == "indexed":
            index = colour.indexed
            rgb = self.palette[index] if 0 <= index < len(self.palette) else "FF000000"
            return rgb[-6:].upper()
        if colour.type == "theme" and 0 <= colour.theme < len(self.theme):
            return tinted(self.theme[colour.theme], colour.tint or 0.0)
        return "auto"


def tinted(rgb, tint):
    if not tint:
        return rgb
    red, green, blue = (int(rgb[i:i + 2], 16) / 255.0 for i in (0, 2, 4))
    hue, lightness, saturation = colorsys.rgb_to_hls(red, green, blue)
    lightness = lightness * (1 + tint) if tint < 0 else lightness * (1 - tint) + tint
    red, green, blue = colorsys.hls_to_rgb(hue, min(max(lightness, 0.0), 1.0), saturation)
    return "%02X%02X%02X" % tuple(int(round(value * 255)) for value in (red, green, blue))


def near(a, b):
    """Two shown colours, allowing the rounding of another program's tint arithmetic."""
    if a == "auto" or b == "auto":
        return a == b
    return all(abs(int(a[i:i + 2], 16) - int(b[i:i + 2], 16)) <= 2 for i in (0, 2, 4))


def fill_shown(fill, colours):
    kind = getattr(fill, "fill_type", None) or getattr(fill, "type", None)
    if kind in (None, "none"):
        return ("none",)
    if kind == "solid":
        return ("solid", colours.shown(fill.fgColor))
    if kind in ("linear", "path"):
        return ("gradient", kind, fill.degree) + tuple(colours.shown(stop.color) for stop in fill.stop)
    return (kind, colours.shown(fill.fgColor), colours.shown(fill.bgColor))


def border_shown(border, colours):
    def side(edge):
        return ("-",) if edge is None or not edge.style else (edge.style, colours.shown(edge.color))

    shown = [side(border.left), side(border.right), side(border.top), side(border.bottom)]
    diagonal = side(border.diagonal)
    if diagonal != ("-",) and (border.diagonalUp or border.diagonalDown):
        shown.append((bool(border.diagonalUp), bool(border.diagonalDown)) + diagonal)
    return tuple(shown)


def same_shown(a, b):
    if len(a) != len(b):
        return False
    for x, y in zip(a, b):
        if isinstance(x, tuple) or isinstance(y, tuple):
            if not (isinstance(x, tuple) and isinstance(y, tuple) and same_shown(x, y)):
                return False
        elif isinstance(x, str) and isinstance(y, str) and len(x) == 6 and len(y) == 6 and x != y:
            try:
                if not near(x, y):
                    return False
            except ValueError:
                return False
        elif x != y:
            return False
    return True


def style(cell):
    # The style attributes are proxies that only compare equal through copies of what they wrap.
    return {part: (getattr(cell, part) if part == "number_format" else getattr(cell, part).copy()) for part in PARTS}


def load(path):
    return openpyxl.load_workbook(path)


def same_styles(entry):
    try:
        expected = load(entry["expected"])
    except Exception as error:  # noqa: BLE001 - any failure of the reader on the reference
        return "SKIP", "openpyxl cannot read it (%s: %s)" % (type(error).__name__, error)
    try:
        actual = load(entry["actual"])
    except Exception as error:  # noqa: BLE001
        return "FAIL", "openpyxl cannot read the result (%s: %s)" % (type(error).__name__, error)
    if expected.sheetnames != actual.sheetnames:
        return "FAIL", "sheet names differ: %r / %r" % (expected.sheetnames, actual.sheetnames)
    resolved = entry.get("resolved", False)
    expected_colours, actual_colours = Colours(expected), Colours(actual)
    skipped = {(sheet, cell) for sheet, cell in entry.get("skip", [])}
    differences = []
    for before, after in zip(expected.worksheets, actual.worksheets):
        skip_here = {cell for sheet, cell in skipped if sheet == before.title}
        areas = [area for area in before.merged_cells.ranges if any(cell in area for cell in skip_here)]
        # A cell stored in only one of them reads with the default format in the other.
        for row, column in sorted(set(before._cells) | set(after._cells)):
            old, new = before.cell(row=row, column=column), after.cell(row=row, column=column)
            if new.coordinate in skip_here or any(new.coordinate in area for area in areas):
                continue
            where = "%s!%s" % (before.title, new.coordinate)
            if old.value != new.value:
                differences.append("%s: value %r became %r" % (where, old.value, new.value))
                continue
            old_style, new_style = style(old), style(new)
            for part in PARTS:
                if resolved and part == "fill":
                    same = same_shown(fill_shown(old.fill, expected_colours), fill_shown(new.fill, actual_colours))
                elif resolved and part == "border":
                    same = same_shown(border_shown(old.border, expected_colours),
                                      border_shown(new.border, actual_colours))
                else:
                    same = old_style[part] == new_style[part]
                if not same:
                    differences.append("%s: %s %r became %r" % (where, part, old_style[part], new_style[part]))
    if differences:
        return "FAIL", "%d differences; %s" % (len(differences), "; ".join(differences[:3]))
    return "OK", ""


def changed_looks(entry):
    before, after = load(entry["before"]), load(entry["after"])
    before_colours, after_colours = Colours(before), Colours(after)
    changed = []
    for sheet, cell in entry["cells"]:
        old, new = before[sheet][cell], after[sheet][cell]
        if not (same_shown(fill_shown(old.fill, before_colours), fill_shown(new.fill, after_colours)) and
                same_shown(border_shown(old.border, before_colours), border_shown(new.border, after_colours))):
            changed.append((sheet, cell))
    return changed


def main():
    command, manifest_path = sys.argv[1], sys.argv[2]
    with open(manifest_path, encoding="utf-8") as manifest:
        entries = json.load(manifest)
    for entry in entries:
        if command == "changed-looks":
            for sheet, cell in changed_looks(entry):
                print("%s\t%s\t%s" % (entry["name"], sheet, cell), flush=True)
            continue
        try:
            verdict, reason = same_styles(entry)
        except Exception as error:  # noqa: BLE001 - report, go on with the next workbook
            verdict, reason = "FAIL", "checker error %s: %s" % (type(error).__name__, error)
        reason = " ".join(reason.split())  # one line per workbook, whatever the reprs hold
        print("%s %s%s" % (verdict, entry["name"], ": " + reason if reason else ""), flush=True)


if __name__ == "__main__":
    main()
