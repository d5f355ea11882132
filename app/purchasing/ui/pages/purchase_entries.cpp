/*
 * Provides the editable item and payment rows of a purchase, and the stock suggestions behind the
 * item name. Each editor keeps the numbers it was opened with beside their rounded display text;
 * the first edit of such a field drops the stored number, and from then on the text is parsed.
 * Picking a suggestion links a row to a stock item and fills its fields, while typing in the name,
 * brand or category removes that link. draft() gathers a row's current state for sending. Both
 * editors switch between a wide and a narrow grid as their width changes.
 */
#include "app/purchasing/ui/pages/purchase_entries.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/date_formatter.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/theme/trade_styles.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace purchasing_ui {

namespace {

// The parent owns the field, so the editors never delete their inputs themselves.
QLineEdit* inputField(const QString& label, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    ui::_inputDecoration(field, label);
    return field;
}

// Each text serves as both the label and the stored value, so changing one also changes what is
// sent.
const QStringList kMethods = {QStringLiteral("Cash"), QStringLiteral("Bank"), QStringLiteral("Mobile Money"),
                              QStringLiteral("Card")};

IconButton* deleteButton(const QString& tooltip, QWidget* parent) {
    auto* button = new IconButton(AppIcons::deleteOutline, 20, parent);
    button->setToolTip(tooltip);
    button->setDiameter(40);
    button->setFixedSize(40, 40);
    return button;
}

/// Shows a value in a drop-down; one outside the choices is shown as an extra entry.
void showChoice(QComboBox* box, const QString& value, const QString& shown) {
    // Holds back the box's signals until the function returns, so filling it from code does not
    // look like a change.
    const QSignalBlocker block(box);
    // Searches the stored data, not the visible text. An added entry is found the next time, so
    // repeated calls do not add it twice.
    int index = box->findData(value);
    if (index < 0) {
        box->addItem(shown, value);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

} // namespace

// Pairs each label with an index into items, in stock order. place remembers which row of the
// table a label has, so a repeated label can be noticed and its row changed.
QList<std::pair<QString, int>> StockSuggestions::labelsFor(const QList<StockItem>& items) {
    QList<std::pair<QString, int>> table;
    QHash<QString, qsizetype> place;
    for (int i = 0; i < items.size(); ++i) {
        const StockItem& item = items[i];
        QStringList extras;
        // Blank brands and categories are left out, so no empty " - " appears: Rice with only the
        // category Grain becomes "Rice - Grain".
        for (const QString& extra : {item.brand.trimmed(), item.category.trimmed()}) {
            if (!extra.isEmpty()) {
                extras.append(extra);
            }
        }
        QString label = extras.isEmpty() ? item.name : item.name + QStringLiteral(" - ") + extras.join(QStringLiteral(" - "));
        // The first item keeps the plain label; a later one with the same label gets its display
        // id added.
        if (place.contains(label)) {
            label += QStringLiteral(" (") + item.displayId() + QLatin1Char(')');
        }
        // If the longer label is taken as well, its row is pointed at the later item. Labels stay
        // unique this way, but the earlier item can no longer be picked.
        if (const auto found = place.constFind(label); found != place.constEnd()) {
            table[*found].second = i;
        } else {
            // The size is read before the append, so it is the position the new row is about to
            // get.
            place.insert(label, table.size());
            table.append({label, i});
        }
    }
    return table;
}

// Rebuilds the labels, entries and index together, because the index holds positions in m_items
// and would point at wrong items if only one of them changed.
void StockSuggestions::setItems(QList<StockItem> items) {
    m_items = std::move(items);
    m_labels.clear();
    m_entries.clear();
    m_index.clear();
    for (const auto& [label, index] : labelsFor(m_items)) {
        m_labels.append(label);
        m_entries.append({label, QString(), {}});
        m_index.insert(label, index);
    }
    // Tells the line editors that the entries they took earlier are out of date; they compare this
    // number in offerStock().
    ++m_generation;
}

// The label must match exactly. The pointer leads into m_items, so do not keep it past the next
// setItems().
const StockItem* StockSuggestions::find(const QString& label) const {
    const auto found = m_index.constFind(label);
    return found == m_index.constEnd() ? nullptr : &m_items[*found];
}

// Keeps digits, one point and further digits from the start of the text: "12.5kg" gives "12.5",
// ".5" stays, and "-3" gives nothing. The pattern can match empty text, so there is always a
// result.
QString keepLeadingNumber(const QString& text) {
    static const QRegularExpression kLeading(QStringLiteral("^\\d*(\\.\\d*)?"));
    return kLeading.match(text).captured(0);
}

std::optional<QDateTime> fieldDay(const QString& text, const std::optional<QDateTime>& stored, const QString& storedText) {
    // Text that still reads as it did at the start returns the stored value, with its time of day
    // intact. Parsing it again would keep only the day.
    if (stored && text == storedText) {
        return stored;
    }
    if (const std::optional<QDate> day = ui::_parsePurchaseDate(text)) {
        return ui::dayTime(*day);
    }
    // Empty or unreadable text means no date, which the drafts send as empty text.
    return std::nullopt;
}

// Builds the row from the given values. The stock pointer is kept but not owned: it may be null,
// and otherwise must stay valid as long as the editor.
PurchaseLineEditor::PurchaseLineEditor(const StockSuggestions* stock, LineValues values, QWidget* parent)
    : QWidget(parent)
    , m_stock(stock)
    , m_stockItemId(values.stockItemId.isEmpty() ? std::nullopt : std::optional<QString>(values.stockItemId))
    , m_trackingType(values.trackingType)
    , m_storedQuantity(values.quantity)
    , m_storedCost(values.cost) {
    setObjectName(QStringLiteral("purchaseLine"));
    m_name = new ui::SuggestionInput(QStringLiteral("Item name"), this);
    m_name->setText(values.name);
    // The labels reach the field when it is first focused after a load.
    m_name->installEventFilter(this);
    connect(m_name, &ui::SuggestionInput::suggestionChosen, this, &PurchaseLineEditor::pick);

    m_brand = inputField(QStringLiteral("Brand"), this);
    m_brand->setText(values.brand);
    m_category = inputField(QStringLiteral("Category"), this);
    m_category->setText(values.category);
    // textEdited fires only for typing, so the texts that pick() sets do not remove the link it
    // has just made.
    for (QLineEdit* field : std::initializer_list<QLineEdit*>{m_name, m_brand, m_category}) {
        connect(field, &QLineEdit::textEdited, this, &PurchaseLineEditor::unlink);
    }

    m_tracking = new ui::ChoiceBox(this);
    ui::_inputDecoration(m_tracking, QStringLiteral("Tracking"));
    m_tracking->addItem(QStringLiteral("Bulk"), QStringLiteral("bulk"));
    m_tracking->addItem(QStringLiteral("Serial"), QStringLiteral("serial"));
    // Has to come after the two entries are added; otherwise the current type would not be found
    // and would get a second entry.
    showTracking();
    // activated reports only the user's choice, so showing a value from code does not write back
    // to m_trackingType.
    connect(m_tracking, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        m_trackingType = m_tracking->itemData(index).toString();
    });

    m_quantity = inputField(QStringLiteral("Qty"), this);
    // A new row shows 1, and since no quantity is stored, quantity() reads that 1 from the text.
    m_quantity->setText(values.quantity ? ui::_fmtQty(*values.quantity) : QStringLiteral("1"));
    connect(m_quantity, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Cuts the typed text back to its leading number; setting it from code does not start this
        // handler again.
        const QString kept = keepLeadingNumber(text);
        if (kept != text) {
            m_quantity->setText(kept);
        }
        // Must happen before changed() is emitted, or a listener asking for quantity() would still
        // get the old number.
        m_storedQuantity.reset();
        emit changed();
    });
    m_cost = inputField(QStringLiteral("Cost"), this);
    // The text is rounded to two decimals while the stored cost is not: 3.333 shows as 3.33 but is
    // still used as 3.333 until edited.
    m_cost->setText(values.cost ? ui::_fmt(*values.cost) : QString());
    // Attached before the handler below is connected, so the commas are already in place when the
    // change is reported.
    ui::ThousandsSeparatorFormatter::attach(m_cost);
    connect(m_cost, &QLineEdit::textEdited, this, [this] {
        m_storedCost.reset();
        emit changed();
    });

    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("lineTotal"));
    m_total->setFixedHeight(40);
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_total->setAttribute(Qt::WA_StyledBackground);
    setTone(m_total, QStringLiteral("purchasingLineTotal"));
    m_total->setStyleSheet(QStringLiteral("QLabel#lineTotal { border-radius: 8px; padding: 0 12px; font-weight: 600; }"));
    m_remove = deleteButton(QStringLiteral("Remove item"), this);
    connect(m_remove, &QAbstractButton::clicked, this, &PurchaseLineEditor::removeRequested);

    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(8);
    // Needs the grid and all the widgets to exist, which is why it comes last along with the first
    // total.
    arrange();
    refreshTotal();
}

