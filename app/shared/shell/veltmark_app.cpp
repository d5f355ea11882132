/*
 * Runs the application's main window and decides what it shows: the shell while there is an active
 * session, otherwise a sign-in page. The access token, the business and the signed-in flag make up
 * that session; sign-in and sign-out change them and then call navigateHome, which rebuilds the
 * page stack from them. Switching business instead updates the existing shell in place. Work that
 * finishes later holds a QPointer to the window and checks it before touching members, because the
 * window can be gone by then. Notices about where the session is kept wait their turn behind other
 * toasts.
 */
#include "app/shared/shell/veltmark_app.hpp"

#include "app/core/auth/ui/services/session_storage.hpp"
#include "app/shared/shell/app_hooks.hpp"
#include "app/shared/shell/page_stack.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QCoro/QCoroSignal>

#include <algorithm>

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

/// Carries the business choice page's answer back to the root.
class BusinessChoice : public QObject {
    Q_OBJECT
public:
    // Empty when the user went back or the page was discarded.
    std::optional<AuthBusiness> chosen;
    bool finishedOnce = false;

    // Only the first answer counts. The back button, a selection and the page's destruction can
    // all call this, and removing the page after a choice must not overwrite that choice with
    // nothing.
    void finish(std::optional<AuthBusiness> business) {
        if (finishedOnce) {
            return;
        }
        finishedOnce = true;
        // Stored before the signal, because whoever waits for finished() reads it on resuming.
        chosen = std::move(business);
        emit finished();
    }

signals:
    void finished();
};

/// The signed-out window when no sign-in page is part of the app: its mark alone.
class SignedOutPage : public QWidget {
public:
    SignedOutPage() {
        setObjectName(QStringLiteral("signedOutPage"));
        connect(ThemeController::instance(), &ThemeController::colorsChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(rect(), AppTheme::colors().background);
        // Loaded at the first paint and kept for later ones; a QPixmap needs the GUI application
        // to exist.
        static const QPixmap logo(QStringLiteral(":/assets/icon/veltmark.jpg"));
        // The mark's lower edge sits on the vertical middle: in a window 480 px high it spans 184
        // to 240, and the name starts at 256.
        const QRectF box(width() / 2.0 - 28, height() / 2.0 - 56, 56, 56);
        QPainterPath rounded;
        rounded.addRoundedRect(box, 8, 8);
        // Save and restore confine the rounded clip to the picture; otherwise the name below would
        // be clipped away.
        painter.save();
        painter.setClipPath(rounded);
        painter.drawPixmap(box.toRect(), logo);
        painter.restore();
        const TextStyle title = AppTheme::text(TextSlot::headlineSmall);
        painter.setFont(title.font);
        painter.setPen(title.color);
        painter.drawText(QRectF(0, box.bottom() + 16, width(), 28), Qt::AlignCenter, QStringLiteral("Veltmark"));
    }
};

// A task that is done at once, for callbacks that must return a task although the window no longer
// exists.
QCoro::Task<void> nothing() {
    co_return;
}

// The strings are taken by value so that the coroutine owns them while it waits. The client is a
// bare pointer and must outlive the call.
QCoro::Task<bool> verifyPin(const AuthApiClient* client, QString token, QString businessId, QString pin) {
    co_return co_await client->verifyBusinessPin(token, businessId, pin);
}

/// The business choice page picked `business`: a business guarded by a PIN
/// is chosen only once its PIN was verified.
QCoro::Task<void> confirmBusiness(const AuthApiClient* client, QString token, AuthBusiness business,
                                  QPointer<BusinessChoice> answer, QPointer<QWidget> page) {
    if (!answer) {
        co_return;
    }
    if (business.pinEnabled) {
        const auto pinDialog = AppHooks::instance().locationPinDialog;
        // Without a dialog the PIN cannot be checked, so the business is not chosen and the
        // selection page stays open.
        if (!pinDialog) {
            co_return;
        }
        const QString businessId = business.id;
        // Named, not built inside the co_await: g++ 12 destroys such temporaries twice.
        const std::function<QCoro::Task<bool>(QString)> check = [client, token, businessId](QString pin) {
            return verifyPin(client, token, businessId, pin);
        };
        bool verified = false;
        try {
            verified = co_await pinDialog(page, business, check);
        } catch (...) {
            // A dialog or a check that throws counts as a PIN that was not verified.
            verified = false;
        }
        // Returning without an answer leaves the page open for another try. The answer object is
        // checked again, as it may have been deleted while the dialog was up.
        if (!verified || !answer) {
            co_return;
        }
    }
    answer->finish(business);
}

} // namespace

