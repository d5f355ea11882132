#pragma once

// The stock import between the file on disk and the rows the import page
// previews: the reader chosen by the file's name and content (CSV text, an
// .xlsx or an .xls workbook), the normalised columns, the row checks in
// their fixed order and the serials repeated across rows. Everything here
// is a function of its input; nothing touches a page.

#include "app/stock/api/stock_models.hpp"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace stock_import {

/// A file that cannot be read; `message()` is what the page shows.
class ImportFileError : public std::runtime_error {
public:
    explicit ImportFileError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

inline const QString kUnsupportedType = QStringLiteral("Unsupported file type. Use .csv or .xlsx.");
inline const QString kNotAWorkbook = QStringLiteral("The file is not a readable Excel workbook.");
inline const QString kNotUtf8 = QStringLiteral("The file is not UTF-8 text.");
inline const QString kFileTooLarge = QStringLiteral("The file is larger than 100 MB and cannot be imported.");
inline const QString kPartTooLarge = QStringLiteral("The workbook holds a part larger than 100 MB and cannot be read.");

/// Files and workbook parts above this size are refused, not read.
inline constexpr qint64 kMaxBytes = 100LL * 1024 * 1024;

/// One data row: (header, cell text) in column order; a header may repeat,
/// and the later column stands.
using RawRow = QList<QPair<QString, QString>>;

/// Trimming of the import: Unicode white space and the byte-order mark.
QString trimmed(const QString& text);

/// The rows of a file: the name must end in .csv, .xlsx or .xls (any case);
/// a ZIP signature is read as .xlsx, an OLE2 signature as .xls, anything
/// else as UTF-8 CSV (a file named .xlsx or .xls must be a workbook).
/// Throws ImportFileError.
QList<RawRow> _readFile(const QString& path);
/// The rows of CSV text.
QList<RawRow> _readCsv(const QString& text);
/// The fields of one CSV line.
QStringList _splitCsvLine(const QString& line);
/// The rows of .xlsx bytes (sheet "products", else the first).
QList<RawRow> readXlsx(const QByteArray& bytes);
/// The rows of the .xls workbook at `path`.
QList<RawRow> readXls(const QString& path);

/// A cell text as a number: a decimal literal with optional sign, point and
/// exponent, white space around; no words such as nan or inf, nothing that
/// is not finite.
std::optional<double> readNumber(const QString& text);

struct _ParsedImportRow {
    int rowNumber = 0;
    /// "Batch" or "Serialized", else the cell as written.
    QString trackingType;
    QString name;
    QString brand;
    QString category;
    double quantity = 0;
    double costPrice = 0;
    double sellingPrice = 0;
    double lowStockThreshold = 0;
    QStringList serials;
    QString notes;
    QStringList errors;

    bool valid() const { return errors.isEmpty(); }
    bool serialized() const { return trackingType == QLatin1String("Serialized"); }
    QString previewMessage() const;
    QString quantityLabel() const;
    StockImportRow toImportRow() const;
};

_ParsedImportRow _parseRow(const RawRow& raw, int rowNumber);
/// One parsed row per raw row, then the serials repeated across rows.
QList<_ParsedImportRow> _parseRows(const QList<RawRow>& rows);

} // namespace stock_import
