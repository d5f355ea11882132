#pragma once

// A list page's rows as a landscape A4 report: the business's letterhead,
// a box with the filters the user set, and a table of the chosen columns,
// with page numbers on every page.

#include "app/shared/utils/pdf_canvas.hpp"
#include "app/shared/utils/report_column.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

struct TableReportData {
    pdf::Letterhead letterhead;
    /// As "Sales Report".
    QString title;
    QList<ReportColumn> columns;
    ReportFilters filters;
    QList<ReportRow> rows;
    /// The time in the date box; now when not set.
    std::optional<QDateTime> printedAt;
};

class PdfReportApi {
public:
    PdfReportApi() = delete;

    /// The finished PDF file's bytes. Fails when the fonts cannot be loaded,
    /// the logo is Base64 but no image, or the document cannot be written.
    static QCoro::Task<QByteArray> generateTableReportBytes(TableReportData data);
    /// The text of one cell: money columns format numbers with two
    /// decimals; other values are shown as they are.
    static QString cellText(const ReportColumn& column, const QVariant& value);
};
