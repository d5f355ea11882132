/*
 * Adds stock to an existing item or, when editsRecord() is true, corrects an earlier restock
 * movement. _loadItem() fetches the item and, for a correction, the movement, fills the text
 * members from them and calls showView(), which replaces the whole view with a loading, error or
 * form state. Because that destroys the input widgets, the typed values live in members such as
 * m_costText: the fields copy each edit there, and totals and draft() read only from there. Widget
 * pointers are null while no form is shown, so methods that can run at such a time test them
 * first.
 */
#include "app/stock/ui/pages/restock_stock_page.hpp"

#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/stock/ui/widgets/stock_page_frame.hpp"
#include "app/shared/theme/trade_styles.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

using stock_ui::label;

namespace {

/// A label above a field.
QWidget* labeled(const QString& text, QWidget* field) {
    // The holder has no parent until the caller adds it to a layout. Label and field share it, so
    // hiding the holder hides both, which syncIncoming() uses for the quantity.
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(label(text, 12, QFont::Medium, &AppThemeColors::textPrimary));
    column->addWidget(field);
    return holder;
}

} // namespace

RestockStockPage::RestockStockPage(PageContext context, QWidget* parent) : SectionPage(std::move(context), parent) {
    setObjectName(editsRecord() ? QStringLiteral("EditRestockStockPage") : QStringLiteral("RestockStockPage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    if (this->context().standalone) {
        stock_ui::addStandaloneBar(this, m_layout, editsRecord() ? QStringLiteral("Edit Restock") : QStringLiteral("Restock Item"), [this] { _cancel(); });
    }
    showView();
}

void RestockStockPage::load() {
    _loadItem();
}

// Reloads when another item or movement is selected within the same session. With a changed token
// or business, no load is started from here.
void RestockStockPage::contextChanged(const PageContext& previous) {
    const bool sameSession = previous.accessToken == context().accessToken && previous.businessId == context().businessId;
    if (sameSession && (previous.recordId != context().recordId || previous.restockId != context().restockId)) {
        _loadItem();
    }
}

// Reads the stored text and not the field, which does not exist in the loading and error states. A
// bulk amount is used as parsed, without a clamp; _save() turns down anything not above zero.
double RestockStockPage::_quantity() const {
    if (m_entryType == QLatin1String("Serial")) {
        return static_cast<double>(m_serials.size());
    }
    return ui::_parseAmount(m_quantityText);
}

double RestockStockPage::_costPrice() const {
    return ui::_parseAmount(m_costText);
}

double RestockStockPage::_sellingPrice() const {
    return ui::_parseAmount(m_sellingText);
}

// Profit as a percentage of the added retail value. A retail value of 500 and a profit of 100 give
// 20; a retail value of zero gives 0 instead of a division by zero.
double RestockStockPage::_estimatedMargin() const {
    const double retail = _addedRetailValue();
    return retail > 0 ? _projectedProfit() / retail * 100 : 0;
}

// Can be called without a form on screen: the switch is tested here, and the two calls below
// return early by themselves. The stored type is then applied when buildForm() runs. Serials and
// quantity text both survive the change.
void RestockStockPage::setEntryType(const QString& type) {
    m_entryType = type;
    if (m_switch) m_switch->setValue(type);
    syncIncoming();
    _refreshTotals();
}

// Built from the members alone, so it does not depend on the form being shown. In serial mode the
// quantity equals the number of serials sent. The request ID is added later, on the copy made in
// _save().
StockRestockDraft RestockStockPage::draft() const {
    StockRestockDraft d;
    d.quantity = _quantity();
    d.costPrice = _costPrice();
    d.sellingPrice = _sellingPrice();
    d.notes = m_notesText.trimmed();
    // Bulk entry sends no serials, also none typed before switching.
    if (m_entryType == QLatin1String("Serial")) {
        d.serials = m_serials;
    }
    return d;
}

QString RestockStockPage::moneyText(double value) const {
    // The correction page writes grouped amounts, the restock page compact ones.
    return CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ') +
           (editsRecord() ? ui::_fmt(value) : stock_ui::_fmt(value));
}

// Gives an empty string while no form is shown.
QString RestockStockPage::summaryText(const QString& key) const {
    return m_summary ? m_summary->value(key) : QString();
}

// Loads what the form needs and rebuilds the view twice: once for the loading state and once for
// the result. A correction needs both the item and the movement, and a failure of either one shows
// the error state instead of a partly filled form.
QCoro::Task<void> RestockStockPage::_loadItem() {
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    const QString itemId = ctx.recordId.value_or(QString());
    const bool edit = editsRecord();
    // Ends without a request, but still rebuilds the view so that the message replaces whatever
    // was shown before.
    if (!ctx.hasSession() || (edit && itemId.isEmpty())) {
        m_loading = false;
        m_loadError = edit ? QStringLiteral("Select a restock record first.") : QStringLiteral("Select a stock item first.");
        showView();
        co_return;
    }
    // The loading state must be set before showView(), which picks the view from m_loading and
    // m_loadError. Clearing the old error keeps a retry from carrying the previous message along.
    m_loading = true;
    m_loadError.reset();
    showView();
    QPointer<RestockStockPage> self(this);
    const StockApiClient& client = ctx.clients->stock;
    // Results and the first error are gathered in locals, so the page's members stay untouched
    // until the load is known to be current.
    std::optional<QString> failure;
    std::optional<StockItem> item;
    std::optional<StockMovement> movement;
    // QCoro tasks start on creation, so for a correction the item and the movement can be fetched
    // side by side. The second task is optional because a plain restock has no movement to fetch.
    QCoro::Task<StockItem> itemTask = client.getItem(ctx.accessToken, ctx.businessId, itemId);
    std::optional<QCoro::Task<StockMovement>> movementTask;
    const QString movementId = ctx.restockId.value_or(QString());
    if (edit) {
        movementTask.emplace(client.getMovement(ctx.accessToken, ctx.businessId, itemId, movementId));
    }
    try {
        item = co_await std::move(itemTask);
    } catch (const std::exception& error) {
        failure = ::errorText(error);
    }
    // Awaited even when the item request has failed, so both tasks are finished before the outcome
    // is judged.
    if (movementTask) {
        try {
            movement = co_await std::move(*movementTask);
        } catch (const std::exception& error) {
            // The first error wins: if both requests fail, the user sees the item's message and
            // not the movement's.
            if (!failure) failure = ::errorText(error);
        }
    }
    // From here on members are used. A destroyed page must not be touched, and a superseded load
    // must not overwrite the data or the loading flag of the newer one.
    if (!self || !isCurrentLoad(generation)) co_return;
    m_loading = false;
    if (failure) {
        m_loadError = failure;
        showView();
        showTopToast(this, *failure, ToastType::error);
        co_return;
    }
    m_item = item;
    // Translates the stored lower-case type into the caption used by the switch; types other than
    // "serial" become "Bulk". The type comes from the item, also when a movement is being
    // corrected.
    m_entryType = item->trackingType == QLatin1String("serial") ? QStringLiteral("Serial") : QStringLiteral("Bulk");
    // A correction starts from the recorded movement: its prices, quantity, notes and serials. A
    // restock starts from the item's own prices.
    if (movement) {
        m_movement = movement;
        m_costText = ui::_fmt(movement->costPrice);
        m_sellingText = ui::_fmt(movement->sellingPrice);
        m_quantityText = stock_ui::quantityText(movement->quantityDelta);
        m_notesText = movement->notes;
        m_serials = movement->serials;
    } else {
        m_costText = ui::_fmt(item->costPrice);
        m_sellingText = ui::_fmt(item->sellingPrice);
    }
    // Must come after the members are filled, because buildForm() copies them into the new fields.
    showView();
}

// Swaps the current view for one that matches the loading and error state. Typed text is not lost,
// since it is held in members and written into the new fields.
void RestockStockPage::showView() {
    if (m_view) {
        m_layout->removeWidget(m_view);
        stock_ui::discard(m_view);
    }
    // These widgets go away with the old view. Clearing the pointers has to come before
    // stateView(), whose builder assigns them anew; in the loading and error states they stay
    // null, which is what the tests in the other methods look for.
    m_cost = m_selling = m_quantity = nullptr;
    m_notes = nullptr;
    m_serialInput = nullptr;
    m_switch = nullptr;
    m_summary = nullptr;
    m_saveButton = nullptr;
    m_quantityBlock = nullptr;
    // The first callback runs the load again, and the second builds the form inside its frame,
    // narrower for a correction (760) than for a restock (1040).
    m_view = stock_ui::stateView(m_loading, m_loadError, [this] { _loadItem(); },
                                 [this] { return new StockPageFrame(buildForm(), editsRecord() ? 760 : 1040); });
    m_layout->addWidget(m_view, 1);
}

// Builds the form from the members and sets the widget pointers. Stored texts go into the fields
// before the change handlers are connected, so filling the form does not count as an edit. The two
// calls at the end bring visibility and totals in line with the stored entry type.
QWidget* RestockStockPage::buildForm() {
    const bool edit = editsRecord();
    const int window = ui::windowWidth(this);
    // Width left for fields inside the card. It is measured anew each time the form is built, not
    // on a mere resize.
    const int available = StockPageFrame::contentWidth(window, edit ? 760 : 1040) - 2 * ui::_detailSectionPadding(window);
    QFrame* box = stock_ui::card(0.5, 6);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Product information.
    auto* info = stock_ui::formSection(QStringLiteral("Product Information"));
    auto* infoCard = new QFrame;
    infoCard->setObjectName(QStringLiteral("productInfo"));
    setTone(infoCard, QStringLiteral("stockOutline"));
    infoCard->setStyleSheet(QStringLiteral("QFrame#productInfo { border-radius: 6px; }"));
    auto* infoRow = new QHBoxLayout(infoCard);
    infoRow->setContentsMargins(16, 16, 16, 16);
    auto* left = new QVBoxLayout;
    left->addWidget(label(m_item ? m_item->name : QStringLiteral("Stock item"), 14, QFont::DemiBold, &AppThemeColors::textPrimary));
    left->addWidget(label(m_item ? m_item->trackingLabel() : QStringLiteral("Bulk"), 12, QFont::Normal, &AppThemeColors::textMuted));
    infoRow->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    QLabel* figureTitle = label(edit ? QStringLiteral("Restock Qty") : QStringLiteral("Current Stock"), 12, QFont::Normal,
                                &AppThemeColors::textMuted);
    figureTitle->setAlignment(Qt::AlignRight);
    right->addWidget(figureTitle);
    // The figure follows the mode: the recorded quantity of the movement for a correction, the
    // item's present stock for a restock, and 0 when the record in question is absent.
    const double figure = edit ? (m_movement ? m_movement->quantityDelta : 0) : (m_item ? m_item->quantity : 0);
    QLabel* figureText = label(stock_ui::quantityText(figure) + QStringLiteral(" Units"), 14, QFont::Bold, &AppThemeColors::textPrimary);
    figureText->setObjectName(QStringLiteral("unitsFigure"));
    figureText->setAlignment(Qt::AlignRight);
    right->addWidget(figureText);
    infoRow->addLayout(right);
    info->contentLayout()->addWidget(infoCard);
    column->addWidget(info);
    column->addWidget(stock_ui::divider(0.45));

    // Entry type.
    auto* details = stock_ui::formSection(QStringLiteral("Restock Details"));
    m_switch = new ui::SegmentedChoice({QStringLiteral("Bulk"), QStringLiteral("Serial")});
    m_switch->setObjectName(QStringLiteral("entryType"));
    // Set before the signal is connected, so showing the stored type does not call setEntryType()
    // in the middle of building.
    m_switch->setValue(m_entryType);
    connect(m_switch, &ui::SegmentedChoice::changed, this, [this](const QString& value) { setEntryType(value); });
    details->contentLayout()->addWidget(labeled(QStringLiteral("Entry Type"), m_switch));
    column->addWidget(details);

    // Pricing.
    auto* pricing = stock_ui::formSection(QStringLiteral("Restock Pricing"));
    m_cost = stock_ui::inputField(QStringLiteral("0"));
    m_cost->setObjectName(QStringLiteral("costField"));
    m_selling = stock_ui::inputField(QStringLiteral("0"));
    m_selling->setObjectName(QStringLiteral("sellingField"));
    m_cost->setText(m_costText);
    m_selling->setText(m_sellingText);
    ui::ThousandsSeparatorFormatter::attach(m_cost);
    ui::ThousandsSeparatorFormatter::attach(m_selling);
    QWidget* costBlock = labeled(edit ? QStringLiteral("Cost Price") : QStringLiteral("New Cost Price"), m_cost);
    QWidget* sellingBlock = labeled(edit ? QStringLiteral("Selling Price") : QStringLiteral("New Selling Price"), m_selling);
    // Cost and selling price share a row from 560 pixels of usable width and are stacked at 559 or
    // less. The casts give both branches the common type QBoxLayout*.
    QBoxLayout* prices = available >= 560 ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                          : static_cast<QBoxLayout*>(new QVBoxLayout);
    prices->setSpacing(16);
    prices->addWidget(costBlock, 1);
    prices->addWidget(sellingBlock, 1);
    pricing->contentLayout()->addLayout(prices);
    column->addWidget(pricing);

    // Incoming or edited stock.
    auto* incoming = stock_ui::formSection(edit ? QStringLiteral("Edited Stock") : QStringLiteral("Incoming Stock"));
    // The serial list and the quantity field are both built whatever the entry type, so switching
    // only changes which one is visible and needs no new form.
    m_serialInput = new stock_ui::SerialInput(edit ? stock_ui::SerialInput::Heading::none
                                                   : stock_ui::SerialInput::Heading::regular);
    m_serialInput->setSerials(m_serials);
    connect(m_serialInput, &stock_ui::SerialInput::addRequested, this, &RestockStockPage::_addSerial);
    connect(m_serialInput, &stock_ui::SerialInput::removeRequested, this, &RestockStockPage::_removeSerial);
    m_quantity = stock_ui::inputField(edit ? QStringLiteral("Enter stock quantity") : QStringLiteral("Enter new stock quantity"));
    m_quantity->setObjectName(QStringLiteral("quantityField"));
    m_quantity->setText(m_quantityText);
    stock_ui::keepLeadingNumber(m_quantity);
    m_quantityBlock = labeled(edit ? QStringLiteral("Quantity") : QStringLiteral("Quantity Added"), m_quantity);
    incoming->contentLayout()->addWidget(m_serialInput);
    incoming->contentLayout()->addWidget(m_quantityBlock);
    column->addWidget(incoming);
    column->addWidget(stock_ui::divider(0.45));

    // Notes, summary and buttons.
    auto* notesSection = stock_ui::formSection(QStringLiteral("Additional Notes"));
    m_notes = ui::notesEditor(QStringLiteral("Add restock notes..."), edit ? 132 : 150);
    m_notes->setPlainText(m_notesText);
    notesSection->contentLayout()->addWidget(m_notes);
    m_summary = stock_ui::valueSummary(QStringLiteral("Restock Cost"), QStringLiteral("Added Retail Value"));
    m_summary->setObjectName(QStringLiteral("restockSummary"));
    notesSection->contentLayout()->addWidget(m_summary);
    auto* cancel = new ui::ActionButton(QStringLiteral("Cancel"), ui::ButtonKind::secondary);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_saveButton = new ui::ActionButton(edit ? QStringLiteral("Save Changes") : QStringLiteral("Add Stock"),
                                        ui::ButtonKind::primary);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    // The form can be rebuilt while a save is running, for instance when another record is
    // selected; the new button then has to show the busy state as well.
    m_saveButton->setBusy(m_saving);
    notesSection->contentLayout()->addWidget(new ui::ButtonRow(cancel, m_saveButton));
    column->addWidget(notesSection);

    connect(cancel, &QPushButton::clicked, this, &RestockStockPage::_cancel);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { _save(); });
    // The member is updated first because _refreshTotals() computes from it; the other way round,
    // the summary would lag one edit behind. The selling price and quantity handlers keep the same
    // order.
    connect(m_cost, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_costText = t;
        _refreshTotals();
    });
    connect(m_selling, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_sellingText = t;
        _refreshTotals();
    });
    connect(m_quantity, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_quantityText = t;
        _refreshTotals();
    });
    // Notes have no effect on the totals, so they are only stored, ready for draft() or a rebuilt
    // form.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] { m_notesText = m_notes->toPlainText(); });
    syncIncoming();
    _refreshTotals();
    return box;
}

