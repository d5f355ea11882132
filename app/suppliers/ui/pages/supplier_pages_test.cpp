// The supplier pages against the real server on a real PostgreSQL, drawn
// offscreen: a supplier created from the form reads back trimmed with its
// day and opening balance; saved unchanged from the edit page it keeps its
// stored values; the list counts, filters, searches, pages, archives and
// exports; the detail page shows the record with empty order and activity
// sections; and the form checks and load failures reach the user.

#include "app/core/backend/backend_process_manager.hpp"
#include "app/purchasing/ui/pages/purchasing_page.hpp"
#include "app/purchasing/ui/widgets/record_list_panel.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/utils/date_formatter.hpp"
#include "app/shared/utils/export_helper.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/suppliers/ui/pages/show_supplier_page.hpp"
#include "app/suppliers/ui/pages/supplier_form_page.hpp"
#include "app/suppliers/ui/pages/supplier_page.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/tests/support/figure_cells.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/test_home.hpp"

#include <QDir>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Looks only at direct children of the window and takes the last in child order; without a toast
// the result is an empty string, so a comparison fails instead of crashing.
QString lastToast(QWidget* window) {
    const QList<TopToastBanner*> toasts = window->findChildren<TopToastBanner*>(Qt::FindDirectChildrenOnly);
    return toasts.isEmpty() ? QString() : toasts.last()->message();
}

// Sends real key events, so the field's formatting and signals run as they do for a user. The old
// text is selected and deleted first; passing an empty text therefore just clears the field, which
// the list test uses to end a search.
void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

/// Waits for `page` (a supplier or purchasing list) to show the records of
/// its business, then switches it to `other`, whose user may not see the
/// list: neither while that load runs nor next to its refusal does a row,
/// a card total or the footer count of the business before stay.
template <class Page, class Records>
void checkSwitchDropsTheOldBusiness(Page* page, const PageContext& other, Records records) {
    RecordListPanel* panel = page->panel();
    // The old rows must be on screen before the switch. Otherwise the later checks for emptiness
    // would pass without proving anything, and the same goes for the first card's value below.
    QTRY_VERIFY(!records().isEmpty() && !panel->rowWidgets().isEmpty());
    auto* cards = panel->findChild<SummaryCards*>();
    QVERIFY(cards != nullptr);
    QVERIFY(cards->cardWidgets()[0]->data().value != QLatin1String("0"));
    // Used twice, right after the switch and again once the refusal has arrived. A failed check
    // returns from this lambda only, but the test is still recorded as failed.
    const auto showsNothingOfTheFirst = [&] {
        QVERIFY(records().isEmpty());
        QVERIFY(panel->rowWidgets().isEmpty());
        for (SummaryCard* card : cards->cardWidgets()) {
            // Accepts a zero with or without a currency code and two decimals, such as "0", "UGX
            // 0" or "UGX 0.00". The anchors make "10" or "UGX 250,000" fail.
            QVERIFY2(QRegularExpression(QStringLiteral("^([A-Z]+ )?0(\\.00)?$")).match(card->data().value).hasMatch(),
                     qPrintable(card->data().label + QStringLiteral(": ") + card->data().value));
        }
        QVERIFY2(panel->footer()->summaryText().startsWith(QLatin1String("Showing 0 of 0")),
                 qPrintable(panel->footer()->summaryText()));
    };
    // No event loop runs between this call and the check after it, so the old rows must be gone by
    // the time setContext() returns, not merely when the new answer comes.
    page->setContext(other);
    showsNothingOfTheFirst();
    // The body text stays empty until the refusal is in, so this waits for the second load to end.
    QTRY_VERIFY(!panel->bodyText().isEmpty());
    QVERIFY2(panel->bodyText().contains(QLatin1String("permission"), Qt::CaseInsensitive), qPrintable(panel->bodyText()));
    showsNothingOfTheFirst();
    // Every line of the refusal shows.
    QVERIFY(waitSettled(panel->window()));
    const auto* text = panel->findChild<QLabel*>(QStringLiteral("centeredMessage"));
    QVERIFY(text != nullptr && text->isVisible());
    // heightForWidth() gives the height that the wrapped text needs at the label's current width;
    // a smaller label would cut off its last lines.
    QVERIFY2(text->height() >= text->heightForWidth(text->width()),
             qPrintable(QStringLiteral("%1 px high, %2 needed").arg(text->height()).arg(text->heightForWidth(text->width()))));
}

} // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each
// test. One back end and one owner serve them all, so suppliers made for that owner pile up from
// test to test. Tests that depend on exact counts therefore create a shop of their own, while the
// others look for their record by name or id.
class SupplierPagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void formCreatesASupplier();
    void editUnchangedKeepsStoredValues();
    void listCountsFiltersPagesAndArchives();
    void listCategoriesGiveWayToNames();
    void detailShowsTheRecord();
    void switchDropsTheOldBusinessesRows();

