// Pictures of the sales record pages drawn from real data on the real
// server, light theme at 1280 x 800: the sales history, a sale's detail, the
// record-payment dialog over it, the editing form, the orders queue with
// a storefront order, and the history's date-range dialog with a range
// picked; both lists again under wide-1366/ as a 1366 x 768 window shows them.
// Under sales/: the history in dark with more rows than fit, a payment
// row's calendar open on the present month, in dark and in light, and the
// same calendar turned to 2020 by 2019 and Enter in its year editor, and the
// first page of the PDF the detail page shares for a sale paid in full by
// Mobile Money (pdftoppm).

#include "app/pos/ui/pages/edit_sale/edit_sale_page.hpp"
#include "app/pos/ui/pages/edit_sale/payment_row.hpp"
#include "app/pos/ui/pages/history_sale/date_pickers.hpp"
#include "app/pos/ui/pages/history_sale/history_sale_page.hpp"
#include "app/pos/ui/pages/history_sale/sales_rules.hpp"
#include "app/pos/ui/pages/orders_page/orders_page.hpp"
#include "app/pos/ui/pages/show_sale/record_payment_dialog.hpp"
#include "app/pos/ui/pages/show_sale/show_sale_page.hpp"
#include "app/pos/ui/pages/testing/sales_fixture.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/testing/pdf_tools.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/figure_cells.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/virtual_screen.hpp"

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

class SaleRecordsScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_dir = VirtualScreen::screenshotDir();
        if (m_dir.isEmpty()) {
            QSKIP("no screenshot folder");
        }
        if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        QString error;
        QVERIFY2(m_fixture.start(&error), qPrintable(error));
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        AppFonts::load();
        ThemeController::instance()->setMode(ThemeMode::light, false);
        QDir().mkpath(QDir(m_dir).filePath(QStringLiteral("pos")));
        QDir().mkpath(QDir(m_dir).filePath(QStringLiteral("sales")));

        const RealBackend::Owner& owner = m_fixture.owner();
        m_fixture.usePrinter(owner, QStringLiteral("Kampala Hardware"));
        const QString drill = m_fixture.createItem(owner, QStringLiteral("Cordless drill 18V"), 245000);
        const QString paint = m_fixture.createItem(owner, QStringLiteral("Weatherguard paint 4L"), 68500);
        const QString cable = m_fixture.createItem(owner, QStringLiteral("Copper cable 10m"), 32000);
        const QString bulbs = m_fixture.createItem(owner, QStringLiteral("LED bulb 9W"), 7500);
        const struct {
            const char* customer;
            const char* phone;
            QList<SalesFixture::Line> lines;
            QList<std::pair<QString, double>> payments;
        } sales[] = {
            {"Amina Nakato", "0772 100200", {{drill, "Cordless drill 18V", 1, 245000}, {bulbs, "LED bulb 9W", 4, 7500}}, {{"Mobile Money", 275000}}},
            {"", "", {{bulbs, "LED bulb 9W", 6, 7500}}, {{"Cash", 45000}}},
            {"Okello Building Ltd", "0701 555123", {{paint, "Weatherguard paint 4L", 5, 68500}}, {{"Bank", 200000}}},
            {"Grace Auma", "0783 440011", {{cable, "Copper cable 10m", 3, 32000}}, {}},
            {"", "", {{paint, "Weatherguard paint 4L", 1, 68500}}, {{"Card", 68500}}},
            {"Kinvara Stores", "0752 909090", {{drill, "Cordless drill 18V", 2, 245000}}, {{"Cash", 490000}}},
            {"", "", {{cable, "Copper cable 10m", 1, 32000}, {bulbs, "LED bulb 9W", 2, 7500}}, {{"Cash", 47000}}},
        };
        for (const auto& sale : sales) {
            m_fixture.createSale(owner, sale.lines, QString::fromLatin1(sale.customer), QString::fromLatin1(sale.phone),
                                 sale.payments);
        }
        m_detail = m_fixture.createSale(owner, {{drill, "Cordless drill 18V", 1, 245000}, {paint, "Weatherguard paint 4L", 2, 68500},
                                                {bulbs, "LED bulb 9W", 3, 7500}},
                                        QStringLiteral("Patience Achieng"), QStringLiteral("0774 321654"),
                                        {{QStringLiteral("Cash"), 150000}, {QStringLiteral("Mobile Money"), 100000}}, 10000, 18000);
        const QString key = m_fixture.createApiKey(owner, QStringLiteral("Web shop"));
        m_fixture.placeStorefrontOrder(key, bulbs, QStringLiteral("Brian Ssemwogerere"), QStringLiteral("0700 123456"),
                                       QStringLiteral("Plot 14, Ntinda Road, Kampala"));
        m_fixture.placeStorefrontOrder(key, paint, QStringLiteral("Esther Nambi"), QStringLiteral("0788 654321"),
                                       QStringLiteral("Kira Town, near the market"));
    }

    void salesHistory() {
        auto* page = new PosView(m_fixture.context());
        QWidget* window = m_fixture.window(page);
        QTRY_VERIFY(!page->loading());
        save(window, QStringLiteral("pos/sales-history.png"));
        checkShopScreen(window, page, {QStringLiteral("Receipt #"), QStringLiteral("Items"), QStringLiteral("Total")},
                        QStringLiteral("sales-history-list.png"));
    }

    void dateRange() {
        sales::DateRangeDialog dialog(std::pair{QDate(2025, 3, 10), QDate(2025, 3, 14)}, nullptr);
        dialog.show();
        save(&dialog, QStringLiteral("pos/date-range.png"));
    }

    void saleDetailAndPayment() {
        auto* page = new ShowSalePage(m_detail.id, m_fixture.owner().token, m_fixture.owner().businessId,
                                      &AppClients::instance(), [] {});
        QWidget* window = m_fixture.window(page);
        QTRY_VERIFY(!page->loading());
        save(window, QStringLiteral("pos/sale-detail.png"));
        QVERIFY(page->showRecordPaymentDialog() != nullptr);
        save(window, QStringLiteral("pos/record-payment.png"));
    }

    void saleEdit() {
        auto* page = new EditSalePage(m_detail.id, m_fixture.owner().token, m_fixture.owner().businessId,
                                      &AppClients::instance(), [] {}, [] {});
        QWidget* window = m_fixture.window(page);
        QTRY_VERIFY(!page->loading());
        save(window, QStringLiteral("pos/sale-edit.png"));
    }

    void orders() {
        auto* page = new OrdersPage(m_fixture.context());
        QWidget* window = m_fixture.window(page);
        QTRY_VERIFY(!page->loading() && !page->orders().isEmpty());
        save(window, QStringLiteral("pos/orders.png"));
        checkShopScreen(window, page, {QStringLiteral("Order #"), QStringLiteral("Items"), QStringLiteral("Total")},
                        QStringLiteral("orders-list.png"));
    }

    void historyDark() {
        // Opened in dark, with more rows than the card has room for.
        ThemeController::instance()->setMode(ThemeMode::dark, false);
        auto* page = new PosView(m_fixture.context());
        QWidget* window = m_fixture.window(page);
        QTRY_VERIFY(!page->loading());
        QTRY_VERIFY(page->findChild<QScrollArea*>() != nullptr);
        save(window, QStringLiteral("sales/history-dark.png"));
        ThemeController::instance()->setMode(ThemeMode::light, false);
    }

    void paymentCalendar() {
        // A new payment's calendar, open on the present month: the days after
        // tomorrow, which it does not offer, muted like another month's.
        sales::setClockForTesting([] { return QDateTime(QDate(2025, 3, 12), QTime(10, 0)); });
        for (const bool dark : {true, false}) {
            ThemeController::instance()->setMode(dark ? ThemeMode::dark : ThemeMode::light, false);
            QWidget* window = nullptr;
            QMenu* popup = nullptr;
            openNewPaymentCalendar(window, popup);
            if (QTest::currentTestFailed()) {
                return;
            }
            QCOMPARE(popup->findChild<QCalendarWidget*>()->monthShown(), 3);
            saveWithPopup(window, popup, dark ? QStringLiteral("sales/payment-calendar-dark.png")
                                              : QStringLiteral("sales/payment-calendar-light.png"));
            popup->close();
            delete window;
        }
        ThemeController::instance()->setMode(ThemeMode::light, false);
        sales::setClockForTesting({});
    }

    void mobileMoneyPdf() {
        const RealBackend::Owner& owner = m_fixture.owner();
        const QString drill = m_fixture.createItem(owner, QStringLiteral("Hammer drill 800W"), 189000);
        const QString bits = m_fixture.createItem(owner, QStringLiteral("Masonry bit set"), 24500);
        const PosSaleRecord sale = m_fixture.createSale(
            owner, {{drill, "Hammer drill 800W", 1, 189000}, {bits, "Masonry bit set", 2, 24500}},
            QStringLiteral("Joseph Mukasa"), QStringLiteral("0782 118822"), {{QStringLiteral("Mobile Money"), 238000}});
        auto* page = new ShowSalePage(sale.id, owner.token, owner.businessId, &AppClients::instance(), [] {});
        QWidget* window = m_fixture.window(page);
        QTRY_VERIFY(!page->loading());
        const int before = static_cast<int>(m_fixture.openedFiles().size());
        page->findChild<QPushButton*>(QStringLiteral("sharePdf"))->click();
        QTRY_VERIFY(!page->sharing() && m_fixture.openedFiles().size() > before);
        const QString pdf = m_fixture.openedFiles().last();
        const QString text = pdf_tools::text(pdf);
        QVERIFY2(text.contains(QStringLiteral("Mobile Money")) && text.contains(QStringLiteral("COMPLETED")) &&
                     !text.contains(QStringLiteral("Pending"), Qt::CaseInsensitive),
                 qPrintable(text));
        const QImage first = pdf_tools::renderPage(pdf, 1, 110, QDir(m_dir).filePath(QStringLiteral("sales/sale-pdf-mobile-money.png")));
        QVERIFY(!first.isNull());
        delete window;
    }

    void paymentYearOutOfRange() {
        // A payment's calendar (2020 to tomorrow) after 2019 and Enter in its
        // year editor: turned to 2020, which the month bar shows.
        sales::setClockForTesting([] { return QDateTime(QDate(2025, 3, 12), QTime(10, 0)); });
        ThemeController::instance()->setMode(ThemeMode::light, false);
        QWidget* window = nullptr;
        QMenu* popup = nullptr;
        openNewPaymentCalendar(window, popup);
        if (QTest::currentTestFailed()) {
            return;
        }
        auto* calendar = popup->findChild<QCalendarWidget*>();
        auto* yearButton = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"));
        auto* editor = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
        QVERIFY(yearButton && editor);
        QTest::mouseClick(yearButton, Qt::LeftButton);
        QTRY_VERIFY(editor->isVisible() && editor->hasFocus());
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("2019"));
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(popup->isVisible());
        QCOMPARE(calendar->yearShown(), 2020);
        QCOMPARE(yearButton->text(), QStringLiteral("2020"));
        saveWithPopup(window, popup, QStringLiteral("sales/payment-year-out-of-range.png"));
        popup->close();
        delete window;
        sales::setClockForTesting({});
    }

