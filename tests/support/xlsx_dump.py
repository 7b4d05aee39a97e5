#!/usr/bin/python3
# Prints what a real reader (openpyxl) sees in a workbook, one line an item:
#   SHEETS|name|name...
#   CELL|sheet|A1|value|bold|colour|number format|horizontal alignment
#   WIDTH|sheet|A|width
#   FILTER|sheet|ref
import sys
import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
print("SHEETS|" + "|".join(book.sheetnames))
for sheet in book.worksheets:
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            value = cell.value
            if isinstance(value, float):
                value = "%.10g" % value
            colour = cell.font.color.rgb if cell.font and cell.font.color is not None else ""
            if not isinstance(colour, str):
                colour = ""
            print("CELL|%s|%s|%s|%d|%s|%s|%s" % (sheet.title, cell.coordinate, value, 1 if cell.font.b else 0,
                                                 colour, cell.number_format, cell.alignment.horizontal or ""))
    for letter, dim in sheet.column_dimensions.items():
        if dim.width:
            print("WIDTH|%s|%s|%.2f" % (sheet.title, letter, dim.width))
    if sheet.auto_filter.ref:
        print("FILTER|%s|%s" % (sheet.title, sheet.auto_filter.ref))
