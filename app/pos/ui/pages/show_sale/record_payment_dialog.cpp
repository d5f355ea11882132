/*
 * Lays a dimmed overlay with a payment form over the window of a sale page and passes the entered
 * amount, method and reference to that page. open() builds and shows it as a child of the window,
 * and an event filter on the window keeps its size in step. save() checks the amount, locks the
 * form and awaits the page's recordPayment(), which calls back to dismiss() on success; after a
 * failure the form is unlocked for another try. m_saving and m_closed guard against a second send
 * and a second close.
 */
#include "app/pos/ui/pages/show_sale/record_payment_dialog.hpp"

#include "app/pos/ui/pages/history_sale/sales_rules.hpp"
#include "app/pos/ui/pages/show_sale/sale_widgets.hpp"
#include "app/pos/ui/pages/show_sale/show_sale_page.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/shared/theme/trade_styles.hpp"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace sales {

namespace {

QLabel* fieldLabel(const QString& text) {
    QLabel* label = textLabel(text.toUpper(), 11, QFont::Bold, true);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(font);
    return label;
}

} // namespace

// Returns null without a page. The window, not the page, becomes the parent, so the overlay covers
// it whole and may outlive the page; m_page is therefore a QPointer.
RecordPaymentDialog* RecordPaymentDialog::open(ShowSalePage* page, const PosSaleRecord& sale, double balanceDue) {
    QWidget* host = page != nullptr ? page->window() : nullptr;
    if (host == nullptr) {
        return nullptr;
    }
    auto* dialog = new RecordPaymentDialog(host, page, sale, balanceDue);
    dialog->show();
    dialog->raise();
    dialog->m_amount->setFocus();
    return dialog;
}

RecordPaymentDialog::RecordPaymentDialog(QWidget* host, ShowSalePage* page, const PosSaleRecord& sale,
                                         double balanceDue)
    : QWidget(host), m_page(page), m_saleId(sale.id), m_method(firstPaymentMethod(sale)) {
    setObjectName(QStringLiteral("recordPaymentDialog"));
    setGeometry(host->rect());
    host->installEventFilter(this);

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("recordPaymentCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    // Leaves 16 px free on both sides but stays between 280 and kWidth: a host 400 wide gives 368,
    // one 1280 wide gives 420, one 200 wide gives 280.
    m_card->setFixedWidth(std::min(kWidth, std::max(280, host->width() - 32)));
    setTone(m_card, QStringLiteral("salesDialogCard"));
    m_card->setStyleSheet(QStringLiteral("#recordPaymentCard { border-radius: 6px; }"));

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addWidget(textLabel(QStringLiteral("Record Payment"), 18, QFont::DemiBold));
    column->addSpacing(6);
    column->addWidget(textLabel(QStringLiteral("Outstanding: ") + currencyWhole(balanceDue), 13, QFont::Normal, true));
    column->addSpacing(20);

    column->addWidget(fieldLabel(QStringLiteral("Amount")));
    column->addSpacing(6);
    // The exact balance: a preset rounded to whole units would under- or overpay.
    m_amount = new QLineEdit(amountInputText(balanceDue));
    m_amount->setObjectName(QStringLiteral("paymentAmount"));
    ui::_inputDecoration(m_amount, QString());
    ui::ThousandsSeparatorFormatter::attach(m_amount);
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(m_amount);
    column->addSpacing(16);

    column->addWidget(fieldLabel(QStringLiteral("Method")));
    column->addSpacing(6);
    // A stored method outside the four stays chosen (shown first) until another is picked.
    m_methodPicker = new ui::FilterDropdown(paymentMethods(), m_method);
    m_methodPicker->setObjectName(QStringLiteral("paymentMethod"));
    m_methodPicker->setFixedHeight(40);
    connect(m_methodPicker, &QComboBox::currentTextChanged, this, [this](const QString& text) { m_method = text; });
    column->addWidget(m_methodPicker);
    column->addSpacing(16);

    column->addWidget(fieldLabel(QStringLiteral("Reference")));
    column->addSpacing(6);
    m_reference = new QLineEdit;
    m_reference->setObjectName(QStringLiteral("paymentReference"));
    ui::_inputDecoration(m_reference, QStringLiteral("Optional receipt or transaction ID"));
    column->addWidget(m_reference);
    column->addSpacing(24);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = outlinedButton(QStringLiteral("Cancel"), 40);
    m_save = new BusyButton(QStringLiteral("Save"), true, 40);
    m_save->setObjectName(QStringLiteral("paymentSave"));
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_save, 1);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &RecordPaymentDialog::dismiss);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });

    // The card sits in no layout, so it must take its height from its contents before place() can
    // centre it.
    m_card->adjustSize();
    place();
}

RecordPaymentDialog::~RecordPaymentDialog() {
    // The window must not call a filter that is being destroyed.
    if (parentWidget() != nullptr) {
        parentWidget()->removeEventFilter(this);
    }
}

// Defined here because turning a BusyButton* into a QPushButton* needs the full class, which the
// header merely declares.
QPushButton* RecordPaymentDialog::saveButton() const {
    return m_save;
}

// Covers the host again and centres the card: in a host of 800 by 600, a card of 420 by 360 lands
// at 190, 120. In a low window the top stays at 24 instead of going negative.
void RecordPaymentDialog::place() {
    setGeometry(parentWidget()->rect());
    m_card->move((width() - m_card->width()) / 2, std::max(24, (height() - m_card->height()) / 2));
}

QCoro::Task<void> RecordPaymentDialog::save() {
    if (m_saving || m_closed) {
        co_return;
    }
    const double amount = parseAmountInput(m_amount->text());
    // Written as a negation so that NaN is refused along with zero and negative amounts.
    if (!(amount > 0)) {
        showTopToast(this, QStringLiteral("Enter a valid amount."), ToastType::error);
        co_return;
    }
    if (!m_page) {
        co_return;
    }
    setSaving(true);
    QPointer<RecordPaymentDialog> self(this);
    // Named, not temporaries of the co_await: g++ 12 may destroy those twice.
    std::function<void()> close = [self] {
        if (self) {
            self->dismiss();
        }
    };
    const QString method = m_method;
    const QString reference = m_reference->text().trimmed();
    QPointer<ShowSalePage> page = m_page;
    const bool recorded = co_await page->recordPayment(close, method, reference, amount);
    // After a success the callback has already closed the dialog, so the form is unlocked just for
    // a failure. self is tested first, as the dialog may have been deleted during the wait.
    if (!recorded && self && !self->m_closed) {
        self->setSaving(false);
    }
}

void RecordPaymentDialog::setSaving(bool saving) {
    m_saving = saving;
    m_cancel->setEnabled(!saving);
    m_save->setBusy(saving);
}

void RecordPaymentDialog::dismiss() {
    if (m_closed) {
        return;
    }
    // Set before closed() is emitted, so a slot that calls dismiss() again returns at once.
    // deleteLater() keeps the object alive while the click or callback that led here is still
    // running.
    m_closed = true;
    hide();
    emit closed();
    deleteLater();
}

void RecordPaymentDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, AppTheme::isDark() ? 150 : 100));
}

// Presses that the card's widgets leave unhandled arrive here too, so the position decides:
// outside the card closes, unless a payment is on its way. The base handler is not called, so the
// press does not pass on to the window beneath.
void RecordPaymentDialog::mousePressEvent(QMouseEvent* event) {
    if (!m_card->geometry().contains(event->position().toPoint()) && !m_saving) {
        dismiss();
    }
}

bool RecordPaymentDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace sales
