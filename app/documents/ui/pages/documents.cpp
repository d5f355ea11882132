/*
 * Runs the documents section: a filterable, paged list of records, and in the same stack the pages
 * for creating, editing or viewing one. A filter or search change updates the list state, redraws
 * at once and starts a load; the answer replaces the loaded records and redraws again, unless a
 * newer load has begun. Paging and the summary cards work on the records already loaded. The page
 * context decides which stacked page is on top, and row actions either call back to the host
 * through it or run as coroutines here. Those check that the page still exists after waiting,
 * before they touch it.
 */
#include "app/documents/ui/pages/documents.hpp"

#include "app/documents/ui/document_output.hpp"
#include "app/documents/ui/pages/new_document.hpp"
#include "app/documents/ui/pages/show_document.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/export_helper.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/utils/pdf_invoice_api.hpp"
#include "app/shared/utils/thermal_receipt_printer.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/export_menu.hpp"
#include "app/shared/widgets/list_frame.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/widgets/export_toast.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace documents_ui {

namespace {

constexpr char16_t kInvoiceIcon = 0xe8b0;   // receipt
constexpr char16_t kQuotationIcon = 0xe873; // description

constexpr ColorRole kGreen = ColorRole::success;
constexpr ColorRole kBlue = ColorRole::accent;
constexpr ColorRole kAmber = ColorRole::warning;

// Ignores case, and anything that is not an invoice gets the quotation icon.
char16_t typeIcon(const QString& type) {
    return type.toLower() == QLatin1String("invoice") ? kInvoiceIcon : kQuotationIcon;
}

ui::Badge* typeBadge(const QString& type) {
    const QString label = typeLabel(type);
    return new ui::Badge(label, label == QLatin1String("Invoice") ? kGreen : kBlue);
}

ui::Badge* paymentBadge(const QString& status) {
    // The role is looked up from the raw status, so an empty one reads "Unpaid" but is drawn in
    // the muted role, not the error role of a stored "unpaid".
    return new ui::Badge(status.isEmpty() ? QStringLiteral("Unpaid") : status, paymentRole(status));
}

ui::Badge* statusBadge(const QString& status) {
    // An empty status shows as "Draft" and both forms end in the muted role, so they look alike.
    return new ui::Badge(status.isEmpty() ? QStringLiteral("Draft") : status, statusRole(status));
}

} // namespace

// Matching ignores case. A status outside the three known ones is muted, so a new value from the
// server still gets a badge.
ColorRole paymentRole(const QString& paymentStatus) {
    const QString s = paymentStatus.toLower();
    if (s == QLatin1String("paid")) {
        return kGreen;
    }
    if (s == QLatin1String("partial")) {
        return kAmber;
    }
    if (s == QLatin1String("unpaid")) {
        return ColorRole::error;
    }
    return ColorRole::muted;
}

// "Draft" has no branch of its own: it takes the muted fallback together with empty and unknown
// statuses.
ColorRole statusRole(const QString& status) {
    const QString s = status.toLower();
    if (s == QLatin1String("accepted")) {
        return kGreen;
    }
    if (s == QLatin1String("sent")) {
        return kBlue;
    }
    if (s == QLatin1String("void")) {
        return ColorRole::error;
    }
    return ColorRole::muted;
}