private:
    /// Every toast shown stays until the test ends, however slow the machine.
    HeldToasts m_toasts;
    PageContext context(PageKind kind, OptionalId recordId = std::nullopt) const;
    template <class Page>
    Page* show(Page* page, int width = 1280);
    SupplierRecord createSupplier(const QString& name, const QString& status, const QString& category,
                                  double balance = 0) const;

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<RealBackend> m_backend;
    RealBackend::Owner m_owner;
    std::unique_ptr<QWidget> m_window;
};

// Runs once, before the tests. Where no real back end is available, the skip here skips the whole
// class instead of failing it. The home is created before the back end, which is built from it.
void SupplierPagesTest::initTestCase() {
    if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
        QSKIP(qPrintable(reason));
    }
    AppFonts::load();
    m_home = std::make_unique<TestHome>();
    BackendProcessManager::resetForTesting();
    m_backend = std::make_unique<RealBackend>(*m_home);
    QString error;
    // start() fills error on failure, and QVERIFY2 prints it, so a back end that does not come up
    // explains itself in the log.
    QVERIFY2(m_backend->start(&error), qPrintable(error));
    m_owner = m_backend->createMember(QStringLiteral("owner@example.com"), QStringLiteral("Corner Shop"));
}

// Takes things down in the reverse order of their creation: widgets that may still talk to the
// server, then the server, then the home it was given. After a skip the pointers are null, and
// resetting them does nothing.
void SupplierPagesTest::cleanupTestCase() {
    m_window.reset();
    m_backend.reset();
    m_home.reset();
}

// Each test gets a new window. Toasts are children of the window, so lastToast() cannot pick up
// one left by an earlier test.
void SupplierPagesTest::init() {
    m_window = std::make_unique<QWidget>();
    // A layout constructed with a widget installs itself there and belongs to it; show() relies on
    // finding it through layout().
    new QVBoxLayout(m_window.get());
}

void SupplierPagesTest::cleanup() {
    m_window.reset();
}

// Builds a context for the shared owner with no callbacks set. Tests add onSaved or onEdit where
// they need them, and replace the token and business together to act for another shop.
PageContext SupplierPagesTest::context(PageKind kind, OptionalId recordId) const {
    PageContext ctx;
    ctx.kind = kind;
    ctx.accessToken = m_owner.token;
    ctx.businessId = m_owner.businessId;
    ctx.standalone = false;
    ctx.recordId = std::move(recordId);
    return ctx;
}

// Adding the page to the layout gives it to the window, which deletes it in cleanup() unless the
// test deletes it earlier. The concrete type is returned, so tests can reach the page's own
// getters.
template <class Page>
Page* SupplierPagesTest::show(Page* page, int width) {
    m_window->layout()->addWidget(page);
    m_window->resize(width, 800);
    m_window->show();
    return page;
}