// The order matters: the minimum size is set before fitToScreen reads it, and the saved session is
// taken over before navigateHome chooses between shell and sign-in page.
VeltmarkApp::VeltmarkApp(std::optional<SavedSession> savedSession, const AuthApiClient& authApiClient,
                         AppShellOptions shellOptions, QWidget* parent)
    : QWidget(parent), m_authApiClient(authApiClient), m_shellOptions(std::move(shellOptions)),
      m_pageStack(new class PageStack(this)) {
    setObjectName(QStringLiteral("veltmarkApp"));
    setWindowTitle(QStringLiteral("Veltmark"));
    setWindowIcon(QIcon(QStringLiteral(":/assets/icon/veltmark.jpg")));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setMinimumSize(360, 480);
    fitToScreen();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pageStack);

    if (savedSession) {
        m_accessToken = savedSession->accessToken;
        m_business = std::make_shared<const AuthBusiness>(savedSession->business);
        m_isAuthenticated = true;
    }
    ThemeController::instance()->setMode(m_themeMode, false);
    // Without a keyring the session is kept for this run only: said once.
    connect(SessionStorage::events(), &SessionStorageEvents::sessionKeptForThisRunOnly, this, [this] {
        // The flag records that a notice is due and the queued call shows it from the event loop.
        // If several calls are queued, the first one to show it clears the flag and the others do
        // nothing.
        m_runOnlyNoticePending = true;
        QMetaObject::invokeMethod(this, &VeltmarkApp::showRunOnlyNotice, Qt::QueuedConnection);
    });
    // A keyring that refused at the start, before there was a window to say
    // it in, is said now.
    if (SessionStorage::keptForThisRunOnly()) {
        m_runOnlyNoticePending = true;
        QMetaObject::invokeMethod(this, &VeltmarkApp::showRunOnlyNotice, Qt::QueuedConnection);
    }
    navigateHome();
}

void VeltmarkApp::fitToScreen() {
    QSize size(kDefaultWidth, kDefaultHeight);
    // Falls back to the primary screen; with no screen at all the default size is used and the
    // position is left alone.
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        resize(size);
        return;
    }
    // Room for the title bar and the frame, which are not known before the
    // window is shown; showEvent corrects the estimate.
    const QRect available = screen->availableGeometry();
    // The minimum is applied last and wins: on a screen that leaves only 300 px the window is
    // still 360 px wide.
    size = size.boundedTo(available.size() - QSize(kFrameAllowance, kTitleAllowance)).expandedTo(minimumSize());
    resize(size);
    // Centres the window in the usable area: 1200 px on a width of 1920 leaves 360 px on either
    // side.
    move(available.topLeft() + QPoint((available.width() - size.width()) / 2, (available.height() - size.height()) / 2));
}

