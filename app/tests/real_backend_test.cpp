// The app's clients against the real `server` on a real PostgreSQL: the app
// finds the back end through the port file it writes, and the account, stock
// and sales calls reach their routes with the right body and identity and
// read the answers into records. Modules whose routes are not mounted in the
// server yet are skipped.

#include "app/core/auth/api/auth_api_client.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/pos/api/pos_api_client.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/paced_relay.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/test_home.hpp"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

// This is a macro because QSKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the slot would run on. The path must be a string literal, as it is
// wrapped in QStringLiteral and joined to the message text.
#define SKIP_UNLESS_SERVED(path)                                                                                 \
    if (!serves(QStringLiteral(path))) {                                                                           \
        QSKIP("the server does not serve " path " yet");                                                           \
    }

// Qt Test runs the private slots in the order they are declared, all against one server, one
// database and one owner. Slots therefore see what earlier ones left behind: the checks on numbers
// ending in 00001 and on a single listed sale rely on no earlier slot having created such a record
// for that business. Slots that end a session or need fewer rights create a member of their own,
// so that the shared owner's token stays usable.
class RealBackendTest : public QObject {
    Q_OBJECT

private slots:
    // A skip or a failure here keeps the test slots from running, so they may take the server and
    // the owner as given.
    void initTestCase() {
        if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        // The home comes first because the back end is built on a reference to it.
        m_home = std::make_unique<TestHome>();
        BackendProcessManager::resetForTesting();
        m_backend = std::make_unique<RealBackend>(*m_home);
        QString error;
        QVERIFY2(m_backend->start(&error), qPrintable(error));
        m_owner = m_backend->createMember(QStringLiteral("owner@example.com"), QStringLiteral("Corner Shop"));
        // Nearly every later call passes this id. Stopping here on an empty one keeps a failed
        // setup from showing up as a string of unrelated refusals.
        QVERIFY(!m_owner.businessId.isEmpty());
    }

    // Qt Test calls this even after initTestCase skipped, when both pointers may still be empty;
    // reset() then does nothing. The back end goes before the home it refers to.
    void cleanupTestCase() {
        m_backend.reset();
        m_home.reset();
    }

    void theAppFindsTheRunningBackend() {
        // Its health probe waits for the answer as long as the test waits for an event.
        BackendProcessManager::Options options;
        options.probeConnectLimit = kEventWait;
        options.probeAnswerLimit = kEventWait;
        // These options are not put back at the end of the slot; they hold until
        // theAppStartsItsOwnBackend sets its own.
        BackendProcessManager::setOptionsForTesting(options);
        QVERIFY(run(BackendProcessManager::ensureServerRunning()));
        // A pid of 0 tells that the manager started no process: it found the server the test runs,
        // and the port below is that server's.
        QCOMPARE(BackendProcessManager::startedServerPid(), qint64(0));
        QCOMPARE(BackendProcessManager::activePort(), m_backend->port());
        QCOMPARE(AuthApiClient().baseUrl(), QStringLiteral("http://127.0.0.1:%1/api").arg(m_backend->port()));
    }

