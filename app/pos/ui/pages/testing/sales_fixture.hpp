#pragma once

// The real back end of the sales record pages' tests: a signed-in owner with
// stock, sales made through the sales routes, storefront orders placed
// through the storefront route with a real API key, a receipt printer that is
// a TCP sink, a stand-in `xdg-open` that records the files it is given, and a
// window that holds a page at 1280 x 800.

#include "app/pos/api/pos_models.hpp"
#include "app/shared/shell/page_context.hpp"
#include "app/shared/utils/testing/byte_sink.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/test_home.hpp"

#include <QJsonObject>
#include <QTcpServer>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

/// A loopback proxy in front of the server that passes every request on and
/// drops the answer: the write is done, the app hears nothing back.
class AnswerDroppingProxy : public QObject {
public:
    explicit AnswerDroppingProxy(int serverPort);
    quint16 port() const { return m_server.serverPort(); }
    /// Answers the server gave that were dropped.
    int dropped() const { return m_dropped; }

private:
    void accept();

    QTcpServer m_server;
    int m_serverPort;
    int m_dropped = 0;
};

class SalesFixture {
public:
    /// Starts everything; `error` says what failed.
    bool start(QString* error);

    RealBackend& backend() { return *m_backend; }
    const RealBackend::Owner& owner() const { return m_owner; }
    const TestHome& home() const { return *m_home; }
    ByteSink& printer() { return *m_printer; }

    /// A context of the owner's business.
    PageContext context() const;
    PageContext contextOf(const RealBackend::Owner& owner) const;

    /// A stock item priced `price` with plenty in stock; gives its id.
    QString createItem(const RealBackend::Owner& owner, const QString& name, double price);
    struct Line {
        QString itemId;
        QString name;
        double quantity = 1;
        double price = 0;
    };
    /// A sale through the sales route; payments as (method, amount).
    PosSaleRecord createSale(const RealBackend::Owner& owner, const QList<Line>& lines, const QString& customer,
                             const QString& phone, const QList<std::pair<QString, double>>& payments,
                             double discount = 0, double tax = 0);
    /// A live API key's raw text.
    QString createApiKey(const RealBackend::Owner& owner, const QString& name, QString* keyId = nullptr);
    /// A storefront order through /api/v1/storefront/orders; gives its answer.
    QJsonObject placeStorefrontOrder(const QString& apiKey, const QString& itemId, const QString& customer,
                                     const QString& phone, const QString& address);
    /// Sets a sale's status through the status route.
    void setSaleStatus(const RealBackend::Owner& owner, const QString& saleId, const QString& status);
    /// Points the business's receipt printer at the sink and names the business.
    void usePrinter(const RealBackend::Owner& owner, const QString& businessName);

    /// Sends the app's requests through `proxy` (nullptr: straight to the server again).
    void routeThrough(const AnswerDroppingProxy* proxy);

    /// The files the stand-in `xdg-open` was given, in order.
    QStringList openedFiles() const;

    /// A 1280 x 800 window holding `page`.
    QWidget* window(QWidget* page, int width = 1280, int height = 800);
    /// The messages of the toasts in `window`, oldest first.
    static QStringList toasts(QWidget* window);

    /// A raw JSON call; gives the status and sets `answer`.
    int call(const QByteArray& method, const QString& path, const QJsonObject& body, const QList<QPair<QByteArray, QByteArray>>& headers,
             QJsonObject* answer = nullptr);

private:
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<RealBackend> m_backend;
    std::unique_ptr<ByteSink> m_printer;
    RealBackend::Owner m_owner;
    QTemporaryDir m_bin;
};