// The stored number wins until the field is edited, so a row that is opened and saved untouched
// does not lose decimals. cost() works the same way.
double PurchaseLineEditor::quantity() const {
    return m_storedQuantity ? *m_storedQuantity : ui::_parseAmount(m_quantity->text());
}

double PurchaseLineEditor::cost() const {
    return m_storedCost ? *m_storedCost : ui::_parseAmount(m_cost->text());
}

QString PurchaseLineEditor::itemName() const {
    return m_name->text().trimmed();
}

// Takes the tracking type from the member and the numbers through quantity() and cost(). A row
// without a stock link sends an empty stock item id.
PurchaseItemDraft PurchaseLineEditor::draft() const {
    PurchaseItemDraft item;
    item.stockItemId = m_stockItemId.value_or(QString());
    item.itemName = m_name->text().trimmed();
    item.brand = m_brand->text().trimmed();
    item.category = m_category->text().trimmed();
    item.trackingType = m_trackingType;
    item.quantity = quantity();
    item.unitCost = cost();
    return item;
}

// The button is disabled but not hidden, so the row keeps its layout.
void PurchaseLineEditor::setRemovable(bool removable) {
    m_remove->setEnabled(removable);
    m_remove->setRole(removable ? ColorRole::error : ColorRole::muted);
}

