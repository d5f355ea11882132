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

#include <atomic>
#include <functional>
#include <optional>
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
/// A header row with more cells than this is no catalogue: refused before
/// any data row is read.
inline constexpr qsizetype kMaxColumns = 1000;
/// Data rows above this are refused as soon as the reader meets them: twice
/// the largest catalogue the preview is built for, so that a file of tiny
/// lines cannot fill the memory.
inline constexpr qsizetype kMaxRows = 200000;
inline const QString kTooManyColumns =
    QStringLiteral("The file has more than 1000 columns. Use the columns of the import template.");
inline const QString kTooManyRows =
    QStringLiteral("The file has more than 200000 rows. Split it into smaller files.");

/// One data row: (header, cell text) in column order, only for the cells the
/// row has under the columns that the import reads (the last column of each
/// key); a row without such cells is empty but still a row.
using RawRow = QList<QPair<QString, QString>>;
/// Takes the data rows one by one as the reader finds them.
using RowSink = std::function<void(RawRow&&)>;

/// Trimming of the import: Unicode white space and the byte-order mark.
QString trimmed(const QString& text);

/// The rows of a file: the name must end in .csv, .xlsx or .xls (any case);
/// a ZIP signature is read as .xlsx, an OLE2 signature as .xls, anything
/// else as UTF-8 CSV (a file named .xlsx or .xls must be a workbook).
/// Throws ImportFileError.
QList<RawRow> _readFile(const QString& path);
/// As `_readFile`, handing each row to `sink` instead of keeping them.
void readFileRows(const QString& path, const RowSink& sink);
/// The rows of CSV text.
QList<RawRow> _readCsv(const QString& text);
void readCsvRows(QStringView text, const RowSink& sink);
/// The fields of one CSV line.
QStringList _splitCsvLine(const QString& line);
/// The rows of .xlsx bytes (sheet "products", else the first).
void readXlsxRows(const QByteArray& bytes, const RowSink& sink);
/// The rows of the .xls workbook at `path`.
void readXlsRows(const QString& path, const RowSink& sink);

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

} // namespace stock_import

// Texts, lists and numbers only: a growing list of rows moves them as bytes.
Q_DECLARE_TYPEINFO(stock_import::_ParsedImportRow, Q_RELOCATABLE_TYPE);

namespace stock_import {

_ParsedImportRow _parseRow(const RawRow& raw, int rowNumber);
/// One parsed row per raw row, then the serials repeated across rows.
QList<_ParsedImportRow> _parseRows(const QList<RawRow>& rows);
/// Adds the across-rows serial messages to rows parsed by `_parseRow`.
void flagSerialsAcrossRows(QList<_ParsedImportRow>& rows);
/// Reads and parses the file at `path` row by row, without keeping its raw
/// rows; `progress`, when given, counts the rows parsed so far. Throws
/// ImportFileError.
QList<_ParsedImportRow> parseFile(const QString& path, std::atomic<qsizetype>* progress = nullptr);

} // namespace stock_import
