#pragma once

// What the export buttons of the list pages call: the rows, the chosen
// columns and the filters become a PDF report with the business's
// letterhead or an .xlsx workbook in the user's Downloads folder, with an
// export toast that offers to open the file.

#include "app/shared/utils/report_column.hpp"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class QWidget;

class ExportHelper {
public:
    ExportHelper() = delete;

    /// The letterhead comes from the business settings (none without a token
    /// and a business, or when they cannot be read). Never fails.
    static QCoro::Task<void> runPdfExport(QWidget* context, QString accessToken, QString businessId,
                                          ReportFilters filters, QList<ReportRow> rows,
                                          QList<ReportColumn> columns = defaultReportColumns(),
                                          QString filePrefix = QStringLiteral("Sales_Report"),
                                          QString reportTitle = QStringLiteral("Sales Report"));
    /// Sheet "Sheet1": the filters, an empty row, the headings, the rows.
    /// Never fails.
    static QCoro::Task<void> runExcelExport(QWidget* context, ReportFilters filters, QList<ReportRow> rows,
                                            QList<ReportColumn> columns = defaultReportColumns(),
                                            QString filePrefix = QStringLiteral("Sales_Report"));

    /// The saved report's path, or nothing.
    static QCoro::Task<std::optional<QString>> exportToPdf(QString accessToken, QString businessId,
                                                           ReportFilters filters, QList<ReportRow> rows,
                                                           QList<ReportColumn> columns, QString filePrefix,
                                                           QString reportTitle);
    /// The saved workbook's path, or nothing when it encodes to no bytes.
    static std::optional<QString> exportToExcel(const ReportFilters& filters, const QList<ReportRow>& rows,
                                                const QList<ReportColumn>& columns, const QString& filePrefix);
    /// The workbook's .xlsx bytes.
    static QByteArray workbookBytes(const ReportFilters& filters, const QList<ReportRow>& rows,
                                    const QList<ReportColumn>& columns);

    /// The prefix with every character other than a letter, digit, "_" or
    /// "-" as "_", then "_", the milliseconds since 1970 and the extension.
    static QString timestampedFileName(const QString& prefix, const QString& extension);
    /// The user's Downloads folder, else Documents; created when missing.
    static QString downloadsFolder();
    /// Writes the bytes whole under the name in the Downloads folder and
    /// gives the path; throws when the folder cannot be written.
    static QString saveFileToDownloads(const QByteArray& bytes, const QString& fileName);
};