    void account() {
        const AuthApiClient auth;
        const AuthSession session = run(auth.me(m_owner.token));
        QCOMPARE(session.user.email, QStringLiteral("owner@example.com"));
        QCOMPARE(session.businesses.size(), 1);
        QCOMPARE(session.businesses[0].id, m_owner.businessId);
        QCOMPARE(session.businesses[0].name, QStringLiteral("Corner Shop"));
        QCOMPARE(session.businesses[0].role, QStringLiteral("Owner"));
        QVERIFY(!session.businesses[0].pinEnabled);

        // failureOf runs a call that is meant to fail and hands back its exception, and textOf
        // turns that into the message to compare. A call that succeeds gives "<no failure>", so an
        // unexpected success fails the comparison too.
        QCOMPARE(textOf(failureOf(auth.me(QStringLiteral("not-a-token")))), QStringLiteral("Authentication is required."));

        // The PIN: set, refused, accepted, turned off.
        QVERIFY(run(auth.setBusinessPin(m_owner.token, m_owner.businessId, std::nullopt, "4321", true)));
        QCOMPARE(textOf(failureOf(auth.verifyBusinessPin(m_owner.token, m_owner.businessId, "1111"))),
                 QStringLiteral("The location PIN is incorrect."));
        QVERIFY(run(auth.verifyBusinessPin(m_owner.token, m_owner.businessId, "4321")));
        // The call answers whether the PIN is now on, so false is the success here, where the
        // setting call above expected true. Turning it off passes the current PIN, while the first
        // setting passed nullopt because there was none.
        QVERIFY(!run(auth.setBusinessPin(m_owner.token, m_owner.businessId, QStringLiteral("4321"), "", false)));

        // API keys: the raw key is shown once, the list keeps the record.
        const QJsonObject created = run(auth.createApiKey(m_owner.token, m_owner.businessId, "secret", "Web shop"));
        // The raw key stands beside the "api_key" record in the answer, not inside it.
        QVERIFY(!created.value("raw_key").toString().isEmpty());
        const QString keyId = created.value("api_key").toObject().value("id").toString();
        QVERIFY(!keyId.isEmpty());
        const QList<QJsonObject> keys = run(auth.listApiKeys(m_owner.token, m_owner.businessId));
        // Exactly one key is expected because the business is new and no other slot creates keys.
        QCOMPARE(keys.size(), 1);
        QCOMPARE(keys[0].value("name").toString(), QStringLiteral("Web shop"));
        QCOMPARE(keys[0].value("key_type").toString(), QStringLiteral("secret"));
        run(auth.revokeApiKey(m_owner.token, m_owner.businessId, keyId));
        const QList<QJsonObject> after = run(auth.listApiKeys(m_owner.token, m_owner.businessId));
        // A revoked key is no longer live: it carries its revocation or is gone from the list.
        QVERIFY(std::all_of(after.begin(), after.end(), [&](const QJsonObject& key) {
            return key.value("id").toString() != keyId || !key.value("revoked_at").isNull();
        }));

        // Signing out ends the session.
        const RealBackend::Owner leaving = m_backend->createMember(QStringLiteral("leaving@example.com"), QStringLiteral("Stall"));
        // A second member signs out, not the shared owner, whose token the later slots still need.
        run(auth.logout(leaving.token));
        QCOMPARE(textOf(failureOf(auth.me(leaving.token))), QStringLiteral("Authentication is required."));
    }

    // Follows one item through create, read, restock and archive. The draft names no tracking
    // type, and the item is expected to come back as "bulk".
    void stockItemLifecycle() {
        SKIP_UNLESS_SERVED("/stock/items");
        const StockApiClient stock;
        StockItemDraft draft;
        draft.name = QStringLiteral("Bar soap");
        draft.brand = QStringLiteral("Clean Co");
        draft.category = QStringLiteral("Household");
        draft.costPrice = 1500;
        draft.sellingPrice = 2500;
        draft.quantity = 10;
        draft.lowStockThreshold = 3;
        const StockItem created = run(stock.createItem(m_owner.token, m_owner.businessId, draft));
        QVERIFY(!created.id.isEmpty());
        QCOMPARE(created.name, QStringLiteral("Bar soap"));
        QCOMPARE(created.trackingType, QStringLiteral("bulk"));
        QCOMPARE(created.quantity, 10.0);
        QCOMPARE(created.sellingPrice, 2500.0);
        // This is the first item the class creates for this business. Creating one in an earlier
        // slot could change the number.
        QVERIFY(created.itemCode.endsWith(QLatin1String("-00001")));
        QCOMPARE(created.displayId(), created.itemCode);
        // The 10 pieces are above the low stock threshold of 3.
        QCOMPARE(created.stockStatus, QStringLiteral("In Stock"));

        const StockItem read = run(stock.getItem(m_owner.token, m_owner.businessId, created.id));
        QCOMPARE(read.id, created.id);
        QCOMPARE(read.brand, QStringLiteral("Clean Co"));
        const QList<StockItem> list = run(stock.listItems(m_owner.token, m_owner.businessId));
        QVERIFY(std::any_of(list.begin(), list.end(), [&](const StockItem& i) { return i.id == created.id; }));
        QVERIFY(run(stock.listCategories(m_owner.token, m_owner.businessId)).contains("Household"));

        StockRestockDraft restock;
        restock.quantity = 5;
        restock.costPrice = 1400;
        restock.sellingPrice = 2600;
        const StockItem restocked = run(stock.restockItem(m_owner.token, m_owner.businessId, restock, created.id));
        // The restock adds to the quantity, 10 + 5 = 15, but its selling price replaces the old
        // one, 2500 becoming 2600.
        QCOMPARE(restocked.quantity, 15.0);
        QCOMPARE(restocked.sellingPrice, 2600.0);
        const QList<StockMovement> movements = run(stock.listMovements(m_owner.token, m_owner.businessId, created.id));
        // The movement records the change of 5, not the new total of 15.
        QVERIFY(std::any_of(movements.begin(), movements.end(),
                            [](const StockMovement& m) { return m.movementType == QLatin1String("restock") && m.quantityDelta == 5; }));

        // An archived item is answered like one that does not exist, so getItem must fail from
        // here on.
        run(stock.archiveItem(m_owner.token, m_owner.businessId, created.id));
        QCOMPARE(textOf(failureOf(stock.getItem(m_owner.token, m_owner.businessId, created.id))),
                 QStringLiteral("Stock item not found."));
    }