// The edit handlers only emit changed(); the label stays as it is until this is called.
void PurchaseLineEditor::refreshTotal() {
    m_total->setText(ui::_currencyText(total()));
}

// Takes a label from the suggestions and looks up its item. A label that is no longer known leaves
// the row untouched.
void PurchaseLineEditor::pick(const QString& label) {
    const StockItem* item = m_stock != nullptr ? m_stock->find(label) : nullptr;
    if (item == nullptr) {
        return;
    }
    m_stockItemId = item->id;
    // Filled by the app: each field shows the start of its text.
    for (const auto& [field, text] : {std::pair<QLineEdit*, QString>{m_name, item->name},
                                      std::pair<QLineEdit*, QString>{m_brand, item->brand},
                                      std::pair<QLineEdit*, QString>{m_category, item->category}}) {
        // The name field held the whole label, such as "Rice - Grain"; it now gets the bare item
        // name.
        field->setText(text);
        field->setCursorPosition(0);
    }
    m_trackingType = item->trackingType;
    showTracking();
    // A cost above zero is kept, so picking an item does not overwrite a price already entered. An
    // empty, zero or unreadable cost takes the item's cost price.
    if (m_cost->text().trimmed().isEmpty() || !(cost() > 0)) {
        m_cost->setText(ui::_fmt(item->costPrice));
        // Without this, cost() would go on returning a stored 0. From here the cost is read from
        // the rounded text, so a price of 3.333 counts as 3.33.
        m_storedCost.reset();
        emit changed();
    }
}

// Only the link goes; the texts, tracking type and cost filled in by pick() stay.
void PurchaseLineEditor::unlink() {
    m_stockItemId.reset();
}

