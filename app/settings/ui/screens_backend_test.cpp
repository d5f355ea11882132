// The dashboard and every settings section against the real `server` on a
// real PostgreSQL, with data seeded through the routes: the dashboard's
// periods and widths, a failed reload; each section's load, save and the
// back end's refusals; two sections saving without undoing each other; PIN
// set and refused; till templates with the visibility restored after a
// failed save; rules saved sorted; push registration; an API key created,
// shown once, copied and revoked; the system printers of a private cupsd
// and test prints reaching a TCP sink; danger-zone deletes of throw-away
// businesses ending in business selection or sign-out.

#include "app/core/auth/ui/services/session_storage.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/dashboard/ui/dashboard_page.hpp"
#include "app/notifications/ui/services/native_method_channel.hpp"
#include "app/notifications/ui/services/native_push_permission.hpp"
#include "app/settings/api/settings_api_client.hpp"
#include "app/settings/ui/api_keys_section.hpp"
#include "app/settings/ui/business_profile_section.hpp"
#include "app/settings/ui/danger_zone_section.hpp"
#include "app/settings/ui/location_pin_dialogs.hpp"
#include "app/settings/ui/notifications_section.hpp"
#include "app/settings/ui/pos_templates_section.hpp"
#include "app/settings/ui/printer_discovery.hpp"
#include "app/settings/ui/printer_drivers_section.hpp"
#include "app/settings/ui/printer_selector.hpp"
#include "app/settings/ui/receipt_settings_section.hpp"
#include "app/settings/ui/testing/shop_seed.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/utils/testing/byte_sink.hpp"
#include "app/shared/utils/testing/private_cups.hpp"
#include "app/shared/widgets/testing/held_toasts.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/test_home.hpp"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace settings_ui;

namespace {

/// A window that hosts one page or section, so toasts and dialogs have a home.
class Host {
public:
    // The layout makes the content a child of the window, which is a plain member, so the page or
    // section is deleted when the Host goes out of scope. Without margins the page gets the
    // window's full width, which the layout checks on exact pixel widths depend on.
    explicit Host(QWidget* content, int width = 1100) {
        auto* layout = new QVBoxLayout(&m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        m_window.resize(width, 900);
        m_window.show();
    }
    QWidget* window() { return &m_window; }
    // Lists the messages of the banners that still exist in this window. Tests compare the whole
    // list where an extra toast would be a failure as well.
    QStringList toasts() const {
        QStringList texts;
        for (TopToastBanner* banner : m_window.findChildren<TopToastBanner*>()) {
            texts << banner->message();
        }
        return texts;
    }
    // Deletes the banners at once rather than hiding them, so the next toasts() starts from an
    // empty list.
    void clearToasts() { qDeleteAll(m_window.findChildren<TopToastBanner*>()); }

private:
    QWidget m_window;
};

// Waits for an emission that comes after the call; an earlier one is not seen. This works right
// after starting a request, because its answer needs the event loop. Where the signal may already
// have come, the tests check a count or a state first.
template <class Obj, class Signal>
bool waitFor(Obj* object, Signal signal, int ms = kEventWaitMs) {
    QSignalSpy spy(object, signal);
    return spy.wait(ms);
}

// Builds the context an owner would have after signing in. The owner flag is set for every caller,
// including the cashier case below, where the section has to find out the real role itself.
PageContext contextFor(const RealBackend::Owner& owner) {
    PageContext ctx;
    ctx.accessToken = owner.token;
    ctx.businessId = owner.businessId;
    ctx.isOwner = true;
    return ctx;
}

} // namespace

// One back end and one seeded shop serve the whole class. Most tests create a business of their
// own, so that what they save cannot change the figures or settings another test reads.
class ScreensBackendTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A skip or a failure in this function keeps Qt Test from running the test functions, so
        // they may rely on the back end and the shop being there.
        if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        AppFonts::load();
        // The home has to exist before the back end, which is started in it.
        m_home = std::make_unique<TestHome>();
        BackendProcessManager::resetForTesting();
        m_backend = std::make_unique<RealBackend>(*m_home);
        QString error;
        QVERIFY2(m_backend->start(&error), qPrintable(error));
        m_shop = seedShop(*m_backend, QStringLiteral("owner@hardware.test"), QStringLiteral("Kampala Hardware"));
    }

    void cleanupTestCase() {
        // The back end was built on the home and therefore goes first.
        m_backend.reset();
        m_home.reset();
    }

    void dashboardPeriodsAndWidths();
    void dashboardFailedReloadAndNoBusiness();
    void profileLoadSaveAndRefusals();
    void pinSetRefusedAndDisabled();
    void receiptPrintersAndTestPrints();
    void templatesAndVisibility();
    void notificationRulesAndPush();
    void apiKeyShownOnceAndRevoked();
    void dangerZoneDeletes();
    void driverDownloadsOpenTheirAddress();

private:
    /// Every toast shown stays until the test ends, however slow the machine.
    HeldToasts m_toasts;
    // Declared before the back end so that plain destruction, which runs in reverse order, also
    // removes the back end first.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<RealBackend> m_backend;
    SeededShop m_shop;
};