DocumentsPage::DocumentsPage(PageContext context, QWidget* parent)
    : SectionPage(std::move(context), parent), m_frame(new ui::ListFrame(QStringLiteral("documents"))) {
    setObjectName(QStringLiteral("documentsPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QWidget(this);
    m_pages = new QStackedLayout(holder);
    m_pages->addWidget(m_frame);
    outer->addWidget(holder);

    m_typeDropdown = new ui::FilterDropdown({}, QString());
    // The first text of each pair is the value kept in m_typeFilter and passed to the request, the
    // second is the label on screen.
    m_typeDropdown->setLabelledChoices({{QStringLiteral("All Types"), QStringLiteral("All Types")},
                                        {QStringLiteral("quotation"), QStringLiteral("Quotations")},
                                        {QStringLiteral("invoice"), QStringLiteral("Invoices")}},
                                       m_typeFilter);
    m_statusDropdown = new ui::FilterDropdown({QStringLiteral("All Status"), QStringLiteral("Draft"), QStringLiteral("Sent"),
                                               QStringLiteral("Accepted"), QStringLiteral("Void")},
                                              m_state.statusFilter);
    m_search = ui::ListFrame::searchField(QStringLiteral("Search documents..."));
    auto* exportButton = new ui::ExportButton;
    QPushButton* add = ui::addButton();
    m_frame->setToolbar({m_typeDropdown, m_statusDropdown}, m_search, exportButton, add);
    // fillTable adds its cells in exactly this order, so a column added or moved here needs the
    // same change there. The last column has no title and holds the row's action button.
    m_frame->setTable(new ui::FlexTable({{QStringLiteral("Document"), 1.5, true, true},
                                         {QStringLiteral("Type"), 1.1},
                                         {QStringLiteral("Customer"), 2.0},
                                         {QStringLiteral("Issue Date"), 1.3, false, true},
                                         {QStringLiteral("Total"), 1.4, true, true},
                                         {QStringLiteral("Payment"), 1.2},
                                         {QStringLiteral("Status"), 1.2},
                                         {QString(), 0}}));
    connect(m_typeDropdown, &ui::FilterDropdown::chosen, this, [this](const QString& value) {
        // The type filter is kept outside m_state, so the page number is set back to 1 by hand
        // here; otherwise a shorter result could open on a later page.
        m_typeFilter = value.isEmpty() ? QStringLiteral("All Types") : value;
        m_state.page = 1;
        redraw();
        load();
    });
    connect(m_statusDropdown, &ui::FilterDropdown::chosen, this, [this](const QString& value) {
        m_state.setStatusFilter(value);
        redraw();
        load();
    });
    // Every change of the text starts its own load without waiting for the previous one. reload()
    // discards the answers that a later keystroke has made out of date.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_state.setSearch(text);
        redraw();
        load();
    });
    connect(exportButton, &ui::ExportButton::excelRequested, this, &DocumentsPage::exportExcel);
    connect(exportButton, &ui::ExportButton::pdfRequested, this, &DocumentsPage::exportPdf);
    connect(add, &QPushButton::clicked, this, [this] {
        // Read through this-> at click time, so a context set later is honoured. The constructor's
        // parameter of the same name has been moved from by then.
        if (this->context().onCreate) {
            this->context().onCreate();
        }
    });
    // The whole result is held in m_documents, so turning a page needs a redraw but no new
    // request.
    m_frame->followPaging(this, m_state, [this] { redraw(); });
    // Both calls come last because redraw() writes to the dropdowns, cards and footer, and
    // choosePage() needs the stack that already holds the list.
    redraw();
    choosePage();
}

SummaryCards* DocumentsPage::cards() const {
    return m_frame->cards();
}

ui::TableFooter* DocumentsPage::footer() const {
    return m_frame->footer();
}

ui::FlexTable* DocumentsPage::table() const {
    return m_frame->table();
}

QWidget* DocumentsPage::cardList() const {
    return m_frame->cardList();
}

ui::CenteredMessage* DocumentsPage::message() const {
    return m_frame->message();
}

QWidget* DocumentsPage::listView() const {
    return m_frame;
}

// Drops the records and redraws at once, so the counts and sums fall to zero. It does not start a
// load.
void DocumentsPage::forgetLoaded() {
    m_documents.clear();
    redraw();
}

void DocumentsPage::contextChanged(const PageContext& previous) {
    // The previous context is not needed: choosePage() compares the wanted page with m_subKind and
    // m_subId.
    Q_UNUSED(previous);
    choosePage();
}

