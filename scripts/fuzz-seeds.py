#!/usr/bin/env python3
"""Seed corpora of the fuzzing harnesses, made from the real workbooks and the tests' tables.

  fuzz-seeds.py OUT   writes OUT/PackageCells, OUT/HighlightRoundTrip, OUT/NumberFormat and OUT/RangeReference

Package seeds are each workbook as it is and, where small enough, its XML parts listed as text ("@@ name" lines),
which the harnesses pack into a stored zip so that mutations reach the XML.
"""
import pathlib
import re
import struct
import sys
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
MAX_SEED = 256 << 10


def package_seeds(out):
    folders = [ROOT.parent / "shared" / "corpus" / "xlsx", ROOT / "tests" / "fixtures" / "corpus" / "xlsx"]
    seen = set()
    for folder in folders:
        for path in sorted(folder.glob("*.xl*")) if folder.is_dir() else []:
            data = path.read_bytes()
            if data in seen:
                continue
            seen.add(data)
            if len(data) <= MAX_SEED:
                (out / path.name).write_bytes(data)
            try:
                with zipfile.ZipFile(path) as z:
                    listed = b""
                    for info in z.infolist():
                        if not info.filename.endswith((".xml", ".rels")) or info.file_size > 64 << 10:
                            continue
                        listed += b"@@ " + info.filename.encode() + b"\n" + z.read(info) + b"\n"
            except zipfile.BadZipFile:
                continue
            if listed and len(listed) <= MAX_SEED:
                (out / (path.stem + ".parts")).write_bytes(listed)


def c_unescape(text):
    text = text.replace("\\?", "?")
    return text.encode("latin-1", "backslashreplace").decode("unicode_escape").encode("latin-1", "replace")


def number_format_seeds(out):
    source = (ROOT / "tests" / "xlsx" / "NumberFormatTest.cpp").read_text()
    codes = set()
    for n, (value, code) in enumerate(re.findall(r'\{\s*([-+0-9.e/ ]+?)\s*,\s*"((?:[^"\\]|\\.)*)"\s*,', source)):
        try:
            number = float(eval(value, {}, {}))
        except Exception:
            continue
        raw = c_unescape(code)
        codes.add(raw)
        (out / f"table-{n:03d}").write_bytes(bytes([0]) + struct.pack("<d", number) + raw)
    for n, code in enumerate(sorted(codes)):
        (out / f"text-{n:03d}").write_bytes(bytes([2]) + struct.pack("<d", 0.0) + code)


def range_seeds(out):
    source = (ROOT / "tests" / "xlsx" / "CellReferenceTest.cpp").read_text()
    for n, text in enumerate(sorted(set(re.findall(r'u"((?:[^"\\]|\\.)*)"', source)))):
        (out / f"reference-{n:03d}").write_bytes(c_unescape(text))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = pathlib.Path(sys.argv[1])
    for name in ("PackageCells", "HighlightRoundTrip", "NumberFormat", "RangeReference"):
        (out / name).mkdir(parents=True, exist_ok=True)
    package_seeds(out / "PackageCells")
    package_seeds(out / "HighlightRoundTrip")
    number_format_seeds(out / "NumberFormat")
    range_seeds(out / "RangeReference")


if __name__ == "__main__":
    main()
