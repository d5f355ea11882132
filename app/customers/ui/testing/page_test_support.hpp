#pragma once

// What the customer and document screen tests share: one real back end for
// the whole test binary, a page context signed in to its business, the
// toasts a window shows, and a free port nobody listens on.

#include "app/core/backend/backend_process_manager.hpp"
#include "app/shared/shell/page_context.hpp"
#include "app/shared/widgets/page_parts.hpp"
#include "app/shared/widgets/summary_cards.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/real_backend.hpp"
#include "app/tests/support/test_home.hpp"

#include <QHostAddress>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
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

/// Shows a list page of `kind` for the owner's business (whose rows
/// `rowsOf(page)` gives, not empty), then switches it to the business of
/// `second`, first while its load hangs, then with the load failing: neither
/// time does it keep a row or the total of the business before. `Page` has
/// `loaded`, `listState`, `cards` and `message`.
template <class Page, class Rows>
void checkSwitchDropsTheOldBusiness(const PageTestBackend& env, PageKind kind, const RealBackend::Owner& second,
                                    Rows rowsOf) {
    const PageContext first = env.context(kind);
    PageContext other = first;
    other.accessToken = second.token;
    other.businessId = second.businessId;
    Page page(first);
    QSignalSpy loaded(&page, &Page::loaded);
    page.resize(1280, 800);
    page.show();
    QVERIFY(loaded.wait(kEventWaitMs));
    auto rows = [&] { return rowsOf(page); };
    QVERIFY(!rows().isEmpty());

    // While the new business's list is in flight.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    env.reachOnly(silent);
    page.setContext(other);
    QVERIFY(page.listState().loading);
    QVERIFY(rows().isEmpty());
    QCOMPARE(page.cards()->cardWidgets()[0]->data().value, QStringLiteral("0"));

    // After the load for the switched-to business failed.
    env.reachAgain();
    page.setContext(first);
    QVERIFY(loaded.wait(kEventWaitMs));
    QVERIFY(!rows().isEmpty());
    env.stopReaching();
    page.setContext(other);
    QVERIFY(loaded.wait(kEventWaitMs));
    QCOMPARE(page.message()->text(), QStringLiteral("Cannot reach the Veltmark server."));
    QVERIFY(rows().isEmpty());
    QCOMPARE(page.cards()->cardWidgets()[0]->data().value, QStringLiteral("0"));
    env.reachAgain();
}

/// The text `message` shows has the height all its lines need at its width,
/// and lies inside the message, not cut at its edges.
inline void checkMessageShowsWhole(const QWidget* message) {
    const auto* text = message->findChild<QLabel*>(QStringLiteral("centeredMessage"));
    QVERIFY(text != nullptr && text->isVisible());
    QVERIFY2(text->height() >= text->heightForWidth(text->width()),
             qPrintable(QStringLiteral("\"%1\": %2 px high, %3 needed at %4 px")
                            .arg(text->text()).arg(text->height()).arg(text->heightForWidth(text->width())).arg(text->width())));
    QVERIFY(message->rect().contains(QRect(text->mapTo(message, QPoint(0, 0)), text->size())));
}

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
bool waitFor(Sender* sender, Signal signal, int ms = kEventWaitMs) {
    QSignalSpy spy(sender, signal);
    return spy.wait(ms);
}