// Brings the stack in line with the context. The kinds are 0 for the list, 1 for a new document, 2
// for editing and 3 for viewing. If several are set, creating wins over editId and editId over
// viewId.
void DocumentsPage::choosePage() {
    const PageContext& ctx = context();
    int kind = 0;
    QString id;
    if (ctx.creating) {
        kind = 1;
    } else if (ctx.editId) {
        kind = 2;
        id = *ctx.editId;
    } else if (ctx.viewId) {
        kind = 3;
        id = *ctx.viewId;
    }
    // The sub-page gets its own copy of the context, marked as not standalone and carrying the
    // chosen record's id, or no id when a document is being created.
    PageContext sub = ctx;
    sub.standalone = false;
    sub.recordId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    QPointer<DocumentsPage> self(this);
    auto reloadingSaved = [self] {
        if (!self) {
            return;
        }
        // The callback is copied before it runs, because the host may answer it by setting a new
        // context, which would replace the stored function during its own call. It may also close
        // this page, hence the second test of self before reloading.
        const auto onSaved = self->context().onSaved;
        if (onSaved) {
            onSaved();
        }
        if (self) {
            QCoro::connect(self->reload(), self.data(), [] {});
        }
    };
    // The viewing page gets an edit callback that ignores the id passed in and uses the one being
    // viewed. The other pages get the save callback that tells the host first and then reloads the
    // list.
    if (kind == 3) {
        const QString viewId = id;
        sub.onEdit = [self, viewId](const QString&) {
            if (self && self->context().onEdit) {
                self->context().onEdit(viewId);
            }
        };
    } else {
        sub.onSaved = reloadingSaved;
    }

    // When the same page for the same record is already open, only its context is renewed.
    // Rebuilding it would throw away what the user has typed, for instance when just the access
    // token changes during an edit.
    if (kind == m_subKind && id == m_subId && (kind == 0 || m_subPage)) {
        if (auto* page = qobject_cast<SectionPage*>(m_subPage.data())) {
            page->setContext(sub);
        }
        return;
    }
    if (m_subPage) {
        m_pages->removeWidget(m_subPage);
        m_subPage->hide();
        // Removing a widget from the stack does not delete it. Deletion is deferred because this
        // call can come from a callback of that very page, such as its save, which still has code
        // to finish.
        m_subPage->deleteLater();
        m_subPage = nullptr;
    }
    // Recorded before the new page is built, so that the next context change is compared with what
    // is now on display.
    m_subKind = kind;
    m_subId = id;
    switch (kind) {
    case 1:
        m_subPage = new NewDocumentPage(sub);
        break;
    case 2:
        m_subPage = new EditDocumentPage(sub);
        break;
    case 3:
        m_subPage = new ShowDocumentPage(sub);
        break;
    default:
        break;
    }
    if (m_subPage) {
        m_pages->addWidget(m_subPage);
        m_pages->setCurrentWidget(m_subPage);
    } else {
        m_pages->setCurrentWidget(m_frame);
    }
}

void DocumentsPage::load() {
    // Starts the load without waiting for it; the callback is empty because reload() does its own
    // redrawing and error handling.
    QCoro::connect(reload(), this, [] {});
}

