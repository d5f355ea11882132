/*
 * Runs the pages against a live back end and feeds it in two ways: through the app's own clients
 * for items, sales, keys and settings, and through raw HTTP in call() for storefront orders and
 * status changes. start() has to succeed first, since it creates the home, back end, owner and
 * printer that later calls rely on. The port written to the home steers the app's requests, so
 * routeThrough() can put the proxy in between while call() still goes straight to the back end.
 * Opened files come back through a script placed first on PATH.
 */
#include "app/pos/ui/pages/testing/sales_fixture.hpp"

#include "app/core/backend/backend_process_manager.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/run.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

AnswerDroppingProxy::AnswerDroppingProxy(int serverPort) : m_serverPort(serverPort) {
    // No port is named, so the system picks a free one, which port() then reports.
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, &AnswerDroppingProxy::accept);
}

void AnswerDroppingProxy::accept() {
    // One newConnection signal can stand for several waiting clients, so the queue is drained.
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        // Owned by the client socket, so deleting the client also ends the upstream side and both
        // forwarding connections.
        auto* upstream = new QTcpSocket(client);
        upstream->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_serverPort));
        // The request may arrive before the upstream connection is up; the socket queues what is
        // written while it is connecting.
        connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
        connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream] {
            // The first bytes back show that the server has replied to the request. Only then is
            // the client cut off, so it sees a broken connection instead of a status.
            upstream->readAll();
            ++m_dropped;
            client->abort();
            client->deleteLater();
        });
    }
}

// The proxy must stay alive while its port is the recorded one, as nothing listens there once it
// is gone.
void SalesFixture::routeThrough(const AnswerDroppingProxy* proxy) {
    m_home->writeActivePort(proxy != nullptr ? proxy->port() : m_backend->port());
}

bool SalesFixture::start(QString* error) {
    if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
        *error = reason;
        return false;
    }
    // The back end is built on this home, so the home comes first. The member order also destroys
    // the back end before the home.
    m_home = std::make_unique<TestHome>();
    BackendProcessManager::resetForTesting();
    m_backend = std::make_unique<RealBackend>(*m_home);
    if (!m_backend->start(error)) {
        return false;
    }
    m_owner = m_backend->createMember(QStringLiteral("owner@example.com"), QStringLiteral("Kampala Hardware"));
    m_printer = std::make_unique<ByteSink>();

    // The desktop's file opener: records each file it is asked to open.
    const QString opener = QDir(m_bin.path()).filePath(QStringLiteral("xdg-open"));
    QFile script(opener);
    script.open(QIODevice::WriteOnly);
    // Appends the first argument as one line, so earlier entries stay and openedFiles() can split
    // on newlines.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1/opened.txt'\n").arg(m_bin.path()).toUtf8());
    script.close();
    // Without the execute bit a PATH lookup would pass over the script.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Put in front of the old value so this xdg-open is found before an installed one. It changes
    // the whole test process and the children it starts afterwards.
    qputenv("PATH", m_bin.path().toUtf8() + ':' + qgetenv("PATH"));
    return true;
}

PageContext SalesFixture::context() const {
    return contextOf(m_owner);
}

PageContext SalesFixture::contextOf(const RealBackend::Owner& owner) const {
    PageContext ctx;
    ctx.kind = PageKind::NewSalePage;
    ctx.accessToken = owner.token;
    ctx.businessId = owner.businessId;
    ctx.standalone = false;
    return ctx;
}

QString SalesFixture::createItem(const RealBackend::Owner& owner, const QString& name, double price) {
    StockItemDraft draft;
    draft.name = name;
    draft.category = QStringLiteral("General");
    // Half the selling price: an item sold at 5000 costs 2500.
    draft.costPrice = price / 2;
    draft.sellingPrice = price;
    draft.quantity = 1000;
    return run(AppClients::instance().stock.createItem(owner.token, owner.businessId, draft)).id;
}

PosSaleRecord SalesFixture::createSale(const RealBackend::Owner& owner, const QList<Line>& lines, const QString& customer,
                                       const QString& phone, const QList<std::pair<QString, double>>& payments,
                                       double discount, double tax) {
    PosSaleDraft draft;
    draft.customerName = customer;
    draft.customerPhone = phone;
    draft.discountAmount = discount;
    draft.taxAmount = tax;
    for (const Line& line : lines) {
        draft.items.append({line.itemId, line.name, line.quantity, line.price, {}});
    }
    for (const auto& [method, amount] : payments) {
        PosSalePaymentDraft payment;
        payment.method = method;
        payment.amount = amount;
        draft.payments.append(payment);
        // The paid amount follows from the payments: 3000 in cash and 2000 by card add 5000.
        draft.amountPaid += amount;
    }
    return run(AppClients::instance().pos.createSale(owner.token, owner.businessId, draft));
}