    // Takes a serial tracked item through edit, restock, correction and removal of the restock,
    // with the quantity going 2, 3, 4 and back to 2, and then imports a good and a bad row.
    void stockEditsRestocksSerialsAndImport() {
        SKIP_UNLESS_SERVED("/stock/items");
        const StockApiClient stock;
        const QString token = m_owner.token;
        const QString business = m_owner.businessId;

        StockItemDraft phone;
        phone.name = QStringLiteral("Phone X");
        phone.brand = QStringLiteral("Acme");
        phone.trackingType = QStringLiteral("serial");
        phone.costPrice = 300000;
        phone.sellingPrice = 350000;
        phone.quantity = 2;
        // One serial for each of the two pieces, given with B before A. The list read back below
        // is expected as A, B, so that check covers the order as well.
        phone.serials = {QStringLiteral("IMEI-B"), QStringLiteral("IMEI-A")};
        phone.imageName = QStringLiteral("phone.png");
        phone.imageData = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
        const StockItem item = run(stock.createItem(token, business, phone));
        QCOMPARE(item.trackingLabel(), QStringLiteral("Serial"));
        QCOMPARE(run(stock.listAvailableSerials(token, business, item.id)), QStringList({"IMEI-A", "IMEI-B"}));
        // The image must come back as the very text that was sent, prefix included.
        QCOMPARE(run(stock.getItemImageData(token, business, item.id)), phone.imageData);
        QVERIFY(run(stock.listBrands(token, business)).contains("Acme"));

        StockItemUpdate update;
        update.name = QStringLiteral("Phone X2");
        update.brand = QStringLiteral("Acme");
        update.lowStockThreshold = 1;
        update.notes = QStringLiteral("Display model");
        const StockItem updated = run(stock.updateItem(token, business, item.id, update));
        QCOMPARE(updated.name, QStringLiteral("Phone X2"));
        QCOMPARE(updated.notes, QStringLiteral("Display model"));
        // The update sets no quantity, and the stock must stay at 2.
        QCOMPARE(updated.quantity, 2.0);

        StockRestockDraft restock;
        restock.quantity = 1;
        restock.costPrice = 300000;
        restock.sellingPrice = 360000;
        restock.serials = {QStringLiteral("IMEI-C")};
        QCOMPARE(run(stock.restockItem(token, business, restock, item.id)).quantity, 3.0);
        const QList<StockMovement> movements = run(stock.listMovements(token, business, item.id));
        const auto restockMovement = std::find_if(movements.begin(), movements.end(), [](const StockMovement& m) {
            return m.movementType == QLatin1String("restock");
        });
        // This check must come before the iterator is used: with no restock movement it would be
        // end(). The iterator stays valid to the end of the slot, because `movements` is a const
        // local list that the later calls do not touch.
        QVERIFY(restockMovement != movements.end());
        QCOMPARE(restockMovement->serials, QStringList{"IMEI-C"});
        QVERIFY(restockMovement->displayId().startsWith(QLatin1String("RST-")));
        QCOMPARE(run(stock.getMovement(token, business, item.id, restockMovement->id)).id, restockMovement->id);

        // The same draft is sent again as the corrected state of the movement, prices unchanged.
        // Its serials and quantity are the full new values, not additions to the old ones.
        restock.notes = QStringLiteral("corrected");
        restock.serials = {QStringLiteral("IMEI-C"), QStringLiteral("IMEI-D")};
        restock.quantity = 2;
        const StockMovement corrected =
            run(stock.updateRestockMovement(token, business, restock, item.id, restockMovement->id));
        QCOMPARE(corrected.quantityDelta, 2.0);
        QCOMPARE(corrected.notes, QStringLiteral("corrected"));
        // The correction replaces the first restock of 1 by 2, so the stock is 2 + 2 = 4 and not 3
        // + 2 = 5.
        QCOMPARE(run(stock.getItem(token, business, item.id)).quantity, 4.0);
        run(stock.deleteRestockMovement(token, business, item.id, restockMovement->id));
        // Deleting the movement takes its 2 pieces out again, 4 - 2 = 2, which is the quantity
        // from before the restock.
        QCOMPARE(run(stock.getItem(token, business, item.id)).quantity, 2.0);
        QCOMPARE(textOf(failureOf(stock.getMovement(token, business, item.id, restockMovement->id))),
                 QStringLiteral("Stock movement not found."));

        StockImportRow row;
        row.index = 2;
        row.name = QStringLiteral("Imported tea");
        row.costPrice = 100;
        row.sellingPrice = 150;
        row.quantity = 4;
        // A copy of the good row with another index and no name, so the missing name is what makes
        // it fail.
        StockImportRow bad = row;
        bad.index = 3;
        bad.name = QString();
        const StockImportResult imported = run(stock.importItems(token, business, {row, bad}));
        // A bad row does not sink the import: the good one is created, the other counted as
        // failed, and both have an entry in the results.
        QCOMPARE(imported.created, 1);
        QCOMPARE(imported.failed, 1);
        QCOMPARE(imported.results.size(), 2);
        // An import with no rows at all is refused as a whole, unlike one in which a single row is
        // bad.
        QCOMPARE(textOf(failureOf(stock.importItems(token, business, {}))).startsWith(QLatin1String("invalid stock input")), true);
    }

