#include "app/shared/utils/export_helper.hpp"

#include "app/core/platform/app_paths.hpp"
#include "app/settings/api/settings_api_client.hpp"
#include "app/shared/utils/pdf_report_api.hpp"
#include "app/shared/utils/saved_file.hpp"
#include "app/shared/widgets/export_toast.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <xlsxwriter.h>

#include <exception>
#include <stdexcept>

namespace {

/// The longest text a workbook cell holds, in UTF-8 bytes.
constexpr qsizetype kMaxCellBytes = 32767;

QByteArray cellText(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kMaxCellBytes) {
        QString cut = text;
        while (cut.toUtf8().size() > kMaxCellBytes) {
            cut.chop(std::max<qsizetype>(1, (cut.toUtf8().size() - kMaxCellBytes) / 4));
        }
        utf8 = cut.toUtf8();
    }
    return utf8;
}

/// The workbook's two cell formats besides the default.
struct CellFormats {
    /// Numbers that are not whole numbers.
    lxw_format* decimal;
    /// Empty texts, which the workbook keeps as text-formatted blank cells.
    lxw_format* text;
};

void writeText(lxw_worksheet* sheet, const CellFormats& formats, lxw_row_t row, lxw_col_t col, const QString& text) {
    if (text.isEmpty()) {
        worksheet_write_blank(sheet, row, col, formats.text);
        return;
    }
    // Written as a string: a text beginning with "=" stays text.
    worksheet_write_string(sheet, row, col, cellText(text).constData(), nullptr);
}

/// One cell from a row value: whole numbers and other numbers as number
/// cells (the others with a decimal format), anything else as text.
void writeCell(lxw_worksheet* sheet, const CellFormats& formats, lxw_row_t row, lxw_col_t col,
               const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        worksheet_write_number(sheet, row, col, value.toDouble(), nullptr);
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        worksheet_write_number(sheet, row, col, value.toDouble(), formats.decimal);
        return;
    default:
        break;
    }
    writeText(sheet, formats, row, col, value.isValid() && !value.isNull() ? value.toString() : QString());
}

} // namespace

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
    QDir().mkpath(dir);
    return dir;
}

QString ExportHelper::saveFileToDownloads(const QByteArray& bytes, const QString& fileName) {
    const QString path = downloadsFolder() + QLatin1Char('/') + fileName;
    output::writeWhole(path, bytes);
    return path;
}

QByteArray ExportHelper::workbookBytes(const ReportFilters& filters, const QList<ReportRow>& rows,
                                       const QList<ReportColumn>& columns) {
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        throw std::runtime_error("No temporary folder for the workbook.");
    }
    const QByteArray path = QDir(scratch.path()).filePath(QStringLiteral("export.xlsx")).toLocal8Bit();
    lxw_workbook_options options{};
    const QByteArray tmpdir = scratch.path().toLocal8Bit();
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    lxw_workbook* book = workbook_new_opt(path.constData(), &options);
    if (book == nullptr) {
        throw std::runtime_error("The workbook could not be created.");
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Sheet1");
    const CellFormats formats{workbook_add_format(book), workbook_add_format(book)};
    format_set_num_format(formats.decimal, "0.0##############");
    format_set_num_format(formats.text, "@");
    lxw_row_t row = 0;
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
            writeCell(sheet, formats, row, col++, values.value(column.key));
        }
        ++row;
    }
    if (workbook_close(book) != LXW_NO_ERROR) {
        throw std::runtime_error("The workbook could not be encoded.");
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

QCoro::Task<std::optional<QString>> ExportHelper::exportToPdf(QString accessToken, QString businessId,
                                                              ReportFilters filters, QList<ReportRow> rows,
                                                              QList<ReportColumn> columns, QString filePrefix,
                                                              QString reportTitle) {
    std::optional<BusinessSettingsRecord> settings;
    accessToken = accessToken.trimmed();
    businessId = businessId.trimmed();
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
    co_return;
}
