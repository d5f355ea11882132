/*
 * Runs browser sign-in attempts from one form that serves both account pages, which differ in
 * their mode and texts. A click on a provider button enters start, which marks that button through
 * setRunning, awaits the sign-in callback and then resets the form. Meanwhile showWaiting can fill
 * and reveal the waiting panel. Attempts may overlap, so a counter decides whether an ending
 * attempt may hide that panel.
 */
#include "app/core/auth/ui/pages/login_page.hpp"

#include "app/core/auth/ui/widgets/auth_widgets.hpp"
#include "app/core/backend/api_errors.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kButtonHeight = 52;

// Draws at twice the logical size for sharp high-density screens: 36 device pixels at ratio 2 make
// an 18 by 18 icon. The ratio is set before the painter opens, so the drawing below uses logical
// coordinates. The fill is needed because a new pixmap's content is undefined.
QIcon googleIcon() {
    QPixmap pixmap(36, 36);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintGoogleG(painter, QRectF(0, 0, 18, 18));
    return QIcon(pixmap);
}

} // namespace

void showAuthError(QWidget* page, const std::exception& failure) {
    showTopToast(page, errorText(failure), ToastType::error);
}

BrowserSignInForm::BrowserSignInForm(AuthMode mode, Texts texts, BrowserSignInFn onBrowserSignIn,
                                     std::function<void()> onSwitch, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
    , m_texts(std::move(texts))
    , m_onBrowserSignIn(std::move(onBrowserSignIn))
    , m_header(nullptr)
    , m_google(nullptr)
    , m_email(nullptr)
    , m_switch(nullptr)
    , m_waiting(nullptr)
    , m_waitingText(nullptr)
    , m_address(nullptr)
    , m_copy(nullptr)
    , m_cancel(nullptr) {
    auto* column = new QWidget();
    // The texts are read from m_texts because the parameter was moved from in the initialiser
    // list.
    m_header = new AuthPageHeader(m_texts.title, m_texts.subtitle, column);
    m_google = new QPushButton(column);
    m_email = new QPushButton(column);
    m_switch = new QPushButton(m_texts.switchLink, column);
    for (QPushButton* button : {m_google, m_email}) {
        button->setMinimumHeight(kButtonHeight);
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize(QSize(18, 18));
        QFont font = button->font();
        font.setWeight(QFont::DemiBold);
        button->setFont(font);
    }
    m_switch->setFlat(true);
    m_switch->setCursor(Qt::PointingHandCursor);
    QFont linkFont = m_switch->font();
    linkFont.setUnderline(true);
    m_switch->setFont(linkFont);
    setTextRole(m_switch, ColorRole::muted);
    m_switch->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));

    // The task from start is dropped, not awaited. QCoro runs a coroutine at once up to its first
    // suspension, and it carries on without its task object, so start has to deal with its own
    // failures.
    connect(m_google, &QPushButton::clicked, this, [this] { start(BrowserAuthProvider::google); });
    connect(m_email, &QPushButton::clicked, this, [this] { start(BrowserAuthProvider::email); });
    connect(m_switch, &QPushButton::clicked, this, [onSwitch = std::move(onSwitch)] {
        if (onSwitch) {
            onSwitch();
        }
    });

    // The panel takes its place between the e-mail button and the switch link, but it starts
    // hidden and a hidden widget takes no room in the layout.
    m_waiting = buildWaitingPanel(column);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(m_header);
    layout->addSpacing(20);
    layout->addWidget(m_google);
    layout->addWidget(m_email);
    layout->addWidget(m_waiting);
    layout->addSpacing(8);
    layout->addWidget(m_switch, 0, Qt::AlignHCenter);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AuthSurface(column, this));
    // The provider buttons have no text, icon or colours of their own until this call, which needs
    // both of them and m_texts to exist.
    setRunning(std::nullopt);
}

QWidget* BrowserSignInForm::buildWaitingPanel(QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("signInWaiting"));
    m_waitingText = new QLabel(QStringLiteral("Waiting for you to finish signing in in your browser. If no browser opened, "
                                              "copy this address into any browser on this computer."),
                               panel);
    m_waitingText->setWordWrap(true);
    m_waitingText->setAlignment(Qt::AlignHCenter);
    setTextRole(m_waitingText, ColorRole::muted);
    m_address = new QLineEdit(panel);
    m_address->setObjectName(QStringLiteral("signInAddress"));
    m_address->setReadOnly(true);
    m_address->setMinimumHeight(36);
    m_copy = new QPushButton(QStringLiteral("Copy link"), panel);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), panel);
    for (QPushButton* button : {m_copy, m_cancel}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(36);
        setButtonRole(button, ButtonRole::outlined);
        button->setStyleSheet(QStringLiteral("QPushButton { border-radius: 6px; padding: 0 12px; }"));
    }
    m_copy->setIcon(AppFonts::icon(0xe14d /* content_copy */, 16, ColorRole::text));
    connect(m_copy, &QPushButton::clicked, this, [this] {
        // The copied text comes from the field, so it is the address showWaiting set last.
        QGuiApplication::clipboard()->setText(m_address->text());
        showTopToast(this, QStringLiteral("Sign-in link copied."), ToastType::success);
    });
    // Cancel just emits the signal. The panel stays until the awaited sign-in ends and start hides
    // it, so whoever handles the signal has to end that attempt.
    connect(m_cancel, &QPushButton::clicked, this, &BrowserSignInForm::cancelRequested);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(m_copy, 1);
    actions->addWidget(m_cancel, 1);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_waitingText);
    column->addWidget(m_address);
    column->addLayout(actions);
    // An explicit hide keeps the panel hidden when the form itself is shown; showWaiting reveals
    // it.
    panel->hide();
    return panel;
}

