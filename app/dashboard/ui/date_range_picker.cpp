/*
 * Shows one month as a grid of day buttons and lets the user tap out a date range, which the
 * caller reads from selection() once the dialog is accepted. The state is the selection and the
 * month on show; paging changes the month, a tap changes the selection through
 * RangeSelection::tap. Each change ends in refresh(), which rebuilds the whole grid from those two
 * values, so no button has to be updated in place. Cancel rejects the dialog but does not restore
 * the initial selection.
 */
#include "app/dashboard/ui/date_range_picker.hpp"

#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace dashboard {

DateRangePicker::DateRangePicker(RangeSelection initial, QWidget* parent) : QDialog(parent), m_selection(initial) {
    setFixedWidth(328);
    // Opens on the month of the chosen start, or on today's month when there is none. m_month is
    // kept at the 1st, which the blank count and the paging rely on.
    const QDate anchor = m_selection.start.value_or(QDate::currentDate());
    m_month = QDate(anchor.year(), anchor.month(), 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    auto* top = new QHBoxLayout;
    m_title = new QLabel;
    m_title->setFont(AppTheme::font(14, QFont::DemiBold));
    auto* previous = new QPushButton;
    previous->setIcon(AppFonts::icon(0xe5cb, 20, ColorRole::text));
    previous->setFlat(true);
    auto* next = new QPushButton;
    next->setIcon(AppFonts::icon(0xe5cc, 20, ColorRole::text));
    next->setFlat(true);
    connect(previous, &QPushButton::clicked, this, &DateRangePicker::previousMonth);
    connect(next, &QPushButton::clicked, this, &DateRangePicker::nextMonth);
    top->addWidget(m_title, 1);
    top->addWidget(previous);
    top->addWidget(next);
    column->addLayout(top);
    m_grid = new QGridLayout;
    m_grid->setSpacing(2);
    column->addLayout(m_grid);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    m_apply = new QPushButton(QStringLiteral("Apply"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(cancel);
    actions->addWidget(m_apply);
    column->addLayout(actions);
    // Must come last: refresh() uses the title, the grid and the Apply button, which are null
    // until created above.
    refresh();
}

QString DateRangePicker::monthTitle() const {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(m_month, QStringLiteral("MMMM yyyy"));
}

void DateRangePicker::previousMonth() {
    // Moving from the 1st always lands on a 1st, and the year rolls over by itself: January 2025
    // goes back to December 2024.
    m_month = m_month.addMonths(-1);
    refresh();
}

void DateRangePicker::nextMonth() {
    m_month = m_month.addMonths(1);
    refresh();
}

// The day counts within the month on show, so the same number means another date after paging.
void DateRangePicker::tapDay(int day) {
    m_selection.tap(QDate(m_month.year(), m_month.month(), day));
    refresh();
}

void DateRangePicker::refresh() {
    m_title->setText(monthTitle());
    // takeAt only detaches the layout item; the widget stays a child of the dialog and would
    // remain visible without hide(). Deletion is deferred because a tap gets here from inside the
    // clicked signal of one of these buttons, and deleting it at once would destroy the sender
    // while it is still emitting.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_cells.clear();
    const QStringList heads = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
    for (int c = 0; c < 7; ++c) {
        auto* head = new QLabel(heads[c]);
        head->setAlignment(Qt::AlignCenter);
        setTextRole(head, ColorRole::muted);
        m_grid->addWidget(head, 0, c);
    }
    const int blanks = leadingBlanks(m_month);
    // Null entries keep the list in step with the grid: day d sits at index blanks + d - 1.
    for (int i = 0; i < blanks; ++i) {
        m_cells.append(nullptr);
    }
    for (int day = 1; day <= m_month.daysInMonth(); ++day) {
        const QDate date(m_month.year(), m_month.month(), day);
        auto* cell = new QPushButton(QString::number(day));
        cell->setFixedSize(40, 36);
        cell->setCursor(Qt::PointingHandCursor);
        // An unset start or end equals no date, so this needs no check; the next line dereferences
        // both and therefore tests complete() first.
        const bool endPoint = date == m_selection.start || date == m_selection.end;
        const bool inside = m_selection.complete() && date > *m_selection.start && date < *m_selection.end;
        setFillRole(cell, endPoint ? ColorRole::accent : inside ? ColorRole::accentWash12 : ColorRole::transparent);
        if (endPoint) {
            setTextRole(cell, ColorRole::onAccent);
        }
        cell->setStyleSheet(endPoint ? QStringLiteral("QPushButton { border: none; border-radius: 18px; font-weight: bold; }")
                                     : QStringLiteral("QPushButton { border: none; border-radius: 18px; }"));
        connect(cell, &QPushButton::clicked, this, [this, day] { tapDay(day); });
        // Row 0 holds the weekday heads, so days start at row 1. With 2 blanks, day 5 has index 6
        // and lands in row 1, column 6; day 6 has index 7 and opens row 2 at column 0.
        m_grid->addWidget(cell, 1 + (blanks + day - 1) / 7, (blanks + day - 1) % 7);
        m_cells.append(cell);
    }
    // Apply stays disabled while only a start is chosen, so the button cannot accept half a range.
    m_apply->setEnabled(m_selection.complete());
}

} // namespace dashboard
