#pragma once

// Leaving a page while its answer is on the way. The real server is stopped
// (SIGSTOP), a page starts its load or a form its save, the page is deleted
// as the shell deletes a page the user leaves (or the theme changes, with
// its blend, and the page restyles itself), and only then does the server go
// on and answer. A page that touches itself, or a widget it had, after the
// wait writes into freed memory: the AddressSanitizer build of these tests
// reports it, a plain build may crash.

#include "app/core/backend/api_frame.hpp"
#include "app/pos/ui/pages/testing/sales_fixture.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/run.hpp"
#include "app/tests/support/settled_shot.hpp"

#include <QString>
#include <QTest>

#include <functional>

class PageLeaver {
public:
    /// What happens while the answer is on the way.
    enum class How {
        /// The page is deleted.
        deletePage,
        /// The theme changes (with its blend, run to its end); the page is
        /// deleted once the answer came.
        changeTheme,
    };

    explicit PageLeaver(SalesFixture& fixture) : m_fixture(fixture) {}

    /// Without `save`: stops the server, shows the page (its load goes out)
    /// and deletes it. With `save`: shows the page and lets its own load
    /// finish, then stops the server, starts the save and deletes the page.
    /// Then runs the SQL `whileStopped` (to make the server refuse what was
    /// asked), lets the server go on and waits until it answered.
    void leave(const std::function<QWidget*()>& build, const std::function<void(QWidget*)>& save = {},
               const QString& whileStopped = {}, How how = How::deletePage) {
        RealBackend& backend = m_fixture.backend();
        QWidget* kept = nullptr;
        if (save) {
            QWidget* page = build();
            QWidget* window = m_fixture.window(page);
            settle();
            backend.pause();
            const int sent = api::callsSent();
            save(page);
            waitForCallOut(sent, window);
            if (how == How::changeTheme) {
                ThemeController* theme = ThemeController::instance();
                theme->setMode(theme->effectiveDark() ? ThemeMode::light : ThemeMode::dark);
                QTRY_VERIFY(!theme->animating());
                QVERIFY(waitSettled(window));
                kept = window;
            } else {
                delete window;
            }
        } else {
            backend.pause();
            const int sent = api::callsSent();
            QWidget* window = m_fixture.window(build());
            waitForCallOut(sent, window);
            delete window;
        }
        if (!whileStopped.isEmpty()) {
            QString error;
            backend.sql(whileStopped, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        backend.resume();
        settle();
        delete kept;
    }

    /// Waits until the server answers a call sent now, and every call of
    /// the app has ended (the calls an answer sets off included).
    void settle() {
        const RealBackend::Owner& owner = m_fixture.owner();
        run(AppClients::instance().customers.listSources(owner.token, owner.businessId));
        QTRY_COMPARE(api::callsInFlight(), 0);
    }

    /// Once what `window` was asked to do has run its course (its events and
    /// layouts), waits until a call sent since `sent` reached the stopped
    /// server, when it sent one (a form may load nothing).
    void waitForCallOut(int sent, QWidget* window) {
        QVERIFY(waitSettled(window));
        if (api::callsSent() > sent) {
            QTRY_VERIFY(m_fixture.backend().requestsWaiting() > 0);
        }
    }

private:
    SalesFixture& m_fixture;
};