// Loads the records for the current filters and redraws. A failed request ends up in the list
// state and is not thrown. loaded() is emitted for success, failure and a missing session, but not
// for a load that a newer one has replaced.
QCoro::Task<void> DocumentsPage::reload() {
    // Taken before the session test, so signing out also makes requests that are still under way
    // count as old.
    const quint64 generation = beginLoad();
    // A copy, because the page's context can change while the request is being awaited.
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        m_state.loading = false;
        m_state.error = QStringLiteral("Sign in and select a business to view documents.");
        m_documents.clear();
        redraw();
        emit loaded();
        co_return;
    }
    m_state.startLoad();
    redraw();
    // The "All" choices exist only on screen; for the request they become an empty string.
    const QString status = m_state.statusFilter == QLatin1String(ui::kAllStatus) ? QString() : m_state.statusFilter;
    const QString type = m_typeFilter == QLatin1String("All Types") ? QString() : m_typeFilter;
    QPointer<DocumentsPage> self(this);
    try {
        QList<DocumentRecord> documents =
            co_await ctx.clients->documents.listDocuments(ctx.accessToken, ctx.businessId, m_state.search, status, type);
        // Only the newest load counts: the answer to "I" arriving after the
        // answer to "INV" changes nothing.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_documents = std::move(documents);
        m_state.loadSucceeded();
    } catch (const std::exception& e) {
        // The same test as for an answer: an old request that fails late must not put its error
        // over a newer result. self is tested first because the page may have been destroyed while
        // waiting.
        if (!self || !isCurrentLoad(generation)) {
            co_return;
        }
        m_state.loadFailed(errorText(e));
    }
    redraw();
    emit loaded();
}

void DocumentsPage::redraw() {
    int quotations = 0;
    int invoices = 0;
    double balance = 0;
    double total = 0;
    // Sums cover all loaded records, not just the visible page. A type that is neither quotation
    // nor invoice counts only in the total number, so the two type counts may add up to less.
    for (const DocumentRecord& d : m_documents) {
        quotations += d.documentType.toLower() == QLatin1String("quotation");
        invoices += d.documentType.toLower() == QLatin1String("invoice");
        balance += d.balanceDue;
        total += d.totalAmount;
    }
    m_frame->cards()->setCards({
        {QStringLiteral("TOTAL DOCUMENTS"), QString::number(m_documents.size()), QString(), true, AppIcons::documents,
         kBlue, QStringLiteral("active records")},
        {QStringLiteral("QUOTATIONS"), QString::number(quotations), QString(), true, kQuotationIcon,
         ColorRole::purple, QStringLiteral("open offers")},
        {QStringLiteral("INVOICES"), QString::number(invoices), QString(), true, kInvoiceIcon, kGreen,
         QStringLiteral("billing records")},
        {QStringLiteral("BALANCE DUE"), ui::_currencyText(balance), QString(), balance <= 0, 0xe227 /* attach_money */,
         kAmber, ui::_currencyText(total) + QStringLiteral(" total")},
    });
    m_typeDropdown->setValue(m_typeFilter);
    m_statusDropdown->setValue(m_state.statusFilter);

    // The page is settled before the rows are cut out, since the list may have become shorter
    // through a filter or a delete since the page was chosen.
    const int page = m_state.clampPage(m_documents.size());
    const QList<DocumentRecord> rows = ui::pageRows(m_documents, page);
    m_frame->footer()->setState(rows.size(), m_documents.size(), page, ui::pageCount(m_documents.size()));
    // Both callbacks capture the local rows by reference, so showRows has to call them before it
    // returns and must not keep them.
    m_frame->showRows(m_state, rows.isEmpty(), QStringLiteral("No documents found."), [&] { fillTable(rows); },
                      [&] { fillCards(rows); });
}

QWidget* DocumentsPage::actionsFor(const DocumentRecord& document) {
    auto* actions = new ui::RowActionsButton({
        {QStringLiteral("view"), PageIcons::view, QStringLiteral("View"), false},
        {QStringLiteral("edit"), PageIcons::edit, QStringLiteral("Edit"), false},
        {QStringLiteral("share"), PageIcons::share, QStringLiteral("Share PDF"), false},
        {QStringLiteral("print"), PageIcons::print, QStringLiteral("Print Thermal"), false},
        {QStringLiteral("delete"), PageIcons::deleteOutline, QStringLiteral("Delete"), true},
    });
    // The record is captured by value because a load can replace m_documents while the menu is
    // open. The value texts above must match those compared in runAction().
    connect(actions, &ui::RowActionsButton::chosen, this,
            [this, document](const QString& value) { runAction(document, value); });
    return actions;
}