void ScreensBackendTest::dashboardPeriodsAndWidths() {
    auto* page = new dashboard::DashboardPage(contextFor(m_shop.owner));
    // The spy is attached before the window is shown, and the count is checked before waiting, so
    // the first load is noticed whenever it finishes.
    QSignalSpy loads(page, &dashboard::DashboardPage::loadFinished);
    Host host(page, 1100);
    QVERIFY(loads.count() > 0 || loads.wait(kEventWaitMs));
    QVERIFY(page->summary());
    QCOMPARE(page->summary()->kpis.revenue, m_shop.thisMonthRevenue);
    QCOMPARE(page->summary()->yearlySeries.size(), 12);
    QVERIFY(!page->summary()->topProducts.isEmpty());

    page->choosePeriod(dashboard::kLastMonth);
    QVERIFY(waitFor(page, &dashboard::DashboardPage::loadFinished));
    QCOMPARE(page->periodLabel(), QStringLiteral("Last Month"));
    QCOMPARE(page->summary()->kpis.revenue, m_shop.lastMonthRevenue);

    // Replaces the date dialog with a function that answers at once. The hook is shared by all
    // pages and stays set after this test.
    dashboard::DashboardPage::dayPicker() = [&](QWidget*, std::optional<QDate>, const std::function<void(QDate)>& chosen) {
        chosen(m_shop.pastDay);
    };
    page->choosePeriod(dashboard::kSpecificDate);
    QVERIFY(waitFor(page, &dashboard::DashboardPage::loadFinished));
    QCOMPARE(page->summary()->kpis.revenue, m_shop.pastDayRevenue);

    dashboard::DashboardPage::rangePicker() = [&](QWidget*, dashboard::RangeSelection,
                                                  const std::function<void(dashboard::RangeSelection)>& chosen) {
        // The range covers three days, and its revenue has to equal that of the middle day. This
        // holds because the seeded shop has no revenue on the days next to it.
        chosen(dashboard::RangeSelection{m_shop.pastDay.addDays(-1), m_shop.pastDay.addDays(1)});
    };
    page->choosePeriod(dashboard::kDateRange);
    QVERIFY(waitFor(page, &dashboard::DashboardPage::loadFinished));
    QCOMPARE(page->summary()->kpis.revenue, m_shop.pastDayRevenue);
    const QString rangeLabel = page->periodLabel();

    // Dismissing a dialog changes nothing and sends nothing.
    dashboard::DashboardPage::dayPicker() = [](QWidget*, std::optional<QDate>, const std::function<void(QDate)>&) {};
    QSignalSpy none(page, &dashboard::DashboardPage::loadFinished);
    // The picker returns without calling back. The label, the loading state and the signal count
    // can be checked at once, since a started request would already show as loading.
    page->choosePeriod(dashboard::kSpecificDate);
    QCOMPARE(page->periodLabel(), rangeLabel);
    QVERIFY(!page->isLoading());
    QCOMPARE(none.count(), 0);

    // Both sides of each limit are tested: 699 and 700 for compact and medium, 1099 and 1100 for
    // medium and wide. The filter moves beside the title at the first limit, not the second.
    const struct {
        int width;
        dashboard::Layout layout;
        bool beside;
    } widths[] = {{699, dashboard::Layout::compact, false}, {700, dashboard::Layout::medium, true},
                  {1099, dashboard::Layout::medium, true}, {1100, dashboard::Layout::wide, true}};
    for (const auto& row : widths) {
        host.window()->resize(row.width, 900);
        // The resize reaches the page through pending events, so they have to be handled before
        // the layout is read.
        QCoreApplication::processEvents();
        QCOMPARE(page->currentLayout(), row.layout);
        QCOMPARE(page->filterBesideTitle(), row.beside);
    }
}

void ScreensBackendTest::dashboardFailedReloadAndNoBusiness() {
    const RealBackend::Owner owner = m_backend->createMember(QStringLiteral("reload@hardware.test"), QStringLiteral("Reload Shop"));
    auto* page = new dashboard::DashboardPage(contextFor(owner));
    QSignalSpy loads(page, &dashboard::DashboardPage::loadFinished);
    Host host(page);
    QVERIFY(loads.count() > 0 || loads.wait(kEventWaitMs));
    QVERIFY(page->summary());
    // The back end cannot be reached: the next load fails while figures are shown.
    m_home->writeActivePort(closedLoopbackPort());
    page->choosePeriod(dashboard::kLastMonth);
    QVERIFY(waitFor(page, &dashboard::DashboardPage::loadFinished));
    // The true port is put back before the checks, as later tests use the same home.
    m_home->writeActivePort(m_backend->port());
    QVERIFY(page->summary());
    // The failed load does not take over the period that was asked for: the label still names the
    // one whose figures are on screen.
    QCOMPARE(page->periodLabel(), QStringLiteral("This Month"));
    QCOMPARE(host.toasts(), QStringList{QStringLiteral("Cannot reach the Veltmark server.")});

    // Without a business there is nothing to request, so the message is there after the pending
    // events and no load has to be awaited.
    PageContext none;
    auto* empty = new dashboard::DashboardPage(none);
    Host emptyHost(empty);
    QCoreApplication::processEvents();
    QCOMPARE(empty->error().value_or(QString()), QStringLiteral("Select a business to view dashboard data."));
    QVERIFY(empty->retryButton() != nullptr);
}

