/*
 * Builds the form for a new stock item and sends it as one create request. The constructor makes
 * the widgets once, and setTrackingMode() then decides whether the serial list or the quantity
 * field is shown and counted. Edits lead to _refreshTotals(), which recomputes the valuation from
 * the current inputs. On save, draft() copies the inputs into a StockItemDraft before the request
 * is awaited. Loading suggestions, picking a picture and saving are coroutines, so each checks
 * through a QPointer that the page still exists before touching members again.
 */
#include "app/stock/ui/pages/new_stock_page.hpp"

#include "app/shared/theme/app_theme.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/stock/ui/widgets/product_image_input.hpp"
#include "app/stock/ui/widgets/stock_page_frame.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

using stock_ui::label;

NewStockPage::NewStockPage(PageContext context, QWidget* parent) : SectionPage(std::move(context), parent) {
    setObjectName(QStringLiteral("NewStockPage"));
    const AppThemeColors c = AppTheme::colors();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The constructor parameter shadows the accessor and has already been moved from, so the
    // stored context has to be read through this->.
    if (this->context().standalone) {
        stock_ui::addStandaloneBar(this, layout, QStringLiteral("New Stock Item"), [this] { _cancel(); });
    }
    const int window = ui::windowWidth(this);
    // Usable width inside the card: the frame's content width less the section padding on both
    // sides. It is measured once here, so pairs keep the arrangement chosen at construction.
    const int available = StockPageFrame::contentWidth(window, 760) - 2 * ui::_detailSectionPadding(window);
    // Puts two fields side by side from 560 pixels of usable width and stacks them below that. If
    // the content width were 600 and the padding 16, 568 would remain and the fields would share a
    // row; with a padding of 24, 552 would remain and they would stack.
    auto pair = [available](QWidget* a, QWidget* b) {
        // The casts give both branches one type, since QHBoxLayout* and QVBoxLayout* do not
        // convert to each other in a conditional expression.
        QBoxLayout* row = available >= 560 ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                           : static_cast<QBoxLayout*>(new QVBoxLayout);
        row->setSpacing(16);
        row->addWidget(a, 1);
        row->addWidget(b, 1);
        return row;
    };

    QFrame* box = stock_ui::card(0.5, 6);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* tracking = stock_ui::formSection(QStringLiteral("Inventory Tracking"));
    m_switch = new ui::SegmentedChoice({QStringLiteral("Bulk"), QStringLiteral("Serial")});
    m_switch->setObjectName(QStringLiteral("trackingMode"));
    connect(m_switch, &ui::SegmentedChoice::changed, this, [this](const QString& v) { setTrackingMode(v); });
    tracking->contentLayout()->addWidget(m_switch);
    column->addWidget(tracking);
    column->addWidget(stock_ui::divider(0.45));

    auto* details = stock_ui::formSection(QStringLiteral("Product Details"));
    m_image = new ProductImageInput;
    connect(m_image, &ProductImageInput::pickRequested, this, [this] { _pickProductImage(); });
    // draft() reads the stored bytes and name, not the widget, so both must be cleared along with
    // the displayed picture or a removed image would still be sent.
    connect(m_image, &ProductImageInput::removeRequested, this, [this] {
        m_imageBytes.reset();
        m_imageFileName.reset();
        m_image->setPicture(std::nullopt, std::nullopt);
    });
    details->contentLayout()->addWidget(m_image);
    details->contentLayout()->addSpacing(8);
    m_name = stock_ui::inputField(QStringLiteral("Product name"));
    m_name->setObjectName(QStringLiteral("nameField"));
    details->contentLayout()->addWidget(m_name);
    m_brand = new ui::SuggestionInput(QStringLiteral("Brand"));
    m_brand->setObjectName(QStringLiteral("brandField"));
    m_category = new ui::SuggestionInput(QStringLiteral("Category"));
    m_category->setObjectName(QStringLiteral("categoryField"));
    details->contentLayout()->addLayout(pair(m_brand, m_category));
    m_cost = stock_ui::inputField(QStringLiteral("Cost Price"));
    m_cost->setObjectName(QStringLiteral("costField"));
    m_selling = stock_ui::inputField(QStringLiteral("Selling Price"));
    m_selling->setObjectName(QStringLiteral("sellingField"));
    ui::ThousandsSeparatorFormatter::attach(m_cost);
    ui::ThousandsSeparatorFormatter::attach(m_selling);
    details->contentLayout()->addLayout(pair(m_cost, m_selling));
    m_serialInput = new stock_ui::SerialInput(stock_ui::SerialInput::Heading::medium);
    connect(m_serialInput, &stock_ui::SerialInput::addRequested, this, &NewStockPage::_addSerial);
    connect(m_serialInput, &stock_ui::SerialInput::removeRequested, this, &NewStockPage::_removeSerial);
    details->contentLayout()->addWidget(m_serialInput);
    m_quantity = stock_ui::inputField(QStringLiteral("Quantity"));
    m_quantity->setObjectName(QStringLiteral("quantityField"));
    // The opening quantity is 1 until the user edits it. The text is set before textChanged is
    // connected below, so no totals are computed while the summary does not exist yet.
    m_quantity->setText(QStringLiteral("1"));
    stock_ui::keepLeadingNumber(m_quantity);
    // The field is its own block here, as it has no separate label widget to hide with it.
    m_quantityBlock = m_quantity;
    details->contentLayout()->addWidget(m_quantity);
    column->addWidget(details);
    column->addWidget(stock_ui::divider(0.45));

    auto* alert = stock_ui::formSection(QString());
    m_lowStock = stock_ui::inputField(QStringLiteral("Low Stock Alert"));
    m_lowStock->setObjectName(QStringLiteral("lowStockField"));
    stock_ui::keepLeadingNumber(m_lowStock);
    alert->contentLayout()->setSpacing(8);
    alert->contentLayout()->addWidget(m_lowStock);
    m_lowStockLine = label(QString(), 12, QFont::Normal, &AppThemeColors::textMuted);
    m_lowStockLine->setObjectName(QStringLiteral("lowStockLine"));
    alert->contentLayout()->addWidget(m_lowStockLine);
    column->addWidget(alert);
    column->addWidget(stock_ui::divider(0.45));

    auto* notesSection = stock_ui::formSection(QStringLiteral("Additional Notes"));
    m_notes = ui::notesEditor(QStringLiteral("Add product description, supplier info, or internal notes..."), 150);
    notesSection->contentLayout()->addWidget(m_notes);
    notesSection->contentLayout()->addSpacing(8);
    m_summary = stock_ui::valueSummary(QStringLiteral("Total Cost"), QStringLiteral("Total Retail Value"));
    m_summary->setObjectName(QStringLiteral("valuationSummary"));
    notesSection->contentLayout()->addWidget(m_summary);
    notesSection->contentLayout()->addSpacing(24);
    auto* cancel = new ui::ActionButton(QStringLiteral("Cancel"), ui::ButtonKind::secondary);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_saveButton = new ui::ActionButton(QStringLiteral("Save Product"), ui::ButtonKind::primary);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    notesSection->contentLayout()->addWidget(new ui::ButtonRow(cancel, m_saveButton));
    column->addWidget(notesSection);
    layout->addWidget(new StockPageFrame(box, 760), 1);

    connect(cancel, &QPushButton::clicked, this, &NewStockPage::_cancel);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { _saveProduct(); });
    // The threshold field is in this list because _refreshTotals() also writes the low-stock line,
    // although the threshold plays no part in the valuation.
    for (QLineEdit* field : {m_cost, m_selling, m_quantity, m_lowStock}) {
        connect(field, &QLineEdit::textChanged, this, &NewStockPage::_refreshTotals);
    }
    // Has to stay last: it uses the switch, the serial input, the quantity block, the summary and
    // the low-stock line, whose pointers have no value before the code above assigns them. It also
    // fills in the first totals.
    setTrackingMode(m_trackingMode);
}

