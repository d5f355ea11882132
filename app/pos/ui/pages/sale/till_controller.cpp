/*
 * Runs a till as a set of coroutines around one object's state: it loads products, templates with
 * settings, and open orders, keeps the cart, and turns the cart into a stored sale and a receipt.
 * setInputs is the entry point, and each reload it starts raises a generation number. The
 * template, order and customer loads remember that number before they wait and drop their answer
 * if it has moved on. Coroutines that touch the object after a wait hold a QPointer to it, because
 * it may be destroyed meanwhile. Changes reach the widgets through signals: productsChanged for
 * the grid's rows, changed for the rest.
 */
#include "app/pos/ui/pages/sale/till_controller.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/shared/utils/thermal_receipt_printer.hpp"

#include <QPointer>

#include <exception>

namespace till {

namespace {

// Shared by the product load, the serial flow and checkout, so a missing token or business reads
// the same in all three.
const QString kSignIn = QStringLiteral("Sign in and select a business first.");

} // namespace

// The catalogue starts on the shared stock client, and setInputs replaces it before the first
// load. The three connections turn catalogue signals into till state. productsChanged may come
// several times during one load, while finished and failed end it.
TillController::TillController(QWidget* toastHost, QObject* parent)
    : QObject(parent), m_toastHost(toastHost), m_catalogue(&AppClients::instance().stock) {
    connect(&m_catalogue, &ProductCatalogue::productsChanged, this, [this] {
        // The version is part of what filtered() checks its cache against. Without this step the
        // grid would go on using row numbers worked out for the previous product list.
        ++m_productsVersion;
        if (!m_catalogue.products().empty()) {
            // The first page is shown at once.
            m_loadingProducts = false;
        }
        emit productsChanged();
        update();
    });
    connect(&m_catalogue, &ProductCatalogue::finished, this, [this] {
        m_loadingProducts = false;
        // The chosen category is checked only once the load has finished. While pages are still
        // arriving, its products may simply not be there yet, and an early check would throw the
        // cashier's choice away.
        if (!m_catalogue.categories().contains(m_category)) {
            m_category = kAll;
        }
        emit productsChanged();
        update();
    });
    connect(&m_catalogue, &ProductCatalogue::failed, this, [this](const QString& message) {
        m_loadingProducts = false;
        m_productsError = message;
        emit productsChanged();
        update();
    });
}

void TillController::toast(const QString& message, ToastType type) {
    // The host is held by a QPointer, which turns null when the widget is destroyed, so a late
    // answer from a coroutine then shows nothing instead of using a dead widget.
    if (m_toastHost) {
        showTopToast(m_toastHost, message, type);
    }
}

void TillController::update() {
    emit changed();
}

void TillController::setInputs(const TillInputs& inputs) {
    // The comparisons have to run before m_inputs is overwritten below. A new token or business,
    // or a changed reload counter, starts the loads again. For example, a counter going from 3 to
    // 4 with the same business reloads but keeps the cart, since only a different business id
    // empties it.
    const bool businessChanged = inputs.token != m_inputs.token || inputs.businessId != m_inputs.businessId;
    const bool reload = !m_started || businessChanged || inputs.reloadCounter != m_inputs.reloadCounter;
    if (m_started && inputs.businessId != m_inputs.businessId) {
        // Another business's products cannot be sold here.
        m_cart.clear();
        m_customer.reset();
        m_cartPanelOpen = false;
        m_catalogue.clear();
    }
    // Inputs are stored even when nothing is reloaded, so that changed callbacks in them still
    // take effect.
    m_inputs = inputs;
    m_started = true;
    if (!reload) {
        return;
    }
    // Raised before the new loads start: they pick up the new number, and loads still waiting
    // under the old one fail current() and leave the state alone.
    ++m_generation;
    m_catalogue.setClient(&m_inputs.clients->stock);
    loadProducts();
    loadTemplates();
    loadOrdersState();
}

// ---- loads ------------------------------------------------------------------------

void TillController::loadProducts(bool quiet) {
    // Loading is ended here by hand, because without a request the catalogue sends no signal that
    // would do it.
    if (!hasSession()) {
        m_loadingProducts = false;
        m_productsError = kSignIn;
        update();
        return;
    }
    // A quiet load leaves the loading flag and the error text as they are. Checkout uses it to
    // refresh stock after a sale without putting the grid back into its loading state.
    if (!quiet) {
        m_loadingProducts = true;
        m_productsError.clear();
    }
    m_catalogue.load(m_inputs.token, m_inputs.businessId, quiet);
    update();
}

// Loads the templates and the business settings as a pair and applies both or neither. The
// settings also feed the tax rules, payment methods, auto-print and the permitted mode, so those
// change together with the templates.
QCoro::Task<void> TillController::loadTemplates() {
    const quint64 generation = m_generation;
    QPointer self(this);
    if (!hasSession()) {
        m_templates.clear();
        m_selectedTemplate.reset();
        m_loadingTemplates = false;
        update();
        co_return;
    }
    m_loadingTemplates = true;
    m_templatesError.clear();
    update();
    // A copy lives in the coroutine's frame, so both requests use the same token and business even
    // if setInputs replaces m_inputs during the wait.
    const TillInputs in = m_inputs;
    // Both requests go out at once; both answers are awaited before either is used.
    QCoro::Task<QList<POSTemplateRecord>> templatesCall = in.clients->settings.listPOSTemplates(in.token, in.businessId);
    QCoro::Task<BusinessSettingsRecord> settingsCall = in.clients->settings.getSettings(in.token, in.businessId);
    QList<POSTemplateRecord> records;
    BusinessSettingsRecord settings;
    // A failure is stored instead of thrown at once, so that the second task is still awaited. If
    // both calls fail, the one from the templates call is reported.
    std::exception_ptr failure;
    try {
        records = co_await std::move(templatesCall);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        settings = co_await std::move(settingsCall);
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    try {
        if (failure) {
            // Thrown again inside this try so that the typed handlers below choose the message:
            // the API's own text for a SettingsApiException, a fixed text for other standard
            // exceptions.
            std::rethrow_exception(failure);
        }
        // The order of the test matters: current() reads a member, so it may run only once self is
        // known to be alive. The handlers below repeat the test because a failed wait ends there.
        if (!self || !current(generation)) {
            co_return;
        }
        m_settings = settings;
        m_visibility = templateVisibility(settings.posTemplateVisibility);
        m_tax = {settings.vatEnabled, settings.vatRate, settings.pricesIncludeTax};
        m_autoPrint = settings.autoPrintReceipts;
        m_paymentMethods = till::paymentMethods(settings.paymentMethods);
        m_templates = activeTemplates(records);
        // The selection is matched by id and replaced with the newly loaded record, so edits to
        // the template arrive. If its id is no longer among the active templates, the first one is
        // taken; with an empty list nothing stays selected.
        std::optional<CustomTemplate> kept;
        if (m_selectedTemplate) {
            for (const CustomTemplate& t : m_templates) {
                if (t.id == m_selectedTemplate->id) {
                    kept = t;
                }
            }
        }
        if (!kept && !m_templates.isEmpty()) {
            kept = m_templates.front();
        }
        m_selectedTemplate = kept;
        // With "all" the cashier's mode stands. With any other visibility the mode is forced to
        // it: "custom" moves a till out of "standard", whose switch is then hidden.
        if (m_visibility != QLatin1String("all")) {
            m_mode = m_visibility;
        }
    } catch (const SettingsApiException& error) {
        if (!self || !current(generation)) {
            co_return;
        }
        m_templatesError = error.message();
    } catch (const std::exception&) {
        if (!self || !current(generation)) {
            co_return;
        }
        m_templatesError = QStringLiteral("Could not load custom POS templates.");
    }
    m_loadingTemplates = false;
    update();
}

// Works out whether online orders are available and how many are open. It takes two requests in
// turn, and a failure of the first does not stop the second.
QCoro::Task<void> TillController::loadOrdersState() {
    const quint64 generation = m_generation;
    QPointer self(this);
    if (!hasSession()) {
        co_return;
    }
    const TillInputs in = m_inputs;
    bool liveKey = false;
    try {
        const QList<QJsonObject> keys = co_await in.clients->auth.listApiKeys(in.token, in.businessId);
        for (const QJsonObject& key : keys) {
            const QJsonValue revoked = key.value(QLatin1String("revoked_at"));
            // A key counts as live when "revoked_at" is absent or null. One such key is enough.
            if (revoked.isUndefined() || revoked.isNull()) {
                liveKey = true;
            }
        }
    } catch (const std::exception&) {
        // Without the key list, availability rests on the sales alone: a single storefront sale
        // still turns it on.
        liveKey = false;
    }
    if (!self || !current(generation)) {
        co_return;
    }
    try {
        const QList<PosSaleRecord> sales = co_await in.clients->pos.listSales(in.token, in.businessId);
        if (!self || !current(generation)) {
            co_return;
        }
        static const QStringList kClosed{QStringLiteral("completed"), QStringLiteral("cancelled"),
                                         QStringLiteral("canceled"), QStringLiteral("voided")};
        static const QStringList kOpen{QStringLiteral("pending"), QStringLiteral("processing"),
                                       QStringLiteral("out for delivery"), QStringLiteral("unpaid")};
        bool storefront = false;
        int open = 0;
        for (const PosSaleRecord& sale : sales) {
            const QString channel = sale.channel.trimmed().toLower();
            const QString status = sale.status.trimmed().toLower();
            storefront = storefront || channel == QLatin1String("storefront");
            // A closed status rules a sale out on every channel. Otherwise a storefront or online
            // sale counts whatever its status, while other channels need a status from kOpen. So a
            // storefront sale marked "ready" counts, a "ready" sale on another channel does not,
            // and " Completed " is closed after trimming and lowering.
            if (!kClosed.contains(status) &&
                (channel == QLatin1String("storefront") || channel == QLatin1String("online") || kOpen.contains(status))) {
                ++open;
            }
        }
        m_ordersAvailable = liveKey || storefront;
        m_openOrdersCount = open;
        update();
    } catch (const std::exception&) {
        // A failed listing changes nothing.
    }
}

// Reports through `refresh` and not through changed(). The callback runs at once without a
// session; otherwise it runs when loading starts and again when the answer is applied. An outdated
// answer is dropped without a call.
QCoro::Task<void> TillController::loadCustomers(std::function<void()> refresh) {
    QPointer self(this);
    const quint64 generation = m_generation;
    if (!hasSession()) {
        m_customers.clear();
        m_customersError = QStringLiteral("Select a business to load customers.");
        refresh();
        co_return;
    }
    m_loadingCustomers = true;
    m_customersError.clear();
    refresh();
    const TillInputs in = m_inputs;
    // The rows and the error are gathered in locals, so an answer that turns out to be outdated
    // has touched no member.
    QList<CustomerInfo> loaded;
    QString error;
    try {
        for (const CustomerRecord& record : co_await in.clients->customers.listCustomers(in.token, in.businessId)) {
            loaded.append(CustomerInfo::fromRecord(record));
        }
    } catch (const CustomerApiException& e) {
        error = e.message();
    } catch (const std::exception&) {
        error = QStringLiteral("Could not load saved customers.");
    }
    if (!self || !current(generation)) {
        co_return;
    }
    m_customers = loaded;
    m_customersError = error;
    m_loadingCustomers = false;
    refresh();
}

// Searches the list from the front and gives a copy, so the caller's product does not depend on
// the catalogue's list staying unchanged.
std::optional<Product> TillController::product(const QString& id) const {
    for (const Product& p : m_catalogue.products()) {
        if (p.id == id) {
            return p;
        }
    }
    return std::nullopt;
}

// ---- mode, chips and search ---------------------------------------------------------

void TillController::setMode(const QString& mode) {
    m_mode = mode;
    update();
}

void TillController::selectTemplate(const CustomTemplate& t) {
    // Choosing a template also switches the mode, so the two cannot disagree after a tap on a
    // template.
    m_mode = QStringLiteral("custom");
    m_selectedTemplate = t;
    update();
}

void TillController::setCategory(const QString& category) {
    m_category = category;
    emit productsChanged();
    update();
}

void TillController::setSearchText(const QString& text) {
    if (text == m_search) {
        return;
    }
    m_search = text;
    // Only productsChanged is sent here, as the text affects the grid's rows; changed() is not
    // raised for each typed letter.
    emit productsChanged();
}

// Gives indexes into products(), valid only for the list as it stands now. It is const but fills a
// mutable cache, keyed by the search key and emptied when the category or the product version
// differs from the one it was built for.
std::vector<int> TillController::filtered() const {
    const std::vector<Product>& products = m_catalogue.products();
    const CatalogueIndex& index = m_catalogue.index();
    if (m_filterCategory != m_category || m_filterProducts != m_productsVersion) {
        m_filterCache.clear();
        m_filterCategory = m_category;
        m_filterProducts = m_productsVersion;
    }
    const QString key = queryKey(m_search);
    if (auto hit = m_filterCache.constFind(key); hit != m_filterCache.constEnd()) {
        return *hit;
    }
    // The longest cached query that the new one extends holds every row it can keep.
    const std::vector<int>* base = nullptr;
    int baseLength = -1;
    for (auto it = m_filterCache.constBegin(); it != m_filterCache.constEnd(); ++it) {
        // With "co" and "cof" cached and "coff" typed, both are prefixes and "cof" wins with
        // length 3. The start value of -1 lets even the empty key with length 0 match, but the
        // test below sends that case to a full pass.
        if (key.startsWith(it.key()) && it.key().size() > baseLength) {
            base = &it.value();
            baseLength = static_cast<int>(it.key().size());
        }
    }
    std::vector<int> rows;
    // Narrowing from the empty query's rows would test every product one by
    // one: a single pass over the keys is quicker.
    if (base != nullptr && baseLength > 0) {
        // `base` points into the cache, so the narrowing must be done before the clean-up and the
        // insert below change the hash.
        rows = index.narrow(products, *base, m_category, key);
    } else {
        rows = index.filter(products, m_category, key);
    }
    // Only the prefixes of what is being typed are worth keeping.
    for (auto it = m_filterCache.begin(); it != m_filterCache.end();) {
        // Keys stay when they are a prefix of the new key or extend it. Going back from "cof" to
        // "co" keeps "cof" for retyping, while typing "tea" drops both. std::next and erase each
        // give the next iterator, which is why the loop header has no step.
        it = key.startsWith(it.key()) || it.key().startsWith(key) ? std::next(it) : m_filterCache.erase(it);
    }
    m_filterCache.insert(key, rows);
    return rows;
}

// When no product matches, the search and category stay as they are. The match needs the present
// m_search and category, so both are reset only after the product has been handed to the cart.
// True means a product was matched, even if addToCart then reports it out of stock.
bool TillController::submitSearch(const QString& text) {
    const std::optional<int> row = scanMatch(m_catalogue.products(), m_category, m_search, text);
    if (!row) {
        return false;
    }
    addToCart(m_catalogue.products()[*row].id);
    m_search.clear();
    m_category = kAll;
    emit searchCleared();
    emit productsChanged();
    update();
    return true;
}

// ---- cart -------------------------------------------------------------------------------

void TillController::setCartPanelOpen(bool open) {
    m_cartPanelOpen = open;
    update();
}

// Closes the panel once the last line is gone. Cart edits that can only add lines do not come
// through here.
void TillController::afterCartChange() {
    if (m_cart.isEmpty()) {
        m_cartPanelOpen = false;
    }
    update();
}

void TillController::addToCart(const QString& productId) {
    // The local variable hides the method of the same name, hence the this-> in its own
    // initialiser.
    const std::optional<Product> product = this->product(productId);
    if (!product) {
        return;
    }
    switch (addOne(m_cart, *product)) {
    case AddOutcome::outOfStock:
        toast(product->name + QStringLiteral(" is out of stock."), ToastType::error);
        return;
    case AddOutcome::needsSerials:
        // The serial flow goes on after this function has returned. It takes its product by value,
        // because the local copy here is gone by the time the serials arrive.
        selectSerials(*product);
        return;
    case AddOutcome::newLine:
        // Only the line that makes the cart non-empty opens the panel; a second line leaves the
        // panel as the cashier set it.
        if (m_cart.size() == 1) {
            m_cartPanelOpen = true;
        }
        break;
    case AddOutcome::added:
    case AddOutcome::atStock:
        break;
    }
    update();
}

QCoro::Task<void> TillController::selectSerials(Product product) {
    QPointer self(this);
    if (!hasSession()) {
        toast(kSignIn, ToastType::error);
        co_return;
    }
    // Serials already in the cart are withheld from the dialog, so the same unit cannot be picked
    // for a second line. They are read before the request goes out.
    const QStringList taken = serialsInCart(m_cart, product.id);
    const TillInputs in = m_inputs;
    try {
        QStringList offered;
        for (const QString& serial : co_await in.clients->stock.listAvailableSerials(in.token, in.businessId, product.id)) {
            if (!taken.contains(serial)) {
                offered.append(serial);
            }
        }
        if (!self) {
            co_return;
        }
        if (offered.isEmpty()) {
            toast(QStringLiteral("No available serials for ") + product.name + QLatin1Char('.'), ToastType::error);
            co_return;
        }
        // std::function throws when called empty, so a till that was given no picker ends the flow
        // here.
        if (!m_pickSerials) {
            co_return;
        }
        const std::optional<QStringList> chosen = co_await m_pickSerials(product.name, offered);
        if (!self || !chosen || chosen->isEmpty()) {
            co_return;
        }
        // The quantity comes from the number of serials, so the two agree when the line is
        // created: three chosen serials make one line with quantity 3.
        m_cart.append({product, static_cast<double>(chosen->size()), *chosen});
        if (m_cart.size() == 1) {
            m_cartPanelOpen = true;
        }
        update();
        toast(QString::number(chosen->size()) + QStringLiteral(" serials added to cart."), ToastType::success);
    } catch (const StockApiException& error) {
        if (self) {
            toast(error.message(), ToastType::error);
        }
    } catch (const std::exception&) {
        if (self) {
            toast(QStringLiteral("Could not load serials."), ToastType::error);
        }
    }
}

void TillController::addCustomLine(const CartItem& line) {
    m_cart.append(line);
    if (m_cart.size() == 1) {
        m_cartPanelOpen = true;
    }
    update();
    toast(line.product.name + QStringLiteral(" added to cart."), ToastType::success);
}

void TillController::updateQty(const QString& productId, double step) {
    till::updateQty(m_cart, productId, step);
    afterCartChange();
}

void TillController::setQty(const QString& productId, double value) {
    till::setQty(m_cart, productId, value);
    afterCartChange();
}

void TillController::removeLine(int index) {
    // An index outside the cart removes nothing, though the signal is still sent.
    if (index >= 0 && index < m_cart.size()) {
        m_cart.removeAt(index);
    }
    afterCartChange();
}

void TillController::clearCart() {
    m_cart.clear();
    afterCartChange();
}

void TillController::setCustomer(const CustomerInfo& customer) {
    m_customer = customer;
    update();
}

void TillController::prependCustomer(const CustomerInfo& customer) {
    m_customers.prepend(customer);
}

// ---- totals -------------------------------------------------------------------------------

void TillController::setDiscountType(const QString& type) {
    m_discountType = type;
    // The typed figure belongs to the old type. Kept across the switch, a "10" meant as ten
    // percent would be read in the new type's unit.
    m_discountText.clear();
    update();
}

void TillController::setDiscountText(const QString& text) {
    // Setting the same text again sends no signal, so a field that is refreshed from changed() and
    // writes its text back does not start a loop.
    if (text != m_discountText) {
        m_discountText = text;
        update();
    }
}

// ---- checkout -----------------------------------------------------------------------------

QCoro::Task<void> TillController::checkout(CheckoutRequest request, BoundCallback<> onClose) {
    // The flag is set below before the first wait, with no suspension in between, so a second tap
    // during the request ends here.
    if (m_checkingOut) {
        co_return;
    }
    if (!hasSession()) {
        toast(kSignIn, ToastType::error);
        co_return;
    }
    if (hasCustomLine(m_cart)) {
        toast(QStringLiteral("Custom order checkout is not available yet."), ToastType::error);
        co_return;
    }
    // The discount cannot push the amount due below zero: a total of 80 with a discount of 100
    // gives 0. The credit check works on this figure, and a customer whose name is only spaces
    // does not count as named.
    const double due = std::max(0.0, checkoutTotal() - request.discountAmount);
    const bool named = m_customer && !m_customer->name.trimmed().isEmpty();
    if (isCredit(due, request.amountPaid) && !named) {
        toast(QStringLiteral("Select a customer for credit sales."), ToastType::error);
        co_return;
    }

    // The request id is derived from this draft's JSON, so every field that makes up the sale must
    // be filled in before the id is asked for. A field set later would not be seen when a retry is
    // compared with the earlier attempt.
    PosSaleDraft draft;
    if (m_customer) {
        draft.customerId = m_customer->id.trimmed();
        draft.customerName = m_customer->name.trimmed();
        draft.customerPhone = m_customer->phone.trimmed();
    }
    draft.discountAmount = request.discountAmount;
    draft.taxAmount = request.taxAmount;
    draft.pricesIncludeTax = m_tax.pricesIncludeTax;
    draft.amountPaid = request.amountPaid;
    for (const CartItem& line : m_cart) {
        draft.items.append({line.product.id, line.product.name, line.quantity, line.product.unitPrice, line.serials});
    }
    // With nothing paid, the draft carries no payment entry at all instead of one with amount 0.
    if (request.amountPaid > 0) {
        PosSalePaymentDraft payment;
        payment.method = request.paymentMethod;
        payment.amount = request.amountPaid;
        draft.payments.append(payment);
    }
    // The same sale after a failure without an answer goes out under the
    // same request id; anything else is a new request.
    draft.requestId = m_identity.requestIdFor(draft.toJson().toJson());

    m_checkingOut = true;
    update();
    QPointer self(this);
    const TillInputs in = m_inputs;
    // The cart is emptied once the sale is stored, but its lines are still needed afterwards to
    // lower the stock.
    const QList<CartItem> sold = m_cart;
    try {
        const PosSaleRecord created = co_await in.clients->pos.createSale(in.token, in.businessId, draft);
        if (!self) {
            co_return;
        }
        m_identity.succeeded();
        // The cart is emptied only after the back end has answered. On a failure it stays as it
        // was, so the cashier can try again and an unchanged sale yields the same draft.
        m_cart.clear();
        m_cartPanelOpen = false;
        onClose();
        for (const CartItem& line : sold) {
            // The sold quantities come off the local stock at once, so the grid is up to date
            // while the quiet reload below is still fetching the list.
            m_catalogue.lowerStock(line.product.id, line.quantity);
        }
        m_discountText.clear();
        // Released before the receipt is printed, so a slow printer does not hold up the next
        // sale.
        m_checkingOut = false;
        emit productsChanged();
        update();
        loadProducts(true);
        toast(QStringLiteral("Sale ") + created.receiptNumber + QStringLiteral(" completed."), ToastType::success);
        emit saleCompleted(created.receiptNumber);
        co_await printReceipt(created);
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        // The identity is given the exception itself, since whether the request id is kept depends
        // on the kind of failure.
        m_identity.failed(error);
        m_checkingOut = false;
        update();
        // A PosApiException carries a message fit to show as it is; other errors get a lead-in so
        // the cashier knows the sale was not completed.
        if (const auto* pos = dynamic_cast<const PosApiException*>(&error)) {
            toast(pos->message(), ToastType::error);
        } else {
            toast(QStringLiteral("Could not complete sale: ") + errorText(error), ToastType::error);
        }
    }
}

// Standard exceptions are caught in here and end as a toast. checkout awaits this inside its own
// try, so one that escaped would be reported as a failed sale although the sale is stored.
QCoro::Task<void> TillController::printReceipt(PosSaleRecord sale) {
    QPointer self(this);
    // The settings are missing when loadTemplates has not succeeded yet. They must be read before
    // the auto-print test below, because m_autoPrint is false until then and the receipt would be
    // skipped silently.
    if (!m_settings) {
        // Read once and kept for the next sales.
        try {
            const TillInputs in = m_inputs;
            BusinessSettingsRecord settings = co_await in.clients->settings.getSettings(in.token, in.businessId);
            if (!self) {
                co_return;
            }
            m_settings = settings;
            m_autoPrint = settings.autoPrintReceipts;
        } catch (const std::exception&) {
            // The sale is stored; only its receipt could not be prepared.
            if (self) {
                toast(QStringLiteral("Sale saved. Receipt printer unavailable."), ToastType::error);
            }
            co_return;
        }
    }
    if (!m_autoPrint) {
        co_return;
    }
    try {
        co_await ThermalReceiptPrinter::printSaleReceipt(sale, m_settings);
    } catch (const std::exception&) {
        if (self) {
            toast(QStringLiteral("Sale saved. Receipt printer unavailable."), ToastType::error);
        }
    }
}

} // namespace till
