// The sales record pages against the real server: the detail page (shown
// status, walk-in texts, whole-unit amounts, printing to a TCP sink, the
// shared PDF read back, payments), the shared PDF of a sale telling its own
// status and payments from the detail page and from either list's row menu,
// or nothing when the sale cannot be read, the editing form (filled once, rows added
// and removed, stored payments sent back as read, save errors, a payment
// date's calendar kept open by Enter in its year editor), the history
// (filters, paging, cards, exports, deletes, the "Orders" switch), the
// open-orders queue (open orders, filters, paging, delivery, cancelling and
// a business change), and both lists' rows on their card in either theme.

#include "app/pos/ui/pages/edit_sale/edit_sale_page.hpp"
#include "app/pos/ui/pages/edit_sale/payment_row.hpp"
#include "app/pos/ui/pages/history_sale/date_pickers.hpp"
#include "app/pos/ui/pages/history_sale/history_sale_page.hpp"
#include "app/pos/ui/pages/history_sale/list_parts.hpp"
#include "app/pos/ui/pages/orders_page/confirm_delivery_dialog.hpp"
#include "app/pos/ui/pages/orders_page/orders_page.hpp"
#include "app/pos/ui/pages/show_sale/record_payment_dialog.hpp"
#include "app/pos/ui/pages/show_sale/sale_output.hpp"
#include "app/pos/ui/pages/show_sale/show_sale_page.hpp"
#include "app/pos/ui/pages/testing/sales_fixture.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/export_helper.hpp"
#include "app/shared/utils/pdf_invoice_api.hpp"
#include "app/shared/utils/testing/pdf_tools.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/rendered_text.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QTest>

namespace {

/// Every label's text under `widget`, also those scrolled out of view.
QStringList labelTexts(QWidget* widget) {
    // findChildren walks the whole subtree and ignores visibility, so a text in this list shows
    // that a label holds it, not that it can be seen. QStringList::contains then compares whole
    // strings: "UGX 50" is not satisfied by a label reading "UGX 500".
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    return texts;
}

/// What is wrong with the ground of `table` in a picture of `window`, or
/// nothing: sampled at the table's right end, its header in its own fill,
/// its first row and the room under it on the card, its second row striped
/// over the card, in `theme`.
QString tableGroundFault(QWidget* window, const ui::FlexTable* table, const AppThemeData& theme) {
    // The table needs a header cell and at least two rows, since the cells are dereferenced
    // unchecked below; listsLieOnTheirCard checks the row count before it calls this. Widget
    // positions are used as pixel positions of the picture, which holds at a device pixel ratio of
    // 1.
    const QImage image = window->grab().toImage();
    const QColor card = theme.cardColor;
    // The expected stripe colour is painted rather than computed: one opaque pixel is filled with
    // the card colour and the stripe role is laid over it. A translucent stripe thus goes through
    // the painter's own blending and rounding, and the result can be compared exactly.
    QImage striped(1, 1, QImage::Format_RGB32);
    striped.fill(card);
    QPainter painter(&striped);
    painter.fillRect(striped.rect(), roleColor(ColorRole::rowStripe, theme));
    painter.end();
    // Takes a height in the table's coordinates and samples three pixels in from its right edge,
    // so a table 800 wide is read at x = 797. mapTo moves the point into the window, because the
    // picture is of the whole window.
    const auto at = [&](int y) { return image.pixelColor(table->mapTo(window, QPoint(table->width() - 3, y))); };
    // Several header cells may share this object name; whichever is found will do, because just
    // its vertical centre is used. geometry() is relative to the parent, so that height is a table
    // coordinate as long as the cell lies directly in the table.
    const QWidget* heading = table->findChild<QWidget*>(QStringLiteral("tableHeaderCell"));
    // Each entry holds a part's name, the colour found and the colour wanted. The last sample lies
    // 20 pixels below the table's bottom edge, so the window must reach at least that far down.
    // The header's fills are written out here and have to change along with the table's.
    const QList<std::tuple<const char*, QColor, QColor>> parts{
        {"the header", at(heading->geometry().center().y()), theme.dark ? QColor(0x1A1A1A) : QColor(0xF8FAFC)},
        {"the first row", at(table->cell(0, 0)->geometry().center().y()), card},
        {"the second row", at(table->cell(1, 0)->geometry().center().y()), striped.pixelColor(0, 0)},
        {"the room under the rows", at(table->height() + 20), card}};
    // Stops at the first part that differs, from the header downwards, and gives both colours by
    // name, so a failing test tells which ground is wrong without a look at the picture.
    for (const auto& [part, shown, wanted] : parts) {
        if (shown != wanted) {
            return QStringLiteral("%1 is %2, not %3").arg(QLatin1String(part), shown.name(), wanted.name());
        }
    }
    return {};
}

/// The visible row menu named `name` in `page` (a table the page replaced
/// may still wait to be deleted).
ui::RowActionsButton* shownRowMenu(QWidget* page, const QString& name) {
    // Gives the first visible match, so callers first narrow the list to one sale by its receipt
    // number; otherwise the menu might belong to another row. The result is null while the rows
    // are not yet shown, which is why callers wait for it with QTRY_VERIFY.
    for (ui::RowActionsButton* actions : page->findChildren<ui::RowActionsButton*>(name)) {
        if (actions->isVisible()) {
            return actions;
        }
    }
    return nullptr;
}

/// Chooses "Share PDF" in `actions`' menu.
void chooseSharePdf(ui::RowActionsButton* actions) {
    // The menu is built without a parent and never shown, so the unique_ptr is what frees it. The
    // entry is recognised by its data, "share", and not by its label; trigger() then acts like a
    // click on it.
    std::unique_ptr<QMenu> menu(actions->buildMenu(nullptr));
    for (QAction* action : menu->actions()) {
        if (action->data().toString() == QLatin1String("share")) {
            action->trigger();
        }
    }
    // The choice reaches the page queued, once the menu would be gone.
    QCoreApplication::processEvents();
}

/// The invoice's payment history, from its heading to the terms beside the totals.
QString paymentHistoryOf(const QString& pdf) {
    // A missing heading gives an empty text, and sharedPdfTellsTheSale relies on that to prove
    // that an unpaid sale lists no payments.
    const qsizetype start = pdf.indexOf(QStringLiteral("Payment & Clearing History"));
    if (start < 0) {
        return {};
    }
    // The search for the closing heading begins at the start of the history, so the same words
    // earlier in the document could not cut the section wrongly.
    return pdf.mid(start, pdf.indexOf(QStringLiteral("Terms & Remittance"), start) - start);
}

/// Shows `row` and opens its date's calendar: `popup`, holding `calendar`.
void openRowCalendar(sales::PaymentRow& row, QPointer<QMenu>& popup, QCalendarWidget*& calendar) {
    // The row takes its date from the clock, so a test that pins the clock must do so before it
    // creates the row. A width of 800 is above the 680 at which a row breaks into several lines.
    row.resize(800, 60);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    row.dateButton()->click();
    // The popup is held in a QPointer, which turns null once the menu is deleted. The callers can
    // therefore ask whether the calendar is still there after a key press without touching a dead
    // object.
    popup = row.findChild<QMenu*>();
    QVERIFY(popup);
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    calendar = popup->findChild<QCalendarWidget*>();
    // A failing QVERIFY returns from this helper alone, not from the test that called it. Callers
    // must therefore check QTest::currentTestFailed() before they use `popup` or `calendar`.
    QVERIFY(calendar);
}

// The values of the summary cards in the order cardWidgets() gives them, taken from each card's
// data rather than from painted text. Tests compare them by position, so a change in the order of
// the cards changes the expected lists.
QStringList cardValues(SummaryCards* cards) {
    QStringList values;
    for (const SummaryCard* card : cards->cardWidgets()) {
        values.append(card->data().value);
    }
    return values;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase once at the
// start and cleanup after each test or data row. The tests share one fixture and one back end, so
// sales made by one test are still there for the next. Tests that count rows or orders therefore
// create a member with a business of its own, while the others use the shared owner and search by
// receipt number or customer.
class SaleRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // QSKIP inside initTestCase skips the whole class, so a machine without the back end
        // reports skipped tests rather than failures.
        if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        QString error;
        // The fixture has to be started before owner(), usePrinter() and createItem() below, as
        // these work with the running back end.
        QVERIFY2(m_fixture.start(&error), qPrintable(error));
        AppFonts::load();
        const RealBackend::Owner& owner = m_fixture.owner();
        m_fixture.usePrinter(owner, QStringLiteral("Kampala Hardware"));
        // The prices are chosen for their fractions. Two drills make 2 x 1,234.5 = 2,469, a whole
        // amount, while one cable at 12,499.4 is shown as 12,499 and so tells an exact balance
        // from a rounded one.
        m_drill = m_fixture.createItem(owner, QStringLiteral("Cordless drill"), 1234.5);
        m_cable = m_fixture.createItem(owner, QStringLiteral("Cable 10m"), 12499.4);
    }