// Hands the suggestions over only if the stock was loaded again since the last time, so moving the
// focus about does not refill the field.
void PurchaseLineEditor::offerStock() {
    if (m_stock != nullptr && m_offeredGeneration != m_stock->generation()) {
        m_offeredGeneration = m_stock->generation();
        m_name->setEntries(m_stock->entries());
    }
}

bool PurchaseLineEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_name && event->type() == QEvent::FocusIn) {
        offerStock();
    }
    // The event is only observed: the base class decides the result, so the field still gets its
    // focus.
    return QWidget::eventFilter(watched, event);
}

void PurchaseLineEditor::showTracking() {
    showChoice(m_tracking, m_trackingType, m_trackingType);
}

void PurchaseLineEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

// Chooses the wide grid from 620 pixels up. Most of the work is skipped while the width stays on
// the same side, as this runs on every resize.
void PurchaseLineEditor::arrange() {
    const int wide = width() >= 620 ? 1 : 0;
    if (wide == m_arrangedWide) {
        return;
    }
    m_arrangedWide = wide;
    // Taking a widget out of the grid does not delete it; it stays a child of the editor and is
    // placed again below.
    for (QWidget* w : std::initializer_list<QWidget*>{m_name, m_brand, m_category, m_tracking, m_quantity, m_cost,
                                                      m_total, m_remove}) {
        m_grid->removeWidget(w);
    }
    // Clears the stretch of the arrangement being left. Going from wide to narrow, columns 2 to 9
    // would otherwise keep theirs.
    for (int c = 0; c < 12; ++c) {
        m_grid->setColumnStretch(c, 0);
    }
    if (wide) {
        // First row: name 4, brand 2, category 2, tracking 2, remove; second: qty 1, cost 2, total 2.
        m_grid->addWidget(m_name, 0, 0, 1, 4);
        m_grid->addWidget(m_brand, 0, 4, 1, 2);
        m_grid->addWidget(m_category, 0, 6, 1, 2);
        m_grid->addWidget(m_tracking, 0, 8, 1, 2);
        m_grid->addWidget(m_remove, 0, 10);
        // The ten columns share the width equally, while column 10 gets no stretch and stays as
        // narrow as the remove button.
        for (int c = 0; c < 10; ++c) {
            m_grid->setColumnStretch(c, 1);
        }
        m_grid->addWidget(m_quantity, 1, 0, 1, 2);
        m_grid->addWidget(m_cost, 1, 2, 1, 4);
        // Spans columns 6 to 10, so the total ends level with the remove button above it.
        m_grid->addWidget(m_total, 1, 6, 1, 5);
    } else {
        // The narrow form has two equal columns over five rows, with the name and the tracking box
        // taking a full row each.
        m_grid->addWidget(m_name, 0, 0, 1, 2);
        m_grid->addWidget(m_brand, 1, 0);
        m_grid->addWidget(m_category, 1, 1);
        m_grid->addWidget(m_tracking, 2, 0, 1, 2);
        m_grid->addWidget(m_quantity, 3, 0);
        m_grid->addWidget(m_cost, 3, 1);
        m_grid->addWidget(m_total, 4, 0);
        m_grid->addWidget(m_remove, 4, 1, Qt::AlignLeft);
        m_grid->setColumnStretch(0, 1);
        m_grid->setColumnStretch(1, 1);
    }
}