void VeltmarkApp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Done once, so a size the user picked survives hiding and showing. A window first shown
    // maximized is not marked as fitted, and is fitted at a later show in its normal state.
    if (m_fitted || isMaximized() || isFullScreen()) {
        return;
    }
    m_fitted = true;
    const QScreen* screen = this->screen();
    if (screen == nullptr) {
        return;
    }
    // Now the frame is known: the whole window, frame included, fits.
    const QRect available = screen->availableGeometry();
    // What the window system adds around the content. With a frame of 16 by 39, a usable area of
    // 1366 by 728 leaves 1350 by 689 for the content.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize fitted = size().boundedTo(available.size() - frame).expandedTo(minimumSize());
    if (fitted != size()) {
        resize(fitted);
    }
    const QRect outer = frameGeometry();
    if (!available.contains(outer)) {
        // QRect::right() is the last pixel inside, hence the + 1: with an area from 0 to 1919 and
        // a window 1216 px wide, the left edge may be at most 704. The inner std::max keeps the
        // upper bound from falling below the lower one, which std::clamp forbids; a window too
        // large for the screen then starts at its top left.
        move(std::clamp(outer.left(), available.left(), std::max(available.left(), available.right() - outer.width() + 1)),
             std::clamp(outer.top(), available.top(), std::max(available.top(), available.bottom() - outer.height() + 1)));
    }
}

// Shows the pending notice, or puts it off and relies on being called again: by the end of the
// toast on screen, or by completeAuth once the greeting is up.
void VeltmarkApp::showRunOnlyNotice() {
    if (!m_runOnlyNoticePending) {
        return;
    }
    // After the toast on screen (such as the sign-in's greeting), so neither
    // hides the other.
    const QList<TopToastBanner*> shown = findChildren<TopToastBanner*>();
    if (!shown.isEmpty() || m_greetingPending) {
        if (!shown.isEmpty()) {
            QPointer<VeltmarkApp> self(this);
            // Queued, so that the next look for toasts runs after this one is completely
            // destroyed. If another toast has appeared by then, the wait starts over.
            connect(shown.last(), &QObject::destroyed, this, [self] {
                if (self) {
                    QMetaObject::invokeMethod(self, &VeltmarkApp::showRunOnlyNotice, Qt::QueuedConnection);
                }
            });
        }
        return;
    }
    // Cleared before showing, so a call still in the queue cannot show the notice twice.
    m_runOnlyNoticePending = false;
    // Said as it is when it shows: signed in, or on the sign-in page.
    const bool refused = SessionStorage::keyringRefused();
    if (hasActiveSession()) {
        showTopToastInOverlay(this, refused ? kRefusedNotice : kRunOnlyNotice, ToastType::info);
        return;
    }
    // On the sign-in page the notice is about signing in: it stays until the
    // user signs in or closes it.
    m_signInNotice = showTopToastInOverlay(this, refused ? kRefusedSignInNotice : kRunOnlySignInNotice,
                                           ToastType::info, ToastStay::untilClosed);
}

// All parts are required; an empty token counts as signed out. Code that passed this check may
// dereference m_accessToken and m_business.
bool VeltmarkApp::hasActiveSession() const {
    return m_isAuthenticated && m_accessToken && !m_accessToken->isEmpty() && m_business;
}

std::optional<AuthBusiness> VeltmarkApp::business() const {
    return m_business ? std::optional<AuthBusiness>(*m_business) : std::nullopt;
}

// Replaces the whole stack, so pages open above the old home are discarded too.
void VeltmarkApp::navigateHome() {
    m_pageStack->replaceAll(buildHome());
}

QWidget* VeltmarkApp::buildHome() {
    if (hasActiveSession()) {
        auto* shell = new AppShell(shellArgs(), m_shellOptions);
        // Remembered so that a change of business can hand new arguments to the shell without
        // rebuilding it.
        m_shell = shell;
        return shell;
    }
    m_shell = nullptr;
    QPointer<VeltmarkApp> self(this);
    CompleteAuth onComplete = [self](const AuthBusiness& business, const QString& token, const QString& message) {
        if (self) {
            self->completeAuth(business, token, message);
        }
    };
    // The hook may be unset or may return no page; both cases end at the plain signed-out page.
    if (const auto& build = AppHooks::instance().signInPage) {
        if (QWidget* page = build(m_authApiClient, std::move(onComplete))) {
            return page;
        }
    }
    return new SignedOutPage;
}