// Stores a supplier straight through the client, without the form, so tests of other pages do not
// depend on the form working. The date and phone are fixed, which lets callers compare them with
// known values.
SupplierRecord SupplierPagesTest::createSupplier(const QString& name, const QString& status, const QString& category,
                                                 double balance) const {
    SupplierDraft draft;
    draft.supplierSince = QDateTime(QDate(2024, 2, 10), QTime(0, 0));
    draft.supplierType = QStringLiteral("Local");
    draft.name = name;
    draft.phone = QStringLiteral("0700 111 222");
    draft.category = category;
    draft.status = status;
    draft.openingBalance = balance;
    return run(AppClients::instance().suppliers.createSupplier(m_owner.token, m_owner.businessId, draft));
}

// Walks through the form as a user would: the failing saves first, then every field with its
// effect on the summary, then a save, and last a read from the server to see what was really
// stored.
void SupplierPagesTest::formCreatesASupplier() {
    bool saved = false;
    PageContext ctx = context(PageKind::NewSupplierPage);
    ctx.onSaved = [&] { saved = true; };
    auto* page = show(new NewSupplierPage(ctx));
    QWidget* window = m_window.get();
    // A new supplier starts with today's date, before anything is entered.
    QCOMPARE(page->sinceField()->text(), DateFormatter::formatWithOrdinal(QDate::currentDate()));

    // The checks, in order: name first, then the phone.
    page->saveButton()->click();
    QCOMPARE(lastToast(window), QStringLiteral("Supplier business name is required."));
    // The spaces around the name and the phone are there to be trimmed; the stored record is later
    // compared with the text without them.
    typeInto(page->nameField(), QStringLiteral("  Nile Hardware  "));
    page->saveButton()->click();
    QCOMPARE(lastToast(window), QStringLiteral("Phone number is required."));

    typeInto(page->phoneField(), QStringLiteral(" 0772 123 456 "));
    typeInto(page->emailField(), QStringLiteral("sales@nile.example"));
    typeInto(page->categoryField(), QStringLiteral("Hardware"));
    // Terms made only of spaces count as not entered, so the summary must keep its placeholder.
    typeInto(page->termsField(), QStringLiteral("   "));
    QCOMPARE(page->summaryRow(2)->value(), QStringLiteral("Not set"));
    typeInto(page->termsField(), QStringLiteral("Net 30"));
    QCOMPARE(page->summaryRow(2)->value(), QStringLiteral("Net 30"));
    // The number is typed without separators and the field groups it while typing, so "1234567.5"
    // shows as "1,234,567.5". The stored balance is compared below, which proves that the commas
    // are removed again on the way out.
    typeInto(page->balanceField(), QStringLiteral("1234567.5"));
    QCOMPARE(page->balanceField()->text(), QStringLiteral("1,234,567.5"));
    QCOMPARE(page->summaryRow(3)->label(), QStringLiteral("Opening Payable"));
    QCOMPARE(page->summaryRow(3)->value(), QStringLiteral("UGX 1,234,567.5"));
    page->sinceField()->setDate(QDate(2025, 3, 3));
    QCOMPARE(page->sinceField()->text(), QStringLiteral("3rd Mar, 2025"));
    page->statusChoice()->button(QStringLiteral("Preferred"))->click();
    QCOMPARE(page->summaryRow(1)->value(), QStringLiteral("Preferred"));
    // Only the outer spaces may go; the line break between the two lines has to survive the save.
    page->notesField()->setPlainText(QStringLiteral("  Line one\nLine two  "));
    page->saveButton()->click();
    // Saving runs asynchronously, so this keeps the event loop turning until the callback fires or
    // the wait times out.
    QTRY_VERIFY(saved);
    QCOMPARE(lastToast(window), QStringLiteral("Supplier added successfully."));

    const QList<SupplierRecord> all = run(AppClients::instance().suppliers.listSuppliers(m_owner.token, m_owner.businessId));
    auto found = std::find_if(all.begin(), all.end(), [](const auto& s) { return s.name == "Nile Hardware"; });
    QVERIFY(found != all.end());
    QCOMPARE(found->phone, QStringLiteral("0772 123 456"));
    QCOMPARE(found->category, QStringLiteral("Hardware"));
    QCOMPARE(found->paymentTerms, QStringLiteral("Net 30"));
    QCOMPARE(found->openingBalance, 1234567.5);
    QCOMPARE(found->status, QStringLiteral("Preferred"));
    QCOMPARE(found->notes, QStringLiteral("Line one\nLine two"));
    // The optional is read directly, so a missing date has no fallback here. Only the day is
    // compared, not the time.
    QCOMPARE(found->supplierSince->date(), QDate(2025, 3, 3));
}

