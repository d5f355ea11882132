/*
 * Exports report rows as an .xlsx workbook or a PDF in the Downloads folder, with a toast that
 * tells how it went. An Excel export runs in two passes: workbookBytes writes the cells and notes
 * the text of each number by cell name, then, once the file is closed, the sheet's XML is patched
 * with those texts. A PDF export first fetches the letterhead, then hands the table to
 * PdfReportApi. Both share the naming and saving steps. Empty bytes become nullopt, while other
 * failures travel as exceptions to the run functions, which turn them into toasts.
 */
#include "app/shared/utils/export_helper.hpp"

#include "app/core/platform/app_paths.hpp"
#include "app/settings/api/settings_api_client.hpp"
#include "app/shared/utils/pdf_report_api.hpp"
#include "app/shared/utils/saved_file.hpp"
#include "app/shared/widgets/export_toast.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <xlsxwriter.h>
#include <zip.h>

#include <cmath>
#include <exception>
#include <stdexcept>

namespace {

/// The longest text a workbook cell holds, in UTF-8 bytes.
constexpr qsizetype kMaxCellBytes = 32767;

// Cuts from the end until the UTF-8 form fits. The cut is made on the QString, which is then
// encoded again, so the bytes never end inside a UTF-8 sequence.
QByteArray cellText(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kMaxCellBytes) {
        QString cut = text;
        while (cut.toUtf8().size() > kMaxCellBytes) {
            // A UTF-16 unit takes at most three bytes in UTF-8, so dropping a quarter of the
            // excess as units cannot overshoot. 40000 ASCII letters are 7233 over, so 1808 go
            // first, then 1356 of the remaining 5425, and so on. The minimum of 1 keeps the loop
            // moving once the excess is below 4.
            cut.chop(std::max<qsizetype>(1, (cut.toUtf8().size() - kMaxCellBytes) / 4));
        }
        utf8 = cut.toUtf8();
    }
    return utf8;
}

/// The workbook's cell formats besides the default (whole numbers).
struct CellFormats {
    /// Amounts of a money column: two decimals.
    lxw_format* money;
    /// Other numbers that are not whole numbers (quantities), rounded to
    /// three decimals: shown as they are, a whole one without decimals
    /// ("4", as the app shows it), a fractional one with its own ("2.346").
    lxw_format* decimal;
    /// Empty texts, which the workbook keeps as text-formatted blank cells.
    lxw_format* text;
};

/// The text each number cell is to hold, by cell name ("B5").
using NumberTexts = QHash<QByteArray, QByteArray>;

void writeText(lxw_worksheet* sheet, const CellFormats& formats, lxw_row_t row, lxw_col_t col, const QString& text) {
    if (text.isEmpty()) {
        // The writer skips a blank cell that has no format, so the text format is what makes this
        // cell exist in the sheet.
        worksheet_write_blank(sheet, row, col, formats.text);
        return;
    }
    // Written as a string: a text beginning with "=" stays text.
    worksheet_write_string(sheet, row, col, cellText(text).constData(), nullptr);
}

/// `value` rounded to `decimals` places, as the shortest text that reads
/// back as that number ("89.9", "2450000000.5", "3").
QByteArray roundedText(double value, int decimals) {
    // QByteArray::number prints a point whatever the locale, which is also the decimal mark the
    // sheet's XML needs.
    QByteArray text = QByteArray::number(value, 'f', decimals);
    // Zeros are stripped only behind a point; without this check "100" printed with no decimals
    // would shrink to "1". 5000.0 with two decimals goes from "5000.00" to "5000." and then to
    // "5000".
    if (text.contains('.')) {
        while (text.endsWith('0')) {
            text.chop(1);
        }
        if (text.endsWith('.')) {
            text.chop(1);
        }
    }
    // A small negative value rounds to a signed zero: -0.001 with two decimals gives "-0.00",
    // stripped to "-0", and is stored as "0".
    return text == "-0" ? QByteArray("0") : text;
}

// Writes the number and records its text under the cell's name, for withNumberTexts to find later.
// Row and column count from zero, so row 4, column 1 is recorded as "B5". A number written without
// this entry keeps the digits the writer prints.
void writeNumber(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const QByteArray& text, lxw_format* format,
                 NumberTexts& texts) {
    worksheet_write_number(sheet, row, col, text.toDouble(), format);
    char name[LXW_MAX_CELL_NAME_LENGTH];
    lxw_rowcol_to_cell(name, row, col);
    texts.insert(QByteArray(name), text);
}

