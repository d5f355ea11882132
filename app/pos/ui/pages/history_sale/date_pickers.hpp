#pragma once

// The sales history's two date dialogs: one day from a month calendar
// ("Specific Date") and a range of days ("Date Range": the first tap picks
// the start, the second the end, a day before the start becomes the new
// start, a third tap starts again; "OK" once both are picked).

#include <QDate>
#include <QDialog>
#include <QWidget>

#include <optional>
#include <utility>

class QCalendarWidget;
class QLabel;
class QPushButton;

namespace sales {

class SpecificDateDialog : public QDialog {
    Q_OBJECT
public:
    SpecificDateDialog(const QDate& shown, QWidget* parent);
    QCalendarWidget* calendar() const { return m_calendar; }
    std::optional<QDate> picked() const { return m_picked; }

private:
    QCalendarWidget* m_calendar;
    std::optional<QDate> m_picked;
};

/// The month grid of the range dialog: weeks from Sunday, the start and end
/// days as filled circles with bold numbers, and the days between them on a
/// band of the accent colour at 10 % that joins the two circles.
class RangeMonthGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCell = 40;

    explicit RangeMonthGrid(QWidget* parent = nullptr);
    void setMonth(const QDate& firstOfMonth);
    void setRange(const std::optional<QDate>& start, const std::optional<QDate>& end);
    const QDate& month() const { return m_month; }
    /// Where the day's cell is; empty for a day of another month.
    QRect cellRect(const QDate& day) const;
    QSize sizeHint() const override;

signals:
    void dayTapped(const QDate& day);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    /// Empty cells before the first of the month (0 on a Sunday, 6 on a Saturday).
    int leadingBlanks() const;
    QDate m_month;
    std::optional<QDate> m_start;
    std::optional<QDate> m_end;
};

class DateRangeDialog : public QDialog {
    Q_OBJECT
public:
    DateRangeDialog(const std::optional<std::pair<QDate, QDate>>& range, QWidget* parent);

    /// A tap on a day.
    void tap(const QDate& day);
    std::optional<QDate> start() const { return m_start; }
    std::optional<QDate> end() const { return m_end; }
    QPushButton* okButton() const { return m_ok; }
    RangeMonthGrid* grid() const { return m_grid; }
    /// The month on view ("January 2025").
    QString heading() const;
    void previousMonth();
    void nextMonth();

private:
    void refresh();

    RangeMonthGrid* m_grid;
    QLabel* m_heading;
    QPushButton* m_ok;
    std::optional<QDate> m_start;
    std::optional<QDate> m_end;
};

} // namespace sales