// Shows either the serial list or the quantity block. One null test covers both, as showView()
// clears the two pointers together and buildForm() sets both before calling this.
void RestockStockPage::syncIncoming() {
    if (!m_serialInput) return;
    const bool serial = m_entryType == QLatin1String("Serial");
    m_serialInput->setVisible(serial);
    m_quantityBlock->setVisible(!serial);
}

// Writes the four figures into the summary box, if a form is shown. The figures come from the
// stored texts and serials, so every handler that changes those ends with this call.
void RestockStockPage::_refreshTotals() {
    if (!m_summary) return;
    m_summary->setValue(QStringLiteral("cost"), moneyText(_restockCost()));
    m_summary->setValue(QStringLiteral("retail"), moneyText(_addedRetailValue()));
    m_summary->setValue(QStringLiteral("margin"), QString::number(_estimatedMargin(), 'f', 1) + QLatin1Char('%'));
    m_summary->setValue(QStringLiteral("profit"), moneyText(_projectedProfit()));
}

void RestockStockPage::_addSerial() {
    // The pointer is tested first because entry() is read from the widget. The helper changes
    // m_serials directly, and its result tells whether widget and totals need an update.
    if (m_serialInput && stock_ui::addSerial(m_serials, m_serialInput->entry())) {
        m_serialInput->setSerials(m_serials);
        _refreshTotals();
    }
}