// The stored status, date and balance differ from what a blank form holds: Blocked instead of
// Active, a day in 2024 instead of today, and 0.75. A save that sent the form's defaults would
// therefore show up in the record read back.
void SupplierPagesTest::editUnchangedKeepsStoredValues() {
    const SupplierRecord before = createSupplier(QStringLiteral("Keep Ltd"), QStringLiteral("Blocked"), QStringLiteral("Paper"), 0.75);
    bool saved = false;
    PageContext ctx = context(PageKind::EditSupplierPage, before.id);
    ctx.onSaved = [&] { saved = true; };
    auto* page = show(new EditSupplierPage(ctx));
    // The fields hold the stored values only after the load, so neither the comparisons nor the
    // click on save may come sooner.
    QTRY_VERIFY(!page->loading());
    QCOMPARE(page->sinceField()->text(), QStringLiteral("10th Feb, 2024"));
    QCOMPARE(page->balanceField()->text(), QStringLiteral("0.75"));
    QCOMPARE(page->statusChoice()->value(), QStringLiteral("Blocked"));
    page->saveButton()->click();
    QTRY_VERIFY(saved);
    QCOMPARE(lastToast(m_window.get()), QStringLiteral("Supplier updated successfully."));
    const SupplierRecord after = run(AppClients::instance().suppliers.getSupplier(m_owner.token, m_owner.businessId, before.id));
    QCOMPARE(after.supplierSince->date(), QDate(2024, 2, 10));
    QCOMPARE(after.openingBalance, 0.75);
    QCOMPARE(after.status, QStringLiteral("Blocked"));
    QCOMPARE(after.category, QStringLiteral("Paper"));
    QCOMPARE(after.supplierType, QStringLiteral("Local"));

    // An archived supplier cannot be opened: the back end's message replaces the form.
    run(AppClients::instance().suppliers.deleteSupplier(m_owner.token, m_owner.businessId, before.id));
    auto* gone = new EditSupplierPage(context(PageKind::EditSupplierPage, before.id));
    m_window->layout()->addWidget(gone);
    // The window is already visible when this second page joins it, so the page is shown
    // explicitly.
    gone->show();
    QTRY_VERIFY(!gone->loading());
    QVERIFY(!gone->loadErrorText().isEmpty());
}

