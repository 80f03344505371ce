#!/usr/bin/env python3
"""Writes the sample workbooks in resources/Samples from plain XML (standard library only).

Each workbook shows one typical kind of fuzzy duplicate: people's names with typos, company names written in
different ways, addresses, product codes, and two customer lists for comparing one range with another. The output
is byte for byte the same on every run (fixed entry times and order), so the committed files only change when this
script does.

Usage: scripts/make_samples.py [output folder]   (default: resources/Samples beside this script's folder)
"""

import os
import sys
import zipfile
from xml.sax.saxutils import escape

ENTRY_TIME = (2021, 8, 31, 0, 0, 0)

SAMPLES = {
    "People-Names.xlsx": [
        ("Names", ["Name", "City"], [
            ("Jonathan Smith", "Leeds"),
            ("Catherine Johnson", "Bristol"),
            ("Michael O'Brien", "Dublin"),
            ("Jonathon Smith", "Leeds"),
            ("Elizabeth Taylor", "York"),
            ("Katherine Johnson", "Bristol"),
            ("Christopher Lee", "Cardiff"),
            ("Micheal OBrien", "Dublin"),
            ("Sarah Connor", "Glasgow"),
            ("Elisabeth Tayler", "York"),
            ("Mohammed Al-Rashid", "Manchester"),
            ("Cristopher Lee", "Cardiff"),
            ("Stephen Clarke", "Oxford"),
            ("Sara Conner", "Glasgow"),
            ("Anne-Marie Dubois", "Lyon"),
            ("Muhammad Alrashid", "Manchester"),
            ("Zoë Schmidt", "Hamburg"),
            ("Steven Clark", "Oxford"),
            ("Thomas Müller", "Munich"),
            ("Annemarie Dubois", "Lyon"),
            ("Robert Williams", "Belfast"),
            ("Zoe Schmitt", "Hamburg"),
            ("Thomas Mueller", "Munich"),
            ("Emily Davis", "Bath"),
            ("Kathryn Jonson", "Bristol"),
        ]),
    ],
    "Company-Names.xlsx": [
        ("Suppliers", ["Company"], [
            ("Brightwater Logistics",),
            ("Harlow & Finch Solicitors",),
            ("Meridian Software GmbH",),
            ("Bright Water Logistics Ltd",),
            ("Oakfield Dairy Co.",),
            ("Pinecrest Medical Supplies",),
            ("Harlow and Finch Solicitors",),
            ("Quillon Financial Services",),
            ("Meridian Software",),
            ("Redstone Engineering Inc",),
            ("Oakfield Dairy Company",),
            ("Silverline Telecom",),
            ("Pine Crest Medical Supply",),
            ("Tidewater Marine",),
            ("Quilon Financial Svcs",),
            ("Ultramark Printing",),
            ("Red Stone Engineering",),
            ("Westbrook Bakery",),
            ("Sylverline Telecom",),
            ("Westbrook Bakeries",),
        ]),
    ],
    "Addresses.xlsx": [
        ("Addresses", ["Address"], [
            ("12 High Street, Oxford OX1 4AA",),
            ("45 Elm Avenue, Springfield IL 62704",),
            ("Flat 2, 7 Church Lane, Leeds LS1 2AB",),
            ("12 High St, Oxford OX1 4AA",),
            ("1600 Maple Drive Apt 3, Columbus OH 43004",),
            ("88 Rue de la Paix, 75002 Paris",),
            ("45 Elm Ave, Springfield, IL 62704",),
            ("Hauptstraße 5, 10115 Berlin",),
            ("Flat 2 7 Church Ln Leeds LS12AB",),
            ("300 Ocean Blvd, Miami FL 33139",),
            ("1600 Maple Dr. Apt. 3, Columbus, OH 43004",),
            ("88 rue de la Paix 75002 Paris",),
            ("9 Kings Road, Brighton BN1 1NA",),
            ("Hauptstrasse 5, 10115 Berlin",),
            ("300 Ocean Boulevard, Miami, FL 33139",),
            ("19 Queens Road, Bristol BS8 1QE",),
            ("12 High St., Oxford, OX14AA",),
        ]),
    ],
    "Product-Codes.xlsx": [
        ("Products", ["Code", "Description"], [
            ("AB-1234-X", "Hinge, stainless"),
            ("XJ-500-RED", "Cable tie, red"),
            ("PN 0045-778", "Pump seal"),
            ("AB1234X", "Hinge stainless steel"),
            ("SKU-77810", "Drawer runner"),
            ("XJ-500-RD", "Cable ties red"),
            ("TR-2000-BLK", "Trolley wheel, black"),
            ("PN0045778", "Pump seal kit"),
            ("KX-99-B", "Bracket"),
            ("AB-1243-X", "Hinge, brass"),
            ("SKU 77810", "Drawer runners"),
            ("MZ-4410", "Mounting plate"),
            ("TR-2000-BLU", "Trolley wheel, blue"),
            ("XJ500 RED", "Cable tie red 500"),
            ("LMN-330-22", "Gasket"),
            ("SKU-77801", "Drawer stop"),
            ("LMN-330-2", "Gasket, small"),
        ]),
    ],
    "Two-Customer-Lists.xlsx": [
        ("Last Year", ["Customer"], [
            ("Alice Fernandes",),
            ("Brian O'Neill",),
            ("Chloé Martin",),
            ("Daniel Kowalski",),
            ("Eleanor Whitfield",),
            ("Farid Haddad",),
            ("Grace Nakamura",),
            ("Henry Osei",),
            ("Isabel Rossi",),
            ("James McAllister",),
        ]),
        ("This Year", ["Customer"], [
            ("Eleanor Whitfeld",),
            ("Kevin Lindqvist",),
            ("Alice Fernandez",),
            ("Grace Nakamura",),
            ("Laura Benedetti",),
            ("Brian ONeil",),
            ("Daniel Kowalsky",),
            ("Mateo Alvarez",),
            ("Chloe Martin",),
            ("Jim McAllister",),
            ("Nadia Petrova",),
        ]),
    ],
}