// A snapshot of the session at the time of the call. It does not follow later changes, so
// openBusinessSelection builds a new one after a switch.
AppShellArgs VeltmarkApp::shellArgs() {
    QPointer<VeltmarkApp> self(this);
    AppShellArgs args;
    args.onToggleTheme = [self] {
        if (self) {
            self->toggleTheme();
        }
    };
    args.businessName = m_business ? std::optional<QString>(m_business->name) : std::nullopt;
    args.businessId = m_business ? std::optional<QString>(m_business->id) : std::nullopt;
    args.business = m_business;
    args.accessToken = m_accessToken;
    args.onLogout = [self] { return self ? self->logout() : nothing(); };
    args.onSwitchBusiness = [self] { return self ? self->openBusinessSelection() : nothing(); };
    args.saveSession = [self](const QString& token, const AuthBusiness& business) {
        if (self) {
            self->saveFromShell(token, business);
        }
    };
    return args;
}

void VeltmarkApp::saveFromShell(const QString& token, const AuthBusiness& business) {
    // A save arriving late from the shell must not write back a session that is being cleared.
    // During logout the token stays set until the clearing is done, which is why m_signingOut is
    // tested as well; the token comparison turns away a shell from an earlier session.
    if (m_signingOut || !hasActiveSession() || *m_accessToken != token) {
        return;
    }
    m_sessionWriter.save(token, business);
}

// Stores the session at once but switches the window in two later turns of the event loop: first
// the new home, then the greeting.
void VeltmarkApp::completeAuth(const AuthBusiness& business, const QString& accessToken, const QString& message) {
    if (!accessToken.isEmpty()) {
        m_sessionWriter.save(accessToken, business);
    }
    // The sign-in page is still being shown: change the state after this turn,
    // and show the toast after the next, once the shell is the home.
    QPointer<VeltmarkApp> self(this);
    // Holds back the run-only notice, which the save above may trigger, until the greeting is on
    // screen.
    m_greetingPending = true;
    // Captures copies, since the references passed in need not be valid by the time this runs.
    QTimer::singleShot(0, this, [self, business, accessToken, message] {
        if (!self) {
            return;
        }
        // The notice stays until closed and speaks about signing in, so it has to go now.
        if (self->m_signInNotice) {
            self->m_signInNotice->dismiss();
        }
        self->m_accessToken = accessToken;
        self->m_business = std::make_shared<const AuthBusiness>(business);
        self->m_isAuthenticated = true;
        // Logout leaves this set; only a new sign-in lets the shell save again.
        self->m_signingOut = false;
        self->navigateHome();
        QTimer::singleShot(0, self, [self, message] {
            if (self) {
                showTopToastInOverlay(self, message, ToastType::success);
                // Reset before the call, which would otherwise return early. The call then finds
                // the greeting and waits for it to end.
                self->m_greetingPending = false;
                self->showRunOnlyNotice();
            }
        });
    });
}

// Signs out locally first and tells the back end afterwards, so a slow or failing network cannot
// keep the user signed in here.
QCoro::Task<void> VeltmarkApp::logout() {
    // Copied because the member is reset before the back end is called.
    const QString token = m_accessToken.value_or(QString());
    // Set before the first wait, so that saveFromShell refuses to store anything while the session
    // is being cleared.
    m_signingOut = true;
    QPointer<VeltmarkApp> self(this);
    co_await m_sessionWriter.clear();
    if (!self) {
        co_return;
    }
    self->m_accessToken.reset();
    self->m_business.reset();
    self->m_isAuthenticated = false;
    self->navigateHome();
    if (!token.isEmpty()) {
        try {
            co_await self->m_authApiClient.logout(token);
        } catch (...) {
            // Signed out on this computer whatever the back end says.
        }
    }
}

