/*
 * Lets the user edit one payment and hands the result back as a draft. The constructors fill the
 * date, method and stored amount first, because build() makes the widgets from them. Edits are
 * reported through changed(), and the row does not remove itself but asks with removeRequested().
 * The method and date are kept in members as they change, while the amount and reference are read
 * from their inputs when asked for. resizeEvent() switches the same widgets between a one-line and
 * a stacked layout.
 */
#include "app/pos/ui/pages/edit_sale/payment_row.hpp"

#include "app/pos/ui/pages/history_sale/sales_rules.hpp"
#include "app/pos/ui/pages/show_sale/sale_widgets.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/theme/trade_styles.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QCalendarWidget>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <array>

namespace sales {

namespace {

QString fieldStyle() {
    return QStringLiteral("QPushButton#dateButton { border-radius: 6px; padding: 0 10px; text-align: left; }");
}

/// Keeps Enter inside the calendar it watches. The year editor applies the
/// year on Enter and passes the key on; in the menu the calendar lies in,
/// the key would then trigger the menu's one entry and close it.
class EnterStaysInCalendar : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Qt offers a key press that is not accepted to the parent widget next, so the
                // event is accepted as well as filtered out.
                event->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The month names are fixed English, whatever the system locale. The date must be valid: month()
// runs from 1 to 12 and is shifted by one for the table, and an invalid date has month 0, which
// has no entry.
QString formatDate(const QDateTime& date) {
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate day = date.date();
    return QStringLiteral("%1 %2 %3").arg(day.day()).arg(QLatin1String(kMonths[day.month() - 1])).arg(day.year());
}

PaymentRow::PaymentRow(QWidget* parent) : QWidget(parent), m_date(sales::now()) {
    build();
}

// Gaps in the record fall back to a new row's values: no time gives the present one, an empty
// method leaves "Cash", and an amount of 0 leaves the input empty with nothing stored. The
// reference is set last because its input exists only after build().
PaymentRow::PaymentRow(const PosSalePaymentRecord& payment, QWidget* parent)
    : QWidget(parent), m_date(payment.createdAt.value_or(sales::now())) {
    if (!payment.method.isEmpty()) {
        m_method = payment.method;
    }
    if (payment.amount != 0) {
        m_storedAmount = payment.amount;
        m_storedText = amountInputText(payment.amount);
    }
    build();
    m_reference->setText(payment.reference);
}

void PaymentRow::build() {
    setObjectName(QStringLiteral("paymentRow"));
    setStyleSheet(fieldStyle());

    m_dateButton = new QPushButton(formatDate(m_date));
    m_dateButton->setObjectName(QStringLiteral("dateButton"));
    setTone(m_dateButton, QStringLiteral("salesDateField"));
    m_dateButton->setFixedHeight(40);
    m_dateButton->setIcon(AppFonts::icon(PageIcons::calendar, 16, ColorRole::muted));
    m_dateButton->setLayoutDirection(Qt::RightToLeft);
    m_dateButton->setFont(AppTheme::font(13));
    connect(m_dateButton, &QPushButton::clicked, this, &PaymentRow::pickDate);

    // A stored method outside the four stays the row's (shown first) until another is picked.
    m_methodPicker = new ui::FilterDropdown(paymentMethods(), m_method);
    m_methodPicker->setFixedHeight(40);
    // This fires for changes made in code too, so setMethod() also reports through it.
    connect(m_methodPicker, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        m_method = text;
        emit changed();
    });

    m_reference = new QLineEdit;
    ui::_inputDecoration(m_reference, QStringLiteral("Reference"));
    // textEdited fires for typing only, so the constructor can prefill the reference without
    // emitting changed().
    connect(m_reference, &QLineEdit::textEdited, this, [this] { emit changed(); });

    // The input and its error label share one box, so arrange() can move them as a single cell.
    m_amountBox = new QWidget;
    auto* amountColumn = new QVBoxLayout(m_amountBox);
    amountColumn->setContentsMargins(0, 0, 0, 0);
    amountColumn->setSpacing(4);
    m_amount = new QLineEdit(m_storedText);
    m_amount->setObjectName(QStringLiteral("paymentAmount"));
    ui::_inputDecoration(m_amount, QStringLiteral("Amount Paid"));
    ui::ThousandsSeparatorFormatter::attach(m_amount);
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Connected after the prefill, which therefore emits nothing. The handler uses m_error,
    // created just below, so the text must not change before then.
    connect(m_amount, &QLineEdit::textChanged, this, [this] {
        m_error->hide();
        emit changed();
    });
    m_error = new QLabel(QStringLiteral("Required"));
    m_error->setFont(AppTheme::font(11));
    setTone(m_error, QStringLiteral("error"));
    m_error->hide();
    amountColumn->addWidget(m_amount);
    amountColumn->addWidget(m_error);

    m_remove = new QPushButton;
    m_remove->setObjectName(QStringLiteral("removePayment"));
    m_remove->setToolTip(QStringLiteral("Remove payment"));
    m_remove->setFixedSize(40, 40);
    m_remove->setIcon(AppFonts::icon(PageIcons::deleteOutline, 18, ColorRole::error));
    setTone(m_remove, QStringLiteral("salesRemove"));
    m_remove->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border-radius: 6px; }"));
    connect(m_remove, &QPushButton::clicked, this, [this] { emit removeRequested(); });

    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(8);
    arrange(true);
}

