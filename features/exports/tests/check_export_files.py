#!/usr/bin/python3
"""Describes an XLSX file as JSON, read with openpyxl and zipfile, for the export tests.

Usage: check_export_files.py FILE.xlsx
"""

import json
import re
import sys
import zipfile

import openpyxl


def describe(path):
    with zipfile.ZipFile(path) as archive:
        bad = archive.testzip()
        names = archive.namelist()
        sheets_xml = {}
        for name in names:
            if name.startswith("xl/worksheets/") and name.endswith(".xml"):
                text = archive.read(name).decode("utf-8")
                dimension = re.search(r'<dimension ref="([^"]*)"/>', text)
                sheets_xml[name] = {
                    "dimension": dimension.group(1) if dimension else None,
                    "formulas": len(re.findall(r"<f[ >]", text)),
                }
    book = openpyxl.load_workbook(path)
    sheets = []
    for sheet in book.worksheets:
        rows = [list(row) for row in sheet.iter_rows(values_only=True)]
        sheets.append({
            "name": sheet.title,
            "rows": rows,
            "header_bold": all(cell.font.b for cell in sheet[1] if cell.value is not None) if sheet.max_row else None,
            "width_a": sheet.column_dimensions["A"].width,
            "width_b": sheet.column_dimensions["B"].width if sheet.max_column > 1 else None,
        })
    return {
        "testzip": bad,
        "entries": names,
        "worksheets": sheets_xml,
        "sheets": sheets,
        "active": book.active.title,
    }


if __name__ == "__main__":
    json.dump(describe(sys.argv[1]), sys.stdout, ensure_ascii=False)
