/*
 * Draws a dimmed layer over the whole host window with a centred card that sums up one order, and
 * turns the user's click into a single yes or no. The constructor builds the card from top to
 * bottom: header, order summary, then buttons. The close icon, both buttons and a press outside
 * the card lead to answer(), which hides the layer, schedules its deletion and passes the result
 * on. The order is read only while the card is built, so later changes to it don't show.
 */
#include "app/shared/theme/theme_controller.hpp"
#include "app/pos/ui/pages/orders_page/confirm_delivery_dialog.hpp"

#include "app/pos/ui/pages/history_sale/sales_rules.hpp"
#include "app/pos/ui/pages/show_sale/sale_widgets.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/theme/trade_styles.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace sales {

// Gives back null when there is no window to cover; the callback is then never run. Otherwise the
// host window owns the dialog as its parent, and the dialog deletes itself once answered, so
// callers must not keep the pointer beyond that.
ConfirmDeliveryDialog* ConfirmDeliveryDialog::open(QWidget* context, const PosSaleRecord& order,
                                                   std::function<void(bool)> answered) {
    QWidget* host = context != nullptr ? context->window() : nullptr;
    if (host == nullptr) {
        return nullptr;
    }
    auto* dialog = new ConfirmDeliveryDialog(host, order, std::move(answered));
    dialog->show();
    dialog->raise();
    return dialog;
}

ConfirmDeliveryDialog::ConfirmDeliveryDialog(QWidget* host, const PosSaleRecord& order,
                                             std::function<void(bool)> answered)
    : QWidget(host), m_answered(std::move(answered)) {
    setObjectName(QStringLiteral("confirmDeliveryDialog"));
    setGeometry(host->rect());

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("confirmDeliveryCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    // Keeps 24 pixels free on each side, up to kWidth and not below 280. A host 1000 wide gives
    // 400, one of 390 gives 342, and one of 300 gives 280.
    m_card->setFixedWidth(std::min(kWidth, std::max(280, host->width() - 48)));
    setTone(m_card, QStringLiteral("salesDialogCard"));
    // The selectors match by object name, so the names of the card, the summary and the icon must
    // change together with this string.
    m_card->setStyleSheet(QStringLiteral("#confirmDeliveryCard { border-radius: 6px; }"
                                         "#deliverySummary, #deliveryIcon { border-radius: 4px; }"));
    addShadow(m_card, 24, QPointF(0, 10), {20, 128});

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("deliveryIcon"));
    setTone(icon, QStringLiteral("salesDialogBox"));
    icon->setFixedSize(36, 36);
    AppFonts::showGlyph(icon, AppIcons::suppliers, 18, ColorRole::text);
    icon->setAlignment(Qt::AlignCenter);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel* title = textLabel(QStringLiteral("Confirm Delivery"), 16, QFont::DemiBold);
    titles->addWidget(title);
    titles->addWidget(textLabel(QStringLiteral("Mark this order as fulfilled and move to history."), 12.5, QFont::Normal, true));
    header->addLayout(titles, 1);
    auto* close = new IconButton(AppIcons::close, 16);
    close->setDiameter(24);
    close->setRole(ColorRole::muted);
    connect(close, &IconButton::clicked, this, [this] { answer(false); });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addSpacing(20);

    auto* summary = new QWidget;
    summary->setObjectName(QStringLiteral("deliverySummary"));
    setTone(summary, QStringLiteral("salesDialogBox"));
    summary->setAttribute(Qt::WA_StyledBackground);
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(14, 14, 14, 14);
    summaryColumn->setSpacing(0);
    auto* first = new QHBoxLayout;
    first->addWidget(textLabel(order.receiptNumber, 13, QFont::DemiBold), 1);
    first->addWidget(storefrontTag(10.5));
    summaryColumn->addLayout(first);
    summaryColumn->addSpacing(8);
    auto* second = new QHBoxLayout;
    // Trimmed first, so a name made of spaces also falls back to the walk-in text.
    const QString name = order.customerName.trimmed();
    second->addWidget(textLabel(name.isEmpty() ? QStringLiteral("Walk-in Customer") : name, 12.5, QFont::Normal, true), 1);
    second->addWidget(textLabel(CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') + wholeNumber(order.totalAmount), 13, QFont::DemiBold));
    summaryColumn->addLayout(second);
    if (!order.shippingAddress.trimmed().isEmpty()) {
        summaryColumn->addSpacing(6);
        QLabel* address = textLabel(order.shippingAddress, 11.5, QFont::Normal, true);
        address->setObjectName(QStringLiteral("deliveryAddress"));
        address->setWordWrap(true);
        // Room for two wrapped lines plus 2 pixels: with a line spacing of 15 the limit is 32. A
        // longer address is cut off there rather than stretching the card.
        address->setMaximumHeight(address->fontMetrics().lineSpacing() * 2 + 2);
        summaryColumn->addWidget(address);
    }
    column->addWidget(summary);
    column->addSpacing(24);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = outlinedButton(QStringLiteral("Cancel"), 42);
    m_confirm = filledButton(QStringLiteral("Confirm Delivery"), 42);
    m_confirm->setObjectName(QStringLiteral("confirmDelivery"));
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_confirm, 1);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { answer(false); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { answer(true); });

    // The card has to take its final size before it is moved, since the centring uses its width
    // and height. The top never goes above 24: in a host 800 high, a card of 300 sits at 250,
    // while one of 780 would get 10 and is put at 24.
    m_card->adjustSize();
    m_card->move((width() - m_card->width()) / 2, std::max(24, (height() - m_card->height()) / 2));
}

// Deletion is deferred, so another click could still arrive after the first answer; m_done makes
// it count for nothing. For the same reason m_answered is still alive while it runs, even though
// deleteLater() comes before it.
void ConfirmDeliveryDialog::answer(bool yes) {
    if (m_done) {
        return;
    }
    m_done = true;
    hide();
    deleteLater();
    if (m_answered) {
        m_answered(yes);
    }
}

void ConfirmDeliveryDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, AppTheme::isDark() ? 150 : 100));
}

void ConfirmDeliveryDialog::mousePressEvent(QMouseEvent* event) {
    // Presses on plain parts of the card bubble up to here as well, so the position is checked
    // against the card and only those outside it cancel.
    if (!m_card->geometry().contains(event->position().toPoint())) {
        answer(false);
    }
}

} // namespace sales
