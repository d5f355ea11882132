#!/usr/bin/env python3
"""Writes the unusual import files that bench/import_bench.sh is run on into
the folder given (default: ./import-files):

  wide-500.csv      20,000 headers, 500 one-cell rows
  wide-5000.csv     20,000 headers, 5,000 one-cell rows
  wide-500.xlsx     16,384 header cells, 500 one-cell rows
  inline.xlsx       1,000 catalogue rows in inline strings, no shared
                    strings and no styles (as a constant-memory writer)
  tall.csv          one column, 1,000,000 one-letter rows

Usage: bench/import_files.py [FOLDER]; then bench/import_bench.sh FOLDER/NAME.
"""
import os
import sys
import zipfile

REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"


def column(n):
    name = ""
    while n:
        n, r = divmod(n - 1, 26)
        name = chr(65 + r) + name
    return name


def inline(ref, text):
    return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, text)


def workbook(path, rows):
    """A package with a workbook, its relations and one sheet of inline cells."""
    sheet = ['<worksheet xmlns="%s"><sheetData>' % MAIN]
    for r, cells in enumerate(rows, 1):
        sheet.append('<row r="%d">' % r)
        for c, value in enumerate(cells, 1):
            ref = column(c) + str(r)
            if isinstance(value, (int, float)):
                sheet.append('<c r="%s"><v>%s</v></c>' % (ref, value))
            elif value:
                sheet.append(inline(ref, value))
        sheet.append("</row>")
    sheet.append("</sheetData></worksheet>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="xml" ContentType="application/xml"/></Types>')
        z.writestr("xl/workbook.xml", '<workbook xmlns="%s" xmlns:r="%s"><sheets>'
                   '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>' % (MAIN, REL))
        z.writestr("xl/_rels/workbook.xml.rels", '<Relationships><Relationship Id="rId1" '
                   'Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", "".join(sheet))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "import-files"
    os.makedirs(folder, exist_ok=True)
    headers = ",".join(["name"] + ["c%d" % i for i in range(1, 20000)])
    for rows in (500, 5000):
        with open(os.path.join(folder, "wide-%d.csv" % rows), "w") as f:
            f.write(headers + "\n" + "Bolt\n" * rows)
    workbook(os.path.join(folder, "wide-500.xlsx"),
             [["name"] + list(range(1, 16384))] + [["Bolt"]] * 500)
    keys = ["trackingType", "name", "brand", "category", "costPrice", "sellingPrice", "addedStock", "serials"]
    rows = [keys] + [["Batch", "Item %d" % i, "Stanley", "Hand tools", 1000 + i, 1500 + i, 1 + i % 40, ""]
                     for i in range(1, 1001)]
    workbook(os.path.join(folder, "inline.xlsx"), rows)
    with open(os.path.join(folder, "tall.csv"), "w") as f:
        f.write("name\n" + "x\n" * 1000000)
    for name in sorted(os.listdir(folder)):
        print("%-14s %8d KB" % (name, os.path.getsize(os.path.join(folder, name)) // 1024))


if __name__ == "__main__":
    main()
