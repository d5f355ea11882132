#pragma once

// The dashboard's range dialog: one month at a time, Monday first; the first
// tap picks the start, the next the end (an earlier day moves the start).

#include "app/dashboard/ui/dashboard_texts.hpp"

#include <QDialog>

class QGridLayout;
class QLabel;
class QPushButton;

namespace dashboard {

class DateRangePicker : public QDialog {
    Q_OBJECT
public:
    explicit DateRangePicker(RangeSelection initial, QWidget* parent = nullptr);

    const RangeSelection& selection() const { return m_selection; }
    QDate currentMonth() const { return m_month; }
    QString monthTitle() const;
    void previousMonth();
    void nextMonth();
    void tapDay(int day);
    /// The day buttons in grid order, blanks as null.
    QList<QPushButton*> cells() const { return m_cells; }
    QPushButton* applyButton() const { return m_apply; }

private:
    void refresh();

    RangeSelection m_selection;
    QDate m_month;
    QLabel* m_title = nullptr;
    QGridLayout* m_grid = nullptr;
    QList<QPushButton*> m_cells;
    QPushButton* m_apply = nullptr;
};

} // namespace dashboard
