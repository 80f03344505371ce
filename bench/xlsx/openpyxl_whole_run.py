"""The same whole run as xlsx_whole_run, done with openpyxl: open, read every cell's value and number format,
highlight every EVERY-th non-empty cell with a thick border and a solid palette fill, save.

Usage: /usr/bin/python3 openpyxl_whole_run.py FILE [EVERY]
"""
import sys
import time

import openpyxl
from openpyxl.styles import Border, Color, PatternFill, Side


def main():
    path = sys.argv[1]
    every = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    start = time.perf_counter()
    book = openpyxl.load_workbook(path)
    opened = time.perf_counter() - start

    step = time.perf_counter()
    sheet = book.worksheets[0]
    chosen = []
    count = 0
    for row in sheet.iter_rows():
        for cell in row:
            value = cell.value
            if value is None:
                continue
            _ = cell.number_format
            if count % every == 0:
                chosen.append(cell)
            count += 1
    read = time.perf_counter() - step

    step = time.perf_counter()
    fill_index, border_index = 3, 4
    for cell in chosen:
        if cell.fill.fill_type is not None:
            continue
        side = Side(style="thick", color=Color(indexed=border_index + 7))
        cell.border = Border(left=side, right=side, top=side, bottom=side)
        cell.fill = PatternFill(fill_type="solid", fgColor=Color(indexed=fill_index + 7))
        fill_index += 1
        if fill_index == border_index:
            fill_index += 1
        if fill_index >= 57:
            fill_index = 3
            border_index = border_index % 56 + 1
    highlighted = time.perf_counter() - step

    step = time.perf_counter()
    book.save(path)
    saved = time.perf_counter() - step
    print("cells read %d, highlighted %d" % (count, len(chosen)))
    print("open %.3f s, read %.3f s, highlight %.3f s, save %.3f s, total %.3f s"
          % (opened, read, highlighted, saved, time.perf_counter() - start))


if __name__ == "__main__":
    main()
