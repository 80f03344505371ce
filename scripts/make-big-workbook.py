#!/usr/bin/env python3
"""Writes workbooks whose parts are huge but valid, for the memory checks of the workbook engine.

  make-big-workbook.py rows PATH [ROWS]          one sheet, one column of texts (shared strings), ROWS rows
                                                 (1,048,576 by default: every row a sheet has)
  make-big-workbook.py strings PATH [MEGABYTES]  a shared-string table of about MEGABYTES MB (200 by default) of
                                                 distinct texts, with a few cells pointing into it
"""
import base64
import random
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def common_parts(z):
    z.writestr("[Content_Types].xml",
               '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
               '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
               '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
               '</Types>')
    z.writestr("_rels/.rels",
               '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr("xl/_rels/workbook.xml.rels",
               '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
               f'<Relationship Id="rId2" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
    z.writestr("xl/workbook.xml",
               f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{MAIN}" xmlns:r="{REL}">'
               '<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>')


def rows(path, count):
    words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
    distinct = 5000
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        common_parts(z)
        with z.open("xl/sharedStrings.xml", "w", force_zip64=True) as out:
            out.write(f'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{MAIN}" count="{count}" uniqueCount="{distinct}">'.encode())
            for i in range(distinct):
                out.write(f"<si><t>{words[i % 8]} {words[(i // 8) % 8]} customer {i:05d}</t></si>".encode())
            out.write(b"</sst>")
        with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as out:
            out.write(f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{MAIN}"><sheetData>'.encode())
            chunk = []
            for r in range(1, count + 1):
                chunk.append(f'<row r="{r}"><c r="A{r}" t="s"><v>{(r * 7919) % distinct}</v></c></row>')
                if len(chunk) == 10000:
                    out.write("".join(chunk).encode())
                    chunk = []
            out.write("".join(chunk).encode())
            out.write(b"</sheetData></worksheet>")


def strings(path, megabytes):
    rng = random.Random(14)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        common_parts(z)
        written = 0
        n = 0
        with z.open("xl/sharedStrings.xml", "w", force_zip64=True) as out:
            out.write(f'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{MAIN}">'.encode())
            while written < megabytes << 20:
                text = base64.b64encode(rng.randbytes(rng.randint(15, 135))).decode()
                item = f"<si><t>{text}</t></si>".encode()
                out.write(item)
                written += len(item)
                n += 1
            out.write(b"</sst>")
        cells = "".join(f'<row r="{r}"><c r="A{r}" t="s"><v>{(r * 104729) % n}</v></c></row>' for r in range(1, 101))
        z.writestr("xl/worksheets/sheet1.xml",
                   f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{MAIN}"><sheetData>{cells}</sheetData></worksheet>')


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] not in ("rows", "strings"):
        sys.exit(__doc__)
    if sys.argv[1] == "rows":
        rows(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 1048576)
    else:
        strings(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 200)