    void stockNeedsThePermission() {
        SKIP_UNLESS_SERVED("/stock/items");
        // The clerk asks about the business they were created with, so the refusal comes from
        // holding only "pos.view" and not from being a stranger there.
        const RealBackend::Owner clerk = m_backend->createMember(QStringLiteral("clerk@example.com"), QStringLiteral("Shop B"),
                                                                 QStringLiteral("member"), {QStringLiteral("pos.view")});
        QCOMPARE(textOf(failureOf(StockApiClient().listItems(clerk.token, clerk.businessId))),
                 QStringLiteral("You do not have permission to perform this action."));
        // The owner may list stock, so only the empty business id can be the reason here.
        QCOMPARE(textOf(failureOf(StockApiClient().listItems(m_owner.token, QString()))),
                 QStringLiteral("Select a business to continue."));
    }

    // Sells 2 of 8 pieces, sends the sale a second time, edits it, adds a payment and deletes it.
    // The stock is read back after the sale and after the deletion.
    void saleLifecycle() {
        SKIP_UNLESS_SERVED("/stock/items");
        SKIP_UNLESS_SERVED("/pos/sales");
        const StockApiClient stock;
        const PosApiClient pos;
        StockItemDraft itemDraft;
        itemDraft.name = QStringLiteral("Sugar 1kg");
        itemDraft.costPrice = 3000;
        itemDraft.sellingPrice = 4000;
        itemDraft.quantity = 8;
        const StockItem item = run(stock.createItem(m_owner.token, m_owner.businessId, itemDraft));

        PosSaleDraft draft;
        draft.customerName = QStringLiteral("Walk-in");
        // Two pieces at 4000 make 8000, paid in full by the one cash payment below.
        draft.amountPaid = 8000;
        PosSaleItemDraft line;
        line.stockItemId = item.id;
        line.itemName = item.name;
        line.quantity = 2;
        line.unitPrice = 4000;
        draft.items = {line};
        PosSalePaymentDraft cash;
        cash.method = QStringLiteral("Cash");
        cash.amount = 8000;
        draft.payments = {cash};
        // A repeated request id gets the stored answer, not a second sale.
        const PosSaleDraft ready = run(draft.withLocalIdentity());
        const PosSaleRecord sale = run(pos.createSale(m_owner.token, m_owner.businessId, ready));
        QVERIFY(!sale.id.isEmpty());
        QVERIFY(sale.receiptNumber.endsWith(QLatin1String("-00001")));
        QCOMPARE(sale.totalAmount, 8000.0);
        QCOMPARE(sale.items.size(), 1);
        QCOMPARE(sale.items[0].quantity, 2.0);
        QCOMPARE(sale.payments.size(), 1);
        QCOMPARE(sale.payments[0].method, QStringLiteral("Cash"));
        // createdAt is optional, so it is tested before it is read. The client must hand the time
        // over as local time.
        QVERIFY(sale.createdAt && sale.createdAt->timeSpec() == Qt::LocalTime);
        // QTRY_COMPARE makes the call anew on each try, always with the same `ready` and so the
        // same request id. Building a new identity inside the expression would make each try a
        // sale of its own.
        QTRY_COMPARE(run(pos.createSale(m_owner.token, m_owner.businessId, ready)).id, sale.id);
        // 8 - 2 = 6. A second sale booked by the repeated request would leave 4.
        QCOMPARE(run(stock.getItem(m_owner.token, m_owner.businessId, item.id)).quantity, 6.0);

        const PosSaleRecord read = run(pos.getSale(m_owner.token, m_owner.businessId, sale.id));
        QCOMPARE(read.receiptNumber, sale.receiptNumber);
        QCOMPARE(read.items[0].itemName, QStringLiteral("Sugar 1kg"));
        QCOMPARE(read.channel, QStringLiteral("pos"));
        const QList<PosSaleRecord> sales = run(pos.listSales(m_owner.token, m_owner.businessId));
        QCOMPARE(sales.size(), 1);
        // The item count adds up quantities: the sale has one line, but 2 pieces.
        QCOMPARE(sales[0].itemCount, 2.0);
        QCOMPARE(sales[0].paymentMethod, QStringLiteral("Cash"));

        PosSaleUpdateDraft change;
        change.customerName = QStringLiteral("Mary");
        change.customerPhone = QStringLiteral("0700000000");
        PosSalePaymentUpdateDraft kept;
        kept.method = QStringLiteral("Cash");
        kept.amount = 8000;
        kept.createdAt = QDateTime::currentDateTime();
        // The update carries the payment that is to remain. One payment is expected afterwards, so
        // the list sent must not be added to the stored one.
        change.payments = {kept};
        const PosSaleRecord changed = run(pos.updateSale(m_owner.token, m_owner.businessId, change, sale.id));
        QCOMPARE(changed.customerName, QStringLiteral("Mary"));
        QCOMPARE(changed.payments.size(), 1);

        PosSalePaymentDraft later;
        later.method = QStringLiteral("Card");
        later.amount = 500;
        const PosSaleRecord paid = run(pos.recordSalePayment(m_owner.token, m_owner.businessId, later, sale.id));
        // Unlike the update, recording a payment adds to the list: the cash payment and the card
        // payment make two.
        QCOMPARE(paid.payments.size(), 2);
        run(pos.updateSaleStatus(m_owner.token, m_owner.businessId, sale.id));
        // The status call names no status and its answer is not used, so the result is read back
        // from the sale.
        QCOMPARE(run(pos.getSale(m_owner.token, m_owner.businessId, sale.id)).status, QStringLiteral("Completed"));

        run(pos.deleteSale(m_owner.token, m_owner.businessId, sale.id));
        QCOMPARE(textOf(failureOf(pos.getSale(m_owner.token, m_owner.businessId, sale.id))), QStringLiteral("Sale not found."));
        // Deleting the sale returns its 2 pieces to stock, 6 + 2 = 8.
        QCOMPARE(run(stock.getItem(m_owner.token, m_owner.businessId, item.id)).quantity, 8.0);
    }