QString SalesFixture::createApiKey(const RealBackend::Owner& owner, const QString& name, QString* keyId) {
    const QJsonObject created =
        run(AppClients::instance().auth.createApiKey(owner.token, owner.businessId, QStringLiteral("secret"), name));
    if (keyId != nullptr) {
        *keyId = created.value("api_key").toObject().value("id").toString();
    }
    // The raw key sits at the top level of the answer, while its id is nested under "api_key". A
    // missing field gives an empty string, not an error.
    return created.value("raw_key").toString();
}

int SalesFixture::call(const QByteArray& method, const QString& path, const QJsonObject& body,
                       const QList<QPair<QByteArray, QByteArray>>& headers, QJsonObject* answer) {
    QNetworkAccessManager manager;
    // The path is filled in last, so a percent sequence inside it is not taken for a place marker.
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_backend->port()).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    QNetworkReply* reply = manager.sendCustomRequest(request, method, QJsonDocument(body).toJson());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait even if no answer comes; whichever of the reply and the timer is first quits
    // the loop.
    QTimer::singleShot(kEventWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Without an HTTP answer the attribute is unset and the status is 0, which callers treat as a
    // failure.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (answer != nullptr) {
        *answer = QJsonDocument::fromJson(reply->readAll()).object();
    }
    reply->deleteLater();
    return status;
}

QJsonObject SalesFixture::placeStorefrontOrder(const QString& apiKey, const QString& itemId, const QString& customer,
                                               const QString& phone, const QString& address) {
    QJsonObject body{{"customer_name", customer},
                     {"customer_phone", phone},
                     {"shipping_address", address},
                     {"notes", QStringLiteral("Call on arrival")},
                     {"payment_method", QStringLiteral("Mobile Money")},
                     {"items", QJsonArray{QJsonObject{{"product_id", itemId}, {"quantity", 2}}}}};
    QJsonObject answer;
    const int status = call("POST", QStringLiteral("/api/v1/storefront/orders"), body, {{"X-API-Key", apiKey.toUtf8()}}, &answer);
    // A refusal is logged and not raised; the caller then gets an empty object when the answer has
    // no "data".
    if (status != 201 && status != 200) {
        qWarning() << "storefront order failed" << status << answer;
    }
    return answer.value("data").toObject();
}

void SalesFixture::setSaleStatus(const RealBackend::Owner& owner, const QString& saleId, const QString& status) {
    QJsonObject answer;
    const int code = call("PATCH", QStringLiteral("/api/pos/sales/%1/status").arg(saleId), QJsonObject{{"status", status}},
                          {{"Authorization", "Bearer " + owner.token.toUtf8()}, {"X-Business-ID", owner.businessId.toUtf8()}},
                          &answer);
    // 204 counts as success too, as a status change may answer without a body.
    if (code != 200 && code != 204) {
        qWarning() << "status change failed" << code << answer;
    }
}

void SalesFixture::usePrinter(const RealBackend::Owner& owner, const QString& businessName) {
    BusinessSettingsUpdate update;
    update.businessName = businessName;
    update.address = QStringLiteral("12 Kampala Road");
    update.receiptPrinterUrl = QStringLiteral("tcp://127.0.0.1:%1").arg(m_printer->port());
    run(AppClients::instance().settings.updateSettings(owner.token, owner.businessId, update));
}

QStringList SalesFixture::openedFiles() const {
    QFile file(QDir(m_bin.path()).filePath(QStringLiteral("opened.txt")));
    // The script creates the file on its first run, so a missing file means nothing has been
    // opened yet.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QWidget* SalesFixture::window(QWidget* page, int width, int height) {
    // Has no parent, so the caller must delete it; the layout makes the page its child, and the
    // page goes with it.
    auto* window = new QWidget;
    window->resize(width, height);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    window->show();
    return window;
}

QStringList SalesFixture::toasts(QWidget* window) {
    QStringList messages;
    // Searches at any depth and does not check visibility, so a hidden banner that still exists is
    // listed too.
    for (const TopToastBanner* banner : window->findChildren<TopToastBanner*>()) {
        messages.append(banner->message());
    }
    return messages;
}