void NewStockPage::load() {
    _loadSuggestions();
}

// Fetches brands and categories for the two suggestion inputs. Both lists are applied together: if
// either request throws, neither list is replaced. Without a session it ends before any request.
QCoro::Task<void> NewStockPage::_loadSuggestions() {
    const quint64 generation = beginLoad();
    const PageContext ctx = context();
    if (!ctx.hasSession()) co_return;
    QPointer<NewStockPage> self(this);
    const StockApiClient& client = ctx.clients->stock;
    try {
        // QCoro tasks start running when they are created, so both requests can be under way
        // before the first one is awaited.
        auto brandsTask = client.listBrands(ctx.accessToken, ctx.businessId);
        auto categoriesTask = client.listCategories(ctx.accessToken, ctx.businessId);
        const QStringList brands = co_await std::move(brandsTask);
        const QStringList categories = co_await std::move(categoriesTask);
        // The page may have been destroyed, or the load superseded, during the waits. The pointer
        // is tested first because isCurrentLoad() is itself a member call.
        if (!self || !isCurrentLoad(generation)) co_return;
        m_brandSuggestions = brands;
        m_categorySuggestions = categories;
        m_brand->setSuggestions(brands);
        m_category->setSuggestions(categories);
    } catch (...) {
        // The inputs keep accepting free text.
    }
}

