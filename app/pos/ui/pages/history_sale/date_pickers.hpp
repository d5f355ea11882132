#pragma once

// The sales history's two date dialogs: one day from a month calendar
// ("Specific Date") and a range of days ("Date Range": the first tap picks
// the start, the second the end, a day before the start becomes the new
// start, a third tap starts again; "OK" once both are picked).

#include <QDate>
#include <QDialog>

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

class DateRangeDialog : public QDialog {
    Q_OBJECT
public:
    DateRangeDialog(const std::optional<std::pair<QDate, QDate>>& range, QWidget* parent);

    /// A tap on a day.
    void tap(const QDate& day);
    std::optional<QDate> start() const { return m_start; }
    std::optional<QDate> end() const { return m_end; }
    QPushButton* okButton() const { return m_ok; }
    QCalendarWidget* calendar() const { return m_calendar; }

private:
    void refresh();

    QCalendarWidget* m_calendar;
    QLabel* m_summary;
    QPushButton* m_ok;
    std::optional<QDate> m_start;
    std::optional<QDate> m_end;
};

} // namespace sales