private:
    /// The sale's edit page in a `window` of its own, a new payment added
    /// and its row scrolled near the top, so that the row's calendar opens
    /// under it: `popup`, open.
    void openNewPaymentCalendar(QWidget*& window, QMenu*& popup) {
        auto* page = new EditSalePage(m_detail.id, m_fixture.owner().token, m_fixture.owner().businessId,
                                      &AppClients::instance(), [] {}, [] {});
        window = m_fixture.window(page);
        QTRY_VERIFY(!page->loading());
        page->addPayment();
        sales::PaymentRow* row = page->paymentRows().last();
        QVERIFY(waitSettled(window));
        auto* scroll = page->findChild<QScrollArea*>();
        QVERIFY(scroll);
        scroll->verticalScrollBar()->setValue(row->mapTo(scroll->widget(), QPoint(0, 0)).y() - 120);
        QVERIFY(waitSettled(window));
        row->dateButton()->click();
        popup = row->findChild<QMenu*>();
        QVERIFY(popup);
        QVERIFY(QTest::qWaitForWindowExposed(popup));
    }

    /// The settled window with `popup` drawn over it where it lies on screen.
    void saveWithPopup(QWidget* window, QWidget* popup, const QString& name) {
        QImage picture = grabSettled(window);
        QVERIFY2(!picture.isNull(), qPrintable(name + QStringLiteral(" never settled")));
        QPainter painter(&picture);
        painter.drawImage(popup->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), popup->grab().toImage());
        painter.end();
        QVERIFY(picture.save(QDir(m_dir).filePath(name)));
    }

    /// In the page area of a 1366 x 768 window (the most common shop screen)
    /// beside the folded sidebar, the list of `page` keeps the figures of the
    /// columns `figures` whole: wide-1366/`name`.
    void checkShopScreen(QWidget* window, QWidget* page, const QStringList& figures, const QString& name) {
        // The headings are whole in the 1280 x 800 window of the other screenshots too.
        const QStringList cutAt1280 = cutHeadingsIn(page);
        QVERIFY2(cutAt1280.isEmpty(), qPrintable(name + QStringLiteral(" at 1280: ") + cutAt1280.join(QStringLiteral(", "))));
        window->resize(1366 - 72, 768 - 48);
        QTRY_COMPARE(window->size(), QSize(1366 - 72, 768 - 48));
        QVERIFY(waitSettled(window));
        const QStringList cut = cutFiguresIn(page, figures) + cutHeadingsIn(page);
        QVERIFY2(cut.isEmpty(), qPrintable(name + QStringLiteral(": ") + cut.join(QStringLiteral(", "))));
        QDir().mkpath(QDir(m_dir).filePath(QStringLiteral("wide-1366")));
        save(window, QStringLiteral("wide-1366/") + name);
    }

    void save(QWidget* window, const QString& name) {
        if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && !focused->inherits("QLineEdit")) {
            focused->clearFocus();
        }
        const QImage picture = grabSettled(window);
        QVERIFY2(!picture.isNull(), qPrintable(name + QStringLiteral(" never settled")));
        QVERIFY(picture.save(QDir(m_dir).filePath(name)));
    }

    SalesFixture m_fixture;
    QString m_dir;
    PosSaleRecord m_detail;
};

int main(int argc, char* argv[]) {
    // A screen of its own, wide enough for the window and its popups.
    return runOnVirtualScreen(argc, argv, [&] {
        SaleRecordsScreenshotTest test;
        return QTest::qExec(&test, argc, argv);
    });
}
#include "sale_records_screenshot_test.moc"