// Keeps the stored date, method and amount beside the fields, so a payment that is not edited is
// sent back as it came.
PaymentEditor::PaymentEditor(PaymentValues values, QWidget* parent)
    : QWidget(parent), m_storedDate(values.date), m_method(values.method), m_storedAmount(values.amount) {
    setObjectName(QStringLiteral("purchasePayment"));
    m_date = new ui::DateField(QStringLiteral("Date"), this);
    if (values.date) {
        m_date->setDate(ui::calendarDay(values.date));
    }
    // Read from the field after the date is set, so the comparison in fieldDay() uses the field's
    // own way of writing dates.
    m_storedDateText = m_date->text();
    connect(m_date, &ui::DateField::dateChosen, this, &PaymentEditor::changed);

    m_methodBox = new ui::ChoiceBox(this);
    ui::_inputDecoration(m_methodBox, QStringLiteral("Method"));
    for (const QString& method : kMethods) {
        m_methodBox->addItem(method, method);
    }
    // A stored method outside the four choices is added as an extra entry, so opening the payment
    // does not change it.
    showChoice(m_methodBox, m_method, m_method);
    connect(m_methodBox, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        m_method = m_methodBox->itemData(index).toString();
        emit changed();
    });
    m_reference = inputField(QStringLiteral("Reference"), this);
    m_reference->setText(values.reference);
    m_amount = inputField(QStringLiteral("Amount Paid"), this);
    m_amount->setText(values.amount ? ui::_fmt(*values.amount) : QString());
    ui::ThousandsSeparatorFormatter::attach(m_amount);
    connect(m_amount, &QLineEdit::textEdited, this, [this] {
        // As with the cost, the stored amount is dropped before the change is reported, so
        // listeners read the typed one.
        m_storedAmount.reset();
        emit changed();
    });
    m_remove = deleteButton(QStringLiteral("Remove payment"), this);
    m_remove->setRole(ColorRole::error);
    connect(m_remove, &QAbstractButton::clicked, this, &PaymentEditor::removeRequested);

    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(8);
    arrange();
}

double PaymentEditor::amount() const {
    return m_storedAmount ? *m_storedAmount : ui::_parseAmount(m_amount->text());
}

PurchasePaymentDraft PaymentEditor::draft() const {
    PurchasePaymentDraft payment;
    // Returns the stored date and time if the text is unchanged, else the newly entered day, or
    // nothing if it cannot be read.
    payment.paymentDate = fieldDay(m_date->text(), m_storedDate, m_storedDateText);
    payment.method = m_method;
    payment.reference = m_reference->text().trimmed();
    payment.amount = amount();
    return payment;
}

// Sets the day from code and reports it as a change, which the constructor avoids by setting the
// field directly.
void PaymentEditor::setDate(QDate day) {
    m_date->setDate(day);
    emit changed();
}

void PaymentEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

// Works like the line editor's arrange(), but switches at 640 pixels and has fewer widgets to
// place.
void PaymentEditor::arrange() {
    const int wide = width() >= 640 ? 1 : 0;
    if (wide == m_arrangedWide) {
        return;
    }
    m_arrangedWide = wide;
    for (QWidget* w : std::initializer_list<QWidget*>{m_date, m_methodBox, m_reference, m_amount, m_remove}) {
        m_grid->removeWidget(w);
    }
    // Covers all ten columns of the wide form, so neither arrangement inherits stretch from the
    // other.
    for (int c = 0; c < 10; ++c) {
        m_grid->setColumnStretch(c, 0);
    }
    if (wide) {
        m_grid->addWidget(m_date, 0, 0, 1, 2);
        m_grid->addWidget(m_methodBox, 0, 2, 1, 2);
        m_grid->addWidget(m_reference, 0, 4, 1, 3);
        m_grid->addWidget(m_amount, 0, 7, 1, 2);
        m_grid->addWidget(m_remove, 0, 9);
        // Columns 0 to 8 share the width; the remove button in column 9 keeps its own size.
        for (int c = 0; c < 9; ++c) {
            m_grid->setColumnStretch(c, 1);
        }
    } else {
        // The narrow form puts the fields in two pairs, with the remove button at the right of a
        // third row.
        m_grid->addWidget(m_date, 0, 0);
        m_grid->addWidget(m_methodBox, 0, 1);
        m_grid->addWidget(m_reference, 1, 0);
        m_grid->addWidget(m_amount, 1, 1);
        m_grid->addWidget(m_remove, 2, 1, Qt::AlignRight);
        m_grid->setColumnStretch(0, 1);
        m_grid->setColumnStretch(1, 1);
    }
}

} // namespace purchasing_ui
