#pragma once

// One exported column of a list page, read by the PDF report and the
// spreadsheet export, and the shapes of the rows and filters they take.

#include <QList>
#include <QString>
#include <QVariantMap>

#include <utility>

struct ReportColumn {
    enum class Alignment { left, center, right };

    /// The key of the value in each row.
    QString key;
    /// The heading.
    QString label;
    /// Relative width in the PDF, as a share of truncate(flex x 10).
    double flex = 1;
    Alignment alignment = Alignment::left;
    /// PDF: numbers as money with two decimals, negatives in red.
    /// Spreadsheet: amounts rounded to two decimals (other numbers to three).
    bool money = false;
    /// PDF: cells in the medium face and the dark colour.
    bool bold = false;
};

/// One line of a report: values under column keys (whole numbers, other
/// numbers or texts; a missing key is an empty cell).
using ReportRow = QVariantMap;
/// Filter names and the chosen values' texts, in the order shown.
using ReportFilters = QList<std::pair<QString, QString>>;

/// The sales history's columns, used when a caller gives none.
QList<ReportColumn> defaultReportColumns();