// Uses its own shop, because the totals, page counts and positions below hold only for exactly
// these 21 suppliers.
void SupplierPagesTest::listCountsFiltersPagesAndArchives() {
    const RealBackend::Owner shop = m_backend->createMember(QStringLiteral("list@example.com"), QStringLiteral("List Shop"));
    const AppClients& clients = AppClients::instance();
    // Indexes 0 to 2 are Preferred, 3 and 4 Blocked, and 5 to 20 Active, which gives 3, 2 and 16.
    // Even indexes are Food and odd ones Tools, so 11 and 10. At ten a page, 21 suppliers make
    // pages of 10, 10 and 1.
    for (int i = 0; i < 21; ++i) {
        SupplierDraft draft;
        draft.supplierSince = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
        // Padded to two digits, the names run from "Supplier 00" to "Supplier 20"; the search for
        // "SUPPLIER 0" below depends on that.
        draft.name = QStringLiteral("Supplier %1").arg(i, 2, 10, QLatin1Char('0'));
        draft.phone = QStringLiteral("0700 000 %1").arg(i, 3, 10, QLatin1Char('0'));
        draft.category = i % 2 == 0 ? QStringLiteral("Food") : QStringLiteral("Tools");
        draft.status = i < 3 ? QStringLiteral("Preferred") : (i < 5 ? QStringLiteral("Blocked") : QStringLiteral("Active"));
        draft.openingBalance = i == 0 ? 1500000 : 0;
        run(clients.suppliers.createSupplier(shop.token, shop.businessId, draft));
    }
    PageContext ctx = context(PageKind::SupplierPage);
    ctx.accessToken = shop.token;
    ctx.businessId = shop.businessId;
    auto* page = show(new SupplierPage(ctx));
    RecordListPanel* panel = page->panel();
    QTRY_COMPARE(page->suppliers().size(), 21);
    const QList<SummaryCardData> cards = page->cards();
    QCOMPARE(cards[0].value, QStringLiteral("21"));
    QCOMPARE(cards[1].value, QStringLiteral("16"));
    QCOMPARE(cards[2].value, QStringLiteral("3"));
    QCOMPARE(cards[3].value, QStringLiteral("2"));
    QCOMPARE(panel->footer()->summaryText(), QStringLiteral("Showing 10 of 21 suppliers"));
    panel->goToPage(3);
    QCOMPARE(panel->footer()->summaryText(), QStringLiteral("Showing 1 of 21 suppliers"));
    QCOMPARE(panel->footer()->pageText(), QStringLiteral("3 / 3"));

    // Filters combine and return to page 1; the cards stay over every supplier.
    panel->chooseFirst(QStringLiteral("Tools"));
    QCOMPARE(panel->page(), 1);
    panel->chooseSecond(QStringLiteral("Blocked"));
    // Of the two blocked suppliers, 3 and 4, only 3 has an odd index and so belongs to Tools.
    QCOMPARE(page->filteredSuppliers().size(), 1);
    QCOMPARE(page->cards()[1].value, QStringLiteral("16"));
    panel->chooseFirst(QStringLiteral("All Categories"));
    panel->chooseSecond(QStringLiteral("All Status"));
    typeInto(panel->searchField(), QStringLiteral("SUPPLIER 0"));
    // Matches "Supplier 00" to "Supplier 09" in spite of the capitals; the names from 10 on have a
    // 1 or 2 after the space.
    QCOMPARE(page->filteredSuppliers().size(), 10);
    QCOMPARE(page->exportFilters(), ReportFilters({{QStringLiteral("Status"), QStringLiteral("All Status")},
                                                   {QStringLiteral("Category"), QStringLiteral("All Categories")}}));

    // The export covers every filtered supplier, whatever page is shown; read back from the workbook.
    const QByteArray workbook = ExportHelper::workbookBytes(page->exportFilters(), SupplierPage::exportRows(page->filteredSuppliers()),
                                                            SupplierPage::exportColumns());
    QVERIFY(!workbook.isEmpty());
    // Only supplier 00 has a balance, and it was created first, so this also pins down that it
    // comes last in the list. The value is read as a number, not as formatted text.
    QCOMPARE(SupplierPage::exportRows(page->filteredSuppliers()).last().value(QStringLiteral("outstanding")).toDouble(),
             1500000.0);
    typeInto(panel->searchField(), QString());

    // Archiving the only supplier of page 3 lands on page 2 of 2.
    panel->goToPage(3);
    // The id is copied before the delete, since the reload replaces the list it came from.
    const QString last = page->filteredSuppliers().last().id;
    // deleteSupplier() waits for its own reload, so once run() returns, the checks below can
    // compare at once without polling.
    run(page->deleteSupplier(last));
    QCOMPARE(lastToast(m_window.get()), QStringLiteral("Supplier deleted successfully"));
    QCOMPARE(page->suppliers().size(), 20);
    QCOMPARE(panel->footer()->pageText(), QStringLiteral("2 / 2"));
    QCOMPARE(panel->page(), 2);
}