void DocumentsPage::fillTable(const QList<DocumentRecord>& rows) {
    ui::FlexTable* table = m_frame->table();
    table->clearRows();
    for (const DocumentRecord& d : rows) {
        auto* numberCell = new QWidget;
        auto* numberRow = new QHBoxLayout(numberCell);
        numberRow->setContentsMargins(16, 0, 0, 0);
        numberRow->setSpacing(6);
        numberRow->addWidget(new ui::IconTile(typeIcon(d.documentType), 22));
        numberRow->addWidget(new ui::ElidedLabel(d.documentNumber, {.medium = true}), 1);
        // Ignoring the cell's own width hint lets the column decide the width, so that a long
        // document number is elided rather than widening the table.
        numberCell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        table->addRow({numberCell, ui::badgeCell(typeBadge(d.documentType)), ui::_td(ui::_emptyDash(d.customerName)),
                       ui::_td(ui::_dateText(d.issueDate)), ui::_td(ui::_currencyText(d.totalAmount), {.medium = true}),
                       ui::badgeCell(paymentBadge(d.paymentStatus)), ui::badgeCell(statusBadge(d.status)), actionsFor(d)});
    }
}

// Builds the card form of the same rows, with its own badges and action button, since a widget can
// sit in only one place. The finished entries are handed over in one call.
void DocumentsPage::fillCards(const QList<DocumentRecord>& rows) {
    QList<QWidget*> entries;
    for (const DocumentRecord& d : rows) {
        auto* entry = new QWidget;
        entry->setObjectName(QStringLiteral("documentCard"));
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(16, 12, 8, 12);
        row->setSpacing(12);
        row->addWidget(new ui::IconTile(kQuotationIcon, 36), 0, Qt::AlignTop);
        auto* middle = new QVBoxLayout;
        middle->setSpacing(4);
        middle->addWidget(new ui::ElidedLabel(d.documentNumber, {.bold = true}));
        middle->addWidget(new ui::ElidedLabel(d.customerName.isEmpty() ? QStringLiteral("No customer") : d.customerName,
                                              {.muted = true, .pixelSize = 12}));
        auto* badges = new QHBoxLayout;
        badges->setSpacing(6);
        badges->addWidget(typeBadge(d.documentType));
        badges->addWidget(paymentBadge(d.paymentStatus));
        badges->addWidget(statusBadge(d.status));
        badges->addStretch(1);
        middle->addLayout(badges);
        row->addLayout(middle, 1);
        auto* right = new QVBoxLayout;
        right->addWidget(ui::cardSideText(ui::_currencyText(d.totalAmount), true));
        right->addWidget(ui::cardSideText(ui::_dateText(d.issueDate), false));
        row->addLayout(right);
        row->addWidget(actionsFor(d), 0, Qt::AlignVCenter);
        entries.append(entry);
    }
    m_frame->showCards(entries);
}

// Carries out the value chosen in the row menu. Viewing and editing are left to the host and do
// nothing if it set no callback. Sharing and printing start at once, deleting only after the
// dialog is confirmed. An unknown value is ignored.
void DocumentsPage::runAction(const DocumentRecord& document, const QString& action) {
    const PageContext& ctx = context();
    if (action == QLatin1String("view")) {
        if (ctx.onView) {
            ctx.onView(document.id);
        }
    } else if (action == QLatin1String("edit")) {
        if (ctx.onEdit) {
            ctx.onEdit(document.id);
        }
    } else if (action == QLatin1String("share")) {
        QCoro::connect(sharePdf(document), this, [] {});
    } else if (action == QLatin1String("print")) {
        QCoro::connect(printThermal(document), this, [] {});
    } else if (action == QLatin1String("delete")) {
        // The dialog's callback runs later, when this page may already be gone, so it holds a
        // guarded pointer and its own copy of the record.
        QPointer<DocumentsPage> self(this);
        DeleteDialog::open(this, QStringLiteral("Delete ") + document.documentNumber,
                           QStringLiteral("Delete this document? This action cannot be undone."),
                           [self, document]() -> QCoro::Task<void> {
                               if (self) {
                                   co_await self->deleteDocument(document);
                               }
                           });
    }
}