// Does nothing unless the layout really changes, so ordinary resizes cost little. m_arranged lets
// the first call through, since m_wide already starts as true.
void PaymentRow::arrange(bool wide) {
    if (m_arranged && wide == m_wide) {
        return;
    }
    m_arranged = true;
    m_wide = wide;
    for (QWidget* w : {static_cast<QWidget*>(m_dateButton), static_cast<QWidget*>(m_methodPicker),
                       static_cast<QWidget*>(m_reference), m_amountBox, static_cast<QWidget*>(m_remove)}) {
        // This only takes the widget out of the grid; it stays a child of the row and is placed
        // again below.
        m_grid->removeWidget(w);
    }
    // Stretches outlast the widgets: left from the wide layout, columns 2 and 3 would still claim
    // width in the two-column one.
    for (int c = 0; c < 5; ++c) {
        m_grid->setColumnStretch(c, 0);
    }
    if (wide) {
        m_grid->addWidget(m_dateButton, 0, 0, Qt::AlignTop);
        m_grid->addWidget(m_methodPicker, 0, 1, Qt::AlignTop);
        m_grid->addWidget(m_reference, 0, 2, Qt::AlignTop);
        m_grid->addWidget(m_amountBox, 0, 3, Qt::AlignTop);
        m_grid->addWidget(m_remove, 0, 4, Qt::AlignTop);
        // The remove button's column gets no stretch. At a width of 720, the button's 40 and four
        // gaps of 8 leave 648, shared 2:2:3:2 as 144, 144, 216 and 144 where the widgets' minimum
        // widths allow.
        m_grid->setColumnStretch(0, 2);
        m_grid->setColumnStretch(1, 2);
        m_grid->setColumnStretch(2, 3);
        m_grid->setColumnStretch(3, 2);
    } else {
        m_grid->addWidget(m_dateButton, 0, 0);
        m_grid->addWidget(m_methodPicker, 0, 1);
        m_grid->addWidget(m_reference, 1, 0, Qt::AlignTop);
        m_grid->addWidget(m_amountBox, 1, 1, Qt::AlignTop);
        m_grid->addWidget(m_remove, 2, 0, 1, 2, Qt::AlignRight);
        m_grid->setColumnStretch(0, 1);
        m_grid->setColumnStretch(1, 1);
    }
}

void PaymentRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A width of 680 is still wide; 679 gives the stacked layout.
    arrange(event->size().width() >= kWideRow);
}

void PaymentRow::setMethod(const QString& method) {
    // A method missing from the list is added first, as only a listed entry can be selected.
    if (m_methodPicker->findText(method) < 0) {
        m_methodPicker->addItem(method);
    }
    m_methodPicker->setCurrentText(method);
    // Needed for when the picker already shows this text and so sends no signal.
    m_method = method;
}

void PaymentRow::setDate(const QDateTime& date) {
    m_date = date;
    m_dateButton->setText(formatDate(date));
    emit changed();
}

// The menu owns the action, the action owns the calendar and the calendar owns its key filter, so
// closing the menu frees them all. popup() returns at once, so the choice arrives later through
// the clicked handler.
void PaymentRow::pickDate() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    setStyleRole(menu, StyleRole::calendarPopup);
    auto* calendar = new QCalendarWidget;
    calendar->installEventFilter(new EnterStaysInCalendar(calendar));
    const QDate last = sales::now().addDays(1).date();
    calendar->setDateRange(QDate(2020, 1, 1), last);
    // Only the calendar's selection is clamped. A payment from 2019 opens at 1 January 2020 but
    // keeps its own date until a day is clicked.
    calendar->setSelectedDate(std::clamp(m_date.date(), QDate(2020, 1, 1), last));
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(calendar);
    menu->addAction(action);
    connect(calendar, &QCalendarWidget::clicked, this, [this, menu](const QDate& day) {
        // A picked day replaces the time as well: the payment moves to the start of that day, even
        // if it is the day it already had.
        setDate(day.startOfDay());
        menu->close();
    });
    menu->popup(m_dateButton->mapToGlobal(QPoint(0, m_dateButton->height())));
}

// Comparing texts avoids a round trip through the formatted input, which could alter the stored
// number. Typing the original text back also brings the stored amount back.
double PaymentRow::amount() const {
    if (m_storedAmount && m_amount->text() == m_storedText) {
        return *m_storedAmount;
    }
    return parseAmountInput(m_amount->text());
}

// Zero, negative and unreadable amounts all fail. Passing hides an error left by an earlier check.
bool PaymentRow::validate() {
    const bool ok = amount() > 0;
    m_error->setVisible(!ok);
    return ok;
}

// Does not check the amount, so validate() has to be called separately. The reference loses its
// outer spaces.
PosSalePaymentUpdateDraft PaymentRow::draft() const {
    PosSalePaymentUpdateDraft out;
    out.method = m_method;
    out.amount = amount();
    out.reference = m_reference->text().trimmed();
    out.createdAt = m_date;
    return out;
}

} // namespace sales