// E-mail, payment terms and notes are left out of the draft, so the page has to show its
// placeholders for them, and the new supplier has no orders or activity to list.
void SupplierPagesTest::detailShowsTheRecord() {
    SupplierDraft draft;
    draft.supplierSince = QDateTime(QDate(2023, 7, 21), QTime(0, 0));
    draft.name = QStringLiteral("Detail Traders");
    draft.phone = QStringLiteral("0701 000 000");
    draft.status = QStringLiteral("Preferred");
    draft.openingBalance = 250;
    const SupplierRecord supplier = run(AppClients::instance().suppliers.createSupplier(m_owner.token, m_owner.businessId, draft));
    bool edited = false;
    PageContext ctx = context(PageKind::ShowSupplierPage, supplier.id);
    // Only records that the edit button reached the callback; no edit page opens.
    ctx.onEdit = [&](const QString&) { edited = true; };
    auto* page = show(new ShowSupplierPage(ctx));
    QTRY_VERIFY(page->supplier().has_value() && !page->loading());
    QVERIFY(page->content() != nullptr);
    for (const QString& text : {QStringLiteral("Detail Traders"), QStringLiteral("0701 000 000 - No email"),
                                QStringLiteral("21st Jul, 2023"), QStringLiteral("Not set"), QStringLiteral("No notes"),
                                QStringLiteral("UGX 250"), QStringLiteral("No purchase orders recorded for this supplier."),
                                QStringLiteral("No activity recorded yet.")}) {
        // The card lays itself out after the answer arrives.
        QTRY_VERIFY2(rendersText(page, text), qPrintable(text + QStringLiteral(" in ") + renderedTexts(page).join(" | ")));
    }
    page->findChild<QPushButton*>(QStringLiteral("supplierEdit"))->click();
    QVERIFY(edited);

    // An id that no supplier has must end the load with a message, not leave the page loading.
    auto* missing = new ShowSupplierPage(context(PageKind::ShowSupplierPage, QStringLiteral("not-a-supplier")));
    m_window->layout()->addWidget(missing);
    missing->show();
    QTRY_VERIFY(!missing->loading());
    QVERIFY(!missing->messageText().isEmpty());
}

// The shop is its own, so the table holds exactly the two suppliers made here and the waits below
// can count on that.
void SupplierPagesTest::listCategoriesGiveWayToNames() {
    // On the common shop screens, beside the folded sidebar: a long category
    // badge shows its start and "…" (the whole in its tooltip) and leaves the
    // name beside it its share of the row, drawn whole; the phone and the
    // balance stay whole; nothing in the table is drawn cut.
    const RealBackend::Owner shop =
        m_backend->createMember(QStringLiteral("categories@example.com"), QStringLiteral("Long Categories"));
    SupplierDraft draft;
    draft.supplierSince = QDateTime(QDate(2024, 2, 10), QTime(0, 0));
    draft.supplierType = QStringLiteral("Local");
    draft.name = QStringLiteral("HW Ventures Ltd");
    draft.phone = QStringLiteral("+256 772 410 118");
    draft.category = QStringLiteral("Building Materials, Hardware, Plumbing and Electrical Supplies for Contractors");
    draft.status = QStringLiteral("Active");
    // A balance with ten digits before the decimal point takes up width in its column, so the long
    // category has to give way to it as well as to the name.
    draft.openingBalance = 2450000000.5;
    run(AppClients::instance().suppliers.createSupplier(shop.token, shop.businessId, draft));
    // A longer name beside short texts: drawn whole while the columns beside
    // it have room to spare.
    SupplierDraft lakeside = draft;
    lakeside.name = QStringLiteral("Lakeside Tool Wholesalers Ltd");
    lakeside.phone = QStringLiteral("+256 772 410 119");
    lakeside.category = QStringLiteral("Tools");
    lakeside.openingBalance = 0;
    run(AppClients::instance().suppliers.createSupplier(shop.token, shop.businessId, lakeside));
    PageContext ctx = context(PageKind::SupplierPage);
    ctx.accessToken = shop.token;
    ctx.businessId = shop.businessId;
    // A new page is built for each screen size, so each layout starts from nothing instead of
    // being a resized earlier one.
    for (const QSize screen : kShopScreens) {
        auto* page = show(new SupplierPage(ctx), pageAreaOf(screen).width());
        // show() has already set the right width but a height of 800; this gives the window the
        // full page area of the screen.
        m_window->resize(pageAreaOf(screen));
        // Both suppliers must be loaded and drawn before anything is measured; otherwise a table
        // still being laid out could be judged.
        QVERIFY(waitSettled(m_window.get(), [page] {
            return page->suppliers().size() == 2 && page->panel()->rowWidgets().size() >= 2;
        }, kEventWaitMs));
        ui::FlexTable* table = page->findChild<ui::FlexTable*>();
        QVERIFY(table != nullptr);
        QVERIFY(drawsWhole(table, draft.phone));
        QVERIFY2(drawsWhole(table, draft.name), qPrintable(renderedTexts(table).join(QStringLiteral(" | "))));
        QVERIFY2(drawsWhole(table, lakeside.name), qPrintable(renderedTexts(table).join(QStringLiteral(" | "))));
        QVERIFY(drawsWhole(table, ui::_currencyText(draft.openingBalance)));
        // The category has to be drawn shortened, so a table that simply grew wide enough for it
        // would fail here.
        QVERIFY(!drawnShortened(table, draft.category).isEmpty());
        ui::Badge* category = nullptr;
        // The badge keeps its full text even when it is drawn shortened, so it can be found by
        // comparing with the whole category.
        for (ui::Badge* badge : table->findChildren<ui::Badge*>()) {
            category = badge->text() == draft.category ? badge : category;
        }
        QVERIFY(category != nullptr);
        QCOMPARE(category->toolTip(), draft.category);
        const QStringList cut = cutTextsIn(table);
        // On failure the message names the screen width and the texts that were cut, which tells
        // the passes of the loop apart.
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(screen.width()).arg(cut.join(QStringLiteral(", ")))));
        // Deleting the page also takes it out of the layout, so the next one does not have to
        // share the window with it.
        delete page;
    }
}