void ScreensBackendTest::profileLoadSaveAndRefusals() {
    const RealBackend::Owner& o = m_shop.owner;
    BusinessSettingsUpdate seed;
    seed.businessName = QStringLiteral("Kampala Hardware");
    seed.phone = QStringLiteral("+256 700 123456");
    seed.vatEnabled = true;
    // The rate has more decimals than the field shows: 16.6667 appears as 16.667. A form that sent
    // its own text back would change the stored rate, which the comparison with storedRate below
    // would reveal.
    seed.vatRate = 16.6667;
    seed.currencyCode = QStringLiteral("NGN");
    seed.currencyLabel = QStringLiteral("NGN - Nigerian naira");
    seed.logoName = QStringLiteral("old-logo.png");
    // The percent signs and hyphens are outside the standard base64 alphabet. The text is stored
    // as it is, so the test can tell a logo sent back unchanged from one that was decoded and
    // lost.
    seed.logoData = QStringLiteral("%%not-base64%%");
    const double storedRate = run(SettingsApiClient().updateSettings(o.token, o.businessId, seed)).vatRate;

    PageContext ctx = contextFor(o);
    std::optional<BusinessSettingsRecord> told;
    // The callback is put in the context before the section is built from it. The value it
    // receives shows that the save also told the rest of the app.
    ctx.onBusinessUpdated = [&](const BusinessSettingsRecord& r) { told = r; };
    auto* section = new BusinessProfileSection(ctx);
    Host host(section, 900);
    QVERIFY(waitFor(section, &BusinessProfileSection::loadFinished));
    QCOMPARE(section->nameField()->text(), QStringLiteral("Kampala Hardware"));
    QCOMPARE(section->vatField()->text(), QStringLiteral("16.667"));
    QCOMPARE(section->currencyBox()->currentText(), QStringLiteral("NGN - Nigerian naira"));
    QVERIFY(!section->logoBytes()); // the stored logo does not decode: no picture

    // A save of other fields sends the stored rate, currency and logo back unchanged.
    section->websiteField()->setText(QStringLiteral("  hardware.example  "));
    run(section->saveForm());
    QVERIFY(told);
    QCOMPARE(host.toasts(), QStringList{QStringLiteral("Business profile saved.")});
    const BusinessSettingsRecord stored = run(SettingsApiClient().getSettings(o.token, o.businessId));
    QCOMPARE(stored.website, QStringLiteral("hardware.example"));
    QCOMPARE(stored.vatRate, storedRate);
    QCOMPARE(stored.currencyCode, QStringLiteral("NGN"));
    QCOMPARE(stored.logoData, QStringLiteral("%%not-base64%%"));
    QCOMPARE(stored.logoName, QStringLiteral("old-logo.png"));
    QCOMPARE(section->websiteField()->text(), QStringLiteral("hardware.example"));

    // Refusals: the VAT rule before sending, a logo the back end finds too large.
    host.clearToasts();
    // The value is half a point over the limit, so the form refuses it at the field, and the empty
    // toast list shows that no save was attempted.
    section->vatField()->setText(QStringLiteral("100.5"));
    run(section->saveForm());
    QCOMPARE(section->vatField()->error(), QStringLiteral("Use a value from 0 to 100"));
    QVERIFY(host.toasts().isEmpty());
    // Brings back the stored values; otherwise the refused VAT rate would also stop the logo save
    // that follows.
    section->resetForm();
    QTemporaryDir files;
    QFile big(files.filePath(QStringLiteral("scan.png")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // 600,000 bytes pass the form's 5MB limit but not the back end's 500KB, so this refusal comes
    // from the server. The content need not be a real picture, as size is what is tested.
    big.write(QByteArray(600'000, 'x'));
    big.close();
    section->useLogoFile(big.fileName());
    run(section->saveForm());
    QCOMPARE(host.toasts().size(), 1);
    QVERIFY2(host.toasts()[0].contains(QStringLiteral("500KB")), qPrintable(host.toasts()[0]));
    QVERIFY(section->logoBytes()); // the form keeps what was chosen
    host.clearToasts();
    QFile huge(files.filePath(QStringLiteral("huge.png")));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    // One byte over 5 * 1024 * 1024 = 5,242,880. The message comes when the file is chosen,
    // without a save.
    huge.write(QByteArray(5'242'881, 'x'));
    huge.close();
    section->useLogoFile(huge.fileName());
    QCOMPARE(host.toasts(), QStringList{QStringLiteral("Logo file must be 5MB or less.")});

    // Two sections saving their own keys do not undo each other.
    section->resetForm();
    auto* receipt = new ReceiptSettingsSection(contextFor(o));
    Host receiptHost(receipt, 900);
    QVERIFY(waitFor(receipt, &ReceiptSettingsSection::loadFinished));
    section->phoneField()->setText(QStringLiteral("+256 701 000000"));
    // The profile section loaded its copy before auto print was switched on. If its save sent the
    // whole record, the old value would go back and the first check below would fail.
    run(receipt->updatePrintSettings(true, std::nullopt, std::nullopt, std::nullopt));
    run(section->saveForm());
    const BusinessSettingsRecord both = run(SettingsApiClient().getSettings(o.token, o.businessId));
    QVERIFY(both.autoPrintReceipts);
    QCOMPARE(both.phone, QStringLiteral("+256 701 000000"));
}

void ScreensBackendTest::pinSetRefusedAndDisabled() {
    const RealBackend::Owner owner = m_backend->createMember(QStringLiteral("pin@hardware.test"), QStringLiteral("PIN Shop"));
    auto* section = new BusinessProfileSection(contextFor(owner));
    Host host(section, 900);
    QVERIFY(waitFor(section, &BusinessProfileSection::loadFinished));
    QVERIFY(!section->pinEnabled());

    section->handlePinToggle(true);
    auto* set = host.window()->findChild<LocationPinDialog*>();
    QVERIFY(set);
    QCOMPARE(set->title(), QStringLiteral("Set Location Access PIN"));
    QCOMPARE(set->inputs().size(), 2);
    // The two entries differ in their last digit, so the dialog has to stay open with an error.
    QTest::keyClicks(set->inputs()[0]->edit(), QStringLiteral("24680"));
    QTest::keyClicks(set->inputs()[1]->edit(), QStringLiteral("24681"));
    run(set->submit());
    QCOMPARE(set->errorText(), QStringLiteral("PINs do not match"));
    // setText() replaces the wrong entry, whereas key clicks would be added to what is already
    // there.
    set->inputs()[1]->edit()->setText(QStringLiteral("24680"));
    QPointer<LocationPinDialog> setGuard(set);
    run(set->submit());
    QVERIFY(section->pinEnabled());
    QVERIFY(section->changePinButton()->isVisibleTo(section));
    QVERIFY(host.toasts().contains(QStringLiteral("Location PIN successfully updated")));

    section->handlePinToggle(false);
    QCoreApplication::processEvents();
    LocationPinDialog* disable = nullptr;
    // The first dialog may still be a child of the window at this point, so the new one is found
    // by being visible.
    for (LocationPinDialog* d : host.window()->findChildren<LocationPinDialog*>()) {
        if (d->isVisible()) {
            disable = d;
        }
    }
    QVERIFY(disable);
    // A wrong PIN must leave the protection on; the same dialog then accepts the right one.
    QTest::keyClicks(disable->inputs()[0]->edit(), QStringLiteral("1111"));
    run(disable->submit());
    QVERIFY(!disable->errorText().isEmpty());
    QVERIFY(section->pinEnabled());
    disable->inputs()[0]->edit()->setText(QStringLiteral("24680"));
    run(disable->submit());
    QVERIFY(!section->pinEnabled());
}

void ScreensBackendTest::receiptPrintersAndTestPrints() {
    // The sink stands in for the printer and comes first, because the print queues are set up with
    // its port.
    ByteSink sink;
    // Two queues on the sink's device: "Refusing" (which refuses jobs) is listed before "zeta_counter".
    PrivateCups cups(QStringLiteral("zeta_counter"), sink.port());
    if (!cups.failure().isEmpty()) {
        QSKIP(qPrintable(QStringLiteral("private cupsd: ") + cups.failure()));
    }
    const RealBackend::Owner owner = m_backend->createMember(QStringLiteral("print@hardware.test"), QStringLiteral("Print Shop"));
    auto* section = new ReceiptSettingsSection(contextFor(owner));
    Host host(section, 900);
    QVERIFY(waitFor(section, &ReceiptSettingsSection::loadFinished));
    PrinterSelector* selector = section->selector();
    // The list may have arrived while the section was loading, in which case waiting for another
    // signal would time out.
    if (selector->systemPrinters().isEmpty()) {
        QVERIFY(waitFor(selector, &PrinterSelector::printersListed));
    }
    QStringList names;
    for (const SystemPrinter& printer : selector->systemPrinters()) {
        names << printer.name;
    }
    QCOMPARE(names, (QStringList{PrivateCups::kRefusingQueue, QStringLiteral("zeta_counter")}));
    // The text of an entry goes on after the queue's name, so it is matched by its start. A search
    // that finds nothing gives -1, which the next check catches.
    const int index = selector->systemList()->findText(QStringLiteral("zeta_counter"), Qt::MatchStartsWith);
    QVERIFY(index > 0);
    // The choice passes through the selector's callback into updatePrintSettings(), so the end of
    // the section's save is what has to be awaited.
    selector->chooseSystemEntry(index);
    QVERIFY(waitFor(section, &ReceiptSettingsSection::saveFinished));
    QCOMPARE(section->settings()->receiptPrinterName, QStringLiteral("zeta_counter"));
    // Shown again as the chosen queue, not as its device's first queue.
    if (selector->systemList()->currentIndex() == 0) {
        QVERIFY(waitFor(selector, &PrinterSelector::printersListed));
    }
    QVERIFY2(selector->systemList()->currentText().startsWith(QStringLiteral("zeta_counter")),
             qPrintable(selector->systemList()->currentText()));
    run(section->testPrint());
    QVERIFY2(host.toasts().contains(QStringLiteral("Test receipt sent to printer.")), qPrintable(host.toasts().join('|')));
    // The toast is shown once the job has been handed over, which does not prove delivery. The
    // sink is therefore asked for the connection and the bytes themselves.
    QVERIFY(sink.waitForConnections(1));
    QVERIFY(sink.received()[0].contains("Veltmark"));

    // A network printer on the sink's port: probed, saved, printed to.
    host.clearToasts();
    selector->showTab(PrinterConnectionType::network);
    // The last entry of the network list opens the panel for an address typed by hand, whose
    // fields are filled in next.
    selector->chooseNetworkEntry(selector->networkList()->count() - 1);
    selector->netIpField()->setText(QStringLiteral("127.0.0.1"));
    selector->netPortField()->setText(QString::number(sink.port()));
    run(selector->saveCustomNetwork());
    // The selector reports the printer and the section saves it in a coroutine of its own, so that
    // save may or may not have ended when saveCustomNetwork() returns.
    if (section->savingPrintSettings()) {
        QVERIFY(waitFor(section, &ReceiptSettingsSection::saveFinished));
    }
    QCOMPARE(section->settings()->receiptPrinterUrl, QStringLiteral("tcp://127.0.0.1:%1").arg(sink.port()));
    QVERIFY(host.toasts().contains(QStringLiteral("Custom Network printer saved.")));
    run(section->testPrint());
    QVERIFY(sink.waitForConnections(2));
    // A probe gives up after a second, which a machine busy with other work
    // may spend before this thread looks at the answered connection: here it
    // waits as long as the test waits for an event.
    settings_ui::setScanProbeLimitForTesting(kEventWaitMs);
    run(selector->scanLan());
    settings_ui::setScanProbeLimitForTesting(0);
    const QString sinkAddress = QStringLiteral("127.0.0.1:%1").arg(sink.port());
    QVERIFY2(selector->scanResult()->text().contains(sinkAddress), qPrintable(selector->scanResult()->text()));

    // Stored custom printers reopen in their custom panel with their own fields.
    struct Stored {
        QString name;
        QString url;
        PrinterConnectionType type;
        // The two texts expected in the custom panel: address and port for a network printer, name
        // and address for a Bluetooth one.
        QString first;
        QString second;
    };
    // "Till two" has the same port as both system queues but the name of neither, so it has to
    // come back as a network printer and not as a queue. Its name holds no address either, so the
    // fields must be filled from the stored URL.
    const QList<Stored> stored{
        {QStringLiteral("Network Thermal (10.1.1.5:9100)"), QStringLiteral("net://10.1.1.5:9100"),
         PrinterConnectionType::network, QStringLiteral("10.1.1.5"), QStringLiteral("9100")},
        {QStringLiteral("Till two"), QStringLiteral("tcp://127.0.0.1:%1").arg(sink.port()), PrinterConnectionType::network,
         QStringLiteral("127.0.0.1"), QString::number(sink.port())},
        {QStringLiteral("Shop printer"), QStringLiteral("bt://Printer-7"), PrinterConnectionType::bluetooth,
         QStringLiteral("Shop printer"), QStringLiteral("Printer-7")},
    };
    for (const Stored& printer : stored) {
        run(section->updatePrintSettings(std::nullopt, std::nullopt, printer.name, printer.url));
        // A new section loads the record from the back end, so the check covers what was stored
        // and not what the first section still remembers.
        auto* reopened = new ReceiptSettingsSection(contextFor(owner));
        Host again(reopened, 900);
        QVERIFY(waitFor(reopened, &ReceiptSettingsSection::loadFinished));
        PrinterSelector* shown = reopened->selector();
        QCOMPARE(shown->connectionType(), printer.type);
        if (printer.type == PrinterConnectionType::network) {
            QVERIFY(shown->customNetwork());
            QCOMPARE(shown->netIpField()->text(), printer.first);
            QCOMPARE(shown->netPortField()->text(), printer.second);
        } else {
            QVERIFY(shown->customBluetooth());
            QCOMPARE(shown->btNameField()->text(), printer.first);
            QCOMPARE(shown->btAddressField()->text(), printer.second);
        }
    }

    // No printer: refused before anything is sent.
    host.clearToasts();
    // Empty strings clear the stored printer, while std::nullopt would have kept it.
    run(section->updatePrintSettings(std::nullopt, 58, QString(), QString()));
    run(section->testPrint());
    QVERIFY(host.toasts().contains(QStringLiteral("Select a receipt printer before running a test print.")));
    QCOMPARE(section->effectiveWidth(), 58);
}

void ScreensBackendTest::templatesAndVisibility() {
    const RealBackend::Owner owner = m_backend->createMember(QStringLiteral("tills@hardware.test"), QStringLiteral("Till Shop"));
    auto* section = new PosTemplatesSection(contextFor(owner));
    Host host(section, 900);
    QVERIFY(waitFor(section, &PosTemplatesSection::loadFinished));
    QCOMPARE(section->visibleTemplates().size(), 1);

    section->openBuilder(std::nullopt);
    TemplateBuilderForm* form = section->builder();
    QCOMPARE(form->rowCount(), 2);
    form->nameEdit()->setText(QStringLiteral("Tailoring"));
    form->labelEdit(0)->setText(QStringLiteral("Chest size"));
    // The form opens with two rows and this adds a third at index 2. Row 1 is left without a
    // label, and the saved template has two fields: the blank row is dropped, and "Fabric" moves
    // from row 2 to field 1.
    form->addField();
    form->labelEdit(2)->setText(QStringLiteral("Fabric"));
    form->typeBox(2)->setCurrentIndex(2);
    form->save();
    QVERIFY(waitFor(section, &PosTemplatesSection::saveFinished));
    QCOMPARE(section->customTemplates().size(), 1);
    // A copy, because the section's list changes when the template is updated.
    const PosTemplate created = section->customTemplates()[0];
    QCOMPARE(created.fields.size(), 2);
    QVERIFY(host.toasts().contains(QStringLiteral("Tailoring created.")));

    PosTemplate changed = created;
    changed.name = QStringLiteral("Tailoring Orders");
    changed.status = QStringLiteral("Draft");
    section->openBuilder(created);
    run(section->updateTemplate(changed));
    // Read from the back end directly, so the check does not depend on the section's own list. One
    // entry shows that the template was changed and not added a second time.
    const QList<POSTemplateRecord> listed = run(SettingsApiClient().listPOSTemplates(owner.token, owner.businessId));
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed[0].name, QStringLiteral("Tailoring Orders"));
    QCOMPARE(listed[0].fields[1].type, QStringLiteral("select"));

    run(section->setFilter(TemplateFilter::custom));
    QCOMPARE(run(SettingsApiClient().getSettings(owner.token, owner.businessId, false)).posTemplateVisibility,
             QStringLiteral("custom"));
    // A failed visibility save puts the previous filter back.
    PageContext broken = contextFor(owner);
    // Only the section's context gets the unusable token; the test's own requests keep the valid
    // one. The save is refused, and the filter has to fall back from standard to custom.
    broken.accessToken = QStringLiteral("expired-token");
    section->setContext(broken);
    host.clearToasts();
    run(section->setFilter(TemplateFilter::standard));
    QCOMPARE(section->filter(), TemplateFilter::custom);
    QCOMPARE(host.toasts(), QStringList{QStringLiteral("Authentication is required.")});
    // The deletion below needs the valid token again.
    section->setContext(contextFor(owner));

    run(section->deleteTemplate(section->customTemplates()[0]));
    QVERIFY(section->customTemplates().isEmpty());
    QVERIFY(run(SettingsApiClient().listPOSTemplates(owner.token, owner.businessId)).isEmpty());
}

void ScreensBackendTest::notificationRulesAndPush() {
    const RealBackend::Owner owner = m_backend->createMember(QStringLiteral("alerts@hardware.test"), QStringLiteral("Alert Shop"));
    BusinessSettingsUpdate seed;
    // A whole group, a rule with a capital letter and an unknown one. The last two are not in the
    // list saved below although nothing switches them off, so the five enabled rules all come from
    // the sales group.
    seed.notificationRules = QStringList{QStringLiteral("sales"), QStringLiteral("Stock.created"), QStringLiteral("legacy.rule")};
    run(SettingsApiClient().updateSettings(owner.token, owner.businessId, seed));
    auto* section = new NotificationsSection(contextFor(owner));
    Host host(section, 900);
    QVERIFY(waitFor(section, &NotificationsSection::loadFinished));
    QCOMPARE(section->enabledRules().size(), 5);
    QVERIFY(section->groupToggle(QStringLiteral("sales"))->isChecked());
    section->toggleAction(QStringLiteral("purchasing.deleted"), true);
    section->toggleAction(QStringLiteral("customers.created"), true);
    // Switching the group off removes its five rules, and the next line brings one of them back.
    // In the other order "sales.edited" would be lost.
    section->toggleGroup(QStringLiteral("sales"), false);
    section->toggleAction(QStringLiteral("sales.edited"), true);
    run(section->saveSettings());
    QCOMPARE(run(SettingsApiClient().getSettings(owner.token, owner.businessId, false)).notificationRules,
             QStringList({"customers.created", "purchasing.deleted", "sales.edited"}));

    // Without a handler on the channel no device token is available, so the section reports the
    // permission but registers nothing.
    run(section->enableNativePush());
    QCOMPARE(section->pushStatus(), QStringLiteral("Permission allowed. Push token provider is not configured yet."));
    // Plays the part of the platform and answers with a token. The lambda captures nothing, which
    // matters for a coroutine: captures live in the lambda object, not in the coroutine's own
    // frame.
    NativeMethodChannel::setHandler(NativePushPermission::kChannel, [](QString) -> QCoro::Task<QVariant> {
        co_return QVariantMap{{"granted", true}, {"platform", "linux"}, {"deviceToken", "push-token-123"}, {"deviceName", "Till 1"},
                              {"appVersion", "1.0.0"}};
    });
    run(section->enableNativePush());
    NativeMethodChannel::setHandler(NativePushPermission::kChannel, {});
    QCOMPARE(section->pushStatus(), QStringLiteral("Native push is enabled on this device."));
    // Counted in the database itself, since the status text alone would not show that the device
    // was stored, and stored once.
    QCOMPARE(m_backend->sql(QStringLiteral("SELECT count(*) FROM notification_devices WHERE device_token = 'push-token-123'")).trimmed(),
             QStringLiteral("1"));
}

void ScreensBackendTest::apiKeyShownOnceAndRevoked() {
    const RealBackend::Owner owner = m_backend->createMember(QStringLiteral("keys@hardware.test"), QStringLiteral("Key Shop"));
    auto* section = new ApiKeysSection(contextFor(owner));
    Host host(section, 900);
    QVERIFY(waitFor(section, &ApiKeysSection::loadFinished));
    QVERIFY(section->keys().isEmpty());
    // A fixed badge: no address is set here and nothing is probed.
    QCOMPARE(section->findChild<QLabel*>(QStringLiteral("endpointState"))->text(), QStringLiteral("ONLINE"));
    // "Docs" and "New Key" stand beside the address with 560 or more inside
    // the card, else in a row of their own under it, at its start.
    const auto placement = [section] {
        const QRect buttons = section->findChild<QWidget*>(QStringLiteral("endpointButtons"))->geometry();
        const QRect address = section->findChild<QWidget*>(QStringLiteral("cloudAddress"))->geometry();
        if (buttons.left() > address.right()) {
            return QStringLiteral("beside");
        }
        return buttons.top() > address.bottom() && buttons.left() == address.left() ? QStringLiteral("under")
                                                                                     : QStringLiteral("elsewhere");
    };
    QTRY_COMPARE(placement(), QStringLiteral("beside"));
    // The card follows the window's width after some events, hence the repeated checks. Going back
    // to 900 shows that the change works in both directions.
    host.window()->resize(500, 900);
    QTRY_COMPARE(placement(), QStringLiteral("under"));
    host.window()->resize(900, 900);
    QTRY_COMPARE(placement(), QStringLiteral("beside"));

    ApiKeysSection::newKeyPrompt() = [](QWidget*) -> QCoro::Task<std::optional<ApiKeysSection::NewKeyAnswer>> {
        // The name is three spaces, which counts as none; the key is later expected under the
        // default name "Storefront".
        co_return ApiKeysSection::NewKeyAnswer{QStringLiteral("   "), QStringLiteral("secret")};
    };
    QSignalSpy created(section, &ApiKeysSection::keyCreated);
    run(section->createKey());
    QCOMPARE(created.count(), 1);
    // The signal carries the dialog, which gives the test the one place where the full key can be
    // read.
    auto* dialog = created[0][0].value<CreatedKeyDialog*>();
    const QString raw = dialog->shownKey();
    QVERIFY(raw.startsWith(QStringLiteral("vlt_sk_live_")));
    dialog->copyButton()->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), raw);
    QVERIFY(host.toasts().contains(QStringLiteral("Key copied to clipboard!")));
    QPointer<CreatedKeyDialog> gone(dialog);
    dialog->doneButton()->click();
    // Closing wipes the key at once but deletes the dialog later, so the pointer can still be read
    // here. Running the event loop before this line could leave it dangling.
    QCOMPARE(dialog->shownKey(), QString());
    QTRY_VERIFY(!gone);
    // The wait above ran the event loop, so the reload of the list may already be finished.
    if (section->loading()) {
        QVERIFY(waitFor(section, &ApiKeysSection::loadFinished));
    }
    QCOMPARE(section->keys().size(), 1);
    QCOMPARE(keyName(section->keys()[0]), QStringLiteral("Storefront"));
    // The list must not contain the full key, which was shown in the dialog and is not given out
    // again.
    QVERIFY(!section->keys()[0].contains(QStringLiteral("raw_key")));

    QSignalSpy revoked(section, &ApiKeysSection::revokeFinished);
    section->revokeKey(section->keys()[0].value(QStringLiteral("id")).toString(), QStringLiteral("Storefront"));
    auto* confirm = host.window()->findChild<ConfirmCard*>(QStringLiteral("revokeCard"));
    QVERIFY(confirm);
    confirm->actionButton()->click();
    QVERIFY(revoked.wait(kEventWaitMs));
    if (section->loading()) {
        QVERIFY(waitFor(section, &ApiKeysSection::loadFinished));
    }
    QVERIFY(section->keys().isEmpty());
    // A revoked key may still be listed by the back end, so the test asks whether it is active and
    // not whether it is gone.
    for (const QJsonObject& key : run(AuthApiClient().listApiKeys(owner.token, owner.businessId))) {
        QVERIFY(!isActiveKey(key));
    }
}

void ScreensBackendTest::dangerZoneDeletes() {
    // Answers the confirmation dialog in the user's place. The name is typed in capitals with two
    // spaces after it, so the result shows whether the button ignores case and outer spaces. The
    // state is read before the card is given up for deletion.
    DangerZoneSection::confirmer() = [](TypedConfirmCard* card) -> QCoro::Task<bool> {
        const QString wanted = card->input()->placeholderText();
        card->input()->setText(wanted.toUpper() + QStringLiteral("  "));
        const bool enabled = card->actionButton()->isEnabled();
        card->deleteLater();
        co_return enabled;
    };
    // Two businesses: deleting this one leaves the other and opens the business choice.
    const RealBackend::Owner owner = m_backend->createMember(QStringLiteral("gone@hardware.test"), QStringLiteral("Throwaway One"));
    // One statement creates the second business and makes the same user its owner, using the id
    // returned by the first insert.
    m_backend->sql(QStringLiteral("WITH b AS (INSERT INTO businesses (name) VALUES ('Throwaway Two') RETURNING id) "
                                  "INSERT INTO business_memberships (user_id, business_id, role) SELECT '%1', b.id, 'owner' FROM b")
                       .arg(owner.userId));
    // The saved session points at the business about to be deleted, so that its move to the
    // remaining one can be seen afterwards.
    AuthBusiness saved;
    saved.id = owner.businessId;
    saved.name = QStringLiteral("Throwaway One");
    saved.role = QStringLiteral("owner");
    run(SessionStorage::saveSession(owner.token, saved));
    PageContext ctx = contextFor(owner);
    ctx.isOwner = false; // the fresh answer decides
    // The counters are captured by reference and declared before the hosts, so they outlive the
    // sections that call back into them.
    int selections = 0;
    int logouts = 0;
    ctx.onOpenBusinessSelection = [&] { ++selections; };
    ctx.onLogout = [&] { ++logouts; };
    auto* section = new DangerZoneSection(ctx);
    Host host(section, 900);
    QVERIFY(waitFor(section, &DangerZoneSection::loadFinished));
    QVERIFY(!section->restricted());
    run(section->deleteStore());
    QCOMPARE(selections, 1);
    QCOMPARE(logouts, 0);
    QVERIFY(host.toasts().contains(QStringLiteral("Business \"Throwaway One\" deleted.")));
    const std::optional<SavedSession> after = run(SessionStorage::loadSession());
    QVERIFY(after);
    QCOMPARE(after->business.name, QStringLiteral("Throwaway Two"));

    // The last business: the session is cleared and the app signs out.
    PageContext last = ctx;
    last.businessId = after->business.id;
    auto* lastSection = new DangerZoneSection(last);
    Host lastHost(lastSection, 900);
    QVERIFY(waitFor(lastSection, &DangerZoneSection::loadFinished));
    run(lastSection->deleteStore());
    QCOMPARE(logouts, 1);
    QVERIFY(!run(SessionStorage::loadSession()));

    // A member who does not own the business sees only the notice.
    const RealBackend::Owner member =
        m_backend->createMember(QStringLiteral("clerk@hardware.test"), QStringLiteral("Clerk Shop"), QStringLiteral("cashier"));
    auto* restricted = new DangerZoneSection(contextFor(member));
    Host restrictedHost(restricted, 900);
    QVERIFY(waitFor(restricted, &DangerZoneSection::loadFinished));
    QVERIFY(restricted->restricted());
}

void ScreensBackendTest::driverDownloadsOpenTheirAddress() {
    // A stand-in `xdg-open` first on PATH records each address it is given,
    // but only once the test lets it go on (or after an hour, or once the
    // test's folder is gone): the section must not wait for it.
    QTemporaryDir stubs;
    const QString log = stubs.filePath(QStringLiteral("opened.txt"));
    const QString release = stubs.filePath(QStringLiteral("release"));
    QFile opener(stubs.filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    // The hour comes from 72,000 rounds of 0.05 s, which is 3,600 s. The three paths are filled in
    // by a single arg() call, so a path that happens to contain a percent sign and a digit is not
    // filled in again. The %s for the shell's printf is left alone, as it is not a numbered place.
    opener.write(QStringLiteral("#!/bin/sh\ni=0\nwhile [ ! -e '%2' ] && [ -d '%3' ] && [ $i -lt 72000 ]; do sleep 0.05; i=$((i+1)); done\n"
                                "printf '%s\\n' \"$1\" >> '%1'\n")
                     .arg(log, release, stubs.path())
                     .toUtf8());
    opener.close();
    // The file needs the execute permission to be found and run through PATH.
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Kept so that the search path can be put back before the temporary folder is removed.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", stubs.path().toUtf8() + ':' + path);

    auto* section = new PrinterDriversSection(PageContext{});
    Host host(section, 900);
    // Without a base address the download has to be refused with a message, and no program may be
    // started.
    qunsetenv("VELTMARK_DRIVER_DOWNLOAD_URL");
    run(section->download(printerDrivers()[0]));
    QCOMPARE(host.toasts(), QStringList{QStringLiteral("Driver downloads are not configured for this installation.")});
    host.clearToasts();
    qputenv("VELTMARK_DRIVER_DOWNLOAD_URL", "https://downloads.example/veltmark/");
    // Asked for twice, so two copies are waiting at once. If the section waited for its helper,
    // the first call would not return until the script gave up.
    run(section->download(printerDrivers()[4]));
    run(section->download(printerDrivers()[4]));
    qputenv("PATH", path);
    qunsetenv("VELTMARK_DRIVER_DOWNLOAD_URL");
    QCOMPARE(host.toasts(), QStringList({QStringLiteral("Opening POS OCPP M15 driver."), QStringLiteral("Opening POS OCPP M15 driver.")}));
    // Both messages are up while the log does not exist yet, which shows that the section reported
    // success without waiting for the program to end.
    QVERIFY(!QFile::exists(log));
    QFile released(release);
    QVERIFY(released.open(QIODevice::WriteOnly));
    released.close();
    // Gives an empty list as long as the file is missing, so the check below can be repeated until
    // both copies have written their line.
    const auto openedLines = [&log] {
        QFile opened(log);
        return opened.open(QIODevice::ReadOnly) ? QString::fromUtf8(opened.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                                : QStringList();
    };
    // The base address ends with a slash and must not get a second one, and spaces in the file
    // name have to arrive as %20. Both lines are equal, so it does not matter which copy writes
    // first.
    QTRY_COMPARE(openedLines(),
                 QStringList(2, QStringLiteral("https://downloads.example/veltmark/Drivers/POS%20Printer%20OCPP%20M15%20Driver.exe")));
}

// Supplies main() with the application object that widgets need. The include below brings in the
// meta-object code for the test class, which is declared in a source file and not in a header.
QTEST_MAIN(ScreensBackendTest)
#include "screens_backend_test.moc"
