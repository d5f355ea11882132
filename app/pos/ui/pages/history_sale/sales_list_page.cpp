/*
 * Runs the frame of a paged list whose subclass supplies toolbar, header, rows and match count.
 * The subclass calls buildFrame when its own fields are ready; that builds the lasting parts and
 * ends in refreshList, which redraws header, content and footer from m_loading, m_error, m_page
 * and the match count. A load goes through startLoad, the request and finishLoad, and redraws at
 * both ends. Delete and share work through coroutines that check a QPointer before they touch the
 * page again.
 */
#include "app/pos/ui/pages/history_sale/sales_list_page.hpp"

#include "app/pos/ui/pages/edit_sale/edit_sale_page.hpp"
#include "app/pos/ui/pages/history_sale/list_parts.hpp"
#include "app/pos/ui/pages/history_sale/selected_sale.hpp"
#include "app/pos/ui/pages/show_sale/sale_widgets.hpp"
#include "app/pos/ui/pages/show_sale/show_sale_page.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/export_toast.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace sales {

// Leaves the frame unbuilt, because that needs the subclass's virtual methods. Until buildFrame
// runs, m_cardLayout is null and refreshList does nothing.
SalesListPage::SalesListPage(PageContext context, const QString& name, int pageSize, QWidget* parent)
    : SectionPage(std::move(context), parent), m_pageSize(pageSize) {
    setObjectName(name);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget;
    root->addWidget(m_stack);
    m_list = new QWidget;
    m_stack->addWidget(m_list);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setSpacing(0);
    // The context is handed over as a function, so each use gets the page's current one and not
    // the one from construction.
    m_selected = new SelectedSale(m_stack, m_list, [this] { return this->context(); }, [this] { reload(); });
}

ShowSalePage* SalesListPage::detailPage() const {
    return m_selected->detail();
}

EditSalePage* SalesListPage::editPage() const {
    return m_selected->edit();
}

void SalesListPage::showSelection() {
    m_selected->show();
}

// Turns an exception into a value: with the second part set, the list is empty. No member is used,
// so the answer does not depend on the page still existing.
QCoro::Task<std::pair<QList<PosSaleRecord>, std::optional<QString>>> SalesListPage::listSales(PageContext context) {
    std::pair<QList<PosSaleRecord>, std::optional<QString>> answer;
    try {
        answer.first = co_await context.clients->pos.listSales(context.accessToken, context.businessId);
    } catch (const std::exception& error) {
        answer.second = ::errorText(error);
    }
    co_return answer;
}

QCoro::Task<std::optional<QString>> SalesListPage::deleteWithRetry(PageContext context, QString saleId) {
    RequestIdentity identity;
    // The entry in m_deletes is made on the first try and stays after a failure, so another try
    // for the same sale asks the same entry for its request id.
    identity.requestId = m_deletes[saleId].requestIdFor(saleId.toUtf8());
    QPointer<SalesListPage> self(this);
    std::optional<QString> failure;
    try {
        co_await context.clients->pos.deleteSale(context.accessToken, context.businessId, saleId, identity);
    } catch (const std::exception& error) {
        failure = ::errorText(error);
        // Only the bookkeeping needs the page. The failure is returned even when the page is gone.
        if (self) {
            m_deletes[saleId].failed(error);
        }
    }
    if (self && !failure) {
        m_deletes.remove(saleId);
    }
    co_return failure;
}

// Takes any number: refreshList passes it to Paging::of and stores the page that comes back.
void SalesListPage::goToPage(int page) {
    m_page = page;
    refreshList();
}

void SalesListPage::resizeEvent(QResizeEvent* event) {
    SectionPage::resizeEvent(event);
    // Rebuilds only when the window crosses kNarrow; a resize that stays on one side keeps the
    // widgets.
    if ((window()->width() < kNarrow) != m_narrow) {
        buildFrame();
    }
}

void SalesListPage::buildFrame() {
    m_narrow = window()->width() < kNarrow;
    // takeAt hands the layout item to the caller, hence the delete. Spacings have no widget, which
    // is what the null test is for.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (item->widget() != nullptr) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    // These widgets belonged to the card being removed. If the pointers stayed set, refreshList
    // would try to take them out of the new card's layout.
    m_content = nullptr;
    m_footer = nullptr;
    m_footerLine = nullptr;
    const int side = m_narrow ? 12 : 24;
    m_listLayout->setContentsMargins(side, 16, side, 16);
    m_header = new QWidget;
    m_listLayout->addWidget(m_header);
    m_listLayout->addSpacing(16);
    m_cards = new SummaryCards;
    m_listLayout->addWidget(m_cards);
    m_listLayout->addSpacing(m_narrow ? 16 : 24);
    QWidget* card = borderedCard(objectName() + QStringLiteral("Card"));
    m_listLayout->addWidget(card, 1);
    m_cardLayout = new QVBoxLayout(card);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(0);
    m_cardLayout->addWidget(buildToolbar());
    m_cardLayout->addWidget(divider(0.6));
    refreshList();
}