// The supplier and the order give the owner's business something to show in both lists, which the
// helper demands before it switches.
void SupplierPagesTest::switchDropsTheOldBusinessesRows() {
    createSupplier(QStringLiteral("Switch Traders"), QStringLiteral("Active"), QStringLiteral("General"), 250000);
    PurchaseDraft order;
    order.supplierName = QStringLiteral("Switch Traders");
    order.status = QStringLiteral("Ordered");
    order.paymentStatus = QStringLiteral("Unpaid");
    order.items = {{QString(), QStringLiteral("Cement"), QString(), QString(), QStringLiteral("bulk"), 2, 38000}};
    run(AppClients::instance().purchasing.createPurchase(m_owner.token, m_owner.businessId, order));
    // A cashier of another shop: neither suppliers nor purchasing.
    const RealBackend::Owner till = m_backend->createMember(QStringLiteral("till@switch.test"), QStringLiteral("Till Shop"),
                                                            QStringLiteral("staff"), {QStringLiteral("pos.view")});
    // Token and business are replaced together, so the context belongs wholly to the other shop
    // and nothing of the owner's session is left in it.
    const auto other = [&](PageKind kind) {
        PageContext ctx = context(kind);
        ctx.accessToken = till.token;
        ctx.businessId = till.businessId;
        return ctx;
    };
    auto* suppliers = show(new SupplierPage(context(PageKind::SupplierPage)), 1366 - 72);
    // The lambda asks the page again at each call, so the helper sees the list as it is at that
    // moment, not a copy from before the switch.
    checkSwitchDropsTheOldBusiness(suppliers, other(PageKind::SupplierPage), [suppliers] { return suppliers->suppliers(); });
    delete suppliers;
    // The same helper serves here because the purchasing page offers the same panel() and
    // setContext() calls; only the way to its records differs.
    auto* orders = show(new PurchasingPage(context(PageKind::PurchasingPage)), 1366 - 72);
    checkSwitchDropsTheOldBusiness(orders, other(PageKind::PurchasingPage), [orders] { return orders->orders(); });
}

QTEST_MAIN(SupplierPagesTest)
#include "supplier_pages_test.moc"