// An empty line list is the only sign of a record taken from the list, so a document that really
// has no lines is read again too. A failing request is thrown to printThermal() or sharePdf(),
// which turn it into their message.
QCoro::Task<DocumentRecord> DocumentsPage::withItems(DocumentRecord document) {
    // List answers carry no lines: the document is read by itself first.
    if (!document.items.isEmpty()) {
        co_return document;
    }
    const PageContext ctx = context();
    co_return co_await ctx.clients->documents.getDocument(ctx.accessToken, ctx.businessId, document.id);
}

// Fetches the full document and the business settings, then prints. Every failure is reduced to
// one text, so a single place below shows the result. actionFinished is emitted after success and
// failure alike, but not when the session is missing or the page has gone.
QCoro::Task<void> DocumentsPage::printThermal(DocumentRecord document) {
    const PageContext ctx = context();
    if (ctx.accessToken.isNull() || ctx.businessId.isNull()) {
        co_return;
    }
    QPointer<DocumentsPage> self(this);
    QString failure;
    // Copied before the record is moved into withItems(), so that a number remains available
    // afterwards.
    QString number = document.documentNumber;
    try {
        const DocumentRecord full = co_await withItems(std::move(document));
        number = full.documentNumber;
        BusinessSettingsRecord settings = co_await ctx.clients->settings.getSettings(ctx.accessToken, ctx.businessId);
        co_await ThermalReceiptPrinter::printDocumentReceipt(full, std::move(settings));
    } catch (const ThermalPrinterException& e) {
        // A printer error brings its own message to the user; failures of the two requests fall to
        // the fixed text below.
        failure = e.message();
    } catch (const std::exception&) {
        failure = QStringLiteral("Could not print receipt.");
    }
    // Tested before any use of this, as the page can be closed while the printer is working. The
    // outcome is then not reported.
    if (!self) {
        co_return;
    }
    if (failure.isEmpty()) {
        showTopToast(this, number + QStringLiteral(" sent to thermal printer."));
    } else {
        showTopToast(this, failure, ToastType::error);
    }
    emit actionFinished();
}

QCoro::Task<void> DocumentsPage::sharePdf(DocumentRecord document) {
    const PageContext ctx = context();
    if (ctx.accessToken.isNull() || ctx.businessId.isNull()) {
        co_return;
    }
    QPointer<DocumentsPage> self(this);
    bool ok = true;
    QString number = document.documentNumber;
    // Declared outside the try block so that the path survives it; it is read only when ok is
    // still true.
    SharedPdf shared;
    try {
        const DocumentRecord full = co_await withItems(std::move(document));
        number = full.documentNumber;
        const BusinessSettingsRecord settings = co_await ctx.clients->settings.getSettings(ctx.accessToken, ctx.businessId);
        shared = co_await PdfInvoiceApi::generateAndShareInvoice(invoiceData(full, settings, PdfTexts::stored));
    } catch (const std::exception&) {
        ok = false;
    }
    if (!self) {
        co_return;
    }
    if (ok) {
        showSharedFile(this, shared.path, shared.opened, number + QStringLiteral(" ready to share."));
    } else {
        showTopToast(this, QStringLiteral("Could not share PDF."), ToastType::error);
    }
    emit actionFinished();
}

