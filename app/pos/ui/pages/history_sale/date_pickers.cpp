/*
 * Lets the user pick either one day or a range of days from a month view. The single-day dialog
 * closes on the first click. In the range dialog, the hand-painted grid only draws and reports
 * taps; the dialog owns the picked days, decides what a tap means and pushes the result back to
 * the grid through refresh(). Painting, hit testing and sizing all rest on the same cell
 * arithmetic, so they have to change together.
 */
#include "app/pos/ui/pages/history_sale/date_pickers.hpp"

#include "app/pos/ui/pages/show_sale/sale_widgets.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/theme/trade_styles.hpp"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace sales {

// The day shown at first does not count as a pick: picked() stays empty if the dialog is closed
// without a click.
SpecificDateDialog::SpecificDateDialog(const QDate& shown, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("specificDateDialog"));
    setStyleRole(this, StyleRole::calendarPopup);
    setWindowTitle(QStringLiteral("Specific Date"));
    auto* layout = new QVBoxLayout(this);
    m_calendar = new QCalendarWidget;
    m_calendar->setFixedSize(320, 360);
    m_calendar->setDateRange(QDate(2000, 1, 1), QDate(2100, 1, 1));
    m_calendar->setSelectedDate(shown);
    layout->addWidget(m_calendar);
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](const QDate& day) {
        // Stored before accept(), so the day is there for whoever reacts to the dialog finishing.
        m_picked = day;
        accept();
    });
}

// ---- the range dialog's month grid -----------------------------------------------

RangeMonthGrid::RangeMonthGrid(QWidget* parent) : QWidget(parent), m_month(QDate::currentDate().addDays(1 - QDate::currentDate().day())) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The day is forced to 1 because leadingBlanks() takes the weekday of m_month itself. The layout
// is told as well, since another month may need another number of rows.
void RangeMonthGrid::setMonth(const QDate& firstOfMonth) {
    m_month = QDate(firstOfMonth.year(), firstOfMonth.month(), 1);
    updateGeometry();
    update();
}

// Takes the days as given, without ordering them. The size depends on the month alone, so a
// repaint is enough.
void RangeMonthGrid::setRange(const std::optional<QDate>& start, const std::optional<QDate>& end) {
    m_start = start;
    m_end = end;
    update();
}

int RangeMonthGrid::leadingBlanks() const {
    return m_month.dayOfWeek() % 7; // Sunday 7 gives 0
}

QSize RangeMonthGrid::sizeHint() const {
    // Adding 6 rounds up to whole weeks. January 2025 starts on a Wednesday: (3 + 31 + 6) / 7
    // gives 5 rows, so 280 by 200. March 2025 starts on a Saturday and needs 6.
    const int rows = (leadingBlanks() + m_month.daysInMonth() + 6) / 7;
    return {7 * kCell, rows * kCell};
}

QRect RangeMonthGrid::cellRect(const QDate& day) const {
    if (day.year() != m_month.year() || day.month() != m_month.month()) {
        return {};
    }
    // For 15 January 2025 the index is 3 + 15 - 1 = 17, so column 3 and row 2, with the cell's
    // corner at (120, 80).
    const int index = leadingBlanks() + day.day() - 1;
    return {(index % 7) * kCell, (index / 7) * kCell, kCell, kCell};
}

// Each day is painted from the back forwards: band, circle, number. Another order would cover the
// number or tint the circle.
void RangeMonthGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppThemeColors colors = AppTheme::colors();
    const QColor accent = colors.textPrimary;
    const bool both = m_start && m_end;
    const double circle = kCell - 6;
    for (int d = 1; d <= m_month.daysInMonth(); ++d) {
        const QDate day(m_month.year(), m_month.month(), d);
        const QRectF cell = cellRect(day);
        const bool isStart = m_start && day == *m_start;
        const bool isEnd = m_end && day == *m_end;
        // The band: under every day strictly between, and from the middle of
        // the start and end cells towards each other so it joins the circles.
        if (both && *m_start != *m_end && day >= *m_start && day <= *m_end) {
            QRectF band(cell.left(), cell.center().y() - circle / 2, cell.width(), circle);
            if (isStart) {
                band.setLeft(cell.center().x());
            }
            if (isEnd) {
                band.setRight(cell.center().x());
            }
            p.fillRect(band, AppTheme::withOpacity(accent, 0.1));
        }
        QFont font = AppTheme::font(13, isStart || isEnd ? QFont::Bold : QFont::Normal);
        p.setFont(font);
        if (isStart || isEnd) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawEllipse(QRectF(cell.center().x() - circle / 2, cell.center().y() - circle / 2, circle, circle));
            // The circle is filled with the text colour, so its number needs the opposite one to
            // stay readable.
            p.setPen(AppTheme::isDark() ? QColor(Qt::black) : QColor(Qt::white));
        } else {
            p.setPen(colors.textPrimary);
        }
        p.drawText(cell, Qt::AlignCenter, QString::number(d));
    }
}