XML_HEADER = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
DOC_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"


def column_name(index):
    """Column letters for a 1-based index."""
    name = ""
    while index:
        index, rest = divmod(index - 1, 26)
        name = chr(ord("A") + rest) + name
    return name


class SharedStrings:
    def __init__(self):
        self.index = {}
        self.items = []
        self.count = 0

    def add(self, text):
        self.count += 1
        if text not in self.index:
            self.index[text] = len(self.items)
            self.items.append(text)
        return self.index[text]

    def xml(self):
        parts = [XML_HEADER, f'<sst xmlns="{MAIN_NS}" count="{self.count}" uniqueCount="{len(self.items)}">']
        for text in self.items:
            space = ' xml:space="preserve"' if text != text.strip() else ""
            parts.append(f"<si><t{space}>{escape(text)}</t></si>")
        parts.append("</sst>")
        return "".join(parts)


def sheet_xml(header, rows, strings):
    width = len(header)
    widths = [max(len(str(row[c])) for row in [header] + rows) for c in range(width)]
    last = f"{column_name(width)}{len(rows) + 1}"
    parts = [XML_HEADER, f'<worksheet xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">', f'<dimension ref="A1:{last}"/>',
             '<sheetViews><sheetView workbookViewId="0"/></sheetViews>',
             '<sheetFormatPr defaultRowHeight="15"/>', "<cols>"]
    for c, chars in enumerate(widths, start=1):
        parts.append(f'<col min="{c}" max="{c}" width="{chars * 1.15 + 4:.2f}" customWidth="1"/>')
    parts.append("</cols><sheetData>")
    for r, row in enumerate([header] + rows, start=1):
        style = ' s="1"' if r == 1 else ""
        parts.append(f'<row r="{r}">')
        for c, text in enumerate(row, start=1):
            parts.append(f'<c r="{column_name(c)}{r}"{style} t="s"><v>{strings.add(text)}</v></c>')
        parts.append("</row>")
    parts.append('</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" '
                 'footer="0.3"/></worksheet>')
    return "".join(parts)


STYLES = (XML_HEADER + f'<styleSheet xmlns="{MAIN_NS}">'
          '<fonts count="2"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font>'
          '<font><b/><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>'
          '<fills count="2"><fill><patternFill patternType="none"/></fill>'
          '<fill><patternFill patternType="gray125"/></fill></fills>'
          '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
          '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
          '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
          '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/></cellXfs>'
          '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
          '</styleSheet>')


def workbook_entries(sheets):
    strings = SharedStrings()
    sheet_parts = [sheet_xml(header, list(rows), strings) for _, header, rows in sheets]
    n = len(sheets)
    content_types = (XML_HEADER + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                     '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                     '<Default Extension="xml" ContentType="application/xml"/>'
                     '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.'
                     'spreadsheetml.sheet.main+xml"/>'
                     + "".join(f'<Override PartName="/xl/worksheets/sheet{i}.xml" ContentType="application/'
                               'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                               for i in range(1, n + 1))
                     + '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-'
                     'officedocument.spreadsheetml.styles+xml"/>'
                     '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-'
                     'officedocument.spreadsheetml.sharedStrings+xml"/>'
                     '</Types>')
    package_rels = (XML_HEADER + f'<Relationships xmlns="{PKG_REL_NS}">'
                    f'<Relationship Id="rId1" Type="{DOC_TYPE}officeDocument" Target="xl/workbook.xml"/>'
                    '</Relationships>')
    workbook = (XML_HEADER + f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}">'
                '<bookViews><workbookView activeTab="0"/></bookViews><sheets>'
                + "".join(f'<sheet name="{escape(name, {chr(34): "&quot;"})}" sheetId="{i}" r:id="rId{i}"/>'
                          for i, (name, _, _) in enumerate(sheets, start=1))
                + "</sheets></workbook>")
    workbook_rels = (XML_HEADER + f'<Relationships xmlns="{PKG_REL_NS}">'
                     + "".join(f'<Relationship Id="rId{i}" Type="{DOC_TYPE}worksheet" Target="worksheets/sheet{i}.xml"/>'
                               for i in range(1, n + 1))
                     + f'<Relationship Id="rId{n + 1}" Type="{DOC_TYPE}styles" Target="styles.xml"/>'
                     f'<Relationship Id="rId{n + 2}" Type="{DOC_TYPE}sharedStrings" Target="sharedStrings.xml"/>'
                     "</Relationships>")
    entries = [("[Content_Types].xml", content_types), ("_rels/.rels", package_rels),
               ("xl/workbook.xml", workbook), ("xl/_rels/workbook.xml.rels", workbook_rels)]
    entries += [(f"xl/worksheets/sheet{i}.xml", part) for i, part in enumerate(sheet_parts, start=1)]
    entries += [("xl/styles.xml", STYLES), ("xl/sharedStrings.xml", strings.xml())]
    return entries


def write_workbook(path, sheets):
    temporary = path + ".tmp"
    with zipfile.ZipFile(temporary, "w") as archive:
        for name, text in workbook_entries(sheets):
            info = zipfile.ZipInfo(name, date_time=ENTRY_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            archive.writestr(info, text.encode("utf-8"))
    os.replace(temporary, path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "Samples")
    os.makedirs(folder, exist_ok=True)
    for name, sheets in SAMPLES.items():
        write_workbook(os.path.join(folder, name), sheets)
        print(os.path.normpath(os.path.join(folder, name)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
