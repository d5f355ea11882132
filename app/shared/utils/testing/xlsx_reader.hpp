#pragma once

// Reading an .xlsx workbook back as a spreadsheet program sees it: the first
// sheet's name and its cells by row, text cells resolved from the shared
// strings, each cell with its number format.

#include <QString>

#include <map>

namespace xlsx {

/// One cell as the workbook stores it.
struct Cell {
    /// "s" for text, "n" for a number, "blank" for an empty cell.
    QString kind;
    QString value;
    /// The style index; 0 is the default.
    int style = 0;
    /// The number format of that style ("General", "0.00", "@", ...).
    QString format;
    bool formula = false;
};

/// The workbook's parts that matter here: the first sheet's name and its cells by row (from 1) and column (from 0).
struct Workbook {
    QString sheetName;
    std::map<int, std::map<int, Cell>> rows;
};

/// An empty workbook when the file cannot be read.
Workbook readWorkbook(const QString& path);

} // namespace xlsx