// The flags name the view to open. With history false and orders true, a click first reports
// history off and then orders on; with both false it reports both off.
QPushButton* SalesListPage::navigationButton(const QString& text, const QString& name, bool history, bool orders) {
    QPushButton* button = outlinedButton(text);
    button->setObjectName(name);
    connect(button, &QPushButton::clicked, this, [this, history, orders] {
        // A copy, since the first callback may change the page's context while the later ones are
        // still to be called.
        const PageContext ctx = context();
        // The flag that turns off goes first, as the host's navigation does.
        if (!orders && ctx.onShowOrdersChanged) {
            ctx.onShowOrdersChanged(false);
        }
        if (!history && ctx.onShowHistoryChanged) {
            ctx.onShowHistoryChanged(false);
        }
        if (history && ctx.onShowHistoryChanged) {
            ctx.onShowHistoryChanged(true);
        }
        if (orders && ctx.onShowOrdersChanged) {
            ctx.onShowOrdersChanged(true);
        }
    });
    return button;
}

QWidget* SalesListPage::refreshButton(const QString& tooltip) {
    auto* refresh = new IconButton(AppIcons::refresh, 20);
    refresh->setObjectName(QStringLiteral("refreshList"));
    refresh->setToolTip(tooltip);
    connect(refresh, &IconButton::clicked, this, &SalesListPage::reload);
    return refresh;
}

// On false the load is already over: the error is shown and loadFinished has been emitted, so the
// caller only has to return.
bool SalesListPage::startLoad(const PageContext& context, const QString& noSession) {
    if (!context.hasSession()) {
        m_error = noSession;
        finishLoad();
        return false;
    }
    m_loading = true;
    m_error.clear();
    refreshList();
    return true;
}

// The signal follows the redraw, so listeners find the page in its new state.
void SalesListPage::finishLoad() {
    m_loading = false;
    refreshList();
    emit loadFinished();
}

void SalesListPage::refreshList() {
    if (m_cardLayout == nullptr) {
        return;
    }
    const int count = matchCount();
    const Paging paging = Paging::of(count, m_page, m_pageSize);
    // Written back because a filter or a deletion may have left fewer pages than m_page assumes.
    m_page = paging.page;

    // A widget holds one layout at a time, so the old one must go before the new one can be
    // installed.
    delete m_header->layout();
    // Direct children only: each deletes its own children, and a recursive list would go on to
    // delete those a second time.
    qDeleteAll(m_header->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    m_cards->setCards(fillHeader(header));

    // deleteLater is needed because Retry and the page buttons sit inside these widgets and reach
    // this method from their own click.
    for (QWidget* old : {m_content, m_footerLine, static_cast<QWidget*>(m_footer)}) {
        if (old != nullptr) {
            m_cardLayout->removeWidget(old);
            old->deleteLater();
        }
    }
    m_footer = nullptr;
    m_footerLine = nullptr;
    // The order sets the priority: loading hides an older error, and an error hides the empty
    // text.
    if (m_loading) {
        m_content = loadingContent();
    } else if (!m_error.isEmpty()) {
        m_content = errorContent(m_error, [this] { reload(); });
    } else if (count == 0) {
        m_content = emptyContent(m_emptyText);
    } else {
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // The rows lie on the card, as its toolbar and footer do.
        setStyleRole(scroll, StyleRole::rowsOnCard);
        scroll->setWidget(buildRows(paging.start, paging.end));
        m_content = scroll;
    }
    m_cardLayout->addWidget(m_content, 1);
    // The same conditions as for the rows above, so the footer appears only together with rows.
    if (!m_loading && m_error.isEmpty() && count > 0) {
        m_footerLine = divider(0.6);
        m_footer = new ListFooter(m_narrow);
        m_footer->setState(paging, count);
        connect(m_footer, &ListFooter::pageRequested, this, &SalesListPage::goToPage);
        m_cardLayout->addWidget(m_footerLine);
        m_cardLayout->addWidget(m_footer);
    }
}

// A sale already being shared is skipped; its id leaves m_sharing after success and failure alike,
// so sharing can be tried again.
QCoro::Task<void> SalesListPage::shareSale(PageContext context, QString saleId, bool withShippingAddress) {
    if (m_sharing.contains(saleId)) {
        co_return;
    }
    m_sharing.insert(saleId);
    QPointer<SalesListPage> self(this);
    const ListOutcome outcome = co_await shareFromList(std::move(context), saleId, withShippingAddress);
    if (!self) {
        co_return;
    }
    m_sharing.remove(saleId);
    if (!outcome.failure) {
        showSharedFile(this, outcome.sharedPath, outcome.opened,
                       QStringLiteral("Receipt ") + outcome.receiptNumber + QStringLiteral(" ready to share."));
    } else {
        showTopToast(this, QStringLiteral("Could not share PDF."), ToastType::error);
    }
}

} // namespace sales
