#pragma once

// What the customer and document screen tests share: one real back end for
// the whole test binary, a page context signed in to its business, the
// toasts a window shows, and a free port nobody listens on.

#include "app/core/backend/backend_process_manager.hpp"
#include "app/shared/shell/page_context.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/test_home.hpp"

#include <QHostAddress>
#include <QSignalSpy>
#include <QStringList>
#include <QTcpServer>
#include <QWidget>

#include <memory>

struct PageTestBackend {
    std::unique_ptr<TestHome> home;
    std::unique_ptr<RealBackend> backend;
    RealBackend::Owner owner;

    /// Starts the server; an empty text when it runs, else why not.
    QString start(const QString& email, const QString& businessName) {
        if (const QString reason = RealBackend::unavailableReason(); !reason.isEmpty()) {
            return reason;
        }
        home = std::make_unique<TestHome>();
        BackendProcessManager::resetForTesting();
        backend = std::make_unique<RealBackend>(*home);
        QString error;
        if (!backend->start(&error)) {
            return error.isEmpty() ? QStringLiteral("the server did not start") : error;
        }
        owner = backend->createMember(email, businessName);
        return QString();
    }

    PageContext context(PageKind kind) const {
        PageContext ctx;
        ctx.kind = kind;
        ctx.accessToken = owner.token;
        ctx.businessId = owner.businessId;
        ctx.standalone = false;
        return ctx;
    }

    /// Points the app at a port nobody listens on (the back end "stopped").
    void stopReaching() const {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const int dead = probe.serverPort();
        probe.close();
        home->writeActivePort(dead);
    }
    void reachAgain() const { home->writeActivePort(backend->port()); }
    /// Points the app at `silent`, a listener that takes connections and never answers
    /// (the back end hanging): a load started now stays in flight.
    void reachOnly(const QTcpServer& silent) const { home->writeActivePort(silent.serverPort()); }
};

/// The messages of the toasts shown over `window`, oldest first.
inline QStringList toastMessages(QWidget* window) {
    QStringList out;
    for (TopToastBanner* toast : window->findChildren<TopToastBanner*>()) {
        out.append(toast->message());
    }
    return out;
}

/// Removes every toast shown over `window`.
inline void clearToasts(QWidget* window) {
    for (TopToastBanner* toast : window->findChildren<TopToastBanner*>()) {
        delete toast;
    }
}

/// Waits for `signal` of `sender` (at most `ms`); true when it came.
template <class Sender, class Signal>
bool waitFor(Sender* sender, Signal signal, int ms = 15000) {
    QSignalSpy spy(sender, signal);
    return spy.wait(ms);
}