    // A shop whose session ended while it sends a large import over a slow
    // uplink is told that its session ended, as for any call, and not that
    // the server cannot be reached: the server refuses the import from its
    // header and ends its side while the app's body is still going out.
    void aSessionThatEndedIsToldSoAfterASlowUpload() {
        const RealBackend::Owner leaving = m_backend->createMember(QStringLiteral("gone@example.com"), QStringLiteral("Kiosk"));
        // The session ends before the upload begins, so the token is already refused when the
        // request's header arrives.
        run(AuthApiClient().logout(leaving.token));
        // About 1 MB of rows, passed on 32 KB every tenth of a second.
        QList<StockImportRow> rows;
        // 16 rows of 64 KB of image text make 1 MB, which is 32 portions of 32 KB or a little over
        // three seconds on the relay.
        for (int i = 0; i < 16; ++i) {
            StockImportRow row;
            row.index = i;
            row.name = QStringLiteral("Imported %1").arg(i);
            row.imageName = QStringLiteral("photo.png");
            row.imageData = QString(64 * 1024, QLatin1Char('A'));
            rows.append(row);
        }
        PacedRelay relay(m_backend->port(), 32 * 1024, std::chrono::milliseconds(100));
        // The app looks up the port in this file, so writing the relay's port there sends the
        // client through the relay.
        m_home->writeActivePort(relay.port());
        // The guard also runs when the comparison below fails and returns early; otherwise later
        // slots would be sent to a relay that is gone. Declared after the relay, it runs before
        // the relay is destroyed.
        const auto restore = qScopeGuard([&] { m_home->writeActivePort(m_backend->port()); });
        const StockApiClient stock;
        QCOMPARE(textOf(failureOf(stock.importItems(leaving.token, leaving.businessId, rows, QString()))),
                 QStringLiteral("Authentication is required."));
    }