/// One cell from a row value: whole numbers as number cells, other numbers
/// as number cells rounded to two decimals in a money column and to three
/// (quantities) elsewhere, each with its decimal format; anything else as text.
void writeCell(lxw_worksheet* sheet, const CellFormats& formats, lxw_row_t row, lxw_col_t col,
               const QVariant& value, bool money, NumberTexts& texts) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        // Whole numbers get no format, even in a money column, so an integer amount shows without
        // decimals.
        writeNumber(sheet, row, col, QByteArray::number(value.toLongLong()), nullptr, texts);
        return;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Unsigned values have their own branch because those above the signed 64-bit maximum
        // would not survive toLongLong().
        writeNumber(sheet, row, col, QByteArray::number(value.toULongLong()), nullptr, texts);
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        // Infinity and NaN have no number form in a workbook; they leave the switch and are
        // written as text below.
        if (std::isfinite(value.toDouble())) {
            writeNumber(sheet, row, col, roundedText(value.toDouble(), money ? 2 : 3),
                        money ? formats.money : formats.decimal, texts);
            return;
        }
        break;
    default:
        break;
    }
    // A key that is absent from the row arrives here as an invalid QVariant and becomes a blank
    // cell in the text format.
    writeText(sheet, formats, row, col, value.isValid() && !value.isNull() ? value.toString() : QString());
}

/// The writer prints numbers with 16 significant digits (89.9 becomes
/// 89.90000000000001), and with the decimal mark of the process's C
/// locale; each number cell of the sheet gets back the text it was written
/// from.
QByteArray withNumberTexts(const QByteArray& sheet, const NumberTexts& texts) {
    static const QByteArray kCell("<c r=\"");
    QByteArray out;
    out.reserve(sheet.size() + sheet.size() / 8);
    qsizetype from = 0;
    // The search moves on in the input, while `from` marks the end of what has been copied. A cell
    // that is passed over needs no copying of its own, since the next stretch takes it along.
    for (qsizetype at = sheet.indexOf(kCell); at >= 0; at = sheet.indexOf(kCell, at + 1)) {
        const qsizetype nameStart = at + kCell.size();
        const qsizetype nameEnd = sheet.indexOf('"', nameStart);
        const qsizetype cellEnd = sheet.indexOf("</c>", nameStart);
        if (nameEnd < 0 || cellEnd < 0) {
            break;
        }
        const auto text = texts.constFind(sheet.mid(nameStart, nameEnd - nameStart));
        // Text cells are not in the map and must stay untouched: their <v> holds an index into the
        // shared strings, not a value to show.
        if (text == texts.constEnd()) {
            continue;
        }
        const qsizetype valueStart = sheet.indexOf("<v>", nameEnd);
        const qsizetype valueEnd = sheet.indexOf("</v>", nameEnd);
        // A value that ends beyond this cell's "</c>" belongs to a later cell, so this one is left
        // alone.
        if (valueStart < 0 || valueEnd < 0 || valueEnd > cellEnd) {
            continue;
        }
        // The 3 is the length of "<v>", so the tag itself is copied before the new text.
        out.append(sheet.constData() + from, valueStart + 3 - from);
        out.append(*text);
        from = valueEnd;
    }
    out.append(sheet.constData() + from, sheet.size() - from);
    return out;
}

