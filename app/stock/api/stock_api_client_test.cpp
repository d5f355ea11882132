// The stock client: each call's route, identity and body, the lists' reading
// rules, and the stock records with what they derive.

#include "app/stock/api/stock_api_client.hpp"
#include "app/tests/support/client_fixture.hpp"
#include "app/tests/support/run.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>

namespace {

// Lives at namespace scope so that the captureless lambdas in routes() can name it. The token and
// the business go in as arguments on each call.
const StockApiClient kClient;

// JSON that does not parse gives a null document and so an empty object. A typo in a test's
// literal therefore shows up as an item with default values, not as a parse failure.
StockItem readItem(const QByteArray& json) {
    return StockItem::fromJson(QJsonDocument::fromJson(json).object());
}

// The same names in the same order as StockItemDraft::toJson puts them, so a field added there
// belongs here too. An import row carries these without the two identity keys and with "index" in
// front: 14 − 2 + 1 = 13 keys.
const QStringList kItemKeys{"request_id", "device_id", "name", "brand", "category", "tracking_type", "cost_price",
                            "selling_price", "quantity", "low_stock_threshold", "image_name", "image_data", "notes",
                            "serials"};
// An edit has no tracking type, prices, quantity or serials, so this list is shorter than the one
// for creating an item.
const QStringList kUpdateKeys{"request_id", "device_id", "name", "brand", "category", "low_stock_threshold",
                              "image_name", "image_data", "notes"};
// Serves two routes, the new restock and the correction of one, because both send a
// StockRestockDraft.
const QStringList kRestockKeys{"request_id", "device_id", "quantity", "cost_price", "selling_price", "notes", "serials"};

} // namespace

class StockApiClientTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and before each row of a data-driven one, so
    // replies and recorded requests do not leak from one case to the next. The _data functions run
    // outside the init and cleanup pair and must not touch m_fixture.
    void init() { m_fixture = std::make_unique<ClientFixture>(); }
    // Also runs after a failed check, so the old stub server is gone before the next init() builds
    // another.
    void cleanup() { m_fixture.reset(); }

    // Each row names a call that routes() looks up in its map, so the first column must match a
    // key there exactly. The identity column says where the request and device ids travel: "body"
    // for POST and PATCH, "headers" for DELETE, "none" for reads.
    void routes_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QStringList>("keys");
        const QStringList none;
        QTest::newRow("list") << "list" << QByteArray("GET") << QByteArray("/api/stock/items") << "none" << none;
        // "All Status" is a choice in the filter and not a status of an item, so the target is the
        // same as with no status at all.
        QTest::newRow("list all status") << "listAll" << QByteArray("GET") << QByteArray("/api/stock/items") << "none" << none;
        // The space in the status is expected as "+" in the query.
        QTest::newRow("list low stock") << "listLow" << QByteArray("GET") << QByteArray("/api/stock/items?status=Low+Stock") << "none" << none;
        QTest::newRow("get") << "get" << QByteArray("GET") << QByteArray("/api/stock/items/i1") << "none" << none;
        QTest::newRow("image") << "image" << QByteArray("GET") << QByteArray("/api/stock/items/i1/image") << "none" << none;
        QTest::newRow("create") << "create" << QByteArray("POST") << QByteArray("/api/stock/items") << "body" << kItemKeys;
        QTest::newRow("update") << "update" << QByteArray("PATCH") << QByteArray("/api/stock/items/i1") << "body" << kUpdateKeys;
        QTest::newRow("archive") << "archive" << QByteArray("DELETE") << QByteArray("/api/stock/items/i1") << "headers" << none;
        QTest::newRow("restock") << "restock" << QByteArray("POST") << QByteArray("/api/stock/items/i1/restocks") << "body" << kRestockKeys;
        QTest::newRow("movements") << "movements" << QByteArray("GET") << QByteArray("/api/stock/items/i1/movements") << "none" << none;
        QTest::newRow("movement") << "movement" << QByteArray("GET") << QByteArray("/api/stock/items/i1/movements/m1") << "none" << none;
        QTest::newRow("edit restock") << "editRestock" << QByteArray("PATCH") << QByteArray("/api/stock/items/i1/movements/m1") << "body" << kRestockKeys;
        QTest::newRow("delete restock") << "deleteRestock" << QByteArray("DELETE") << QByteArray("/api/stock/items/i1/movements/m1") << "headers" << none;
        QTest::newRow("serials") << "serials" << QByteArray("GET") << QByteArray("/api/stock/items/i1/serials") << "none" << none;
        QTest::newRow("categories") << "categories" << QByteArray("GET") << QByteArray("/api/stock/categories") << "none" << none;
        QTest::newRow("brands") << "brands" << QByteArray("GET") << QByteArray("/api/stock/brands") << "none" << none;
        // Only the outer keys are listed here; the keys inside a row are checked in
        // importSendsRowsInOrderWithANewIdentity().
        QTest::newRow("import") << "import" << QByteArray("POST") << QByteArray("/api/stock/import") << "body" << QStringList{"request_id", "device_id", "rows"};
    }

    // Makes one call per data row and compares the request the stub recorded with that row. No
    // reply is set here, so the fixture's initial answer has to be readable by every one of these
    // calls.
    void routes() {
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QString, identity);
        QFETCH(QStringList, keys);
        // The calls are wrapped in functions so that only the one the row names is started. Mind
        // the argument order: the two restock calls take the draft before the ids, while
        // updateItem takes the id first.
        const std::map<QString, std::function<std::exception_ptr()>> calls{
            {"list", [] { return failureOf(kClient.listItems("tok", "biz")); }},
            {"listAll", [] { return failureOf(kClient.listItems("tok", "biz", QStringLiteral("All Status"))); }},
            {"listLow", [] { return failureOf(kClient.listItems("tok", "biz", QStringLiteral("Low Stock"))); }},
            {"get", [] { return failureOf(kClient.getItem("tok", "biz", "i1")); }},
            {"image", [] { return failureOf(kClient.getItemImageData("tok", "biz", "i1")); }},
            {"create", [] { return failureOf(kClient.createItem("tok", "biz", {})); }},
            {"update", [] { return failureOf(kClient.updateItem("tok", "biz", "i1", {})); }},
            {"archive", [] { return failureOf(kClient.archiveItem("tok", "biz", "i1")); }},
            {"restock", [] { return failureOf(kClient.restockItem("tok", "biz", {}, "i1")); }},
            {"movements", [] { return failureOf(kClient.listMovements("tok", "biz", "i1")); }},
            {"movement", [] { return failureOf(kClient.getMovement("tok", "biz", "i1", "m1")); }},
            {"editRestock", [] { return failureOf(kClient.updateRestockMovement("tok", "biz", {}, "i1", "m1")); }},
            {"deleteRestock", [] { return failureOf(kClient.deleteRestockMovement("tok", "biz", "i1", "m1")); }},
            {"serials", [] { return failureOf(kClient.listAvailableSerials("tok", "biz", "i1")); }},
            {"categories", [] { return failureOf(kClient.listCategories("tok", "biz")); }},
            {"brands", [] { return failureOf(kClient.listBrands("tok", "biz")); }},
            {"import", [] { return failureOf(kClient.importItems("tok", "biz", {})); }},
        };
        // Comparing text rather than a flag puts the failure itself into the test output. A row
        // whose name is not in the map makes at() throw. The call has to be over before the next
        // line reads the stub's last request.
        QCOMPARE(textOf(calls.at(call)()), QStringLiteral("<no failure>"));
        verifyRoute(m_fixture->stub.last(), method, target, identity, keys);
    }

    // Each reply is set just before the call it answers. The cases go from tolerated oddities
    // (wrong elements, null, a missing key) to the one that must fail, a list of the wrong kind.
    void readsLists() {
        StubServer& stub = m_fixture->stub;
        // The 3 and the "x" are skipped because they are not objects, which leaves two of the four
        // elements. The second object counts although it has no name.
        stub.reply(200, R"({"items":[{"id":"i1","name":"Soap"},3,"x",{"id":"i2"}]})");
        QCOMPARE(run(kClient.listItems("tok", "biz")).size(), 2);
        stub.reply(200, R"({"items":null})");
        QVERIFY(run(kClient.listItems("tok", "biz")).isEmpty());
        stub.reply(200, R"({})");
        QVERIFY(run(kClient.listItems("tok", "biz")).isEmpty());
        // An object where the list should be is not read as empty: it raises ApiFormatError, so a
        // malformed answer cannot pass for an empty stock.
        stub.reply(200, R"({"items":{"id":"i1"}})");
        QVERIFY(as<ApiFormatError>(failureOf(kClient.listItems("tok", "biz"))));

        // A missing image is an empty string and not a failure.
        stub.reply(200, R"({})");
        QCOMPARE(run(kClient.getItemImageData("tok", "biz", "i1")), QString());
        // The data-URL header stays in the result, so whoever decodes the picture has to deal with
        // it.
        stub.reply(200, R"({"image_data":"data:image/png;base64,AAAA"})");
        QCOMPARE(run(kClient.getItemImageData("tok", "biz", "i1")), QStringLiteral("data:image/png;base64,AAAA"));

        // The number 2 is dropped, not turned into the text "2".
        stub.reply(200, R"({"serials":["SN-1",2,"SN-3"]})");
        QCOMPARE(run(kClient.listAvailableSerials("tok", "biz", "i1")), QStringList({"SN-1", "SN-3"}));

        // The delta arrives as text and is still read as 2.5. The display id takes the id's first
        // 8 characters, "3f2a9c1e", in upper case behind "RST-".
        stub.reply(200, R"({"movements":[{"id":"3f2a9c1e-1111-2222","movement_type":"restock","quantity_delta":"2.5","serials":["A"],"created_at":"2025-01-02T03:04:05Z"}]})");
        const QList<StockMovement> movements = run(kClient.listMovements("tok", "biz", "i1"));
        QCOMPARE(movements.size(), 1);
        QCOMPARE(movements[0].displayId(), QStringLiteral("RST-3F2A9C1E"));
        QCOMPARE(movements[0].quantityDelta, 2.5);
        QCOMPARE(movements[0].serials, QStringList{"A"});
        QCOMPARE(*movements[0].createdAt, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));
    }

    void importSendsRowsInOrderWithANewIdentity() {
        StubServer& stub = m_fixture->stub;
        StockImportRow first;
        // The indexes 2 and 3 differ from the list positions 0 and 1, so the checks below would
        // notice an index taken from the position.
        first.index = 2;
        first.name = QStringLiteral("Soap");
        first.serials = {QStringLiteral("S1")};
        StockImportRow second;
        second.index = 3;
        // Covers the count reader: the text "2" gives 2, and 1.9 is cut to 1 instead of being
        // rounded to 2. The second result has no item_id.
        stub.reply(200, R"({"created":"2","restocked":1.9,"skipped":0,"failed":1,"results":[{"index":2,"status":"created","message":"","item_id":"i9"},{"index":3,"status":"failed","message":"bad"}]})");
        const StockImportResult result = run(kClient.importItems("tok", "biz", {first, second}));
        QCOMPARE(result.created, 2);
        QCOMPARE(result.restocked, 1);
        QCOMPARE(result.failed, 1);
        QCOMPARE(result.results.size(), 2);
        QCOMPARE(result.results[0].itemId, QStringLiteral("i9"));
        const QJsonObject body = stub.last().json();
        const QJsonArray rows = body.value("rows").toArray();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].toObject().value("index").toInt(), 2);
        QCOMPARE(rows[1].toObject().value("index").toInt(), 3);
        // QJsonObject sorts its keys, so the sent row can only be checked for their number here.
        // The order is checked on the next line, on the JsonOut that toJson() returns.
        QCOMPARE(topLevelKeys(QJsonDocument(rows[0].toObject()).toJson(QJsonDocument::Compact)).size(), 13);
        QCOMPARE(first.toJson().keys(), QStringList({"index", "name", "brand", "category", "tracking_type", "cost_price",
                                                     "selling_price", "quantity", "low_stock_threshold", "image_name",
                                                     "image_data", "notes", "serials"}));

        // Kept before the next import, since last() then refers to the newer request.
        const QString firstId = body.value("request_id").toString();
        // An empty answer must be readable as an import result, and an import without rows is
        // still sent.
        stub.reply(200, R"({})");
        run(kClient.importItems("tok", "biz", {}));
        QCOMPARE(stub.last().json().value("rows").toArray().size(), 0);
        QVERIFY(stub.last().json().value("request_id").toString() != firstId);
    }

    // The last three columns belong together: margin and profit are derived from the prices and
    // the quantity in the JSON.
    void item_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("displayId");
        QTest::addColumn<QString>("tracking");
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<double>("margin");
        QTest::addColumn<double>("profit");
        // With nothing sent, the defaults of StockItem show through, and the margin is 0 because
        // there is no revenue to divide by.
        QTest::newRow("defaults") << QByteArray("{}") << "" << "Bulk" << "In Stock" << 0.0 << 0.0 << 0.0;
        QTest::newRow("serial") << QByteArray(R"({"tracking_type":"serial"})") << "" << "Serial" << "In Stock" << 0.0 << 0.0 << 0.0;
        // The tracking type is compared with case, so "Serial" is not "serial" and gets the label
        // "Bulk".
        QTest::newRow("capital serial") << QByteArray(R"({"tracking_type":"Serial"})") << "" << "Bulk" << "In Stock" << 0.0 << 0.0 << 0.0;
        // A code wins over the id, and the blanks around it are removed.
        QTest::newRow("code trimmed") << QByteArray(R"({"id":"3f2a9c1e-1111-2222-3333-444455556666","item_code":" ITM-00004 "})") << "ITM-00004" << "Bulk" << "In Stock" << 0.0 << 0.0 << 0.0;
        QTest::newRow("uuid without code") << QByteArray(R"({"id":"3f2a9c1e-1111-2222-3333-444455556666","item_code":""})") << "ITM-3F2A9C1E" << "Bulk" << "In Stock" << 0.0 << 0.0 << 0.0;
        // An id this short is shown as it is, with no prefix.
        QTest::newRow("short id") << QByteArray(R"({"id":"i-1"})") << "i-1" << "Bulk" << "In Stock" << 0.0 << 0.0 << 0.0;
        // Revenue is 100 × 2 = 200 and cost is 60 × 2 = 120, so the profit is 80 and the margin 80
        // ÷ 200 × 100 = 40.
        QTest::newRow("margin") << QByteArray(R"({"selling_price":100,"cost_price":60,"quantity":2,"stock_status":"Low Stock"})") << "" << "Bulk" << "Low Stock" << 2.0 << 40.0 << 80.0;
        // Revenue is 10 × 2.5 = 25 and cost is 4 × 2.5 = 10, so the profit is 15 and the margin
        // 60.
        QTest::newRow("quantity as text") << QByteArray(R"({"quantity":"2.5","selling_price":"10","cost_price":"4"})") << "" << "Bulk" << "In Stock" << 2.5 << 60.0 << 15.0;
        // Text that is no number with a decimal point reads as 0, neither as 2.5 nor as a failure.
        QTest::newRow("decimal comma") << QByteArray(R"({"quantity":"2,5"})") << "" << "Bulk" << "In Stock" << 0.0 << 0.0 << 0.0;
    }

    void item() {
        QFETCH(QByteArray, json);
        QFETCH(QString, displayId);
        QFETCH(QString, tracking);
        QFETCH(QString, status);
        QFETCH(double, quantity);
        QFETCH(double, margin);
        QFETCH(double, profit);
        const StockItem item = readItem(json);
        QCOMPARE(item.displayId(), displayId);
        QCOMPARE(item.trackingLabel(), tracking);
        QCOMPARE(item.stockStatus, status);
        QCOMPARE(item.quantity, quantity);
        QCOMPARE(item.estimatedMargin(), margin);
        QCOMPARE(item.projectedProfit(), profit);
    }

    void itemTimesAndKinds() {
        // 10:00 at +03:00 is 07:00 UTC; QDateTime compares instants, so the offset it keeps does
        // not matter. The unreadable created_at does no harm because StockItem::fromJson never
        // reads that key.
        const StockItem item = readItem(R"({"updated_at":"2025-06-01T10:00:00+03:00","created_at":"garbage"})");
        QCOMPARE(*item.updatedAt, QDateTime(QDate(2025, 6, 1), QTime(7, 0), Qt::UTC));
        // An empty time means no value, not an invalid date.
        QVERIFY(!readItem(R"({"updated_at":""})").updatedAt);
        bool failed = false;
        try {
            // A list where text is expected is a wrong kind and must throw. Only ApiFormatError is
            // caught, so an exception of another type would not pass this test.
            readItem(R"({"name":["Soap"]})");
        } catch (const ApiFormatError&) {
            failed = true;
        }
        QVERIFY(failed);
    }

    // A request id set by the caller is sent unchanged, and an empty one is filled in for each
    // send.
    void draftsKeepTheirIds() {
        StockItemDraft draft;
        draft.requestId = QStringLiteral("req-mine");
        run(kClient.createItem("tok", "biz", draft));
        QCOMPARE(m_fixture->stub.last().json().value("request_id").toString(), QStringLiteral("req-mine"));
        draft.requestId.clear();
        run(kClient.createItem("tok", "biz", draft));
        const QString a = m_fixture->stub.last().json().value("request_id").toString();
        // The same draft is sent twice with its id empty. The ids differ because the filled-in id
        // does not find its way back into the caller's draft.
        run(kClient.createItem("tok", "biz", draft));
        QVERIFY(a != m_fixture->stub.last().json().value("request_id").toString());
        // Serials are always sent, also when there are none.
        QCOMPARE(m_fixture->stub.last().json().value("serials").toArray().size(), 0);
    }

private:
    // A pointer, so that init() and cleanup() can build and drop the fixture around each case; it
    // is null in between.
    std::unique_ptr<ClientFixture> m_fixture;
};

QTEST_GUILESS_MAIN(StockApiClientTest)
#include "stock_api_client_test.moc"
