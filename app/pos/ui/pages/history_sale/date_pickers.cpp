#include "app/pos/ui/pages/history_sale/date_pickers.hpp"

#include "app/pos/ui/pages/show_sale/sale_widgets.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/utils/date_formatter.hpp"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace sales {

SpecificDateDialog::SpecificDateDialog(const QDate& shown, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("specificDateDialog"));
    setWindowTitle(QStringLiteral("Specific Date"));
    auto* layout = new QVBoxLayout(this);
    m_calendar = new QCalendarWidget;
    m_calendar->setFixedSize(320, 360);
    m_calendar->setDateRange(QDate(2000, 1, 1), QDate(2100, 1, 1));
    m_calendar->setSelectedDate(shown);
    layout->addWidget(m_calendar);
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](const QDate& day) {
        m_picked = day;
        accept();
    });
}

DateRangeDialog::DateRangeDialog(const std::optional<std::pair<QDate, QDate>>& range, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("dateRangeDialog"));
    setWindowTitle(QStringLiteral("Date Range"));
    if (range) {
        m_start = range->first;
        m_end = range->second;
    }
    auto* layout = new QVBoxLayout(this);
    m_calendar = new QCalendarWidget;
    m_calendar->setFirstDayOfWeek(Qt::Sunday);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    if (m_start) {
        m_calendar->setSelectedDate(*m_start);
    }
    layout->addWidget(m_calendar);
    m_summary = textLabel(QString(), 13, QFont::Normal, true);
    layout->addWidget(m_summary);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = outlinedButton(QStringLiteral("Cancel"));
    m_ok = filledButton(QStringLiteral("OK"), 36);
    buttons->addWidget(cancel);
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_calendar, &QCalendarWidget::clicked, this, &DateRangeDialog::tap);
    refresh();
}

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

void DateRangeDialog::refresh() {
    QTextCharFormat plain;
    m_calendar->setDateTextFormat(QDate(), plain);
    QTextCharFormat marked;
    marked.setBackground(AppTheme::withOpacity(AppTheme::brand(), 0.25));
    if (m_start) {
        const QDate last = m_end.value_or(*m_start);
        for (QDate d = *m_start; d <= last; d = d.addDays(1)) {
            m_calendar->setDateTextFormat(d, marked);
        }
    }
    const QString from = m_start ? DateFormatter::formatWithOrdinal(*m_start) : QStringLiteral("Start");
    const QString to = m_end ? DateFormatter::formatWithOrdinal(*m_end) : QStringLiteral("End");
    m_summary->setText(from + QStringLiteral(" - ") + to);
    m_ok->setEnabled(m_start.has_value() && m_end.has_value());
}

} // namespace sales