// Switches between the two ways of counting. Exactly "Serial" selects serials, and other values
// act as bulk. Neither the serials nor the quantity text is cleared: with three serials and a
// quantity text of 10, the count is 3 in serial mode and 10 again after switching back.
void NewStockPage::setTrackingMode(const QString& mode) {
    m_trackingMode = mode;
    m_switch->setValue(mode);
    const bool serial = mode == QLatin1String("Serial");
    m_serialInput->setVisible(serial);
    m_quantityBlock->setVisible(!serial);
    _refreshTotals();
}

// In serial mode the number of serials is the quantity, so the two cannot disagree. A bulk amount
// is held between 0 and 999999; a parsed 1500000 counts as 999999.
double NewStockPage::_quantity() const {
    if (m_trackingMode == QLatin1String("Serial")) {
        return static_cast<double>(m_serials.size());
    }
    return std::clamp(ui::_parseAmount(m_quantity->text()), 0.0, 999999.0);
}

double NewStockPage::_costPrice() const {
    return ui::_parseAmount(m_cost->text());
}

double NewStockPage::_sellingPrice() const {
    return ui::_parseAmount(m_selling->text());
}

// Profit as a percentage of the retail value, not of the cost. Cost 60, selling price 100 and
// quantity 2 give a retail value of 200 and a profit of 80, so 40. A retail value of zero yields 0
// instead of a division by zero, and selling below cost gives a negative margin.
double NewStockPage::_estimatedMargin() const {
    const double retail = _totalRetailValue();
    return retail > 0 ? _projectedProfit() / retail * 100 : 0;
}

QString NewStockPage::thresholdLine() const {
    return m_lowStockLine->text();
}

QString NewStockPage::summaryText(const QString& key) const {
    return m_summary->value(key);
}

// Recomputes the four summary figures and the threshold line from the current inputs. Whatever
// changes the serials or the mode has to call it, because only the text fields are connected to
// it. The margin keeps one decimal, so a third shows as 33.3%.
void NewStockPage::_refreshTotals() {
    const QString code = CurrencyFormatter::activeCurrencyCode() + QLatin1Char(' ');
    m_summary->setValue(QStringLiteral("cost"), code + stock_ui::_fmt(_totalCost()));
    m_summary->setValue(QStringLiteral("retail"), code + stock_ui::_fmt(_totalRetailValue()));
    m_summary->setValue(QStringLiteral("margin"), QString::number(_estimatedMargin(), 'f', 1) + QLatin1Char('%'));
    m_summary->setValue(QStringLiteral("profit"), code + stock_ui::_fmt(_projectedProfit()));
    // The line repeats the threshold as typed, while draft() sends the parsed number. An empty
    // field reads as 0.
    const QString threshold = m_lowStock->text();
    m_lowStockLine->setText(QStringLiteral("Low stock at or below ") +
                            (threshold.isEmpty() ? QStringLiteral("0") : threshold) + QStringLiteral(" units."));
}