// Searches with cellRect(), so a tap hits exactly the cell that was painted. Taps on the blank
// cells before or after the month emit nothing.
void RangeMonthGrid::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    for (int d = 1; d <= m_month.daysInMonth(); ++d) {
        const QDate day(m_month.year(), m_month.month(), d);
        if (cellRect(day).contains(at)) {
            emit dayTapped(day);
            return;
        }
    }
}

// ---- the range dialog -----------------------------------------------------------------

DateRangeDialog::DateRangeDialog(const std::optional<std::pair<QDate, QDate>>& range, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("dateRangeDialog"));
    setWindowTitle(QStringLiteral("Date Range"));
    // Seven cells of 40 plus the two side margins of 24 make 328.
    setFixedWidth(328);
    if (range) {
        m_start = range->first;
        m_end = range->second;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);

    auto* head = new QHBoxLayout;
    m_heading = textLabel(QString(), 15, QFont::DemiBold);
    head->addWidget(m_heading, 1);
    auto* previous = new IconButton(0xe5cb /* chevron_left */, 20);
    previous->setToolTip(QStringLiteral("Previous month"));
    auto* next = new IconButton(0xe5cc /* chevron_right */, 20);
    next->setToolTip(QStringLiteral("Next month"));
    head->addWidget(previous);
    head->addWidget(next);
    layout->addLayout(head);

    auto* weekdays = new QHBoxLayout;
    weekdays->setSpacing(0);
    for (const char* letter : {"S", "M", "T", "W", "T", "F", "S"}) {
        QLabel* label = textLabel(QString::fromLatin1(letter), 12, QFont::Medium, true);
        // Cell-wide labels without spacing keep each letter above its column; the order starts on
        // Sunday, as leadingBlanks() does.
        label->setFixedWidth(RangeMonthGrid::kCell);
        label->setAlignment(Qt::AlignCenter);
        weekdays->addWidget(label);
    }
    weekdays->addStretch(1);
    layout->addLayout(weekdays);

    m_grid = new RangeMonthGrid(this);
    const QDate shown = m_start.value_or(QDate::currentDate());
    m_grid->setMonth(QDate(shown.year(), shown.month(), 1));
    layout->addWidget(m_grid, 0, Qt::AlignLeft);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = outlinedButton(QStringLiteral("Cancel"));
    m_ok = filledButton(QStringLiteral("OK"), 36);
    // Muted while both days are not picked yet.
    setTone(m_ok, QStringLiteral("salesFilledMutedOff"));
    buttons->addWidget(cancel);
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(previous, &IconButton::clicked, this, &DateRangeDialog::previousMonth);
    connect(next, &IconButton::clicked, this, &DateRangeDialog::nextMonth);
    connect(m_grid, &RangeMonthGrid::dayTapped, this, &DateRangeDialog::tap);
    // Comes last because it uses the grid, the heading and the OK button.
    refresh();
}

// Always US English, independent of the system's locale.
QString DateRangeDialog::heading() const {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(m_grid->month(), QStringLiteral("MMMM yyyy"));
}

// Paging leaves the picked days alone, so a range can start in one month and end in another.
void DateRangeDialog::previousMonth() {
    m_grid->setMonth(m_grid->month().addMonths(-1));
    refresh();
}

void DateRangeDialog::nextMonth() {
    m_grid->setMonth(m_grid->month().addMonths(1));
    refresh();
}

// With nothing picked, or a complete range, the tap begins a new one. Tapping 10 and then 5 moves
// the start to 5; tapping 5 again makes a one-day range; tapping 20 after that starts over with no
// end.
void DateRangeDialog::tap(const QDate& day) {
    if (!m_start || m_end) {
        m_start = day;
        m_end.reset();
    } else if (day < *m_start) {
        m_start = day;
    } else {
        m_end = day;
    }
    refresh();
}

// Has to follow every change of month or picks, as it brings the grid, heading and OK button into
// line with them. The dialog is resized because months take 4 to 6 rows, 160 to 240 pixels.
void DateRangeDialog::refresh() {
    m_grid->setRange(m_start, m_end);
    m_heading->setText(heading());
    m_ok->setEnabled(m_start.has_value() && m_end.has_value());
    adjustSize();
}

} // namespace sales