// Failures are both shown and thrown, so the delete dialog's callback awaiting this task learns
// that nothing was deleted. The record stays in the list until the reload brings the new one.
QCoro::Task<void> DocumentsPage::deleteDocument(DocumentRecord document) {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, QStringLiteral("Select a business before deleting."), ToastType::error);
        throw ApiError(QStringLiteral("Missing auth context."));
    }
    QPointer<DocumentsPage> self(this);
    try {
        co_await ctx.clients->documents.deleteDocument(ctx.accessToken, ctx.businessId, document.id);
    } catch (const std::exception& e) {
        if (self) {
            // Uses the guarded pointer because the page may have closed during the request. The
            // exception is passed on in either case.
            showTopToast(self, errorText(e), ToastType::error);
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    showTopToast(this, QStringLiteral("Document deleted."));
    // Awaited, so the task ends only after the list is refreshed. reload() handles its own request
    // errors, so a failing refresh appears in the list and not as a failed delete.
    co_await reload();
}

// The first text of each column is the key under which exportRows() stores the value, so the two
// must be changed together. The report has columns the on-screen table lacks: due date, items,
// paid and balance.
QList<ReportColumn> DocumentsPage::exportColumns() {
    using A = ReportColumn::Alignment;
    return {
        {QStringLiteral("number"), QStringLiteral("Document #"), 1.5, A::left, false, true},
        {QStringLiteral("type"), QStringLiteral("Type"), 1.2, A::left, false, false},
        {QStringLiteral("customer"), QStringLiteral("Customer"), 2.0, A::left, false, false},
        {QStringLiteral("date"), QStringLiteral("Issue Date"), 1.3, A::left, false, false},
        {QStringLiteral("dueDate"), QStringLiteral("Due Date"), 1.3, A::left, false, false},
        {QStringLiteral("items"), QStringLiteral("Items"), 1.0, A::left, false, false},
        {QStringLiteral("total"), QStringLiteral("Total Amount"), 1.5, A::left, true, true},
        {QStringLiteral("paid"), QStringLiteral("Paid"), 1.3, A::left, true, false},
        {QStringLiteral("balance"), QStringLiteral("Balance Due"), 1.3, A::left, true, false},
        {QStringLiteral("status"), QStringLiteral("Status"), 1.1, A::left, false, false},
    };
}

// Exports every loaded record, not just the page on screen. Dates go out as display text while
// amounts stay numbers. The item number comes from itemCount because list records carry no lines.
// Any type other than quotation is written as "Invoice".
QList<ReportRow> DocumentsPage::exportRows() const {
    QList<ReportRow> rows;
    for (const DocumentRecord& d : m_documents) {
        rows.append({{QStringLiteral("number"), d.documentNumber},
                     {QStringLiteral("type"), d.documentType.toLower() == QLatin1String("quotation")
                                                  ? QStringLiteral("Quotation")
                                                  : QStringLiteral("Invoice")},
                     {QStringLiteral("customer"),
                      d.customerName.isEmpty() ? QStringLiteral("Walk-in Customer") : d.customerName},
                     {QStringLiteral("date"), ui::_dateText(d.issueDate)},
                     {QStringLiteral("dueDate"), ui::_dateText(d.dueDate)},
                     {QStringLiteral("items"), d.itemCount},
                     {QStringLiteral("total"), d.totalAmount},
                     {QStringLiteral("paid"), d.amountPaid},
                     {QStringLiteral("balance"), d.balanceDue},
                     {QStringLiteral("status"), d.status}});
    }
    return rows;
}

ReportFilters DocumentsPage::exportFilters() const {
    return ui::_exportFilters(m_typeFilter, m_state.statusFilter);
}

// The rows are built when the button is pressed, from the records last loaded; no fresh request
// for them is made here. Unlike the Excel export, this one also passes the token and business on.
void DocumentsPage::exportPdf() {
    const PageContext ctx = context();
    QCoro::connect(ExportHelper::runPdfExport(this, ctx.accessToken, ctx.businessId, exportFilters(), exportRows(),
                                              exportColumns(), QStringLiteral("Documents_Report"),
                                              QStringLiteral("Documents Report")),
                   this, [] {});
}

void DocumentsPage::exportExcel() {
    QCoro::connect(ExportHelper::runExcelExport(this, exportFilters(), exportRows(), exportColumns(),
                                                QStringLiteral("Documents_Report")),
                   this, [] {});
}

} // namespace documents_ui