    void theAppStartsItsOwnBackend() {
        // A folder of the app's own with `server` beside it and no back end
        // named by any port file: the app starts the real program itself.
        const QString appDir = QDir(m_home->path()).filePath(QStringLiteral("own-app"));
        const QString appData = QDir(m_home->path()).filePath(QStringLiteral("own-appdata"));
        QVERIFY(QDir().mkpath(appDir));
        // A link is enough for the manager to find a program called `server` in the folder it is
        // given.
        QVERIFY(QFile::link(qEnvironmentVariable("VELTMARK_SERVER_BIN"), QDir(appDir).filePath(QStringLiteral("server"))));
        const QByteArray savedAppData = qgetenv("LOCALAPPDATA");
        qputenv("LOCALAPPDATA", appData.toUtf8());
        // The started server inherits this environment. It gets the database of the shared back
        // end, and so knows the owner's session that is used below.
        qputenv("DATABASE_URL", m_backend->url().toUtf8());
        qputenv("APP_ENV", "development");
        qputenv("AUTH_OTP_HASH_SECRET", "app-test-otp-secret");
        BackendProcessManager::Options options;
        options.executableDir = appDir;
        options.fixedPorts = {};
        options.startLimit = kEventWait;
        options.probeConnectLimit = kEventWait;
        options.probeAnswerLimit = kEventWait;
        BackendProcessManager::setOptionsForTesting(options);
        // Drops what the manager kept from earlier slots, so that the search starts afresh with
        // the options just set.
        BackendProcessManager::resetForTesting();

        // The results are gathered first and checked only after the clean-up. A failing QVERIFY
        // returns at once and would leave the second server running and the environment changed.
        const bool started = run(BackendProcessManager::ensureServerRunning());
        const qint64 pid = BackendProcessManager::startedServerPid();
        const int port = BackendProcessManager::activePort();
        // This must come before stopServer, while the second server can still answer.
        const std::exception_ptr me = failureOf(AuthApiClient().me(m_owner.token));
        BackendProcessManager::stopServer();

        qputenv("LOCALAPPDATA", savedAppData);
        qunsetenv("DATABASE_URL");
        BackendProcessManager::setOptionsForTesting({});
        BackendProcessManager::resetForTesting();

        QVERIFY(started);
        QVERIFY(pid > 0);
        // A different port shows that this is a second server, not the one the test started
        // itself.
        QVERIFY(port != m_backend->port());
        // The port file must appear under the LOCALAPPDATA set above, which the server took from
        // its environment.
        QVERIFY(QFile::exists(QDir(appData).filePath(QStringLiteral("Veltmark/active_port"))));
        // "<no failure>" means that the second server accepted a token made through the first, as
        // both work on one database.
        QCOMPARE(textOf(me), QStringLiteral("<no failure>"));
        // Stopped: gone, or a zombie with an empty command line.
        const auto runs = [pid] {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            // A process that is gone has no file to open, and a zombie's file reads as empty; both
            // count as stopped.
            return cmdline.open(QIODevice::ReadOnly) && !cmdline.readAll().isEmpty();
        };
        // Tried repeatedly, because the process may take a moment to vanish after stopServer
        // returns.
        QTRY_VERIFY(!runs());
    }

private:
    // Asks with the owner's identity, so it can be used only after initTestCase has filled
    // m_owner. Only GET is tried; the slots take the other calls under the same path as served
    // along with it.
    bool serves(const QString& path) { return m_backend->hasRoute("GET", path, m_owner.token, m_owner.businessId); }

    // Declared before m_backend, so that it is destroyed after it even without cleanupTestCase.
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<RealBackend> m_backend;
    RealBackend::Owner m_owner;
};

// Runs the class with an event loop, which the asynchronous calls need, but without a GUI, so no
// display is required.
QTEST_GUILESS_MAIN(RealBackendTest)
#include "real_backend_test.moc"