    // Runs after failed tests too, where a QVERIFY has returned early, so windows and a pinned
    // clock do not leak into the next test. A theme changed by a test is not restored here; the
    // tests that change it handle that themselves.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // deleteLater instead of delete, because the list is a snapshot and one top-level
            // widget may be the parent of another, such as a window and its popup menu. Deleting
            // the parent at once would leave a dead pointer further on in the list.
            w->deleteLater();
        }
        // Deferred deletions wait for an event loop, so they are delivered by hand here. The pages
        // are thus gone before the clock is reset and before the next test builds its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        sales::setClockForTesting({});
    }

    // ---- Detail page ---------------------------------------------------------

    void detailShowsTheReceipt() {
        // A partly paid sale with discount and tax, blank customer and a phone of spaces.
        const PosSaleRecord sale = m_fixture.createSale(
            m_fixture.owner(), {{m_drill, QStringLiteral("Cordless drill"), 2, 1234.5}}, QStringLiteral("Someone"),
            QString(), {{QStringLiteral("Cash"), 1000}}, 100, 50);
        // A credit sale needs a name when it is made; blank it afterwards.
        m_fixture.backend().sql(
            QStringLiteral("UPDATE sales SET customer_name = '  ', customer_phone = '   ' WHERE id = '%1'").arg(sale.id));
        auto* page = new ShowSalePage(sale.id, m_fixture.owner().token, m_fixture.owner().businessId,
                                      &AppClients::instance(), [] {});
        QWidget* window = m_fixture.window(page);
        // QTRY_VERIFY keeps the event loop turning while it polls, which the page needs for its
        // answer to arrive. The sale and the labels can be read only after this.
        QTRY_VERIFY(!page->loading());
        QVERIFY2(page->sale().has_value(), qPrintable(page->message()));
        QVERIFY(rendersText(window, QStringLiteral("Sale #") + sale.receiptNumber));
        const QStringList texts = labelTexts(page);
        QVERIFY(texts.contains(QStringLiteral("Walk-in")));
        QVERIFY(texts.contains(QStringLiteral("-")));
        // Amounts in whole units: 2469 subtotal, 100 off, 50 tax, total 2419, paid 1000.
        for (const char* text : {"UGX 2,469", "- UGX 100", "UGX 50", "UGX 2,419", "UGX 1,000", "UGX 1,419", "Partial",
                                 "Tax / VAT", "No payment recorded."}) {
            // This entry is the one text that must be absent: the sale has a payment of 1,000, so
            // the note for an empty ledger would be wrong. The other texts must each be the full
            // text of some label.
            if (QLatin1String(text) == QLatin1String("No payment recorded.")) {
                QVERIFY(!texts.contains(QString::fromLatin1(text)));
            } else {
                QVERIFY2(texts.contains(QString::fromLatin1(text)), qPrintable(QString::fromLatin1(text) + " in " + texts.join(" / ")));
            }
        }
        // 2,419 less 1,000 leaves 1,419 owing, so the page still offers to take a payment.
        QVERIFY(page->findChild<QPushButton*>(QStringLiteral("recordPayment")) != nullptr);

        // Print: two presses, one job at the sink.
        auto* print = page->findChild<QPushButton*>(QStringLiteral("printReceipt"));
        // The sink is shared by the whole class and keeps earlier jobs, so the count before the
        // press is the base for the check.
        const int before = static_cast<int>(m_fixture.printer().received().size());
        // No event is processed between the two clicks, so the second arrives while the first
        // print is still under way and has to be ignored. The exact count of `before` + 1 further
        // down would show a second job.
        print->click();
        print->click();
        QTRY_VERIFY(!page->printing());
        QVERIFY(m_fixture.printer().waitForConnections(before + 1));
        QCOMPARE(m_fixture.printer().received().size(), before + 1);
        QVERIFY(m_fixture.printer().received().last().contains(sale.receiptNumber.toUtf8()));
        QTRY_VERIFY(SalesFixture::toasts(window).contains(QStringLiteral("Receipt ") + sale.receiptNumber + " sent to printer."));

        // Share: the PDF's discount, tax, total and balance.
        page->findChild<QPushButton*>(QStringLiteral("sharePdf"))->click();
        QTRY_VERIFY(!page->sharing());
        QTRY_VERIFY(!m_fixture.openedFiles().isEmpty());
        // The invoice prints two decimals where the page shows whole units: the same total is
        // "2,419.00" here and "UGX 2,419" on the page.
        const QString pdf = pdf_tools::text(m_fixture.openedFiles().last());
        for (const char* text : {"Kampala Hardware", "Walk-in", "100.00", "50.00", "2,419.00", "1,419.00", "Cordless drill"}) {
            QVERIFY2(pdf.contains(QString::fromLatin1(text)), qPrintable(QString::fromLatin1(text) + " in\n" + pdf));
        }
    }

    void shownStatusTable_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("paid");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("recordOffered");
        // The sale in test shownStatusTable is two drills, 2,469 in all. A payment of 2,469
        // settles it, 100 leaves 2,369 owing and 3,000 goes over the total, so a further payment
        // is offered in the second case alone.
        QTest::newRow("paid and completed") << "Completed" << 2469.0 << "Completed" << false;
        QTest::newRow("partial whatever the status") << "Completed" << 100.0 << "Partial" << true;
        QTest::newRow("paid without a status") << "" << 2469.0 << "Paid" << false;
        QTest::newRow("overpaid") << "Completed" << 3000.0 << "Completed" << false;
    }

    void shownStatusTable() {
        QFETCH(QString, status);
        QFETCH(double, paid);
        QFETCH(QString, shown);
        QFETCH(bool, recordOffered);
        const PosSaleRecord sale = m_fixture.createSale(m_fixture.owner(), {{m_drill, "Cordless drill", 2, 1234.5}},
                                                        "Amina", "0772", {{"Cash", paid}});
        // The status is forced in the database where the back end stored another one. This is how
        // the row with an empty status gets its case. It happens before the page is built, which
        // reads the sale as it loads.
        if (sale.status != status) {
            m_fixture.backend().sql(QStringLiteral("UPDATE sales SET status = '%1' WHERE id = '%2'").arg(status, sale.id));
        }
        auto* page = new ShowSalePage(sale.id, m_fixture.owner().token, m_fixture.owner().businessId, &AppClients::instance(), {});
        m_fixture.window(page);
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("saleStatusBadge"))->text(), shown);
        QCOMPARE(page->findChild<QPushButton*>(QStringLiteral("recordPayment")) != nullptr, recordOffered);
        // The page is given an empty callback as its last argument here, and with nobody to answer
        // the request its "Edit" button must be disabled.
        QVERIFY(!page->findChild<QPushButton*>(QStringLiteral("editSale"))->isEnabled());
    }

    void recordPaymentEndToEnd() {
        // A credit sale owing 12,499.4: the dialog presets the exact balance.
        const PosSaleRecord sale = m_fixture.createSale(m_fixture.owner(), {{m_cable, "Cable 10m", 1, 12499.4}},
                                                        "Okello", "0701", {});
        auto* page = new ShowSalePage(sale.id, m_fixture.owner().token, m_fixture.owner().businessId, &AppClients::instance(), {});
        QWidget* window = m_fixture.window(page);
        QTRY_VERIFY(!page->loading());
        page->findChild<QPushButton*>(QStringLiteral("recordPayment"))->click();
        // The dialog is looked up under the window, not under the page, and it is there as soon as
        // the click returns; no wait is needed.
        auto* dialog = window->findChild<sales::RecordPaymentDialog*>();
        QVERIFY(dialog != nullptr);
        // The input holds the exact balance while the text beside it is rounded to 12,499. A
        // preset of the rounded figure would leave 0.4 owing, and the sale would never count as
        // paid.
        QCOMPARE(dialog->amountInput()->text(), QStringLiteral("12,499.4"));
        QCOMPARE(dialog->method(), QStringLiteral("Cash"));
        QVERIFY(rendersText(dialog, QStringLiteral("Outstanding: UGX 12,499")));

        // Refused amounts never leave the dialog.
        for (const char* typed : {"0", "", "."}) {
            dialog->amountInput()->setText(QString::fromLatin1(typed));
            // save() is called directly and run to its end, so the refusal can be checked right
            // after it without polling.
            run(dialog->save());
            QVERIFY(SalesFixture::toasts(window).contains(QStringLiteral("Enter a valid amount.")));
        }
        // Typing keeps the thousands separator; the method and reference go as chosen.
        dialog->amountInput()->clear();
        QTest::keyClicks(dialog->amountInput(), QStringLiteral("12499.4"));
        QCOMPARE(dialog->amountInput()->text(), QStringLiteral("12,499.4"));
        dialog->methodPicker()->setCurrentText(QStringLiteral("Mobile Money"));
        // The spaces around the reference are typed on purpose: what is read back further down is
        // "MM-778", without them.
        QTest::keyClicks(dialog->referenceInput(), QStringLiteral("  MM-778  "));
        // The spy is set up before the click so that the reload's signal cannot be missed.
        // loading() alone would not do, as it is also false between the click and the start of the
        // reload.
        QSignalSpy loaded(page, &ShowSalePage::loadFinished);
        dialog->saveButton()->click();
        QTRY_VERIFY(loaded.count() >= 1 && !page->loading());
        // The dialog may already be deleted, or be closed and still waiting for its deletion; both
        // count as gone.
        QVERIFY(window->findChild<sales::RecordPaymentDialog*>() == nullptr || !window->findChild<sales::RecordPaymentDialog*>()->isVisible());
        QVERIFY(SalesFixture::toasts(window).contains(QStringLiteral("Payment recorded.")));
        // These values come from the page's reloaded sale, so they show what the back end stored
        // and not what the dialog held.
        QCOMPARE(page->sale()->amountPaid, 12499.4);
        QCOMPARE(page->sale()->payments.size(), 1);
        QCOMPARE(page->sale()->payments[0].method, QStringLiteral("Mobile Money"));
        QCOMPARE(page->sale()->payments[0].reference, QStringLiteral("MM-778"));
        QVERIFY(page->findChild<QPushButton*>(QStringLiteral("recordPayment")) == nullptr);

        // The back end's refusal shows its message and keeps the dialog open.
        const PosSaleRecord other = m_fixture.createSale(m_fixture.owner(), {{m_drill, "Cordless drill", 1, 1234.5}},
                                                         "Okello", "0701", {});
        page->setArgs(other.id, m_fixture.owner().token, m_fixture.owner().businessId);
        // After setArgs the page has to be holding the new sale, not just be idle, so the id is
        // part of the condition.
        QTRY_VERIFY(!page->loading() && page->sale() && page->sale()->id == other.id);
        // The sale is deleted behind the page's back once it has loaded, so the page still offers
        // the dialog and the refusal comes from the back end. The items go first, so that no row
        // is left naming a missing sale; a credit sale has no payments to remove.
        m_fixture.backend().sql(QStringLiteral("DELETE FROM sale_items WHERE sale_id = '%1'; DELETE FROM sales WHERE id = '%1'").arg(other.id));
        sales::RecordPaymentDialog* second = page->showRecordPaymentDialog();
        QVERIFY(second != nullptr);
        run(second->save());
        QTRY_VERIFY(SalesFixture::toasts(window).contains(QStringLiteral("Sale not found.")));
        QVERIFY(second->isVisible());
        // Both the dialog and the page must leave their busy state after the refusal, or a second
        // try would be blocked.
        QVERIFY(!second->saving());
        QVERIFY(!page->recording());
    }

    // ---- The shared PDF ---------------------------------------------------------

    void sharedPdfTellsTheSale_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("paid");
        QTest::addColumn<QString>("status");
        QTest::newRow("detail page, paid in full by Mobile Money") << "detail" << "full" << "COMPLETED";
        QTest::newRow("history row, paid in full by Mobile Money") << "history" << "full" << "COMPLETED";
        // Sales shared from the queue are stored as "Processing", yet the PDF says so only when
        // they are paid in full. With 1,500 of 2,469 paid it reads PARTIAL, and with nothing paid
        // PENDING: what has been paid outranks the stored status there.
        QTest::newRow("orders row, paid in full by Mobile Money") << "orders" << "full" << "PROCESSING";
        QTest::newRow("detail page, paid in two parts") << "detail" << "part" << "PARTIAL";
        QTest::newRow("orders row, paid in two parts") << "orders" << "part" << "PARTIAL";
        QTest::newRow("detail page, nothing paid") << "detail" << "none" << "PENDING";
        QTest::newRow("history row, nothing paid") << "history" << "none" << "PENDING";
        QTest::newRow("orders row, nothing paid") << "orders" << "none" << "PENDING";
    }

    void sharedPdfTellsTheSale() {
        // The PDF carries the sale's own status and its own payments (method,
        // date, amount), read from the back end whichever page shares it; a
        // sale with nothing paid keeps the document's "Pending" and lists none.
        QFETCH(QString, from);
        QFETCH(QString, paid);
        QFETCH(QString, status);
        QList<std::pair<QString, double>> payments;
        // "full" pays the whole 2,469 at once. "part" pays 1,000 and 500 by two methods, which
        // leaves 969 owing and gives the PDF two lines whose order can be checked. "none" keeps
        // the list empty.
        if (paid == QLatin1String("full")) {
            payments = {{QStringLiteral("Mobile Money"), 2469}};
        } else if (paid == QLatin1String("part")) {
            payments = {{QStringLiteral("Mobile Money"), 1000}, {QStringLiteral("Card"), 500}};
        }
        const PosSaleRecord sale = m_fixture.createSale(m_fixture.owner(), {{m_drill, "Cordless drill", 2, 1234.5}},
                                                        QStringLiteral("Amina"), QStringLiteral("0772"), payments);
        // Paid on a day of its own, so that the PDF's dates are the payments'.
        m_fixture.backend().sql(
            QStringLiteral("UPDATE sale_payments SET created_at = '2025-03-05 12:00:00+00' WHERE sale_id = '%1'").arg(sale.id));
        // A settled or partly paid sale is not in the queue by itself, so it is given an open
        // status first. This has to come before the page is built, as the page reads its orders
        // when it loads.
        if (from == QLatin1String("orders")) {
            m_fixture.setSaleStatus(m_fixture.owner(), sale.id, QStringLiteral("Processing"));
        }

        // The list of opened files grows over the whole run, so one more than this count means
        // that exactly one PDF was shared here.
        const int before = static_cast<int>(m_fixture.openedFiles().size());
        QWidget* window = nullptr;
        // The two lists name the receipt in their toast, while the detail page uses a shorter text
        // and replaces this one below.
        QString ready = QStringLiteral("Receipt ") + sale.receiptNumber + QStringLiteral(" ready to share.");
        if (from == QLatin1String("detail")) {
            auto* page = new ShowSalePage(sale.id, m_fixture.owner().token, m_fixture.owner().businessId,
                                          &AppClients::instance(), {});
            window = m_fixture.window(page);
            QTRY_VERIFY(!page->loading());
            page->findChild<QPushButton*>(QStringLiteral("sharePdf"))->click();
            ready = QStringLiteral("PDF ready to share.");
        } else if (from == QLatin1String("history")) {
            auto* page = new PosView(m_fixture.context());
            window = m_fixture.window(page);
            QTRY_VERIFY(!page->loading());
            page->setSearch(sale.receiptNumber);
            // The menu is waited for and then looked up afresh, since a search may replace the
            // table and an old one can linger for a moment.
            QTRY_VERIFY(shownRowMenu(page, QStringLiteral("rowActions")) != nullptr);
            chooseSharePdf(shownRowMenu(page, QStringLiteral("rowActions")));
        } else {
            auto* page = new OrdersPage(m_fixture.context());
            window = m_fixture.window(page);
            QTRY_VERIFY(!page->loading());
            page->setSearch(sale.receiptNumber);
            QCOMPARE(page->filteredOrders().size(), 1);
            QTRY_VERIFY(shownRowMenu(page, QStringLiteral("orderActions")) != nullptr);
            chooseSharePdf(shownRowMenu(page, QStringLiteral("orderActions")));
        }
        QTRY_VERIFY(SalesFixture::toasts(window).contains(ready));
        QCOMPARE(m_fixture.openedFiles().size(), before + 1);
        const QString pdf = pdf_tools::text(m_fixture.openedFiles().last());
        QVERIFY2(pdf.contains(sale.receiptNumber), qPrintable(pdf));
        // `\s+` allows for whatever spacing the text extraction leaves between label and value,
        // and `\b` stops a longer word that begins with the status from passing.
        QVERIFY2(pdf.contains(QRegularExpression(QStringLiteral("Status:\\s+") + status + QStringLiteral("\\b"))),
                 qPrintable(status + QStringLiteral(" in\n") + pdf));

        const QString history = paymentHistoryOf(pdf);
        if (payments.isEmpty()) {
            QVERIFY2(history.isEmpty(), qPrintable(pdf));
            // An unpaid sale ends here, because its PDF does say "Pending" and the check below
            // forbids that word in any case.
            return;
        }
        QVERIFY2(!pdf.contains(QStringLiteral("Pending"), Qt::CaseInsensitive), qPrintable(pdf));
        // None of these payments was made in cash, so a "Cash" in the history could only be a
        // default put in place of the stored method.
        QVERIFY2(!history.contains(QStringLiteral("Cash")), qPrintable(history));
        // One line for each payment, in the sale's order: its method, its day, its amount.
        QStringList lines = history.split(QLatin1Char('\n')).filter(QStringLiteral("5th Mar, 2025"));
        // The lines were picked by the day set in the database above, so their number shows both
        // that each payment has one line and that it carries its own date rather than today's.
        QCOMPARE(lines.size(), payments.size());
        for (qsizetype i = 0; i < payments.size(); ++i) {
            // Builds the amount as the invoice writes it, with grouping and two decimals: 1000
            // becomes "1,000.00".
            const QString amount = QLocale(QLocale::English).toString(payments[i].second, 'f', 2);
            QVERIFY2(lines[i].contains(payments[i].first) && lines[i].contains(amount), qPrintable(history));
        }
    }

    void sharedPdfOfAnUnreadableSale() {
        // A row whose sale can no longer be read: the page's error toast, and no PDF.
        const PosSaleRecord sale = m_fixture.createSale(m_fixture.owner(), {{m_drill, "Cordless drill", 1, 1234.5}},
                                                        QStringLiteral("Gone"), QString(), {{QStringLiteral("Mobile Money"), 1234.5}});
        // The sale is paid in full, so an open status is needed for the queue to list it beside
        // the history.
        m_fixture.setSaleStatus(m_fixture.owner(), sale.id, QStringLiteral("Processing"));
        auto* history = new PosView(m_fixture.context());
        QWidget* historyWindow = m_fixture.window(history);
        auto* orders = new OrdersPage(m_fixture.context());
        QWidget* ordersWindow = m_fixture.window(orders);
        QTRY_VERIFY(!history->loading() && !orders->loading());
        history->setSearch(sale.receiptNumber);
        orders->setSearch(sale.receiptNumber);
        // Both row menus must exist before the sale is deleted. The pages are not reloaded
        // afterwards, so their rows go on offering a sale that the back end no longer has.
        QTRY_VERIFY(shownRowMenu(history, QStringLiteral("rowActions")) && shownRowMenu(orders, QStringLiteral("orderActions")));
        m_fixture.backend().sql(QStringLiteral("DELETE FROM sale_payments WHERE sale_id = '%1'; DELETE FROM sale_items WHERE sale_id = '%1'; "
                                               "DELETE FROM sales WHERE id = '%1'").arg(sale.id));
        const int before = static_cast<int>(m_fixture.openedFiles().size());
        chooseSharePdf(shownRowMenu(history, QStringLiteral("rowActions")));
        chooseSharePdf(shownRowMenu(orders, QStringLiteral("orderActions")));
        QTRY_VERIFY(SalesFixture::toasts(historyWindow).contains(QStringLiteral("Could not share PDF.")));
        QTRY_VERIFY(SalesFixture::toasts(ordersWindow).contains(QStringLiteral("Could not share PDF.")));
        // Nothing was handed over to be opened. The check below adds that no file was left in the
        // shared folder either, which this count alone would not show.
        QCOMPARE(m_fixture.openedFiles().size(), before);
        QVERIFY(!QFile::exists(QDir(PdfInvoiceApi::sharedFolder())
                                   .filePath(PdfInvoiceApi::fileName(QStringLiteral("Invoice"), sale.receiptNumber))));
    }

    void noSessionAndFallbacks() {
        // An empty token stands for a missing session. The page must still finish loading and say
        // so, and the sale id plays no part in it.
        auto* page = new ShowSalePage(QStringLiteral("x"), QString(), m_fixture.owner().businessId, &AppClients::instance(), {});
        m_fixture.window(page);
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->message(), QStringLiteral("Select a business to view this sale."));
        // Without settings the invoice carries the name "Veltmark" and empty letterhead fields.
        PosSaleRecord sale;
        sale.receiptNumber = QStringLiteral("SAL-1");
        // The sale holds nothing but a receipt number and the settings are absent, so what the
        // invoice contains comes from its fallbacks and from the two customer texts passed in.
        const PdfInvoiceData data = sales::invoiceOf(sale, std::nullopt, {QStringLiteral("Walk-in"), QStringLiteral("-")});
        QCOMPARE(data.businessName, QStringLiteral("Veltmark"));
        QVERIFY(data.businessAddress.isEmpty());
        QCOMPARE(data.customerAddress, QStringLiteral("-"));

        // A business that chose no printer: the printer's own message.
        const RealBackend::Owner other = m_fixture.backend().createMember(QStringLiteral("stall@example.com"), QStringLiteral("Stall"));
        const QString item = m_fixture.createItem(other, QStringLiteral("Soap"), 500);
        // This member never went through usePrinter(), so its business has no printer chosen. The
        // sale is made with that member's own item and token.
        const PosSaleRecord unprinted = m_fixture.createSale(other, {{item, "Soap", 1, 500}}, "", "", {{"Cash", 500}});
        auto* detail = new ShowSalePage(unprinted.id, other.token, other.businessId, &AppClients::instance(), {});
        QWidget* window = m_fixture.window(detail);
        QTRY_VERIFY(!detail->loading());
        run(detail->printReceipt());
        QVERIFY(SalesFixture::toasts(window).contains(
            QStringLiteral("Select a receipt printer in Settings before enabling auto print.")));
    }

    void lostAnswersAreRetriedWithTheirRequestId() {
        // A payment whose answer is lost: pressing again records it once.
        const PosSaleRecord sale = m_fixture.createSale(m_fixture.owner(), {{m_drill, "Cordless drill", 1, 1234.5}},
                                                        "Okello", "0701", {});
        auto* page = new ShowSalePage(sale.id, m_fixture.owner().token, m_fixture.owner().businessId, &AppClients::instance(), {});
        QWidget* window = m_fixture.window(page);
        QTRY_VERIFY(!page->loading());
        // The proxy passes requests on to the real back end and loses the answers. The work is
        // therefore done on the server while the page sees a failure, which is the case a retry
        // has to survive.
        AnswerDroppingProxy proxy(m_fixture.backend().port());
        m_fixture.routeThrough(&proxy);
        // recordPayment yields false when no answer arrives, although the payment is stored by
        // then.
        QVERIFY(!run(page->recordPayment({}, QStringLiteral("Cash"), QString(), 500)));
        m_fixture.routeThrough(nullptr);
        QVERIFY(proxy.dropped() >= 1);
        QVERIFY(SalesFixture::toasts(window).contains(api::kCannotReach));
        // Amount, method and reference are the same as before, so the retry carries the same
        // request id and the back end does not store it twice. The row count of 1 below proves it.
        QVERIFY(run(page->recordPayment({}, QStringLiteral("Cash"), QString(), 500)));
        QCOMPARE(m_fixture.backend().sql(QStringLiteral("SELECT count(*) FROM sale_payments WHERE sale_id = '%1'").arg(sale.id)).trimmed(),
                 QStringLiteral("1"));
        // A changed amount is another payment.
        QVERIFY(run(page->recordPayment({}, QStringLiteral("Cash"), QString(), 200)));
        QCOMPARE(m_fixture.backend().sql(QStringLiteral("SELECT count(*) FROM sale_payments WHERE sale_id = '%1'").arg(sale.id)).trimmed(),
                 QStringLiteral("2"));

        // A delete whose answer is lost: the retry is answered "deleted", not "Sale not found.".
        auto* history = new PosView(m_fixture.context());
        QWidget* listWindow = m_fixture.window(history);
        // The history has to finish loading on the direct route first; through the proxy its own
        // answer would be lost as well.
        QTRY_VERIFY(!history->loading());
        m_fixture.routeThrough(&proxy);
        QVERIFY(failureOf(history->deleteSale(sale.id)) != nullptr);
        m_fixture.routeThrough(nullptr);
        // The count of 0 shows that the delete did happen, so the retry below asks for a sale that
        // no longer exists and can succeed only through its request id.
        QCOMPARE(m_fixture.backend().sql(QStringLiteral("SELECT count(*) FROM sales WHERE id = '%1'").arg(sale.id)).trimmed(),
                 QStringLiteral("0"));
        run(history->deleteSale(sale.id));
        QVERIFY(SalesFixture::toasts(listWindow).contains(QStringLiteral("Sale deleted.")));
        QVERIFY(!SalesFixture::toasts(listWindow).contains(QStringLiteral("Sale not found.")));
    }

    // ---- Editing form ------------------------------------------------------------

    void editSendsStoredPaymentsBack() {
        const PosSaleRecord sale = m_fixture.createSale(m_fixture.owner(), {{m_cable, "Cable 10m", 1, 12499.4}}, "Amina",
                                                        "0772 100200", {{"Cash", 1234.56}});
        // A stored payment with a method outside the four, dated before 2020.
        m_fixture.backend().sql(QStringLiteral("UPDATE sale_payments SET method = 'Cheque', created_at = '2019-06-01 09:30:00+03' "
                                               "WHERE sale_id = '%1'").arg(sale.id));
        // Set by the page's last callback, so it tells whether the page reported a finished save
        // to its host.
        bool saved = false;
        auto* page = new EditSalePage(sale.id, m_fixture.owner().token, m_fixture.owner().businessId,
                                      &AppClients::instance(), [] {}, [&saved] { saved = true; });
        QWidget* window = m_fixture.window(page);
        QTRY_VERIFY(!page->loading());
        QVERIFY(page->sale().has_value());
        QCOMPARE(page->paymentRows().size(), 1);
        sales::PaymentRow* row = page->paymentRows().first();
        QCOMPARE(row->amountInput()->text(), QStringLiteral("1,234.56"));
        QCOMPARE(row->method(), QStringLiteral("Cheque"));
        // The picker must show the stored method even though it is not one of its usual choices.
        // Otherwise saving would silently turn the payment into another kind.
        QCOMPARE(row->methodPicker()->currentText(), QStringLiteral("Cheque"));
        QCOMPARE(row->dateButton()->text(), QStringLiteral("1 Jun 2019"));
        // 1,234.56 of 12,499.4 is paid, so the ledger reads "Partial".
        QCOMPARE(page->ledgerStatus(), QStringLiteral("Partial"));

        // Edits survive rebuilds: adding and removing a row keeps the typed name.
        page->customerNameInput()->setText(QStringLiteral("  Amina K.  "));
        page->addPayment();
        QCOMPARE(page->paymentRows().size(), 2);
        QCOMPARE(page->paymentRows()[1]->method(), QStringLiteral("Cash"));
        QVERIFY(page->paymentRows()[1]->amountInput()->text().isEmpty());
        // An empty new amount is "Required" and nothing is sent.
        run(page->save());
        QVERIFY(!saved);
        QTRY_VERIFY(rendersText(page->paymentRows()[1], QStringLiteral("Required")));
        // Index 1 is the row just added; the stored payment at index 0 has to come through its
        // removal unchanged.
        page->removePayment(1);
        QCOMPARE(page->customerNameInput()->text(), QStringLiteral("  Amina K.  "));
        QCOMPARE(page->paymentRows().first()->amountInput()->text(), QStringLiteral("1,234.56"));

        run(page->save());
        QVERIFY(saved);
        QVERIFY(SalesFixture::toasts(window).contains(QStringLiteral("Sale updated.")));
        const QString stored = m_fixture.backend().sql(
            QStringLiteral("SELECT s.customer_name || '|' || p.method || '|' || p.amount || '|' || "
                           "to_char(p.created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI') FROM sales s "
                           "JOIN sale_payments p ON p.sale_id = s.id WHERE s.id = '%1'").arg(sale.id));
        // 09:30 at +03 is 06:30 in UTC. The button shows just the day, so this checks that the
        // time of day went back as it was read, along with the full amount of 1234.56 and the
        // unusual method.
        QCOMPARE(stored.trimmed(), QStringLiteral("Amina K.|Cheque|1234.56|2019-06-01 06:30"));
    }

    void editLedgerRowsAndErrors() {
        const PosSaleRecord sale = m_fixture.createSale(m_fixture.owner(), {{m_drill, "Cordless drill", 1, 1234.5}}, "Amina",
                                                        "0772", {{"Cash", 1000}, {"Card", 234.5}});
        // The clock is pinned before the page is built, so that a payment added below is dated 5
        // Mar 2025.
        sales::setClockForTesting([] { return QDateTime(QDate(2025, 3, 5), QTime(10, 0)); });
        auto* page = new EditSalePage(sale.id, m_fixture.owner().token, m_fixture.owner().businessId,
                                      &AppClients::instance(), [] {}, [] {});
        QWidget* window = m_fixture.window(page);
        QTRY_VERIFY(!page->loading());
        // 1,000 and 234.5 add up to the total of 1,234.5 exactly.
        QCOMPARE(page->ledgerStatus(), QStringLiteral("Paid"));
        page->removePayment(0);
        // The rows move up after a removal, so the second payment is now at index 0 as well.
        page->removePayment(0);
        QTRY_VERIFY(rendersText(page, QStringLiteral("No payments recorded yet.")));
        QCOMPARE(page->ledgerStatus(), QStringLiteral("Unpaid"));
        page->addPayment();
        sales::PaymentRow* row = page->paymentRows().first();
        QCOMPARE(row->dateButton()->text(), QStringLiteral("5 Mar 2025"));
        QTest::keyClicks(row->amountInput(), QStringLiteral("500"));
        QCOMPARE(page->ledgerStatus(), QStringLiteral("Partial"));
        // Rows break into three lines below 680.
        sales::PaymentRow loose;
        // A row outside the form is used so that its width can be set directly; 679 and 680 test
        // both sides of the limit.
        loose.show();
        loose.resize(679, 200);
        QTRY_VERIFY(!loose.wide());
        loose.resize(680, 200);
        QTRY_VERIFY(loose.wide());

        // The sale removed meanwhile: the back end's message, the form kept.
        m_fixture.backend().sql(QStringLiteral("DELETE FROM sale_payments WHERE sale_id = '%1'; DELETE FROM sale_items WHERE sale_id = '%1'; "
                                               "DELETE FROM sales WHERE id = '%1'").arg(sale.id));
        // The form still holds the sale it read earlier, so the request is sent and the refusal
        // comes from the back end.
        run(page->save());
        QVERIFY(SalesFixture::toasts(window).contains(QStringLiteral("Sale not found.")));
        QVERIFY(!page->saving());
        // `row` is the pointer taken before the save. Reading it is valid because a failed save
        // keeps the rows instead of building them again.
        QCOMPARE(row->amountInput()->text(), QStringLiteral("500"));

        // A different sale fills the form again; a missing session is a message with "Try Again".
        page->setArgs(sale.id, QString(), m_fixture.owner().businessId);
        // The id is the same but the token is empty, and the changed session alone is enough to
        // make the page load again.
        QTRY_VERIFY(!page->loading());
        QTRY_VERIFY(labelTexts(page).contains(QStringLiteral("Select a business to edit this sale.")));
        QVERIFY(page->findChild<QPushButton*>(QStringLiteral("tryAgain")) != nullptr);
    }

    void paymentDateYearEditorKeepsTheCalendarOpen() {
        // Enter in the year editor of a row's calendar turns the calendar to
        // that year and leaves it open, the row's date unchanged until a day
        // is picked: in each theme, and after a change of theme while it is open.
        sales::setClockForTesting([] { return QDateTime(QDate(2026, 3, 5), QTime(10, 0)); });
        ThemeController* theme = ThemeController::instance();
        const ThemeMode before = theme->mode();
        // Pairs of the theme in which the calendar is opened and the theme in which the year is
        // typed. The last two change the theme while the popup is open.
        const QList<std::pair<bool, bool>> cases{{false, false}, {true, true}, {false, true}, {true, false}};
        for (const auto& [openedDark, typedDark] : cases) {
            const QString name = QStringLiteral("%1 to %2").arg(openedDark ? "dark" : "light", typedDark ? "dark" : "light");
            // The theme is set before the row is created, so the row and its calendar are built in
            // it.
            theme->setMode(openedDark ? ThemeMode::dark : ThemeMode::light, false);
            sales::PaymentRow row;
            QPointer<QMenu> popup;
            QCalendarWidget* calendar = nullptr;
            openRowCalendar(row, popup, calendar);
            // The helper's own checks do not end this test, so a failure in there is caught here
            // before its null pointers are used.
            if (QTest::currentTestFailed()) {
                return;
            }
            QCOMPARE(calendar->yearShown(), 2026);
            theme->setMode(typedDark ? ThemeMode::dark : ThemeMode::light, false);

            // The object names with the "qt_calendar_" prefix belong to Qt's own QCalendarWidget.
            // A click on the year button puts a spin box in its place, and the keys must wait
            // until that has the focus.
            QTest::mouseClick(calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_yearbutton")), Qt::LeftButton);
            auto* editor = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
            QVERIFY(editor);
            QTRY_VERIFY(editor->hasFocus());
            // Selects the year that is there, so that the typed digits replace it instead of being
            // added to it.
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor, QStringLiteral("2025"));
            QTest::keyClick(editor, Qt::Key_Return);
            // `popup` is tested first, because Enter could have closed and deleted the menu; the
            // QPointer would then be null.
            QVERIFY2(popup && popup->isVisible(), qPrintable(name + QStringLiteral(": Enter closed the calendar")));
            QCOMPARE(calendar->yearShown(), 2025);
            // Typing a year must leave the month alone: the calendar goes from March 2026 to March
            // 2025, while the row keeps its date of 2026.
            QCOMPARE(calendar->monthShown(), 3);
            QVERIFY(!editor->isVisible());
            QCOMPARE(row.dateButton()->text(), QStringLiteral("5 Mar 2026"));

            // A day of that year is then picked, and the calendar closes.
            auto* days = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
            QVERIFY(days);
            QModelIndex twelfth;
            // Row 0 of Qt's calendar model holds the names of the weekdays, so the search starts
            // at row 1. Going from the top, it meets March's 12 before any day of April at the
            // foot of the grid; days left over from February are in the twenties.
            for (int r = 1; r < days->model()->rowCount() && !twelfth.isValid(); ++r) {
                for (int c = 0; c < days->model()->columnCount(); ++c) {
                    if (days->model()->index(r, c).data().toInt() == 12) {
                        twelfth = days->model()->index(r, c);
                        break;
                    }
                }
            }
            QVERIFY(twelfth.isValid());
            // visualRect gives viewport coordinates, so the click is sent to the viewport and not
            // to the table view itself.
            QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, days->visualRect(twelfth).center());
            QCOMPARE(row.dateButton()->text(), QStringLiteral("12 Mar 2025"));
            // The menu is deleted some time after it closes, so the pointer is waited for rather
            // than read at once.
            QTRY_VERIFY(popup.isNull());
        }
        theme->setMode(before, false);
    }

    void paymentDateYearOutOfRangeTurnsToTheNearestYear() {
        // The row's calendar offers 2020 to tomorrow: 2019 and Enter turn it
        // to 2020, 2030 (all four digits taken) to this year, each shown on
        // the month bar, the calendar open and the row's date unchanged.
        sales::setClockForTesting([] { return QDateTime(QDate(2026, 3, 5), QTime(10, 0)); });
        ThemeController::instance()->setMode(ThemeMode::light, false);
        sales::PaymentRow row;
        QPointer<QMenu> popup;
        QCalendarWidget* calendar = nullptr;
        openRowCalendar(row, popup, calendar);
        if (QTest::currentTestFailed()) {
            return;
        }
        auto* yearButton = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"));
        auto* editor = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
        QVERIFY(yearButton && editor);
        // With the clock at 5 March 2026 the last day offered is 6 March 2026, so 2026 is the
        // nearest year for 2030, and 2020 is the nearest for 2019.
        for (const auto& [typed, year] : {std::pair{QStringLiteral("2019"), 2020}, std::pair{QStringLiteral("2030"), 2026}}) {
            QTest::mouseClick(yearButton, Qt::LeftButton);
            QTRY_VERIFY(editor->hasFocus());
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor, typed);
            // The editor has to hold the digits as typed until Enter. A spin box that refused or
            // altered a year outside its range while typing would fail here, before the calendar
            // is turned.
            QCOMPARE(editor->findChild<QLineEdit*>()->text(), typed);
            QTest::keyClick(editor, Qt::Key_Return);
            QVERIFY2(popup && popup->isVisible(), qPrintable(typed + QStringLiteral(": Enter closed the calendar")));
            QCOMPARE(calendar->yearShown(), year);
            // The month bar's button is checked apart from yearShown(), since the two could
            // disagree after a year was corrected.
            QCOMPARE(yearButton->text(), QString::number(year));
            QCOMPARE(row.dateButton()->text(), QStringLiteral("5 Mar 2026"));
        }
        popup->close();
        sales::setClockForTesting({});
    }

    // ---- History ----------------------------------------------------------------

    void historyFiltersPagingCardsAndExports() {
        const RealBackend::Owner shop = m_fixture.backend().createMember(QStringLiteral("history@example.com"), QStringLiteral("History Shop"));
        const QString item = m_fixture.createItem(shop, QStringLiteral("Nails"), 1000);
        // Ten sales paid in full and one of 2,000 with 500 paid: eleven rows, one more than a page
        // of ten holds. Only the first of the ten has a customer's name.
        for (int i = 0; i < 10; ++i) {
            m_fixture.createSale(shop, {{item, "Nails", 1, 1000}}, i == 0 ? QStringLiteral("Kinvara") : QString(), "", {{"Cash", 1000}});
        }
        m_fixture.createSale(shop, {{item, "Nails", 2, 1000}}, "Okello", "0701", {{"Card", 500}});
        bool ordersOpened = false;
        PageContext ctx = m_fixture.contextOf(shop);
        ctx.onShowOrdersChanged = [&ordersOpened](bool show) { ordersOpened = show; };
        auto* page = new PosView(ctx);
        QWidget* window = m_fixture.window(page);
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->rows().size(), 11);
        QCOMPARE(page->footer()->summaryText(), QStringLiteral("Showing 1 to 10 of 11"));
        QCOMPARE(page->footer()->pageText(), QStringLiteral("Page 1 of 2"));
        QVERIFY(!page->footer()->previousButton()->isEnabled());
        // Gross 12,000; 11 sales; average 1,090.9; 1,500 outstanding.
        QCOMPARE(cardValues(page->cards()), (QStringList{"UGX 12.0K", "11", "UGX 1.1K", "UGX 1.5K"}));
        // No live key: no "Orders".
        QVERIFY(page->ordersButton() == nullptr);

        // Paging works on the rows already loaded, so the footer can be read right after the
        // click.
        page->footer()->nextButton()->click();
        QCOMPARE(page->footer()->summaryText(), QStringLiteral("Showing 11 to 11 of 11"));
        QVERIFY(!page->footer()->nextButton()->isEnabled());
        // A filter change goes back to page 1.
        page->setSearch(QStringLiteral("inv"));
        QCOMPARE(page->currentPage(), 1);
        // The letters "inv" lie in the middle of one customer's name, so the search matches inside
        // a word. The other rows, receipt numbers included, must not match.
        QCOMPARE(page->filteredRows().size(), 1);
        QCOMPARE(page->filteredRows().first().customer, QStringLiteral("Kinvara"));
        page->setSearch(QString());
        page->setStatusFilter(QStringLiteral("Partial"));
        QCOMPARE(page->filteredRows().size(), 1);
        page->setStatusFilter(QStringLiteral("Completed"));
        QCOMPARE(page->filteredRows().size(), 10);
        QTRY_VERIFY(rendersText(page, QStringLiteral("Completed")));
        page->setStatusFilter(QStringLiteral("All Status"));
        // Time filters on the injected clock: today's sales are not yesterday's.
        const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
        // The clock is moved a day ahead instead of dating the sales back, so the eleven sales
        // made today count as yesterday's.
        sales::setClockForTesting([tomorrow] { return tomorrow; });
        page->chooseTime(QStringLiteral("Yesterday"));
        QCOMPARE(page->filteredRows().size(), 11);
        page->chooseTime(QStringLiteral("Today"));
        QCOMPARE(page->filteredRows().size(), 0);
        QTRY_VERIFY(rendersText(page, QStringLiteral("No sales found.")));
        // An empty result has no footer at all, so code that pages must expect a null pointer.
        QVERIFY(page->footer() == nullptr);
        // Both ends of the range count: a range that starts and ends on the day of the sales holds
        // all eleven.
        page->applyDateRange(QDate::currentDate(), QDate::currentDate());
        QCOMPARE(page->filteredRows().size(), 11);
        sales::setClockForTesting({});

        // Exports hold every filtered row, of every page, and the filters.
        page->setSearch(QStringLiteral("okello"));
        const QDir downloads(ExportHelper::downloadsFolder());
        // The folder can hold files from earlier exports, so the names are noted first and the new
        // files are found by leaving these out.
        const QStringList before = downloads.entryList(QDir::Files);
        page->exportPdf();
        page->exportExcel();
        QTRY_VERIFY(downloads.entryList(QDir::Files).size() >= before.size() + 2);
        QString pdfText;
        QString sheet;
        for (const QString& name : downloads.entryList(QDir::Files)) {
            if (before.contains(name)) {
                continue;
            }
            if (name.endsWith(QLatin1String(".pdf"))) {
                pdfText = pdf_tools::text(downloads.filePath(name));
            } else if (name.endsWith(QLatin1String(".xlsx"))) {
                QProcess unzip;
                // An .xlsx file is a zip archive that keeps its cell texts in
                // xl/sharedStrings.xml. `unzip -p` writes that entry to standard output, so the
                // test needs unzip on the machine.
                unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), downloads.filePath(name), QStringLiteral("xl/sharedStrings.xml")});
                unzip.waitForFinished();
                sheet = QString::fromUtf8(unzip.readAllStandardOutput());
            }
        }
        // Looks for the customer who matches and for one who does not: a file with all rows would
        // contain both.
        QVERIFY2(pdfText.contains(QLatin1String("Okello")) && !pdfText.contains(QLatin1String("Kinvara")), qPrintable(pdfText));
        QVERIFY(pdfText.contains(QLatin1String("Date Range")));
        QVERIFY2(sheet.contains(QLatin1String("Okello")) && !sheet.contains(QLatin1String("Kinvara")), qPrintable(sheet));
        QVERIFY(sheet.contains(QLatin1String("Partial")));

        // Delete asks first; the dialog names the sale id; the row leaves.
        const QString victim = page->filteredRows().first().id;
        page->confirmDelete(victim);
        auto* dialog = window->findChild<DeleteDialog*>();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("deleteDialogTitle"))->text(), QStringLiteral("Delete Sale #") + victim);
        dialog->deleteButton()->click();
        QTRY_VERIFY(SalesFixture::toasts(window).contains(QStringLiteral("Sale deleted.")));
        QCOMPARE(page->rows().size(), 10);
        QCOMPARE(m_fixture.backend().sql(QStringLiteral("SELECT count(*) FROM sales WHERE id = '%1'").arg(victim)).trimmed(),
                 QStringLiteral("0"));
        // A refused delete: the message and the dialog stays.
        const QString other = page->rows().first().id;
        m_fixture.backend().sql(QStringLiteral("DELETE FROM sale_payments WHERE sale_id = '%1'; DELETE FROM sale_items WHERE sale_id = '%1'; "
                                               "DELETE FROM sales WHERE id = '%1'").arg(other));
        page->confirmDelete(other);
        // The first dialog may still be waiting for its deletion, so the newest one is taken from
        // the end of the list.
        auto* refused = window->findChildren<DeleteDialog*>().last();
        refused->deleteButton()->click();
        QTRY_VERIFY(!refused->deleting());
        QVERIFY(refused->isVisible());
        QVERIFY(SalesFixture::toasts(window).contains(QStringLiteral("Sale not found.")));
        // The row stays although the back end no longer has the sale: the list drops a row after a
        // successful delete, not after a refused one.
        QCOMPARE(page->rows().size(), 10);
        refused->dismiss();

        // A live key shows "Orders"; once revoked it is hidden again.
        QString keyId;
        m_fixture.createApiKey(shop, QStringLiteral("Web shop"), &keyId);
        // The page learns about keys only when it loads, so both the new key and the revoked one
        // need a reload before the button changes.
        page->reload();
        QTRY_VERIFY(!page->loading() && page->ordersButton() != nullptr);
        qobject_cast<QPushButton*>(page->ordersButton())->click();
        QVERIFY(ordersOpened);
        run(AppClients::instance().auth.revokeApiKey(shop.token, shop.businessId, keyId));
        page->reload();
        QTRY_VERIFY(!page->loading());
        QVERIFY(page->ordersButton() == nullptr);
    }

    void dateRangeDialog() {
        // Opens on the given range's month; March 2025 starts on a Saturday.
        sales::DateRangeDialog dialog(std::pair{QDate(2025, 3, 10), QDate(2025, 3, 12)}, nullptr);
        QCOMPARE(dialog.heading(), QStringLiteral("March 2025"));
        QVERIFY(dialog.okButton()->isEnabled());
        // Weeks start on Sunday in this grid, so a Saturday is in the seventh column, at 6 x
        // kCell. The position also shows that the first week is at the top of the grid.
        QCOMPARE(dialog.grid()->cellRect(QDate(2025, 3, 1)).topLeft(), QPoint(6 * sales::RangeMonthGrid::kCell, 0));
        // Days of other months have no cell; callers get a null rectangle for them, which must not
        // be clicked.
        QVERIFY(dialog.grid()->cellRect(QDate(2025, 4, 1)).isNull());
        // A third tap starts again; a day before the start becomes the start.
        QTest::mouseClick(dialog.grid(), Qt::LeftButton, {}, dialog.grid()->cellRect(QDate(2025, 3, 5)).center());
        QCOMPARE(dialog.start(), std::optional(QDate(2025, 3, 5)));
        QVERIFY(!dialog.end());
        QVERIFY(!dialog.okButton()->isEnabled());
        dialog.tap(QDate(2025, 3, 3));
        QCOMPARE(dialog.start(), std::optional(QDate(2025, 3, 3)));
        QVERIFY(!dialog.end());
        // A tap on the start day itself closes the range, giving a range of one day, and "OK" is
        // available again.
        dialog.tap(QDate(2025, 3, 3));
        QCOMPARE(dialog.end(), std::optional(QDate(2025, 3, 3)));
        QVERIFY(dialog.okButton()->isEnabled());
        // The months move across the year's end.
        dialog.nextMonth();
        QCOMPARE(dialog.heading(), QStringLiteral("April 2025"));
        // Four steps back from April 2025 pass March, February and January and end in December
        // 2024.
        for (int i = 0; i < 4; ++i) {
            dialog.previousMonth();
        }
        QCOMPARE(dialog.heading(), QStringLiteral("December 2024"));
    }

    void historyNarrowAndSelection() {
        // The shared business holds sales of many tests, so this sale gets a customer name of its
        // own for the search to find it alone.
        const PosSaleRecord sale = m_fixture.createSale(m_fixture.owner(), {{m_drill, "Cordless drill", 1, 1234.5}}, "Zawadi",
                                                        "", {{"Cash", 1234.5}});
        PageContext ctx = m_fixture.context();
        std::optional<QString> edited;
        ctx.onEditSale = [&edited](const OptionalId& id) { edited = id.value_or(QString()); };
        auto* page = new PosView(ctx);
        // 599 is the widest narrow window; one pixel more, below, brings the page controls back.
        QWidget* window = m_fixture.window(page, 599, 800);
        QTRY_VERIFY(!page->loading());
        QVERIFY(page->narrow());
        QVERIFY(page->footer()->previousButton() == nullptr);
        window->resize(600, 800);
        QTRY_VERIFY(!page->narrow());
        QVERIFY(page->footer()->previousButton() != nullptr);
        // The host selects the sale: its detail page; "Edit" asks the host.
        page->setSearch(QStringLiteral("zawadi"));
        // The host decides what is shown: it puts the id into the context and passes that to the
        // page. The search is set before this so that the return to the list can be checked for
        // keeping it.
        ctx.viewSaleId = sale.id;
        page->setContext(ctx);
        QVERIFY(page->detailPage() != nullptr);
        QTRY_VERIFY(!page->detailPage()->loading());
        // The click does not open the form by itself. It reports the id to the host, and the form
        // appears once the host sends a context with `editSaleId`.
        page->detailPage()->findChild<QPushButton*>(QStringLiteral("editSale"))->click();
        QCOMPARE(edited.value_or(QString()), sale.id);
        ctx.viewSaleId.reset();
        ctx.editSaleId = sale.id;
        page->setContext(ctx);
        QVERIFY(page->editPage() != nullptr);
        // Back to the list: filters kept.
        ctx.editSaleId.reset();
        page->setContext(ctx);
        QCOMPARE(page->filter().search, QStringLiteral("zawadi"));
        QCOMPARE(page->filteredRows().size(), 1);
    }

    void listsLieOnTheirCard() {
        // The history's and the queue's rows, and the room under them, lie on
        // their card, under a header in its own fill: in each theme, and after
        // a change of theme in place.
        const RealBackend::Owner shop = m_fixture.backend().createMember(QStringLiteral("grounds@example.com"), QStringLiteral("Ground Shop"));
        const QString item = m_fixture.createItem(shop, QStringLiteral("Lamp"), 5000);
        const QString key = m_fixture.createApiKey(shop, QStringLiteral("Storefront"));
        // Two sales and two orders, because the check of the striped ground needs a second row in
        // each table.
        for (int i = 0; i < 2; ++i) {
            m_fixture.createSale(shop, {{item, "Lamp", 1, 5000}}, QStringLiteral("Buyer %1").arg(i), "", {{"Cash", 5000}});
            m_fixture.placeStorefrontOrder(key, item, QStringLiteral("Web buyer %1").arg(i), QStringLiteral("0700"),
                                           QStringLiteral("Plot %1, Ntinda").arg(i));
        }
        ThemeController* theme = ThemeController::instance();
        const ThemeMode before = theme->mode();
        const QList<std::pair<bool, bool>> cases{{false, false}, {true, true}, {false, true}, {true, false}};
        for (const auto& [builtDark, shownDark] : cases) {
            const QString name = QStringLiteral("%1 to %2").arg(builtDark ? "dark" : "light", shownDark ? "dark" : "light");
            theme->setMode(builtDark ? ThemeMode::dark : ThemeMode::light, false);
            auto* history = new PosView(m_fixture.contextOf(shop));
            QWidget* historyWindow = m_fixture.window(history);
            auto* orders = new OrdersPage(m_fixture.contextOf(shop));
            QWidget* ordersWindow = m_fixture.window(orders);
            QTRY_VERIFY(!history->loading());
            // The till sales are paid in full and so stay out of the queue, which leaves the two
            // storefront orders.
            QTRY_VERIFY(!orders->loading() && orders->orders().size() == 2);
            theme->setMode(shownDark ? ThemeMode::dark : ThemeMode::light, false);
            // The table shown (one the page replaced may still wait to be deleted).
            const auto shownTable = [](QWidget* page, const QString& tableName) {
                for (ui::FlexTable* table : page->findChildren<ui::FlexTable*>(tableName)) {
                    if (table->isVisible()) {
                        return table;
                    }
                }
                // The cast gives this return the same type as the one in the loop; a lambda
                // without a stated return type needs them to agree.
                return static_cast<ui::FlexTable*>(nullptr);
            };
            // Both pages are cast to QWidget* so that the two tuples have one type, as the braced
            // list requires.
            for (const auto& [window, page, tableName] : {std::tuple{historyWindow, static_cast<QWidget*>(history), QStringLiteral("historyTable")},
                                                          std::tuple{ordersWindow, static_cast<QWidget*>(orders), QStringLiteral("ordersTable")}}) {
                // The picture must not be taken while the page is still being drawn or its table
                // replaced, so the window has to settle first. The table is then looked up again.
                QVERIFY(waitSettled(window, [&] { return shownTable(page, tableName) != nullptr; }));
                const ui::FlexTable* table = shownTable(page, tableName);
                QVERIFY(table->rowCount() >= 2);
                const QString fault = tableGroundFault(window, table, AppTheme::current());
                QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("%1, %2: %3").arg(name, table->objectName(), fault)));
            }
            // The windows are deleted in each round, so the next case starts without pages that
            // were built in another theme.
            delete historyWindow;
            delete ordersWindow;
        }
        theme->setMode(before, false);
    }

    // ---- Orders queue ---------------------------------------------------------------

    void ordersQueue() {
        const RealBackend::Owner shop = m_fixture.backend().createMember(QStringLiteral("orders@example.com"), QStringLiteral("Web Shop"));
        const QString item = m_fixture.createItem(shop, QStringLiteral("Kettle"), 15000.6);
        const QString key = m_fixture.createApiKey(shop, QStringLiteral("Storefront"));
        QStringList ids;
        // Sixteen orders, one more than a page of fifteen. Order 1 alone has "0772" in its phone
        // number and order 2 alone has no address, so each can be found by a search below.
        for (int i = 0; i < 16; ++i) {
            const QJsonObject order = m_fixture.placeStorefrontOrder(
                key, item, QStringLiteral("Buyer %1").arg(i),
                i == 1 ? QStringLiteral("+256 0772 555") : QStringLiteral("0700"),
                i == 2 ? QString() : QStringLiteral("Plot %1, Ntinda").arg(i));
            ids.append(order.value("id").toString());
        }
        // Counts the ids that are not empty, which shows that the back end accepted all sixteen
        // orders before their statuses are changed by index.
        QCOMPARE(ids.filter(QRegularExpression(".+")).size(), 16);
        // Statuses in any case; Delivered stays queued, Completed leaves.
        m_fixture.setSaleStatus(shop, ids[3], QStringLiteral(" PROCESSING "));
        m_fixture.setSaleStatus(shop, ids[4], QStringLiteral("Out for Delivery"));
        m_fixture.setSaleStatus(shop, ids[5], QStringLiteral("Delivered"));
        m_fixture.setSaleStatus(shop, ids[6], QStringLiteral("completed"));
        // A till sale still pending is an order; a partly paid one is not.
        const PosSaleRecord pending = m_fixture.createSale(shop, {{item, "Kettle", 1, 15000.6}}, "Till buyer", "", {});
        m_fixture.setSaleStatus(shop, pending.id, QStringLiteral("Pending"));
        m_fixture.createSale(shop, {{item, "Kettle", 1, 15000.6}}, "Partial buyer", "", {{"Cash", 100}});

        bool historyOpened = false;
        PageContext ctx = m_fixture.contextOf(shop);
        ctx.onShowHistoryChanged = [&historyOpened](bool show) { historyOpened = show; };
        auto* page = new OrdersPage(ctx);
        QWidget* window = m_fixture.window(page);
        QTRY_VERIFY(!page->loading() && !page->orders().isEmpty());
        QCOMPARE(page->orders().size(), 16); // 15 storefront orders left + the pending till sale
        QCOMPARE(page->footer()->summaryText(), QStringLiteral("Showing 1 to 15 of 16"));
        QCOMPARE(page->footer()->pageText(), QStringLiteral("Page 1 of 2"));
        page->goToPage(2);
        QCOMPARE(page->footer()->summaryText(), QStringLiteral("Showing 16 to 16 of 16"));
        QStringList values = cardValues(page->cards());
        // The second and third cards each count one order. The status with capitals and spaces
        // around it has to be recognised for this to hold.
        QCOMPARE(values.mid(1, 2), (QStringList{"1", "1"}));
        // Every row carries the tag; totals whole without grouping; "—" without an address.
        page->setSearch(QStringLiteral(" 0772 "));
        QCOMPARE(page->currentPage(), 1);
        // The search text has spaces at both ends, and they must be ignored for it to match inside
        // the phone number.
        QCOMPARE(page->filteredOrders().size(), 1);
        page->setSearch(QStringLiteral("till buyer"));
        QTRY_VERIFY(rendersText(page, QStringLiteral("● Storefront")));
        // 15,000.6 is rounded up to 15001.
        QTRY_VERIFY(rendersText(page, QStringLiteral("UGX 15001")));
        // "buyer 2" fits one name among the numbered buyers 0 to 15, as "Buyer 12" has another
        // digit after the space.
        page->setSearch(QStringLiteral("buyer 2"));
        QTRY_VERIFY(rendersText(page, QStringLiteral("—")));
        page->setSearch(QString());
        page->setStatusFilter(QStringLiteral("Processing"));
        QCOMPARE(page->filteredOrders().size(), 1);
        page->setStatusFilter(QStringLiteral("Pending"));
        // Of the sixteen storefront orders, four were given another status, which leaves twelve;
        // the pending till sale makes thirteen.
        QCOMPARE(page->filteredOrders().size(), 13);
        page->setStatusFilter(QStringLiteral("All Status"));

        // Deliver: the confirmation, then the order leaves without a reload.
        const PosSaleRecord first = page->orders().first();
        page->confirmDeliveryAndMark(first);
        auto* confirm = window->findChild<sales::ConfirmDeliveryDialog*>();
        QVERIFY(confirm != nullptr);
        confirm->confirmButton()->click();
        QTRY_VERIFY(SalesFixture::toasts(window).contains(QStringLiteral("Order ") + first.receiptNumber +
                                                          " marked as delivered."));
        QCOMPARE(page->orders().size(), 15);
        // Delivering an order gone meanwhile: "Failed: Sale not found." and it stays.
        const PosSaleRecord gone = page->orders().first();
        m_fixture.backend().sql(QStringLiteral("DELETE FROM sale_payments WHERE sale_id = '%1'; DELETE FROM sale_items WHERE sale_id = '%1'; "
                                               "DELETE FROM sales WHERE id = '%1'").arg(gone.id));
        run(page->markDelivered(gone));
        QVERIFY(SalesFixture::toasts(window).contains(QStringLiteral("Failed: Sale not found.")));
        // The failed delivery must not take the order out of the list: the count stays at fifteen.
        QCOMPARE(page->orders().size(), 15);
        // Cancelling it shows the message and keeps the dialog open; another cancels.
        page->confirmCancel(gone);
        auto* cancel = window->findChild<DeleteDialog*>();
        QCOMPARE(cancel->findChild<QLabel*>(QStringLiteral("deleteDialogTitle"))->text(), QStringLiteral("Cancel Order #") + gone.receiptNumber);
        cancel->deleteButton()->click();
        QTRY_VERIFY(!cancel->deleting());
        QVERIFY(cancel->isVisible());
        cancel->dismiss();
        // Index 0 is still the order that was deleted in the database, so the next one is taken
        // for a cancel that can succeed.
        const PosSaleRecord cancelled = page->orders().at(1);
        run(page->deleteOrder(cancelled.id));
        QVERIFY(SalesFixture::toasts(window).contains(QStringLiteral("Order removed.")));
        // Fifteen less the cancelled one. The order that the back end no longer has is still among
        // the fourteen, as there was no reload.
        QCOMPARE(page->orders().size(), 14);

        // Print goes to the sink without a toast on success.
        m_fixture.usePrinter(shop, QStringLiteral("Web Shop"));
        const int before = static_cast<int>(m_fixture.printer().received().size());
        const int toastsBefore = static_cast<int>(SalesFixture::toasts(window).size());
        run(page->printReceipt(page->orders().last().id));
        // If nothing reaches the sink, the toasts are printed with the failure, as they hold the
        // page's own error message.
        QVERIFY2(m_fixture.printer().waitForConnections(before + 1), qPrintable(SalesFixture::toasts(window).join(" / ")));
        QCOMPARE(SalesFixture::toasts(window).size(), toastsBefore);

        // Another business: the list empties at once, then holds that business's orders.
        const RealBackend::Owner other = m_fixture.backend().createMember(QStringLiteral("other@example.com"), QStringLiteral("Other"));
        const QString otherItem = m_fixture.createItem(other, QStringLiteral("Cup"), 300);
        const QString otherKey = m_fixture.createApiKey(other, QStringLiteral("Shop"));
        m_fixture.placeStorefrontOrder(otherKey, otherItem, QStringLiteral("Nakato"), QStringLiteral("0788"), QStringLiteral("Kira"));
        PageContext next = m_fixture.contextOf(other);
        // A fresh context has no callbacks of this test, so the one for the history is carried
        // over; the click at the end depends on it.
        next.onShowHistoryChanged = ctx.onShowHistoryChanged;
        page->setContext(next);
        // Read without any wait: orders of the former business must not stay on screen while the
        // new ones are being loaded.
        QVERIFY(page->orders().isEmpty());
        QTRY_VERIFY(!page->loading() && page->orders().size() == 1);
        QCOMPARE(page->orders().first().customerName, QStringLiteral("Nakato"));
        page->findChild<QPushButton*>(QStringLiteral("historyButton"))->click();
        QVERIFY(historyOpened);
    }

private:
    /// Every toast shown stays until the test ends, however slow the machine.
    HeldToasts m_toasts;
    // Holds the back end, the owner, the printer sink and the list of opened files for all tests.
    // Since these are never reset between tests, counts are taken as a difference from a value
    // read beforehand.
    SalesFixture m_fixture;
    // The ids of the two items in the owner's business, set in initTestCase. Tests with a business
    // of their own create their own items.
    QString m_drill;
    QString m_cable;
};

// Supplies main() with a QApplication, which the widgets need. The .moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(SaleRecordsTest)
#include "sale_records_test.moc"
