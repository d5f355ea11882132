#pragma once

// The raw rows of a sheet or of CSV text, built from their cells as a
// reader finds them: the first row names the columns, and every data row
// keeps only its cells under the columns that the import reads, so a row's
// size follows what it holds, not how wide the header is.

#include "app/stock/ui/import/stock_import_reader.hpp"

#include <array>
#include <vector>

namespace stock_import {

class SheetRows {
public:
    /// `emptyHeaders`: a column with an empty header still counts when a
    /// row is checked for blankness (CSV) or is skipped (workbooks).
    SheetRows(const RowSink& sink, bool emptyHeaders);

    /// Starts the header row (the first) or the next data row.
    void beginRow();
    /// One cell of the current row; `column` counts from 0.
    void cell(int column, QString text);
    /// Ends the row: the header is checked, a data row that is not blank is
    /// handed on. Throws ImportFileError past the column or row limit.
    void endRow();
    /// The header row has no column: nothing after it is a row.
    bool noColumns() const { return m_headerDone && m_columnCount == 0; }
    bool headerDone() const { return m_headerDone; }
    qsizetype headerCells() const { return m_header.size(); }

private:
    static constexpr int kKeys = 11;
    const RowSink& m_sink;
    bool m_emptyHeaders;
    bool m_inHeader = false;
    bool m_headerDone = false;
    qsizetype m_columnCount = 0;
    qsizetype m_rows = 0;
    QList<QPair<int, QString>> m_header;
    /// By column: the key slot it fills (-1 none) and whether it counts for blankness.
    std::vector<signed char> m_slot;
    std::vector<bool> m_counts;
    /// Key slots in column order, with their headers.
    QList<QPair<int, QString>> m_slotOrder;
    std::array<QString, kKeys> m_values;
    std::array<bool, kKeys> m_present{};
    bool m_nonBlank = false;
};

} // namespace stock_import