void RestockStockPage::_removeSerial(const QString& serial) {
    // Removes a single match. A serial that is not in the list leaves it as it was, and the
    // refresh below then shows the same values.
    m_serials.removeOne(serial);
    if (m_serialInput) m_serialInput->setSerials(m_serials);
    _refreshTotals();
}

void RestockStockPage::_cancel() {
    ui::_cancel(context().onCancel, this);
}

// Validates, then sends either a new restock or a correction, and leaves the page on success. If
// the write is not stored, the typed values remain and the button is released for another try.
QCoro::Task<void> RestockStockPage::_save() {
    if (m_saving) co_return;
    const bool edit = editsRecord();
    const bool serial = m_entryType == QLatin1String("Serial");
    // Written as a negated comparison so that a NaN is refused too, which a test for <= 0 would
    // let through. In serial mode the quantity is the list's size, so this catches an empty list,
    // and the message is worded to match.
    if (!(_quantity() > 0)) {
        QString message;
        if (edit) {
            message = serial ? QStringLiteral("Add at least one serial before saving.")
                             : QStringLiteral("Quantity must be greater than zero.");
        } else {
            message = serial ? QStringLiteral("Add at least one serial before restocking.")
                             : QStringLiteral("Quantity added must be greater than zero.");
        }
        showTopToast(this, message, ToastType::error);
        co_return;
    }
    // A copy, so token, business and record stay those of the moment of saving even if the page's
    // context changes during the request.
    const PageContext ctx = context();
    const QString itemId = ctx.recordId.value_or(QString());
    if (!ctx.hasSession() || (edit && itemId.isEmpty())) {
        showTopToast(this, edit ? QStringLiteral("Select a restock record first.") : QStringLiteral("Select a stock item first."),
                     ToastType::error);
        co_return;
    }
    // Set before the first suspension point, so a second click finds the flag and returns at the
    // top.
    m_saving = true;
    if (m_saveButton) m_saveButton->setBusy(true);
    const StockRestockDraft body = draft();
    const QString movementId = ctx.restockId.value_or(QString());
    QPointer<RestockStockPage> self(this);
    // Taken from the draft without a request ID, so it reflects only the entered content.
    const QByteArray signature = body.toJson().toJson();
    // Holds its own copies of everything it needs and never refers to the page. Each call puts the
    // given request ID on a new copy of the draft, leaving the captured one unchanged.
    std::function<QCoro::Task<void>(QString)> send = [ctx, body, edit, itemId,
                                                      movementId](QString requestId) -> QCoro::Task<void> {
        StockRestockDraft sent = body;
        sent.requestId = requestId;
        // A correction names both the item and the movement it changes; a restock names only the
        // item, so movementId goes unused there.
        if (edit) {
            co_await ctx.clients->stock.updateRestockMovement(ctx.accessToken, ctx.businessId, sent, itemId, movementId);
        } else {
            co_await ctx.clients->stock.restockItem(ctx.accessToken, ctx.businessId, sent, itemId);
        }
    };
    const bool stored = co_await stock_ui::sendWrite(this, &m_attempt, signature, send);
    // The page may be gone after the wait, and nothing below may run in that case.
    if (!self) co_return;
    m_saving = false;
    // Tested again because showView() may have replaced the form during the wait: the pointer is
    // then the new button, or null in the loading or error state.
    if (m_saveButton) m_saveButton->setBusy(false);
    if (stored) {
        showTopToast(this, edit ? QStringLiteral("Restock record updated successfully.")
                                : QStringLiteral("Stock added successfully."));
        // Uses the same helper as _cancel(), but with the onSaved callback.
        ui::_cancel(context().onSaved, this);
    }
}