void VeltmarkApp::toggleTheme() {
    switch (m_themeMode) {
    case ThemeMode::light:
        m_themeMode = ThemeMode::dark;
        break;
    case ThemeMode::dark:
        m_themeMode = ThemeMode::light;
        break;
    case ThemeMode::system:
        // The first toggle away from the system setting goes to the opposite of what the platform
        // shows: a dark platform gives light. From then on toggling alternates between light and
        // dark.
        m_themeMode = ThemeController::instance()->platformDark() ? ThemeMode::light : ThemeMode::dark;
        break;
    }
    // Only the colours change: the shell and its page stay as they are.
    ThemeController::instance()->setMode(m_themeMode);
}

// Lets the user pick another business and waits for the answer. The shell stays in the stack
// beneath, so going back costs nothing.
QCoro::Task<void> VeltmarkApp::openBusinessSelection() {
    const QString token = m_accessToken.value_or(QString());
    if (token.isEmpty()) {
        co_return;
    }
    QPointer<VeltmarkApp> self(this);
    const AuthApiClient* client = &m_authApiClient;
    QList<AuthBusiness> businesses;
    try {
        const AuthSession session = co_await client->me(token);
        businesses = session.businesses;
    } catch (...) {
        // If the list cannot be fetched, the page still opens with the current business alone.
        if (self && self->m_business) {
            businesses = {*self->m_business};
        }
    }
    const auto buildPage = AppHooks::instance().businessSelectionPage;
    // The window may have closed during the request; without businesses or a page to show there is
    // nothing to ask.
    if (!self || businesses.isEmpty() || !buildPage) {
        co_return;
    }

    // Has no parent, so this coroutine must free it on every path: directly when no page was
    // built, otherwise with deleteLater after the answer.
    auto* choice = new BusinessChoice;
    QPointer<BusinessChoice> answer(choice);
    BusinessSelectionArgs args;
    args.businesses = businesses;
    args.backLabel = QStringLiteral("Back to dashboard");
    args.onBack = [answer] {
        if (answer) {
            answer->finish(std::nullopt);
        }
    };
    // onSelect needs the page, which exists only after buildPage has received these arguments. The
    // shared holder is filled in afterwards.
    auto routeHolder = std::make_shared<QPointer<QWidget>>();
    args.onSelect = [client, token, answer, routeHolder](const AuthBusiness& business) {
        // Not awaited: it runs on its own and reports through the answer object.
        confirmBusiness(client, token, business, answer, *routeHolder);
    };
    QPointer<QWidget> route = buildPage(args);
    *routeHolder = route;
    if (!route) {
        delete choice;
        co_return;
    }
    // A route discarded with the whole stack (a sign-out) answers nothing.
    QObject::connect(route, &QObject::destroyed, choice, [answer] {
        if (answer) {
            answer->finish(std::nullopt);
        }
    });
    self->m_pageStack->push(route);
    // An answer may already have been given while the page was being pushed. Its signal would then
    // be missed and the wait would never end.
    if (!choice->finishedOnce) {
        co_await qCoro(choice, &BusinessChoice::finished);
    }
    const std::optional<AuthBusiness> chosen = choice->chosen;
    // Deferred, because this code may be running inside the object's own signal.
    choice->deleteLater();
    if (!self) {
        co_return;
    }
    // The page may already have gone with a stack that was replaced.
    if (route) {
        self->m_pageStack->remove(route);
    }
    // Nothing chosen, the same business, or the session ended meanwhile.
    if (!chosen || (self->m_business && chosen->id == self->m_business->id) || self->m_accessToken != token) {
        co_return;
    }
    // A new object rather than a change to the old one: earlier AppShellArgs share that pointer
    // and keep a consistent business.
    self->m_business = std::make_shared<const AuthBusiness>(*chosen);
    if (self->m_shell) {
        self->m_shell->setArgs(self->shellArgs());
    }
    // Awaited, so the toast appears only after the save has finished; the window is checked again
    // before it is shown.
    co_await self->m_sessionWriter.save(token, *chosen);
    if (self) {
        showTopToastInOverlay(self, QStringLiteral("Switched to ") + chosen->name, ToastType::success);
    }
}

#include "veltmark_app.moc"
