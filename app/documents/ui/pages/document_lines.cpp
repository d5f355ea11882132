/*
 * Builds the two row widgets in which the document form edits its lines and payments, plus the
 * helpers that turn amounts and quantities into field text and back. Filling a row from a stored
 * record keeps both the number and the text shown for it; the getters return that number while the
 * field still shows the same text, and parse the field once it differs. Drafts read through those
 * getters, so rounding for display does not change a value nobody edited. The checks judge the
 * visible text instead. Each row lays its grid out again only when its width crosses kWide.
 */
#include "app/documents/ui/pages/document_lines.hpp"

#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

#include <cmath>

namespace documents_ui {

namespace {

constexpr char16_t kRemoveGlyph = 0xe92e; // delete_outline

IconButton* makeRemoveButton(const QString& tooltip) {
    auto* button = new IconButton(kRemoveGlyph, 18);
    button->setDiameter(40);
    button->setRole(ColorRole::error);
    button->setToolTip(tooltip);
    // The button shows only a glyph, so the tooltip text doubles as the name a screen reader
    // announces.
    button->setAccessibleName(tooltip);
    return button;
}

/// A field with its check message under it.
QWidget* withError(QWidget* input, QLabel* error) {
    // The holder starts without a parent and takes over both widgets through its layout, so the
    // caller has to give the holder itself a parent.
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(input);
    column->addWidget(error);
    return holder;
}

/// Takes every item out of a row's five-column grid and resets the column
/// stretches, before the row lays its fields out again.
void emptyGrid(QGridLayout* grid) {
    // Deleting a layout item leaves its widget alive, so the fields keep their text and
    // connections and can be added again. takeAt returns null once the grid is empty, which ends
    // the loop.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item;
    }
    // Stretches belong to the grid and outlive its items. Without the reset, a payment row going
    // from wide to narrow would keep stretch 3 and 2 on columns 2 and 3, which are then empty, and
    // its fields would be squeezed.
    for (int c = 0; c < 5; ++c) {
        grid->setColumnStretch(c, 0);
    }
}

} // namespace

QString moneyText(double amount) {
    // Written as a negated comparison so that NaN, which fails every comparison, also gives the
    // empty text.
    if (!(amount > 0)) {
        return QString();
    }
    if (amount == std::floor(amount)) {
        return QString::number(amount, 'f', 0);
    }
    // For example 12.5 becomes "12.50" and then "12.5". 12.999 rounds to "13.00", loses its zeros
    // to become "13." and needs the last chop to end as "13". Whole amounts returned earlier, so a
    // text such as "100" never reaches the zero-cutting loop.
    QString text = QString::number(amount, 'f', 2);
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text;
}

QString quantityInput(const QString& text) {
    // Every part of the pattern is optional, so it matches any text, if only with an empty result:
    // "1.5kg" gives "1.5", "1.2.3" gives "1.2" and "abc" gives "". The expression is static so
    // that it is built once, not on each keystroke.
    static const QRegularExpression leading(QStringLiteral("^\\d*\\.?\\d*"));
    return leading.match(text).captured(0);
}

