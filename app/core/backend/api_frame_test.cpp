// The request frame every client shares: address, headers, query and path
// encoding, how answers and failures become results and the exact texts the
// screens show, the second attempt of the account client, and the write
// identity (request id per write, device id per installation).

#include "app/core/auth/api/auth_api_client.hpp"
#include "app/core/backend/api_frame.hpp"
#include "app/core/backend/backend_process_manager.hpp"
#include "app/core/backend/request_identity.hpp"
#include "app/customers/api/customer_api_client.hpp"
#include "app/dashboard/api/dashboard_api_client.hpp"
#include "app/documents/api/documents_api_client.hpp"
#include "app/employee/api/employee_api_client.hpp"
#include "app/finance/api/finance_api_client.hpp"
#include "app/notifications/api/push_registration_api_client.hpp"
#include "app/pos/api/pos_api_client.hpp"
#include "app/purchasing/api/purchasing_api_client.hpp"
#include "app/stock/api/stock_api_client.hpp"
#include "app/tests/support/client_fixture.hpp"
#include "app/tests/support/run.hpp"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

namespace {

// The header checks compare with these exact values: the token must arrive as "Bearer tok-123" and
// the business id as "biz-9".
const QString kToken = QStringLiteral("tok-123");
const QString kBusiness = QStringLiteral("biz-9");
/// An answer whose body breaks off before its announced length.
const QByteArray kCutOffBody = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"items\":";

/// A port on 127.0.0.1 where nothing listens.
int deadPort() {
    // Port 0 lets the system pick a free port. The number is read while the probe still listens;
    // its destructor then closes the port on return, so a later connection there is refused at
    // once instead of waiting for a time limit.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

/// One call of the named client that fails or succeeds through the stub.
std::exception_ptr callOf(const QString& client) {
    // Lets the data-driven tests pick a client by a plain string. Each branch makes one
    // representative call and returns the exception it ended with, or null when it succeeded. A
    // new client needs a branch here before a data row can name it.
    if (client == QLatin1String("customer")) {
        return failureOf(CustomerApiClient().listCustomers(kToken, kBusiness));
    }
    if (client == QLatin1String("stock")) {
        return failureOf(StockApiClient().listItems(kToken, kBusiness));
    }
    if (client == QLatin1String("finance")) {
        return failureOf(FinanceApiClient().listTransactions(kToken, kBusiness));
    }
    if (client == QLatin1String("pos")) {
        return failureOf(PosApiClient().listSales(kToken, kBusiness));
    }
    if (client == QLatin1String("employee")) {
        return failureOf(EmployeeApiClient().listEmployees(kToken, kBusiness));
    }
    // The last four arguments are fillers: the push rows look at how the answer is turned into a
    // text, not at what was sent.
    if (client == QLatin1String("push")) {
        return failureOf(PushRegistrationApiClient().registerDevice(kToken, kBusiness, "p", "t", "n", "v"));
    }
    if (client == QLatin1String("documents")) {
        return failureOf(DocumentsApiClient().getDocument(kToken, kBusiness, "d1"));
    }
    if (client == QLatin1String("purchasing")) {
        return failureOf(PurchasingApiClient().getPurchase(kToken, kBusiness, "p1"));
    }
    if (client == QLatin1String("dashboard")) {
        return failureOf(DashboardApiClient().getSummary(kToken, kBusiness, {}));
    }
    if (client == QLatin1String("auth")) {
        return failureOf(AuthApiClient().me(kToken));
    }
    // Null is also what a successful call gives, so a name without a branch above looks like a
    // call that did not fail.
    return nullptr;
}

// Pads a 37-byte page with spaces up to `size` bytes: html(50) adds 13 of them and html(600) adds
// 563. A size of 37 or less gives the page unchanged. The padding changes the length but not the
// markup, which lets the POS rows test length alone.
QByteArray html(int size) {
    QByteArray page = "<html><body>Bad gateway</body></html>";
    while (page.size() < size) {
        page += ' ';
    }
    return page;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and also around each data row, so
// every row starts with a fixture of its own and request counts begin anew. The slots ending in
// _data fill the table for the slot of the same name. What the fixture does not own, such as the
// environment and the back-end manager's static state, has to be put back by the test that changes
// it.
class ApiFrameTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // The calls wait kEventWait for the stub (ClientFixture): a failure
        // that should come at once cannot come from a time limit.
        m_fixture = std::make_unique<ClientFixture>();
    }

    // Runs after a failed check too. Without the reset of the limits, the 300 ms answer limit set
    // by the "stalled" row would stay in force for the tests after it.
    void cleanup() {
        m_fixture.reset();
        api::setTimeLimitsForTesting(std::nullopt, std::nullopt);
    }

    // No answer is queued here: the checks read what the stub recorded of the request, not what
    // the client made of the reply.
    void sendsTheHeadersOfEveryCall() {
        StubServer& stub = m_fixture->stub;
        run(CustomerApiClient().listCustomers(kToken, kBusiness));
        const StubRequest r = stub.last();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.target, QByteArray("/api/customers"));
        QCOMPARE(r.header("authorization"), QByteArray("Bearer tok-123"));
        QCOMPARE(r.header("x-business-id"), QByteArray("biz-9"));
        QCOMPARE(r.header("content-type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(r.header("accept"), QByteArray("application/json"));
        // A read carries no write identity. Deletes do send these two headers, see
        // writesCarryANewRequestIdAndTheDeviceId().
        QVERIFY(!r.hasHeader("x-request-id"));
        QVERIFY(!r.hasHeader("x-device-id"));

        // Every client but the account client sends the business header, also empty.
        run(StockApiClient().listItems(kToken, QString()));
        // An empty value does not by itself show that the header was sent, so its presence is
        // checked separately.
        QVERIFY(stub.last().hasHeader("x-business-id"));
        QCOMPARE(stub.last().header("x-business-id"), QByteArray());
    }

    // Covers the three ways an account call treats the business: none known, named in the header
    // and body, and named in the path alone.
    void accountCallsNameABusinessOnlyWhenTheyHaveOne() {
        StubServer& stub = m_fixture->stub;
        stub.reply(200, R"({"user":{"id":"u","email":"a@b.c"}})");
        run(AuthApiClient().me(kToken));
        QVERIFY(!stub.last().hasHeader("x-business-id"));

        stub.reply(200, R"({"pin_enabled":true})");
        QCOMPARE(run(AuthApiClient().setBusinessPin(kToken, "b1", std::nullopt, "1234", true)), true);
        QCOMPARE(stub.last().header("x-business-id"), QByteArray("b1"));
        // Equality of two QStringLists includes their order, so the keys must come out in exactly
        // this sequence. "current_pin" has to be there although the call passed std::nullopt for
        // it.
        QCOMPARE(topLevelKeys(stub.last().body),
                 QStringList({"business_id", "current_pin", "new_pin", "pin_enabled"}));
        // toString() gives an empty string for a JSON null and for a missing key as well; that the
        // key is present is shown by the list above.
        QCOMPARE(stub.last().json().value("current_pin").toString(), QString());

        stub.reply(204);
        run(AuthApiClient().deleteBusiness(kToken, "b1"));
        QCOMPARE(stub.last().method, QByteArray("DELETE"));
        QCOMPARE(stub.last().target, QByteArray("/api/auth/business/b1"));
        // The id travels in the path only: unlike setBusinessPin() this call sends no business
        // header, and unlike a customer's delete it sends no request id.
        QVERIFY(!stub.last().hasHeader("x-business-id"));
        QVERIFY(!stub.last().hasHeader("x-request-id"));
    }

    // Queries and path segments are encoded by different rules: a space becomes "+" in a query but
    // "%20" in a path.
    void encodesQueriesAndPathIds() {
        StubServer& stub = m_fixture->stub;
        stub.reply(200, R"({"documents":[]})");
        // The three filters are trimmed before encoding, so "  a b&c " becomes "a b&c" and then
        // "a+b%26c"; the encoded "&" cannot start a new pair. The query's order is fixed by the
        // client and differs from the argument order: " Paid " is passed before " quote ", yet
        // type precedes status in the target.
        run(DocumentsApiClient().listDocuments(kToken, kBusiness, "  a b&c ", " Paid ", " quote "));
        QCOMPARE(stub.last().target, QByteArray("/api/documents?search=a+b%26c&type=quote&status=Paid"));

        stub.reply(200, R"({"documents":[]})");
        // A filter that is empty after trimming is left out, and with no filter left the target
        // has no "?" either.
        run(DocumentsApiClient().listDocuments(kToken, kBusiness, "   ", "", ""));
        QCOMPARE(stub.last().target, QByteArray("/api/documents"));

        // An id cannot reach another route.
        stub.reply(200, R"({"id":"x"})");
        // "/", "?", "=" and the space are percent-encoded while the dots stay, so "a/../b?c=d e"
        // remains a single segment below /api/customers.
        run(CustomerApiClient().getCustomer(kToken, kBusiness, "a/../b?c=d e"));
        QCOMPARE(stub.last().target, QByteArray("/api/customers/a%2F..%2Fb%3Fc%3Dd%20e"));
    }

    // Each row gives a client name for callOf(), the stub's status and body, and the exact text
    // the exception must carry. sendForBody() passes every status outside 200 to 299 to the
    // client's own fromResponse(), so the rows pin down where the clients' rules differ. A change
    // to one client's text should touch only that client's rows.
    void errorAnswers_data() {
        QTest::addColumn<QString>("client");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        const QByteArray backendError = R"({"error":{"code":"invalid_input","message":"invalid customer input: name is required"}})";
        QTest::newRow("customer message") << "customer" << 400 << backendError << "invalid customer input: name is required";
        // For this client an empty message counts as none and gives way to the fixed text; the
        // push client below keeps it.
        QTest::newRow("customer empty message") << "customer" << 400 << QByteArray(R"({"error":{"code":"x","message":""}})") << "Customer request failed.";
        QTest::newRow("customer html") << "customer" << 502 << html(100) << "Customer request failed.";
        // Valid JSON, but an array has no "error" member to read, so the fixed text is used just
        // as for HTML.
        QTest::newRow("customer not an object") << "customer" << 500 << QByteArray("[1,2]") << "Customer request failed.";
        QTest::newRow("stock unauthorized") << "stock" << 401 << QByteArray(R"({"error":{"code":"unauthorized","message":"Authentication is required."}})") << "Authentication is required.";
        // This client reads "error" only as an object. The POS client also accepts a plain string
        // there, see "pos error text".
        QTest::newRow("stock error as text") << "stock" << 400 << QByteArray(R"({"error":"plain"})") << "Stock request failed.";
        // The finance fallback contains the status, so two rows with different statuses check that
        // the number is the real one.
        QTest::newRow("finance html") << "finance" << 502 << html(100) << "Request failed with HTTP 502.";
        QTest::newRow("finance empty") << "finance" << 404 << QByteArray() << "Request failed with HTTP 404.";
        // The POS client shows a short body that is not JSON as it came, here including its 13
        // padding spaces. At 600 bytes it uses the fixed text instead. The limit lies somewhere
        // between the two sizes; these rows do not fix it more closely.
        QTest::newRow("pos short html") << "pos" << 502 << html(50) << QString::fromUtf8(html(50));
        QTest::newRow("pos long html") << "pos" << 502 << html(600) << "POS request failed (HTTP 502).";
        // An empty body is short too, but must not lead to an empty text on the screen.
        QTest::newRow("pos empty") << "pos" << 500 << QByteArray() << "POS request failed (HTTP 500).";
        QTest::newRow("pos error object") << "pos" << 404 << QByteArray(R"({"error":{"code":"sale_not_found","message":"Sale not found."}})") << "Sale not found.";
        QTest::newRow("pos error text") << "pos" << 400 << QByteArray(R"({"error":"Out of paper"})") << "Out of paper";
        // An empty error.message does not end the search for the POS client: the "message" at the
        // top level comes next, before the fixed text.
        QTest::newRow("pos top message") << "pos" << 400 << QByteArray(R"({"error":{"message":""},"message":"Top level"})") << "Top level";
        // Blank text counts as missing for this client, but trimming serves only that test: the
        // next row expects the leading space of " Employee not found." to survive.
        QTest::newRow("employee blank message") << "employee" << 400 << QByteArray(R"({"error":{"message":"   "}})") << "Employee request failed.";
        QTest::newRow("employee message kept untrimmed") << "employee" << 404 << QByteArray(R"({"error":{"message":" Employee not found."}})") << " Employee not found.";
        // The push client falls back only when the "message" key is absent, so a present but empty
        // message gives an empty text.
        QTest::newRow("push empty message") << "push" << 400 << QByteArray(R"({"error":{"message":""}})") << "";
        QTest::newRow("push no message") << "push" << 400 << QByteArray(R"({"error":{"code":"x"}})") << "Request failed.";
        QTest::newRow("push validation") << "push" << 400 << QByteArray(R"({"error":{"code":"invalid_notification","message":"invalid notification input: platform is required"}})") << "invalid notification input: platform is required";
        QTest::newRow("dashboard") << "dashboard" << 500 << QByteArray(R"({"error":{"code":"dashboard_summary_failed","message":"Could not load dashboard."}})") << "Could not load dashboard.";
        QTest::newRow("dashboard fallback") << "dashboard" << 500 << QByteArray("oops") << "Dashboard request failed.";
        QTest::newRow("documents fallback") << "documents" << 404 << QByteArray("{}") << "Document request failed.";
        QTest::newRow("purchasing fallback") << "purchasing" << 409 << QByteArray("{}") << "Purchasing request failed.";
        QTest::newRow("auth fallback") << "auth" << 401 << QByteArray() << "Authentication failed.";
        // 302 lies outside 200 to 299 and is therefore handled as a failure answer. Had the
        // redirect been followed, the text would have come from whatever happened at the other
        // address.
        QTest::newRow("redirect not followed") << "customer" << 302 << QByteArray() << "Customer request failed.";
    }

    void errorAnswers() {
        QFETCH(QString, client);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        StubServer& stub = m_fixture->stub;
        // Written out raw so that the answer carries a Location header for the client to ignore.
        if (status == 302) {
            stub.replyRaw("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/steal\r\nContent-Length: 0\r\n"
                          "Connection: close\r\n\r\n");
        } else {
            // The JSON bodies are labelled text/html as well, which shows that the clients go by
            // the content and not by the declared type.
            stub.reply(status, body, "text/html");
        }
        const std::exception_ptr failure = callOf(client);
        QVERIFY(as<ApiException>(failure).has_value());
        QCOMPARE(textOf(failure), text);
        // An error status is still an answer, so it must not cause a second attempt, not even for
        // the account client, which retries only when it cannot connect.
        QCOMPARE(stub.requests().size(), 1);
    }

    // These two exceptions give the HTTP status next to the text, so that a caller can tell a 404
    // from a 409 without comparing messages. When no answer came at all the status is 0, see
    // purchasingLetsProtocolErrorsThrough().
    void statusTravelsWithDocumentAndPurchasingFailures() {
        m_fixture->stub.reply(404, R"({"error":{"code":"document_not_found","message":"Document not found."}})");
        const auto documents = as<DocumentsApiException>(callOf("documents"));
        QVERIFY(documents);
        QCOMPARE(documents->statusCode(), 404);
        QCOMPARE(documents->message(), QStringLiteral("Document not found."));

        // There is no "code" in this body: the status checked below comes from the HTTP answer,
        // not from the JSON.
        m_fixture->stub.reply(409, R"({"error":{"message":"Purchase order is already received."}})");
        const auto purchasing = as<PurchasingApiException>(callOf("purchasing"));
        QVERIFY(purchasing);
        QCOMPARE(purchasing->statusCode(), 409);
    }

    // After a 2xx status the body still has to decode. Those failures come from decodeAnswer(),
    // after sendForBody() has returned, so they are ApiFormatError and not the client's own
    // exception.
    void successAnswers() {
        StubServer& stub = m_fixture->stub;
        // 204 without a body reads as an empty object.
        stub.reply(204);
        QVERIFY(!failureOf(CustomerApiClient().deleteCustomer(kToken, kBusiness, "c1")));

        // One body for each way decoding can fail: an array is valid JSON of the wrong kind, the
        // next two do not parse, and the bytes FF and FE never occur in UTF-8. The last body would
        // otherwise be a well-formed object, so its text shows that the encoding is reported as a
        // fault of its own.
        const QList<QPair<QByteArray, QString>> broken{
            {"[]", "The Veltmark server's answer is not a JSON object."},
            {"{\"customers\": [", "The Veltmark server's answer is not valid JSON."},
            {"<html>ok</html>", "The Veltmark server's answer is not valid JSON."},
            {"{\"name\":\"\xff\xfe\"}", "The Veltmark server's answer is not valid UTF-8."},
        };
        for (const auto& [body, text] : broken) {
            stub.reply(200, body);
            const std::exception_ptr failure = failureOf(CustomerApiClient().listCustomers(kToken, kBusiness));
            // The loop has no row names, so the body is printed to show which case failed.
            QVERIFY2(as<ApiFormatError>(failure).has_value(), body.constData());
            QCOMPARE(textOf(failure), text);
        }
    }

    // The scenario column must match a branch of transportFailures(). A peer that closes
    // unanswered or does not speak HTTP counts as a connection failure, just like a refused one,
    // and gives the "Cannot reach" text; an answer that starts properly and then breaks off is a
    // protocol failure with a text of its own.
    void transportFailures_data() {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << "customer" << "refused" << "Cannot reach the Veltmark server.";
        QTest::newRow("closed without answer") << "customer" << "closed" << "Cannot reach the Veltmark server.";
        QTest::newRow("not http") << "customer" << "garbage" << "Cannot reach the Veltmark server.";
        QTest::newRow("cut off body") << "stock" << "truncated" << "The Veltmark server returned an invalid response.";
        // A timeout is not an HttpTransportError, so sendForBody() lets it through with its own
        // type and text.
        QTest::newRow("stalled") << "stock" << "stalled" << "The Veltmark server did not answer in time.";
        QTest::newRow("pos refused") << "pos" << "refused" << "Cannot reach the Veltmark server.";
        QTest::newRow("documents cut off body") << "documents" << "truncated" << "The Veltmark server returned an invalid response.";
    }

    void transportFailures() {
        QFETCH(QString, client);
        QFETCH(QString, scenario);
        QFETCH(QString, text);
        StubServer& stub = m_fixture->stub;
        if (scenario == QLatin1String("refused")) {
            // The base address is read anew for each request, so changing the port file is enough
            // to lead the client away from the stub.
            m_fixture->home.writeActivePort(deadPort());
        } else if (scenario == QLatin1String("closed")) {
            // Qt sends a request again once when its connection closes unanswered.
            stub.closeWithoutAnswer();
            // One close for each of the two tries; with a single one the second try would get a
            // normal answer and the call would not fail.
            stub.closeWithoutAnswer();
        } else if (scenario == QLatin1String("garbage")) {
            // Qt tries a request again when the answer is not HTTP.
            for (int i = 0; i < 4; ++i) {
                // Several copies are queued so that the repeated tries do not run out of garbage
                // and meet a proper answer.
                stub.replyRaw("THIS IS NOT HTTP AT ALL\r\n\r\n");
            }
        } else if (scenario == QLatin1String("truncated")) {
            stub.replyRaw(kCutOffBody);
        } else if (scenario == QLatin1String("stalled")) {
            // Only the answer limit is shortened, so the row ends after about 300 ms while
            // connecting keeps its generous limit. It has to be set before callOf() builds the
            // request.
            api::setTimeLimitsForTesting(kEventWait, std::chrono::milliseconds(300));
            stub.stall();
        }
        const std::exception_ptr failure = callOf(client);
        QCOMPARE(textOf(failure), text);
        if (scenario == QLatin1String("stalled")) {
            QVERIFY(as<ApiTimeoutError>(failure).has_value());
        } else {
            // The other four scenarios end in the client's own exception.
            QVERIFY(as<ApiException>(failure).has_value());
        }
    }

    // Shows the branch of sendForBody() for mapProtocolErrors = false: the cut-off answer reaches
    // the caller as the bare HttpTransportError. The kind is tested before that option, so a
    // refused connection is still turned into the client's exception, as the second half checks.
    void purchasingLetsProtocolErrorsThrough() {
        m_fixture->stub.replyRaw(kCutOffBody);
        const std::exception_ptr garbage = callOf("purchasing");
        QVERIFY(!as<PurchasingApiException>(garbage));
        const auto transport = as<HttpTransportError>(garbage);
        QVERIFY(transport);
        QCOMPARE(transport->kind(), HttpTransportError::Kind::Protocol);

        m_fixture->home.writeActivePort(deadPort());
        const auto refused = as<PurchasingApiException>(callOf("purchasing"));
        QVERIFY(refused);
        // Status 0 marks a failure without any HTTP answer.
        QCOMPARE(refused->statusCode(), 0);
        QCOMPARE(refused->message(), QStringLiteral("Cannot reach the Veltmark server."));
    }

    // Follows one call through both attempts and the check between them, then the case where the
    // check finds nothing, and last a client without the retry. It works on the manager's static
    // state, so the order of writing files, setting options and resetting matters at each step.
    void accountClientRetriesOnceAfterTheBackendCheck() {
        // The first attempt goes to a dead cached port; the check then finds
        // the stub on a fixed port, and the second attempt reaches it.
        BackendProcessManager::Options options;
        options.fixedPorts = {m_fixture->stub.port()};
        options.executableDir = m_fixture->home.path();
        // Generous limits, so that a slow machine does not make the stub look unhealthy.
        options.probeConnectLimit = kEventWait;
        options.probeAnswerLimit = kEventWait;
        BackendProcessManager::setOptionsForTesting(options);
        m_fixture->home.writeActivePort(deadPort());
        // Called for its side effect: it copies the dead port from the file into cachedPort. The
        // file is then removed, because the second attempt would otherwise read the dead port from
        // it again instead of using the port the check has just cached.
        BackendProcessManager::activePort();
        m_fixture->home.removePortFiles();

        // Answers are served in the order queued, so the one for the probe must come before the
        // one for the account call. A probe looks only at the status, hence the empty body.
        m_fixture->stub.reply(200, {});  // the health probe
        m_fixture->stub.reply(200, R"({"user":{"id":"u1","email":"a@b.c","full_name":"Ann"},"businesses":[]})");
        const AuthSession session = run(AuthApiClient().me(kToken));
        QCOMPARE(session.user.fullName, QStringLiteral("Ann"));
        // The attempt at the dead port never reached the stub, so just the probe and the second
        // attempt are counted.
        QCOMPARE(m_fixture->stub.requests().size(), 2);
        QCOMPARE(m_fixture->stub.requests().at(0).target, QByteArray("/health"));
        QCOMPARE(m_fixture->stub.requests().at(1).target, QByteArray("/api/auth/me"));

        // Nothing found: one attempt, no second, and the fixed text.
        options.fixedPorts = {deadPort()};
        BackendProcessManager::setOptionsForTesting(options);
        // The successful check has left the stub's port in cachedPort; the reset removes it but
        // keeps the options set just before.
        BackendProcessManager::resetForTesting();
        m_fixture->home.writeActivePort(deadPort());
        QCOMPARE(textOf(failureOf(AuthApiClient().me(kToken))), QStringLiteral("Cannot reach the Veltmark server."));
        // The failed check has switched the base address to the cloud. Without the reset below,
        // the customer call would go there and not to the dead port, which is still in the port
        // file.
        QVERIFY(BackendProcessManager::usingCloudFallback());

        // Other clients never retry.
        BackendProcessManager::resetForTesting();
        QCOMPARE(textOf(callOf("customer")), QStringLiteral("Cannot reach the Veltmark server."));
        // resetForTesting() keeps the options, so they are returned to their defaults separately
        // for the tests that follow.
        BackendProcessManager::setOptionsForTesting({});
        BackendProcessManager::resetForTesting();
    }

    // Creates put the identity in the JSON body; deletes have no body and use headers. The request
    // id is new for each write, while the device id stays the same across both forms.
    void writesCarryANewRequestIdAndTheDeviceId() {
        StubServer& stub = m_fixture->stub;
        const QRegularExpression requestId(QStringLiteral("^req-[0-9a-f]{32}$"));
        const QRegularExpression deviceId(QStringLiteral("^device-[0-9a-f]{32}$"));

        CustomerDraft draft;
        draft.name = QStringLiteral("Ann");
        run(CustomerApiClient().createCustomer(kToken, kBusiness, draft));
        const QJsonObject first = stub.last().json();
        QVERIFY(requestId.match(first.value("request_id").toString()).hasMatch());
        QVERIFY(deviceId.match(first.value("device_id").toString()).hasMatch());
        QVERIFY(!stub.last().hasHeader("x-request-id"));

        // The device id is kept in the Documents folder and read back.
        QFile file(api::deviceIdFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares the whole file, so the id is stored without a line break or anything else
        // around it.
        QCOMPARE(QString::fromUtf8(file.readAll()), first.value("device_id").toString());
        file.close();

        // The same draft is sent again: a generated request id must not remain in it, or it would
        // count as already set and the second write would repeat the first one's id.
        run(CustomerApiClient().createCustomer(kToken, kBusiness, draft));
        const QJsonObject second = stub.last().json();
        QVERIFY(second.value("request_id") != first.value("request_id"));
        QCOMPARE(second.value("device_id"), first.value("device_id"));

        // Ids already set are kept.
        draft.requestId = QStringLiteral("req-fixed");
        draft.deviceId = QStringLiteral("device-fixed");
        run(CustomerApiClient().createCustomer(kToken, kBusiness, draft));
        QCOMPARE(stub.last().json().value("request_id").toString(), QStringLiteral("req-fixed"));
        QCOMPARE(stub.last().json().value("device_id").toString(), QStringLiteral("device-fixed"));

        // Deletes send a fresh identity in the headers and no body.
        stub.reply(204);
        stub.reply(204);
        run(CustomerApiClient().deleteCustomer(kToken, kBusiness, "c1"));
        run(CustomerApiClient().deleteCustomer(kToken, kBusiness, "c1"));
        // Requests are recorded in order, so the last but one is the first delete.
        const StubRequest d1 = stub.requests().at(stub.requests().size() - 2);
        const StubRequest d2 = stub.last();
        QVERIFY(requestId.match(QString::fromLatin1(d1.header("x-request-id"))).hasMatch());
        QCOMPARE(QString::fromLatin1(d1.header("x-device-id")), first.value("device_id").toString());
        QVERIFY(d1.header("x-request-id") != d2.header("x-request-id"));
        QVERIFY(d1.body.isEmpty());
    }

    // Surrounding blanks in the file are ignored, and a file with nothing else counts as having no
    // id.
    void deviceIdFileIsTrimmedOrReplaced() {
        const QString path = api::deviceIdFilePath();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("  device-abc \n");
        file.close();
        QCOMPARE(run(api::localDeviceId()), QStringLiteral("device-abc"));

        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(" \n\t ");
        // Closing flushes the text to disk, so the next call reads the new content. It must not
        // answer "device-abc" from memory.
        file.close();
        const QString made = run(api::localDeviceId());
        // 39 characters are the 7 of "device-" and 32 hex digits.
        QVERIFY(made.startsWith(QLatin1String("device-")) && made.size() == 39);
        // The same id again shows that the new one replaced the blank content.
        QCOMPARE(run(api::localDeviceId()), made);
    }

    void missingDocumentsFolderFailsTheWriteBeforeSending() {
        // Documents cannot be made: HOME points at a file.
        const QString blocker = QDir(m_fixture->home.path()).filePath(QStringLiteral("not-a-folder"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", blocker.toUtf8());
        // The user's configuration folder can name a Documents folder elsewhere, so it is blocked
        // together with HOME.
        qputenv("XDG_CONFIG_HOME", blocker.toUtf8());
        const std::exception_ptr failure = failureOf(CustomerApiClient().createCustomer(kToken, kBusiness, {}));
        // The environment is restored before the checks, because a failing QVERIFY leaves the
        // function at once and later tests would inherit the blocked folders.
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", QDir(m_fixture->home.path()).filePath(QStringLiteral("config")).toUtf8());
        QVERIFY(as<ApiError>(failure).has_value());
        // The identity is obtained before anything is sent, so a write that cannot get a device id
        // leaves no trace at the back end.
        QVERIFY(m_fixture->stub.requests().isEmpty());
    }

private:
    // A pointer, so that init() can build a new fixture for each row and cleanup() can destroy it
    // at a definite time; it is null in between.
    std::unique_ptr<ClientFixture> m_fixture;
};

// The clients need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(ApiFrameTest)
#include "api_frame_test.moc"