/// Replaces the first sheet of the closed workbook at `path` by the same
/// sheet with the number texts of `texts`.
void putNumberTexts(const QByteArray& path, const NumberTexts& texts) {
    constexpr const char* kSheet = "xl/worksheets/sheet1.xml";
    int error = 0;
    zip_t* archive = zip_open(path.constData(), 0, &error);
    if (archive == nullptr) {
        throw std::runtime_error("The workbook could not be reopened.");
    }
    QByteArray sheet;
    if (zip_file_t* file = zip_fopen(archive, kSheet, 0)) {
        char buffer[65536];
        zip_int64_t n = 0;
        // zip_fread gives 0 at the end and a negative number on an error; both end the loop.
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
            sheet.append(buffer, static_cast<qsizetype>(n));
        }
        zip_fclose(file);
    }
    const zip_int64_t index = zip_name_locate(archive, kSheet, 0);
    if (sheet.isEmpty() || index < 0) {
        // Discarding closes the archive without writing, so the file on disk stays as it was.
        zip_discard(archive);
        throw std::runtime_error("The workbook has no sheet.");
    }
    // The archive reads the buffer when it is closed.
    const QByteArray fixed = withNumberTexts(sheet, texts);
    // The last argument 0 leaves the buffer's ownership here, so `fixed` has to stay in scope
    // until zip_close has run.
    zip_source_t* source = zip_source_buffer(archive, fixed.constData(), zip_uint64_t(fixed.size()), 0);
    if (source == nullptr || zip_file_replace(archive, zip_uint64_t(index), source, 0) < 0) {
        // The archive takes over the source only when the replacement succeeds; until then it has
        // to be freed here. Freeing a null source does nothing.
        zip_source_free(source);
        zip_discard(archive);
        throw std::runtime_error("The workbook's sheet could not be replaced.");
    }
    if (zip_close(archive) < 0) {
        // A failed zip_close leaves the archive open, so it still has to be discarded to release
        // it.
        zip_discard(archive);
        throw std::runtime_error("The workbook could not be written.");
    }
}

} // namespace

// Cleans the prefix but not the extension. "/" and "." are replaced as well, so the prefix cannot
// add a folder or a second extension to the name.
QString ExportHelper::timestampedFileName(const QString& prefix, const QString& extension) {
    static const QRegularExpression kOther(QStringLiteral("[^A-Za-z0-9_-]"));
    QString name = prefix;
    name.replace(kOther, QStringLiteral("_"));
    return name + QLatin1Char('_') + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('.') +
           extension;
}

QString ExportHelper::downloadsFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (dir.isEmpty()) {
        dir = AppPaths::documentsDir();
    }
    if (dir.isEmpty()) {
        throw std::runtime_error("No Downloads or Documents folder.");
    }
    // Does nothing when the folder exists. A folder that cannot be made shows up in
    // saveFileToDownloads, when the file is written.
    QDir().mkpath(dir);
    return dir;
}

QString ExportHelper::saveFileToDownloads(const QByteArray& bytes, const QString& fileName) {
    const QString path = downloadsFolder() + QLatin1Char('/') + fileName;
    output::writeWhole(path, bytes);
    return path;
}