double readQuantity(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

// LineItemRow

LineItemRow::LineItemRow(QWidget* parent)
    : QWidget(parent), m_name(new ui::SuggestionInput(QStringLiteral("Item name"))), m_quantity(ui::inputField(QStringLiteral("Qty"))),
      m_price(ui::moneyField(QStringLiteral("Unit price"))), m_total(new QLabel), m_remove(makeRemoveButton(QStringLiteral("Remove item"))),
      m_nameError(ui::fieldError()), m_quantityError(ui::fieldError()), m_priceError(ui::fieldError()), m_grid(new QGridLayout(this)) {
    setObjectName(QStringLiteral("lineItemRow"));
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(8);
    m_quantity->setText(QStringLiteral("1"));
    m_quantity->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_total->setObjectName(QStringLiteral("lineTotal"));
    m_total->setFont(AppTheme::font(13, QFont::DemiBold));
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_total->setMinimumWidth(110);

    // entryChosen comes from picking a suggestion and links the line to a stock item; textEdited
    // fires only for the user's own typing and may drop that link. Text set from code does not
    // pass through nameEdited.
    connect(m_name, &ui::SuggestionInput::entryChosen, this, &LineItemRow::pickStockItem);
    connect(m_name, &QLineEdit::textEdited, this, &LineItemRow::nameEdited);
    // Cleans the text as the user types. The setText here cannot call this handler again, because
    // setText emits textChanged but not textEdited.
    connect(m_quantity, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString kept = quantityInput(text);
        if (kept != text) {
            m_quantity->setText(kept);
        }
    });
    // textChanged also fires when code sets the text, so filling the row or picking a stock item
    // updates the total and tells the form as typing does.
    connect(m_quantity, &QLineEdit::textChanged, this, [this] {
        m_total->setText(totalText());
        emit changed();
    });
    connect(m_price, &QLineEdit::textChanged, this, [this] {
        m_total->setText(totalText());
        emit changed();
    });
    connect(m_remove, &IconButton::clicked, this, &LineItemRow::removeRequested);
    m_total->setText(totalText());
    m_nameBox = withError(m_name, m_nameError);
    m_quantityBox = withError(m_quantity, m_quantityError);
    m_priceBox = withError(m_price, m_priceError);
    for (QWidget* w : {m_nameBox, m_quantityBox, m_priceBox}) {
        w->setParent(this);
    }
    arrange();
}

void LineItemRow::fill(const DocumentItemRecord& item) {
    m_name->setText(item.itemName);
    m_stockItemId = item.stockItemId.isEmpty() ? std::nullopt : std::optional<QString>(item.stockItemId);
    // The shown text is kept beside the exact number. A stored price of 3.333 shows as "3.33", and
    // three of them still total 9.999 rather than 9.99 while the field is untouched.
    m_quantityShown = ui::_fmtQty(item.quantity);
    m_priceShown = moneyText(item.unitPrice);
    m_quantity->setText(m_quantityShown);
    m_price->setText(m_priceShown);
    m_storedQuantity = item.quantity;
    m_storedPrice = item.unitPrice;
    // The setText calls above may already have refreshed the label, but before the stored numbers
    // were in place, so it is written again from the exact values.
    m_total->setText(totalText());
}

// Keeps the pointer, not a copy: the list must outlive this row or be replaced by another call.
// Entries are built in list order because pickStockItem uses the chosen index to look into the
// same list. Null clears the suggestions and makes picks do nothing.
void LineItemRow::setStockItems(const QList<StockItem>* items) {
    m_items = items;
    QList<ui::SuggestionEntry> entries;
    if (items) {
        for (const StockItem& s : *items) {
            entries.append({s.name,
                            s.displayId() + QStringLiteral(" - ") + CurrencyFormatter::activeCurrencyCode() +
                                QLatin1Char(' ') + ui::_fmt(s.sellingPrice) + QStringLiteral(" - ") +
                                ui::_fmtQty(s.quantity) + QStringLiteral(" in stock"),
                            {s.name, s.displayId(), s.brand, s.category}});
        }
    }
    m_name->setEntries(entries);
}

void LineItemRow::setRemovable(bool removable) {
    m_remove->setEnabled(removable);
}

// Returns the stored number only while the text equals what fill() put there. Typing a different
// value and then restoring the old text brings the stored number back.
double LineItemRow::quantity() const {
    if (m_storedQuantity && m_quantity->text() == m_quantityShown) {
        return *m_storedQuantity;
    }
    return readQuantity(m_quantity->text());
}

double LineItemRow::unitPrice() const {
    if (m_storedPrice && m_price->text() == m_priceShown) {
        return *m_storedPrice;
    }
    return ui::_readMoney(m_price->text());
}

double LineItemRow::total() const {
    return quantity() * unitPrice();
}

QString LineItemRow::totalText() const {
    return ui::_currencyText(total());
}

