#pragma once

// The state steps that every list page (customers, documents, stock,
// suppliers, purchase orders, transactions, employees) runs over the records
// it loaded: the loading flag and error text of a load, the search text and
// the status filter that send the list back to page 1, and the paging over
// the matches.
//
//     ui::ListState m_state;           // search "", "All Status", page 1
//     m_state.startLoad();             // loading on, error cleared
//     m_state.loadFailed(e.message()); // loading off, error set
//     const auto rows = ui::pageRows(matches, m_state.clampPage(matches.size()));

#include "app/shared/utils/report_column.hpp"

#include <QList>
#include <QString>

#include <algorithm>
#include <optional>

namespace ui {

/// Rows on one page of every list.
inline constexpr int kPageSize = 10;
/// The status filter's choice that shows every status.
inline constexpr const char* kAllStatus = "All Status";

/// The page count of `matches` rows: rounded up, held between 1 and 9999.
int pageCount(qsizetype matches, int pageSize = kPageSize);

struct ListState {
    QString search;
    QString statusFilter = QString::fromLatin1(kAllStatus);
    int page = 1;
    bool loading = true;
    /// Shown in place of the rows; empty when there is none.
    QString error;

    /// A load starts: loading on, error cleared.
    void startLoad();
    /// A load answered: loading off (the page stores its records itself).
    void loadSucceeded();
    /// A load failed: loading off and the failure's text kept.
    void loadFailed(const QString& message);
    /// Next and previous page, one step each (the footer enables them).
    void nextPage() { ++page; }
    void previousPage() { --page; }
    /// The chosen status, "All Status" when none (or an empty one) was chosen; back to page 1.
    void setStatusFilter(const std::optional<QString>& value);
    /// The typed text; back to page 1.
    void setSearch(const QString& text);
    /// Brings the page back between 1 and the page count of `matches`, stores
    /// it and gives it.
    int clampPage(qsizetype matches, int pageSize = kPageSize);
    bool canGoBack() const { return page > 1; }
    bool canGoOn(qsizetype matches, int pageSize = kPageSize) const { return page < pageCount(matches, pageSize); }
};

/// The rows of page `page` (from 1): positions (page - 1) x size up to, not
/// including, the smaller of page x size and the number of rows.
template <class T>
QList<T> pageRows(const QList<T>& rows, int page, int pageSize = kPageSize) {
    const qsizetype start = std::max<qsizetype>(0, qsizetype(page - 1) * pageSize);
    if (start >= rows.size()) {
        return {};
    }
    return rows.mid(start, std::min<qsizetype>(pageSize, rows.size() - start));
}

/// A list export's filter map "Type" then "Status" (documents, transactions).
inline ReportFilters _exportFilters(const QString& typeFilter, const QString& statusFilter) {
    return {{QStringLiteral("Type"), typeFilter}, {QStringLiteral("Status"), statusFilter}};
}

/// Whether `haystack` in lower case contains `needle` in lower case (the
/// list searches: an empty needle matches everything).
inline bool containsFolded(const QString& haystack, const QString& needle) {
    return haystack.contains(needle, Qt::CaseInsensitive);
}

} // namespace ui
