/*
 * Moves a list through its load, filter and page steps; clampPage belongs after the matches are
 * counted, since nextPage and previousPage step without bounds.
 */
#include "app/shared/utils/list_state.hpp"

namespace ui {

int pageCount(qsizetype matches, int pageSize) {
    if (pageSize <= 0) {
        return 1;
    }
    // Adding pageSize - 1 rounds the division up: 21 rows at 10 a page give 30 / 10 = 3.
    const qsizetype pages = (std::max<qsizetype>(matches, 0) + pageSize - 1) / pageSize;
    return int(std::clamp<qsizetype>(pages, 1, 9999));
}

void ListState::startLoad() {
    loading = true;
    error.clear();
}

void ListState::loadSucceeded() {
    loading = false;
}

void ListState::loadFailed(const QString& message) {
    loading = false;
    error = message;
}

void ListState::setStatusFilter(const std::optional<QString>& value) {
    statusFilter = value && !value->isEmpty() ? *value : QString::fromLatin1(kAllStatus);
    page = 1;
}

void ListState::setSearch(const QString& text) {
    search = text;
    page = 1;
}

int ListState::clampPage(qsizetype matches, int pageSize) {
    page = std::clamp(page, 1, pageCount(matches, pageSize));
    return page;
}

} // namespace ui
