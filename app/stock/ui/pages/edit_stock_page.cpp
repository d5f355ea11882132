/*
 * Loads one stock item, shows it in a form and sends the edited descriptive fields back. Loading
 * runs in coroutines: when the item arrives or fails, they set m_loading, m_loadError and m_item
 * and then call showView, which replaces the whole view. buildForm fills the widgets from m_item,
 * and update() reads them back when _save builds the request. A picture is kept apart from the
 * widgets, in m_imageBytes and m_imageFileName, with m_pictureTouched telling whether the user
 * changed it. The page can be destroyed during a wait, so coroutines that touch it afterwards
 * check a QPointer first.
 */
#include "app/stock/ui/pages/edit_stock_page.hpp"

#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/stock/ui/widgets/product_image_input.hpp"
#include "app/stock/ui/widgets/stock_page_frame.hpp"
#include "app/shared/theme/trade_styles.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

using stock_ui::label;

EditStockPage::EditStockPage(PageContext context, QWidget* parent) : SectionPage(std::move(context), parent) {
    setObjectName(QStringLiteral("EditStockPage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The parameter named context has been moved from and hides the accessor, so the stored
    // context is read through this->.
    if (this->context().standalone) {
        stock_ui::addStandaloneBar(this, m_layout, QStringLiteral("Edit Stock Item"), [this] { _cancel(); });
    }
    // m_loading starts as true, so this first view is the loading state and no item is needed yet.
    showView();
}

// Starts two independent coroutines and waits for neither. The form can therefore appear before
// the suggestions do, and failed suggestions do not hold it back.
void EditStockPage::load() {
    _loadItem();
    _loadSuggestions();
}

// Reloads only when the record changes while token and business stay the same. Going from item 7
// to item 8 in one business loads again; a change of token or business is not acted on here, even
// if the record changes with it.
void EditStockPage::contextChanged(const PageContext& previous) {
    if (previous.recordId != context().recordId && previous.accessToken == context().accessToken &&
        previous.businessId == context().businessId) {
        load();
    }
}

// Fetches the item and switches the view between loading, error and form. The generation number
// from beginLoad marks this call, and an answer that is no longer current is dropped, so a slow
// reply for a former item cannot overwrite a newer one.
QCoro::Task<void> EditStockPage::_loadItem() {
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    // Without a session there is nothing to ask the server, so the page shows the message instead
    // of staying in the loading state.
    if (!ctx.hasSession()) {
        m_loading = false;
        m_loadError = QStringLiteral("Select a stock item first.");
        showView();
        co_return;
    }
    m_loading = true;
    // The error of an earlier attempt is cleared before the view is rebuilt; otherwise a retry
    // would still carry the old message.
    m_loadError.reset();
    showView();
    QPointer<EditStockPage> self(this);
    try {
        const QString itemId = ctx.recordId.value_or(QString());
        StockItem item = co_await ctx.clients->stock.getItem(ctx.accessToken, ctx.businessId, itemId);
        // Both tests are needed: the page may be gone, or it may live on with a newer load under
        // way. The order matters, because isCurrentLoad is a call on the page itself.
        if (!self || !isCurrentLoad(generation)) co_return;
        m_item = std::move(item);
        // The picture state now matches the loaded item, so a pick or removal made on the former
        // item must not reach the next save.
        m_pictureTouched = false;
        m_imageFileName = m_item->imageName.isEmpty() ? std::nullopt : std::optional<QString>(m_item->imageName);
        // These bytes are for display. The stored string stays in m_item, from which update()
        // sends it back unless the user changes the picture.
        m_imageBytes = stock_ui::_decodeImageData(m_item->imageData);
        m_loading = false;
        showView();
    } catch (const std::exception& error) {
        // A failure can arrive as late as an answer, so it passes the same test before it may
        // replace the view.
        if (!self || !isCurrentLoad(generation)) co_return;
        m_loading = false;
        m_loadError = ::errorText(error);
        showView();
        showTopToast(this, *m_loadError, ToastType::error);
    }
}

// Fetches brand and category names for the input fields. They are an aid only: if a request fails,
// the exception is swallowed, the lists keep their former content and the form stays usable.
QCoro::Task<void> EditStockPage::_loadSuggestions() {
    const PageContext ctx = context();
    if (!ctx.hasSession()) co_return;
    QPointer<EditStockPage> self(this);
    const StockApiClient& client = ctx.clients->stock;
    try {
        // Both requests are created before the first wait, so the second does not have to be held
        // back until the first has answered.
        auto brandsTask = client.listBrands(ctx.accessToken, ctx.businessId);
        auto categoriesTask = client.listCategories(ctx.accessToken, ctx.businessId);
        const QStringList brands = co_await std::move(brandsTask);
        const QStringList categories = co_await std::move(categoriesTask);
        // The lists depend on the business and not on the item. An answer stays useful after a
        // change of record and is dropped only when the business differs.
        if (!self || self->context().businessId != ctx.businessId) co_return;
        m_brandSuggestions = brands;
        m_categorySuggestions = categories;
        // The answer can come before or after the form is built. The members serve a form built
        // later through buildForm, and these calls update one that is already shown.
        if (m_brand) m_brand->setSuggestions(brands);
        if (m_category) m_category->setSuggestions(categories);
    } catch (...) {
    }
}

// Replaces the current view with one that fits the loading state. Text typed into a form is lost
// with the old view, so this must not be called merely to refresh a single widget.
void EditStockPage::showView() {
    if (m_view) {
        m_layout->removeWidget(m_view);
        stock_ui::discard(m_view);
    }
    // The widgets belong to the view just discarded, so the pointers are cleared before the new
    // view is made. buildForm sets them again; until then a null m_name means that no form is
    // shown, which update() and _save() rely on.
    m_image = nullptr;
    m_name = m_lowStock = nullptr;
    m_brand = m_category = nullptr;
    m_notes = nullptr;
    m_saveButton = nullptr;
    m_lowStockLine = nullptr;
    // The first callback starts only the item load again and leaves the suggestions as they are.
    // The second builds the form, and its width of 760 must match the one buildForm uses for its
    // measurements.
    m_view = stock_ui::stateView(m_loading, m_loadError, [this] { _loadItem(); },
                                 [this] { return new StockPageFrame(buildForm(), 760); });
    m_layout->addWidget(m_view, 1);
}

// Builds the form and sets the widget members. It needs a loaded item, since m_item is
// dereferenced without a test. Text fields start from m_item, but the picture comes from the
// page's own picture state.
QWidget* EditStockPage::buildForm() {
    const StockItem& item = *m_item;
    const int window = ui::windowWidth(this);
    // Width left for the content once the section padding is taken off both sides. With a content
    // width of 640 and a padding of 24, 592 remain: the record cards stack because that is below
    // 620, while brand and category still sit side by side from 560 up.
    const int available = StockPageFrame::contentWidth(window, 760) - 2 * ui::_detailSectionPadding(window);
    QFrame* box = stock_ui::card(0.5, 6);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* record = stock_ui::formSection(QStringLiteral("Inventory Record"));
    // The two layout classes are siblings, so the conditional expression needs a cast to their
    // common base to have one type.
    QBoxLayout* cards = available >= 620 ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                         : static_cast<QBoxLayout*>(new QVBoxLayout);
    cards->setSpacing(available >= 620 ? 16 : 12);
    const QList<QPair<QString, QString>> facts{
        {QStringLiteral("Tracking Type"), item.trackingLabel()},
        {QStringLiteral("Current Stock"), ui::_fmtQty(item.quantity) + QStringLiteral(" Units")},
        {QStringLiteral("Edit Scope"), QStringLiteral("Metadata + low alert only")},
    };
    for (const auto& [name, value] : facts) {
        auto* fact = new QFrame;
        fact->setObjectName(QStringLiteral("recordCard"));
        setTone(fact, QStringLiteral("stockRecordCard"));
        fact->setStyleSheet(QStringLiteral("QFrame#recordCard { border-radius: 6px; }"));
        auto* v = new QVBoxLayout(fact);
        v->setContentsMargins(14, 14, 14, 14);
        v->setSpacing(8);
        v->addWidget(stock_ui::caption(name, 10));
        QLabel* valueLabel = label(value, 13, QFont::DemiBold, &AppThemeColors::textPrimary);
        // The caption doubles as the object name, so the value label of the stock card can be
        // found as "Current Stock".
        valueLabel->setObjectName(name);
        v->addWidget(valueLabel);
        cards->addWidget(fact, 1);
    }
    record->contentLayout()->addLayout(cards);
    QLabel* lockNote = label(QStringLiteral("Stock, cost price, and selling price are locked here. Change them from restock "
                                            "or restock edit so FIFO and finance stay correct."),
                             12, QFont::Normal, &AppThemeColors::textMuted);
    lockNote->setWordWrap(true);
    record->contentLayout()->addWidget(lockNote);
    column->addWidget(record);
    column->addWidget(stock_ui::divider(0.45));

    auto* details = stock_ui::formSection(QStringLiteral("Product Details"));
    m_image = new ProductImageInput;
    m_image->setPicture(m_imageBytes, m_imageFileName);
    connect(m_image, &ProductImageInput::pickRequested, this, [this] { _pickProductImage(); });
    connect(m_image, &ProductImageInput::removeRequested, this, &EditStockPage::removePicture);
    details->contentLayout()->addWidget(m_image);
    details->contentLayout()->addSpacing(8);
    m_name = stock_ui::inputField(QStringLiteral("Product name"));
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setText(item.name);
    details->contentLayout()->addWidget(m_name);
    m_brand = new ui::SuggestionInput(QStringLiteral("Brand"));
    m_brand->setText(item.brand);
    m_brand->setObjectName(QStringLiteral("brandField"));
    m_category = new ui::SuggestionInput(QStringLiteral("Category"));
    m_category->setText(item.category);
    m_category->setObjectName(QStringLiteral("categoryField"));
    m_brand->setSuggestions(m_brandSuggestions);
    m_category->setSuggestions(m_categorySuggestions);
    QBoxLayout* pair = available >= 560 ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                        : static_cast<QBoxLayout*>(new QVBoxLayout);
    pair->setSpacing(16);
    pair->addWidget(m_brand, 1);
    pair->addWidget(m_category, 1);
    details->contentLayout()->addLayout(pair);
    column->addWidget(details);
    column->addWidget(stock_ui::divider(0.45));

    auto* alert = stock_ui::formSection(QStringLiteral("Low Stock Alert"));
    alert->contentLayout()->setSpacing(8);
    alert->contentLayout()->addWidget(label(QStringLiteral("Alert Threshold"), 12, QFont::Normal, &AppThemeColors::textPrimary));
    m_lowStock = stock_ui::inputField(QStringLiteral("0"));
    m_lowStock->setObjectName(QStringLiteral("lowStockField"));
    m_lowStock->setText(ui::_fmtQty(item.lowStockThreshold));
    stock_ui::keepLeadingNumber(m_lowStock);
    alert->contentLayout()->addWidget(m_lowStock);
    m_lowStockLine = label(QString(), 11, QFont::Normal, &AppThemeColors::textMuted);
    m_lowStockLine->setObjectName(QStringLiteral("lowStockLine"));
    alert->contentLayout()->addWidget(m_lowStockLine);
    // Keeps the sentence in step with the field: "12" gives "Low stock at or below 12 units.", and
    // an empty field reads as 0.
    auto refreshLine = [this] {
        const QString t = m_lowStock->text();
        m_lowStockLine->setText(QStringLiteral("Low stock at or below ") + (t.isEmpty() ? QStringLiteral("0") : t) +
                                QStringLiteral(" units."));
    };
    // The field got its text before the signal was connected, so the first sentence has to be
    // written by hand.
    refreshLine();
    connect(m_lowStock, &QLineEdit::textChanged, this, refreshLine);
    column->addWidget(alert);
    column->addWidget(stock_ui::divider(0.45));

    auto* notesSection = stock_ui::formSection(QStringLiteral("Additional Notes"));
    m_notes = ui::notesEditor(QStringLiteral("Add product description, supplier info, or internal notes..."), 150);
    m_notes->setPlainText(item.notes);
    notesSection->contentLayout()->addWidget(m_notes);
    notesSection->contentLayout()->addSpacing(24);
    auto* cancel = new ui::ActionButton(QStringLiteral("Cancel"), ui::ButtonKind::secondary);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_saveButton = new ui::ActionButton(QStringLiteral("Save Changes"), ui::ButtonKind::primary);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    // A form rebuilt while a save is running must show the busy state too, since _save set it on
    // the former button.
    m_saveButton->setBusy(m_saving);
    notesSection->contentLayout()->addWidget(new ui::ButtonRow(cancel, m_saveButton));
    column->addWidget(notesSection);
    connect(cancel, &QPushButton::clicked, this, &EditStockPage::_cancel);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { _save(); });
    return box;
}

// Collects the form into a request body, with surrounding spaces cut from the text fields. Without
// a form it returns a default update. The request id is not set here; _save adds it for each send.
StockItemUpdate EditStockPage::update() const {
    StockItemUpdate u;
    if (!m_name) return u;
    u.name = m_name->text().trimmed();
    u.brand = m_brand->text().trimmed();
    u.category = m_category->text().trimmed();
    u.lowStockThreshold = ui::_parseAmount(m_lowStock->text());
    u.notes = m_notes->toPlainText().trimmed();
    // A changed picture is sent from the page's state: the bytes "abc" go out as the base64 text
    // "YWJj". After a removal both optionals are empty, so name and data are sent as empty
    // strings.
    if (m_pictureTouched) {
        u.imageName = m_imageFileName.value_or(QString());
        u.imageData = m_imageBytes ? QString::fromLatin1(m_imageBytes->toBase64()) : QString();
    } else if (m_item) {
        // An untouched picture goes back exactly as stored, also when it
        // could not be decoded here.
        u.imageName = m_item->imageName;
        u.imageData = m_item->imageData;
    }
    return u;
}

// Lets the user choose a picture and keeps it in the page until a save. Closing the dialog without
// a choice changes nothing, so the stored picture still counts as untouched.
QCoro::Task<void> EditStockPage::_pickProductImage() {
    QPointer<EditStockPage> self(this);
    const std::optional<PickedImage> picked = co_await product_image::pick(this);
    if (!self || !picked) co_return;
    m_pictureTouched = true;
    m_imageBytes = picked->bytes;
    m_imageFileName = picked->fileName;
    // A reload may have taken the form away while the dialog was open, so the widget is tested
    // although the page still exists.
    if (m_image) m_image->setPicture(m_imageBytes, m_imageFileName);
}

// Counts as a change, just like a pick. Without the flag, update() would send the stored picture
// back and the removal would be lost.
void EditStockPage::removePicture() {
    m_pictureTouched = true;
    m_imageBytes.reset();
    m_imageFileName.reset();
    if (m_image) m_image->setPicture(std::nullopt, std::nullopt);
}

void EditStockPage::_cancel() {
    ui::_cancel(context().onCancel, this);
}

// Checks the input, sends one update and leaves the page on success. It returns quietly while
// another save runs or when no form is shown.
QCoro::Task<void> EditStockPage::_save() {
    if (m_saving || !m_name) co_return;
    if (m_name->text().trimmed().isEmpty()) {
        showTopToast(this, QStringLiteral("Product name is required."), ToastType::error);
        co_return;
    }
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, QStringLiteral("Select a stock item first."), ToastType::error);
        co_return;
    }
    // Set before the first wait, so a second click finds it and stops at the guard above.
    m_saving = true;
    m_saveButton->setBusy(true);
    // The body is fixed here. Typing during the wait changes neither what is sent nor its
    // signature.
    const StockItemUpdate body = update();
    QPointer<EditStockPage> self(this);
    // Taken before a request id is filled in, so saving the same values twice for an item gives
    // the same bytes, while a changed field gives others.
    const QByteArray signature = body.toJson().toJson();
    const QString itemId = ctx.recordId.value_or(QString());
    // Captures copies and not the page, so the send itself does not depend on the page staying
    // alive. The function is a named local because its coroutine uses the captures, which must
    // last until the wait below ends.
    std::function<QCoro::Task<void>(QString)> send = [ctx, body, itemId](QString requestId) -> QCoro::Task<void> {
        // The captured body is const inside the lambda, and a fresh copy lets each call carry the
        // id it was given.
        StockItemUpdate sent = body;
        sent.requestId = requestId;
        co_await ctx.clients->stock.updateItem(ctx.accessToken, ctx.businessId, itemId, sent);
    };
    const bool stored = co_await stock_ui::sendWrite(this, &m_attempt, signature, send);
    if (!self) co_return;
    m_saving = false;
    // The view may have been rebuilt during the wait, so this is the present button, or null if no
    // form is shown.
    if (m_saveButton) m_saveButton->setBusy(false);
    // If the update was not stored, the page stays open with the typed values and the user can
    // save again.
    if (stored) {
        showTopToast(this, QStringLiteral("Stock item updated successfully."));
        ui::_cancel(context().onSaved, this);
    }
}