void BrowserSignInForm::showWaiting(const QString& address) {
    m_address->setText(address);
    // Setting the text leaves the cursor at the end, which would scroll a long address to its
    // tail; position 0 shows its beginning.
    m_address->setCursorPosition(0);
    m_waiting->show();
}

// Runs one attempt from click to clean-up. Pressing a button again enters this coroutine anew
// while the earlier call is still suspended, so each call keeps its own number, and the members it
// touches after the await may already belong to a newer attempt.
QCoro::Task<void> BrowserSignInForm::start(BrowserAuthProvider provider) {
    const quint64 attempt = ++m_attempts;
    setRunning(provider);
    // The page can be destroyed while the sign-in is awaited. This local lives in the coroutine
    // frame and turns null in that case, so it can be checked when no member can.
    QPointer<BrowserSignInForm> self(this);
    std::exception_ptr failure;
    try {
        // With an empty callback nothing suspends, and the form returns to its idle look within
        // the same click.
        if (m_onBrowserSignIn) {
            const std::optional<QString> noEmail;
            co_await m_onBrowserSignIn(noEmail, m_mode, provider);
        }
    } catch (...) {
        // The failure is kept instead of shown here, because the check that the page still exists
        // has to come first. If the page is gone, the failure goes unreported.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        // Rethrowing recovers the std::exception that showAuthError needs for its message. A
        // failure of another type ends the attempt without a toast.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            showAuthError(this, error);
        } catch (...) {
        }
    }
    // An attempt ended by a newer one clears the mark too; the newer one's
    // address stays shown while it waits.
    setRunning(std::nullopt);
    // Press Google, then e-mail: the attempts are 1 and 2. When 1 ends, m_attempts is 2, so the
    // panel and its address stay; when 2 ends, the numbers match and both are cleared.
    if (attempt == m_attempts) {
        m_waiting->hide();
        m_address->clear();
    }
}

// Sets the full look of both buttons on each call, so it works from any earlier state. An empty
// optional equals neither provider, which gives both their idle look; google turns just the Google
// button into its retry form. Neither button is disabled.
void BrowserSignInForm::setRunning(std::optional<BrowserAuthProvider> provider) {
    m_running = provider;
    const bool google = provider == BrowserAuthProvider::google;
    const bool email = provider == BrowserAuthProvider::email;

    m_google->setText(google ? QStringLiteral("Retry with Google") : m_texts.google);
    m_google->setIcon(google ? AppFonts::icon(AppIcons::refresh, 18, ColorRole::accent) : googleIcon());
    setTextRole(m_google, google ? ColorRole::accent : ColorRole::text);
    setBorderRole(m_google, google ? ColorRole::accent : ColorRole::border);
    m_google->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border-radius: 8px; }"));

    m_email->setText(email ? QStringLiteral("Retry with Email") : m_texts.email);
    m_email->setIcon(AppFonts::icon(email ? AppIcons::refresh : AppIcons::email, 18, ColorRole::onAccent));
    setFillRole(m_email, email ? ColorRole::accentAt85 : ColorRole::accent);
    setTextRole(m_email, ColorRole::onAccent);
    m_email->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 8px; }"));
}

// The braces fill Texts by position: title, subtitle, Google label, e-mail label, switch link. All
// five are strings, so a swapped pair would still compile.
LoginPage::LoginPage(BrowserSignInFn onBrowserSignIn, std::function<void()> onShowSignup, QWidget* parent)
    : BrowserSignInForm(AuthMode::login,
                        {QStringLiteral("Log in to Veltmark"), QStringLiteral("Sign in to access your business workspace."),
                         QStringLiteral("Log in with Google"), QStringLiteral("Log in with Email"),
                         QStringLiteral("Don't have an account? Sign up")},
                        std::move(onBrowserSignIn), std::move(onShowSignup), parent) {}

SignupPage::SignupPage(BrowserSignInFn onBrowserSignIn, std::function<void()> onShowLogin, QWidget* parent)
    : BrowserSignInForm(AuthMode::signup,
                        {QStringLiteral("Create an account"), QStringLiteral("Get started with Veltmark."),
                         QStringLiteral("Sign up with Google"), QStringLiteral("Sign up with Email"),
                         QStringLiteral("Already have an account? Log in")},
                        std::move(onBrowserSignIn), std::move(onShowLogin), parent) {}