// Collects the inputs without changing the page. The request ID is left unset, as _saveProduct()
// fills it in on a copy for sending.
StockItemDraft NewStockPage::draft() const {
    StockItemDraft d;
    d.name = m_name->text().trimmed();
    d.brand = m_brand->text().trimmed();
    d.category = m_category->text().trimmed();
    const bool serial = m_trackingMode == QLatin1String("Serial");
    d.trackingType = serial ? QStringLiteral("serial") : QStringLiteral("bulk");
    d.costPrice = _costPrice();
    d.sellingPrice = _sellingPrice();
    d.quantity = _quantity();
    d.lowStockThreshold = ui::_parseAmount(m_lowStock->text());
    d.imageName = m_imageFileName.value_or(QString());
    // The picture travels inside the JSON as Base64 text, so the bytes of "abc" become "YWJj".
    // Without a picture both the name and the data are empty strings.
    d.imageData = m_imageBytes ? QString::fromLatin1(m_imageBytes->toBase64()) : QString();
    d.notes = m_notes->toPlainText().trimmed();
    // Bulk items carry no serials, also none typed before switching.
    if (serial) d.serials = m_serials;
    return d;
}

// m_serials is the list that counts; the widget is handed a full copy of it after a change. When
// the helper returns false, list, widget and totals stay as they are.
void NewStockPage::_addSerial() {
    if (stock_ui::addSerial(m_serials, m_serialInput->entry())) {
        m_serialInput->setSerials(m_serials);
        _refreshTotals();
    }
}

void NewStockPage::_removeSerial(const QString& serial) {
    m_serials.removeOne(serial);
    m_serialInput->setSerials(m_serials);
    _refreshTotals();
}

// Replaces the picture only when a pick succeeds; with no result the earlier picture and its name
// are kept.
QCoro::Task<void> NewStockPage::_pickProductImage() {
    QPointer<NewStockPage> self(this);
    const std::optional<PickedImage> picked = co_await product_image::pick(this);
    if (!self || !picked) co_return;
    m_imageBytes = picked->bytes;
    m_imageFileName = picked->fileName;
    m_image->setPicture(m_imageBytes, m_imageFileName);
}

void NewStockPage::_cancel() {
    ui::_cancel(context().onCancel, this);
}

// Checks the form, sends the draft and leaves the page on success. When the write is not stored
// the input stays in place and the button is released, so the user can try again.
QCoro::Task<void> NewStockPage::_saveProduct() {
    if (m_saving) co_return;
    if (m_name->text().trimmed().isEmpty()) {
        showTopToast(this, QStringLiteral("Product name is required."), ToastType::error);
        co_return;
    }
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, QStringLiteral("Sign in and select a business first."), ToastType::error);
        co_return;
    }
    // There is no suspension point between the m_saving test at the top and this line, so a second
    // click cannot start another save in between.
    m_saving = true;
    m_saveButton->setBusy(true);
    // A snapshot: edits made while the request runs do not alter what is sent.
    const StockItemDraft body = draft();
    QPointer<NewStockPage> self(this);
    // Computed before a request ID is filled in, so the signature depends on the form's content
    // and not on the ID.
    const QByteArray signature = body.toJson().toJson();
    // Captures copies rather than the page, so the request does not need the page to stay alive.
    // The request ID arrives as an argument and goes into a fresh copy of the draft on each call.
    std::function<QCoro::Task<void>(QString)> send = [ctx, body](QString requestId) -> QCoro::Task<void> {
        StockItemDraft sent = body;
        sent.requestId = requestId;
        co_await ctx.clients->stock.createItem(ctx.accessToken, ctx.businessId, sent);
    };
    const bool stored = co_await stock_ui::sendWrite(this, &m_attempt, signature, send);
    // If the page was destroyed during the write, neither the flag nor the button may be touched.
    if (!self) co_return;
    m_saving = false;
    m_saveButton->setBusy(false);
    if (stored) {
        showTopToast(this, QStringLiteral("Product saved successfully."));
        ui::_cancel(context().onSaved, this);
    }
}