// Builds the workbook as a file in a scratch folder, patches it there and reads it back. The
// folder is deleted when `scratch` goes out of scope, so the bytes must be read before the return.
QByteArray ExportHelper::workbookBytes(const ReportFilters& filters, const QList<ReportRow>& rows,
                                       const QList<ReportColumn>& columns) {
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        throw std::runtime_error("No temporary folder for the workbook.");
    }
    const QByteArray path = QDir(scratch.path()).filePath(QStringLiteral("export.xlsx")).toLocal8Bit();
    lxw_workbook_options options{};
    const QByteArray tmpdir = scratch.path().toLocal8Bit();
    // The writer's own temporary files go to the scratch folder too and disappear with it.
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    lxw_workbook* book = workbook_new_opt(path.constData(), &options);
    if (book == nullptr) {
        throw std::runtime_error("The workbook could not be created.");
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Sheet1");
    const CellFormats formats{workbook_add_format(book), workbook_add_format(book), workbook_add_format(book)};
    format_set_num_format(formats.money, "#,##0.00");
    // "0.0##" would show a whole quantity as "4.0"; the stored value has
    // at most three decimals, so the general format shows it as the app does.
    format_set_num_format(formats.decimal, "General");
    format_set_num_format(formats.text, "@");
    NumberTexts texts;
    lxw_row_t row = 0;
    // With filters, the headings stand in sheet row 3 and the data starts in row 4; without them,
    // in rows 1 and 2. The filters share one row, a cell each, in their given order.
    if (!filters.isEmpty()) {
        lxw_col_t col = 0;
        for (const auto& [name, value] : filters) {
            writeText(sheet, formats, row, col++, name + QStringLiteral(": ") + value);
        }
        ++row;
        writeText(sheet, formats, row++, 0, QString());
    }
    lxw_col_t col = 0;
    for (const ReportColumn& column : columns) {
        writeText(sheet, formats, row, col++, column.label);
    }
    ++row;
    for (const ReportRow& values : rows) {
        col = 0;
        for (const ReportColumn& column : columns) {
            // The columns decide what is written and in which order; a value whose key has no
            // column is left out.
            writeCell(sheet, formats, row, col++, values.value(column.key), column.money, texts);
        }
        ++row;
    }
    // Closing writes the file and frees the book with its sheet and formats, so none of these
    // pointers may be used afterwards.
    if (workbook_close(book) != LXW_NO_ERROR) {
        throw std::runtime_error("The workbook could not be encoded.");
    }
    if (!texts.isEmpty()) {
        putNumberTexts(path, texts);
    }
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

std::optional<QString> ExportHelper::exportToExcel(const ReportFilters& filters, const QList<ReportRow>& rows,
                                                   const QList<ReportColumn>& columns, const QString& filePrefix) {
    const QByteArray bytes = workbookBytes(filters, rows, columns);
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    return saveFileToDownloads(bytes, timestampedFileName(filePrefix, QStringLiteral("xlsx")));
}

// The parameters are taken by value because the coroutine still needs them after it has been
// suspended, when the caller's own objects may be gone.
QCoro::Task<std::optional<QString>> ExportHelper::exportToPdf(QString accessToken, QString businessId,
                                                              ReportFilters filters, QList<ReportRow> rows,
                                                              QList<ReportColumn> columns, QString filePrefix,
                                                              QString reportTitle) {
    std::optional<BusinessSettingsRecord> settings;
    accessToken = accessToken.trimmed();
    businessId = businessId.trimmed();
    // The settings are asked for only when both values hold more than spaces; otherwise the report
    // goes on without a request.
    if (!accessToken.isEmpty() && !businessId.isEmpty()) {
        try {
            settings = co_await SettingsApiClient().getSettings(accessToken, businessId, true);
        } catch (const std::exception&) {
            // A report without the letterhead beats no report.
            settings.reset();
        }
    }
    TableReportData data;
    if (settings) {
        data.letterhead = {settings->businessName, settings->address, settings->phone,
                           settings->email,        settings->website, settings->logoData};
    }
    // This also covers settings that were read but have a blank name; their address, phone and
    // other fields are kept.
    if (data.letterhead.name.trimmed().isEmpty()) {
        data.letterhead.name = QStringLiteral("Veltmark");
    }
    data.title = std::move(reportTitle);
    data.columns = std::move(columns);
    data.filters = std::move(filters);
    data.rows = std::move(rows);
    const QByteArray bytes = co_await PdfReportApi::generateTableReportBytes(std::move(data));
    if (bytes.isEmpty()) {
        co_return std::nullopt;
    }
    co_return saveFileToDownloads(bytes, timestampedFileName(filePrefix, QStringLiteral("pdf")));
}

// Shows the toast first and then ends it in one of three ways: the path on success, "Could not
// create" when no bytes came back, "Failed to export" when something threw.
QCoro::Task<void> ExportHelper::runPdfExport(QWidget* context, QString accessToken, QString businessId,
                                             ReportFilters filters, QList<ReportRow> rows,
                                             QList<ReportColumn> columns, QString filePrefix, QString reportTitle) {
    const ExportToastController toast = showExportToast(context, QStringLiteral("PDF"));
    try {
        const std::optional<QString> path =
            co_await exportToPdf(std::move(accessToken), std::move(businessId), std::move(filters), std::move(rows),
                                 std::move(columns), std::move(filePrefix), std::move(reportTitle));
        if (path) {
            toast.complete(*path);
        } else {
            toast.error(QStringLiteral("Could not create PDF"));
        }
    } catch (const std::exception&) {
        toast.error(QStringLiteral("Failed to export PDF"));
    }
}

// Has no co_await, so the workbook is built and saved on the calling thread before the call
// returns. Passing references on to exportToExcel is therefore enough.
QCoro::Task<void> ExportHelper::runExcelExport(QWidget* context, ReportFilters filters, QList<ReportRow> rows,
                                               QList<ReportColumn> columns, QString filePrefix) {
    const ExportToastController toast = showExportToast(context, QStringLiteral("Excel"));
    try {
        const std::optional<QString> path = exportToExcel(filters, rows, columns, filePrefix);
        if (path) {
            toast.complete(*path);
        } else {
            toast.error(QStringLiteral("Could not create Excel"));
        }
    } catch (const std::exception&) {
        toast.error(QStringLiteral("Failed to export Excel"));
    }
    // The only coroutine keyword in the body; without it the function would not be a coroutine and
    // would have no Task to return.
    co_return;
}
