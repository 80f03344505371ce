"""Independent check of saved workbooks: reads each original and its saved copy with openpyxl and compares them.

Usage: /usr/bin/python3 openpyxl_check.py MANIFEST.json
The manifest lists {"name", "original", "saved", "highlights": [{"sheet", "cell", "fill", "border"}]}.
Prints one line per workbook: "OK name", "SKIP name: why" (openpyxl cannot read the original) or
"FAIL name: what differs".
"""
import json
import sys
import warnings

import openpyxl
from openpyxl.cell.cell import MergedCell

warnings.simplefilter("ignore")


def style_key(cell):
    # The style attributes are proxies that only compare equal through copies of what they wrap.
    return (cell.number_format, cell.font.copy(), cell.alignment.copy(), cell.protection.copy())


def check(entry):
    try:
        original = openpyxl.load_workbook(entry["original"])
    except Exception as error:  # noqa: BLE001 - any failure of the reader on the untouched file
        return "SKIP", "openpyxl cannot read the original (%s: %s)" % (type(error).__name__, error)
    try:
        saved = openpyxl.load_workbook(entry["saved"])
    except Exception as error:  # noqa: BLE001
        return "FAIL", "openpyxl cannot read the saved copy (%s: %s)" % (type(error).__name__, error)
    if original.sheetnames != saved.sheetnames:
        return "FAIL", "sheet names differ: %r / %r" % (original.sheetnames, saved.sheetnames)
    highlights = {(h["sheet"], h["cell"]): h for h in entry["highlights"]}
    seen = set()
    for before, after in zip(original.worksheets, saved.worksheets):
        coordinates = set(before._cells) | set(after._cells)
        for row, column in sorted(coordinates):
            existed = (row, column) in before._cells
            old = before.cell(row=row, column=column)
            new = after.cell(row=row, column=column)
            where = "%s!%s" % (before.title, new.coordinate)
            if old.value != new.value or old.data_type != new.data_type:
                return "FAIL", "%s: value %r became %r" % (where, old.value, new.value)
            if existed and style_key(old) != style_key(new):
                return "FAIL", "%s: number format, font, alignment or protection changed" % where
            mark = highlights.get((before.title, new.coordinate))
            if mark is None:
                if isinstance(new, MergedCell):
                    continue  # the reader draws the anchor's border around a merged area on its other cells
                if old.fill.copy() != new.fill.copy() or old.border.copy() != new.border.copy():
                    return "FAIL", "%s: fill or border changed on a cell that was not highlighted (%r %r / %r %r)" % (
                        where, old.fill.copy(), old.border.copy(), new.fill.copy(), new.border.copy())
                continue
            seen.add((before.title, new.coordinate))
            fill = new.fill
            if fill.fill_type != "solid" or fill.fgColor.type != "indexed" or fill.fgColor.indexed != mark["fill"] + 7:
                return "FAIL", "%s: fill is %s %r, not solid palette colour %d" % (
                    where, fill.fill_type, fill.fgColor, mark["fill"])
            border = new.border
            for name in ("left", "right", "top", "bottom"):
                side = getattr(border, name)
                if side.style != "thick" or side.color is None or side.color.indexed != mark["border"] + 7:
                    return "FAIL", "%s: %s border is %s %r" % (where, name, side.style, side.color)
            if border.diagonalUp or border.diagonalDown:
                return "FAIL", "%s: a diagonal is still drawn" % where
    missing = set(highlights) - seen
    if missing:
        return "FAIL", "highlighted cells not found: %r" % sorted(missing)
    return "OK", ""


def main():
    with open(sys.argv[1], encoding="utf-8") as manifest:
        entries = json.load(manifest)
    for entry in entries:
        try:
            verdict, reason = check(entry)
        except Exception as error:  # noqa: BLE001 - report, go on with the next workbook
            verdict, reason = "FAIL", "checker error %s: %s" % (type(error).__name__, error)
        print("%s %s%s" % (verdict, entry["name"], ": " + reason if reason else ""), flush=True)


if __name__ == "__main__":
    main()
