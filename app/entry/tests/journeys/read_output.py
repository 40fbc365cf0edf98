#!/usr/bin/python3
"""Reads a saved file back with tools that share nothing with the program, and prints what it holds
as JSON: the user-journey test compares that with what it put on paper.

Usage: read_output.py xlsx|csv|zip|png FILE
  xlsx  {"sheets": {name: [[cell text, ...], ...]}}  (openpyxl; whole numbers without ".0")
  csv   {"rows": [[...], ...]}                         (the csv module; ';' or ',' as the file has it)
  zip   {"files": {name: rows of a CSV or byte count}}
  png   {"width": w, "height": h, "dark": share of dark pixels} (chunks, CRCs and the pixels decoded)
"""
import csv
import datetime
import io
import json
import struct
import sys
import zipfile
import zlib


def cell_text(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    if isinstance(value, (datetime.datetime, datetime.date)):
        return value.isoformat()
    return str(value)


def read_xlsx(path):
    import openpyxl
    book = openpyxl.load_workbook(path, read_only=True, data_only=True)
    return {"sheets": {sheet.title: [[cell_text(v) for v in row] for row in sheet.iter_rows(values_only=True)]
                       for sheet in book.worksheets}}


def csv_rows(text):
    first = text.split("\n", 1)[0]
    delimiter = ";" if first.count(";") > first.count(",") else ","
    return [row for row in csv.reader(io.StringIO(text, newline=""), delimiter=delimiter)]


def read_csv(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        return {"rows": csv_rows(f.read())}


def read_zip(path):
    files = {}
    with zipfile.ZipFile(path) as archive:
        if archive.testzip() is not None:
            raise SystemExit("damaged member in " + path)
        for name in archive.namelist():
            data = archive.read(name)
            files[name] = csv_rows(data.decode("utf-8-sig")) if name.lower().endswith(".csv") else len(data)
    return {"files": files}


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG signature")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise SystemExit("bad CRC in chunk " + kind.decode("latin-1"))
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    if depth != 8 or interlace != 0:
        raise SystemExit("unexpected PNG layout: depth %d interlace %d" % (depth, interlace))
    raw = zlib.decompress(idat)
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise SystemExit("pixel data of the wrong size")
    previous = bytearray(stride)
    dark = 0
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                line[x] = (line[x] + paeth(left, up, corner)) & 0xFF
        if colour in (2, 6):
            dark += sum(1 for x in range(0, stride, channels) if line[x] + line[x + 1] + line[x + 2] < 300)
        elif colour in (0, 4):
            dark += sum(1 for x in range(0, stride, channels) if line[x] < 100)
        previous = line
    return {"width": width, "height": height, "dark": dark / float(width * height)}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    result = {"xlsx": read_xlsx, "csv": read_csv, "zip": read_zip, "png": read_png}[kind](path)
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