void LineItemRow::pickStockItem(int index) {
    if (!m_items || index < 0 || index >= m_items->size()) {
        return;
    }
    const StockItem& item = m_items->at(index);
    // Setting the name from code does not run nameEdited, so the link set on the next line is not
    // judged against the old item.
    m_name->setText(item.name);
    m_stockItemId = item.id;
    m_price->setText(moneyText(item.sellingPrice));
    // Emitted explicitly because the price field stays silent when the new item has the same price
    // text as before.
    emit changed();
}

// The link survives an edit only while the trimmed text still equals the linked item's name, so
// adding a trailing space keeps it and changing a letter drops it. It is also dropped when no
// stock list is set, as the name cannot then be compared.
void LineItemRow::nameEdited(const QString& text) {
    bool keep = false;
    if (m_stockItemId && m_items) {
        for (const StockItem& s : *m_items) {
            if (s.id == *m_stockItemId && s.name == text.trimmed()) {
                keep = true;
                break;
            }
        }
    }
    if (!keep) {
        m_stockItemId.reset();
    }
    emit changed();
}

bool LineItemRow::check() {
    // All three results are worked out before any is combined, so every message appears in one go.
    // A quantity must be above 0, while a price of 0 passes. An empty message clears an earlier
    // one.
    const bool name = !m_name->text().trimmed().isEmpty();
    const bool qty = readQuantity(m_quantity->text()) > 0;
    const bool price = ui::_readMoney(m_price->text()) >= 0;
    ui::setFieldError(m_nameError, name ? QString() : QStringLiteral("Required"));
    ui::setFieldError(m_quantityError, qty ? QString() : QStringLiteral("Required"));
    ui::setFieldError(m_priceError, price ? QString() : QStringLiteral("Invalid"));
    return name && qty && price;
}

DocumentItemDraft LineItemRow::draft() const {
    DocumentItemDraft d;
    d.stockItemId = m_stockItemId.value_or(QString());
    d.itemName = m_name->text().trimmed();
    d.quantity = quantity();
    d.unitPrice = unitPrice();
    return d;
}

void LineItemRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void LineItemRow::arrange() {
    const bool wide = width() >= kWide;
    // m_wide starts as true, so m_arranged is what lets the first call through. Afterwards only
    // crossing the limit rebuilds the grid: 639 is narrow, 640 is wide.
    if (m_arranged && wide == m_wide) {
        return;
    }
    m_arranged = true;
    m_wide = wide;
    emptyGrid(m_grid);
    QWidget* name = m_nameBox;
    QWidget* qty = m_quantityBox;
    QWidget* price = m_priceBox;
    if (wide) {
        m_grid->addWidget(name, 0, 0, Qt::AlignTop);
        m_grid->addWidget(qty, 0, 1, Qt::AlignTop);
        m_grid->addWidget(price, 0, 2, Qt::AlignTop);
        m_grid->addWidget(m_total, 0, 3, Qt::AlignTop);
        m_grid->addWidget(m_remove, 0, 4, Qt::AlignTop);
        m_grid->setColumnStretch(0, 4);
        m_grid->setColumnStretch(1, 1);
        m_grid->setColumnStretch(2, 2);
        m_total->setFixedHeight(40);
        m_total->show();
    } else {
        // The name spans the whole first row, with quantity, price and the remove button below it.
        // The total has no cell here, so it is hidden until the wide branch shows it again.
        m_grid->addWidget(name, 0, 0, 1, 3);
        m_grid->addWidget(qty, 1, 0, Qt::AlignTop);
        m_grid->addWidget(price, 1, 1, Qt::AlignTop);
        m_grid->addWidget(m_remove, 1, 2, Qt::AlignTop);
        m_grid->setColumnStretch(0, 1);
        m_grid->setColumnStretch(1, 1);
        m_total->hide();
    }
}

// PaymentRow

const QStringList PaymentRow::kMethods{QStringLiteral("Cash"), QStringLiteral("Mobile Money"), QStringLiteral("Card"),
                                       QStringLiteral("Bank")};

