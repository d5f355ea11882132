/*
 * Shows one child page at a time in the Point of Sale section: the till, the sales history or the
 * orders queue. The context's two flags are turned into a choice, and build swaps the child when
 * that choice changes; while it stays the same, contextChanged hands the new context to the child
 * in place. Navigation runs the other way: the child calls an action, which sets the flags through
 * callbacks copied from the context.
 */
#include "app/pos/ui/pages/sale/new_sale_page.hpp"

#include "app/pos/ui/pages/sale/pos_terminal.hpp"

#include <QLabel>
#include <QVBoxLayout>

SalesPages& SalesPages::instance() {
    static SalesPages pages;
    return pages;
}

NewSalePage::NewSalePage(PageContext context, QWidget* parent) : SectionPage(std::move(context), parent) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The parameter has been moved from by now and hides the method of the same name, so the
    // context is read back from the base class.
    m_shown = choose(this->context());
    build();
}

NewSalePage::Shown NewSalePage::choose(const PageContext& context) {
    if (context.showOrders) {
        return Shown::orders;
    }
    return context.showHistory ? Shown::history : Shown::till;
}

till::PosTerminal* NewSalePage::terminal() const {
    return qobject_cast<till::PosTerminal*>(m_child.data());
}

SalesPageArgs NewSalePage::salesArgs() const {
    const PageContext& ctx = context();
    SalesPageArgs args;
    args.context = ctx;
    args.selectedSaleId = ctx.viewSaleId ? ctx.viewSaleId : ctx.editSaleId;
    args.editing = ctx.editSaleId.has_value();
    auto setHistory = ctx.onShowHistoryChanged;
    auto setOrders = ctx.onShowOrdersChanged;
    args.onBackToTill = [setHistory, setOrders] {
        if (setOrders) {
            setOrders(false);
        }
        if (setHistory) {
            setHistory(false);
        }
    };
    args.onOpenHistory = [setHistory, setOrders] {
        // Orders outrank history in choose, so the orders flag has to go off for the history to
        // show.
        if (setOrders) {
            setOrders(false);
        }
        if (setHistory) {
            setHistory(true);
        }
    };
    args.onOpenOrders = [setHistory, setOrders] {
        if (setHistory) {
            setHistory(false);
        }
        if (setOrders) {
            setOrders(true);
        }
    };
    return args;
}

till::TillInputs NewSalePage::tillInputs() const {
    const SalesPageArgs args = salesArgs();
    till::TillInputs in;
    in.token = context().accessToken;
    in.businessId = context().businessId;
    in.clients = context().clients;
    in.reloadCounter = context().reloadCounter;
    in.onOpenHistory = args.onOpenHistory;
    in.onOpenOrders = args.onOpenOrders;
    return in;
}

void NewSalePage::build() {
    if (m_child) {
        // The switch may come from a click inside the child itself, so it is hidden now and
        // deleted once control is back in the event loop.
        m_child->hide();
        m_child->deleteLater();
    }
    QWidget* child = nullptr;
    const SalesPages& pages = SalesPages::instance();
    if (m_shown == Shown::till) {
        // A new till starts with an empty cart.
        delete m_till.data();
        m_till = new till::TillController(this, this);
        // The terminal's constructor reads the clients through the inputs, so they are set first.
        m_till->setInputs(tillInputs());
        child = new till::PosTerminal(m_till, this);
    } else {
        const auto& factory = m_shown == Shown::orders ? pages.orders : pages.history;
        child = factory ? factory(salesArgs()) : nullptr;
        if (child == nullptr) {
            child = new QLabel(context().title, this);
        }
    }
    child->setParent(this);
    m_child = child;
    m_layout->addWidget(child);
    child->show();
}

void NewSalePage::load() {}

void NewSalePage::contextChanged(const PageContext&) {
    const Shown next = choose(context());
    if (next != m_shown) {
        m_shown = next;
        build();
        return;
    }
    if (terminal() != nullptr && m_till) {
        m_till->setInputs(tillInputs());
    } else if (auto* page = qobject_cast<SectionPage*>(m_child.data())) {
        // The history and queue pages keep their filters and page and take
        // the new arguments (a new token or business reloads them).
        page->setContext(context());
    } else {
        // This child cannot take a context, like the title label used when a factory is unset or
        // returns null, so it is built anew.
        build();
    }
}

void registerSalePages(PageRegistry& registry) {
    registry.add(PageKind::NewSalePage, [](const PageContext& context) { return new NewSalePage(context); });
}