PaymentRow::PaymentRow(QWidget* parent)
    : QWidget(parent), m_dateField(new ui::DateField(QStringLiteral("Date"))), m_methodBox(new ui::FilterDropdown(kMethods, QStringLiteral("Cash"))),
      m_reference(ui::inputField(QStringLiteral("Payment Ref / Note"))), m_amount(ui::moneyField(QStringLiteral("Amount Paid"))),
      m_remove(makeRemoveButton(QStringLiteral("Remove payment"))), m_amountError(ui::fieldError()), m_grid(new QGridLayout(this)) {
    setObjectName(QStringLiteral("paymentRow"));
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(8);
    m_dateField->setDate(m_date.date());
    m_methodBox->setFixedHeight(40);

    // Until a day is chosen, m_date keeps the full time it started with, not just the day the
    // field displays.
    connect(m_dateField, &ui::DateField::dateChosen, this, [this](const QDate& day) {
        m_date = ui::dayTime(day);
        emit changed();
    });
    connect(m_methodBox, &ui::FilterDropdown::chosen, this, [this](const QString& method) {
        m_method = method;
        emit changed();
    });
    connect(m_amount, &QLineEdit::textChanged, this, &PaymentRow::changed);
    connect(m_remove, &IconButton::clicked, this, &PaymentRow::removeRequested);
    m_amountBox = withError(m_amount, m_amountError);
    m_amountBox->setParent(this);
    arrange();
}

void PaymentRow::fill(const DocumentPaymentRecord& payment) {
    m_method = payment.method.isEmpty() ? QStringLiteral("Cash") : payment.method;
    // A stored method outside kMethods gives index -1, which is raised to 0 so that the dropdown
    // still has a valid entry.
    m_methodBox->setCurrentIndex(std::max<qsizetype>(0, kMethods.indexOf(m_method)));
    m_date = payment.createdAt.value_or(QDateTime::currentDateTime());
    m_dateField->setDate(m_date.date());
    m_reference->setText(payment.reference);
    m_amountShown = moneyText(payment.amount);
    m_amount->setText(m_amountShown);
    m_storedAmount = payment.amount;
}

double PaymentRow::amount() const {
    if (m_storedAmount && m_amount->text() == m_amountShown) {
        return *m_storedAmount;
    }
    return ui::_readMoney(m_amount->text());
}

// Only the amount can stop a payment; the reference may stay empty.
bool PaymentRow::check() {
    const bool ok = ui::_readMoney(m_amount->text()) > 0;
    ui::setFieldError(m_amountError, ok ? QString() : QStringLiteral("Required"));
    return ok;
}

DocumentPaymentDraft PaymentRow::draft() const {
    DocumentPaymentDraft d;
    d.method = m_method;
    d.amount = amount();
    d.reference = m_reference->text().trimmed();
    d.createdAt = m_date;
    return d;
}

void PaymentRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void PaymentRow::arrange() {
    const bool wide = width() >= kWide;
    if (m_arranged && wide == m_wide) {
        return;
    }
    m_arranged = true;
    m_wide = wide;
    emptyGrid(m_grid);
    QWidget* amount = m_amountBox;
    // The remove button's column gets no stretch, so spare width goes to the four fields in the
    // ratio 2:2:3:2.
    if (wide) {
        m_grid->addWidget(m_dateField, 0, 0, Qt::AlignTop);
        m_grid->addWidget(m_methodBox, 0, 1, Qt::AlignTop);
        m_grid->addWidget(m_reference, 0, 2, Qt::AlignTop);
        m_grid->addWidget(amount, 0, 3, Qt::AlignTop);
        m_grid->addWidget(m_remove, 0, 4, Qt::AlignTop);
        m_grid->setColumnStretch(0, 2);
        m_grid->setColumnStretch(1, 2);
        m_grid->setColumnStretch(2, 3);
        m_grid->setColumnStretch(3, 2);
    } else {
        m_grid->addWidget(m_dateField, 0, 0);
        m_grid->addWidget(m_methodBox, 0, 1);
        m_grid->addWidget(m_reference, 1, 0, Qt::AlignTop);
        m_grid->addWidget(amount, 1, 1, Qt::AlignTop);
        m_grid->addWidget(m_remove, 2, 1, Qt::AlignRight);
        m_grid->setColumnStretch(0, 1);
        m_grid->setColumnStretch(1, 1);
    }
}

} // namespace documents_ui
