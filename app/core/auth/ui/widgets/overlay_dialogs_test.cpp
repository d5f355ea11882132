// Guarantees that the PIN and update dialogs are drawn inside the window they
// belong to, their shade darkening the page under them (no separate window
// that needs a compositor), that the keyboard stays with them, and that the
// buttons and menu entries of the shell, sign-in and update screens show
// their texts as written: an "&" is never taken for a shortcut marker.

#include "app/core/auth/ui/pages/business_selection_page.hpp"
#include "app/core/auth/ui/pages/login_page.hpp"
#include "app/core/auth/ui/widgets/auth_widgets.hpp"
#include "app/core/auth/ui/widgets/location_pin_dialog.hpp"
#include "app/core/update/update_dialog.hpp"
#include "app/shared/shell/account_menu.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/rendered_text.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

AuthBusiness shop() {
    AuthBusiness business;
    business.id = QStringLiteral("b-1");
    business.name = QStringLiteral("Corner Shop");
    business.role = QStringLiteral("Owner");
    business.pinEnabled = true;
    return business;
}

AppUpdateInfo newerVersion() {
    AppUpdateInfo info;
    info.updateAvailable = true;
    info.currentVersion = QStringLiteral("1.5.7");
    info.latestVersion = QStringLiteral("1.6.0");
    info.releaseNotes = QStringLiteral("• Faster till\n• Fixed receipts");
    return info;
}

QCoro::Task<bool> neverPasses(QString) {
    co_return false;
}

/// The overlay asked for by its kind: "pin" or "update".
OverlayDialog* openOverlay(const QString& kind, QWidget* page) {
    OverlayDialog* dialog = nullptr;
    if (kind == QLatin1String("pin")) {
        dialog = new LocationPinDialog(page, shop(), neverPasses);
    } else {
        dialog = new UpdateDialog(page, newerVersion(), UpdateService(UpdateService::Options{}));
    }
    dialog->open();
    return dialog;
}

} // namespace

class OverlayDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void shadeDarkensThePageInsideTheWindow_data();
    void shadeDarkensThePageInsideTheWindow();
    void buttonAndMenuTextsShowAsWritten();
    void businessNoteStaysOnOneLine();

private:
    std::unique_ptr<QWidget> m_window;
    QWidget* m_page = nullptr;
    QLineEdit* m_pageInput = nullptr;
};

void OverlayDialogsTest::init() {
    // The theme in force, as the app puts it at start: its style sheet gives
    // the dialogs' colours.
    ThemeController::instance()->setMode(ThemeMode::light, false);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1000, 700);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = new QWidget;
    m_page->setAutoFillBackground(true);
    QPalette white = m_page->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_page->setPalette(white);
    m_pageInput = new QLineEdit(m_page);
    m_pageInput->move(600, 600);
    layout->addWidget(m_page);
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void OverlayDialogsTest::cleanup() {
    m_window.reset();
}

void OverlayDialogsTest::shadeDarkensThePageInsideTheWindow_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("shade");
    QTest::newRow("location PIN") << "pin" << 0.55;
    QTest::newRow("software update") << "update" << 0.65;
}

void OverlayDialogsTest::shadeDarkensThePageInsideTheWindow() {
    QFETCH(QString, kind);
    QFETCH(double, shade);
    OverlayDialog* dialog = openOverlay(kind, m_page);
    QVERIFY(!dialog->isWindow());
    QCOMPARE(dialog->window(), m_window.get());
    QTRY_VERIFY(dialog->isVisible());

    // The window itself, grabbed: white page under black at the shade's opacity.
    const QImage picture = m_window->grab().toImage();
    const int expected = qRound(255 * (1.0 - shade));
    for (const QPoint at : {QPoint(5, 5), QPoint(990, 690), QPoint(500, 8)}) {
        const QColor seen = picture.pixelColor(at * picture.devicePixelRatio());
        QVERIFY2(qAbs(seen.red() - expected) <= 2 && seen.red() == seen.green() && seen.green() == seen.blue(),
                 qPrintable(QStringLiteral("%1 at %2,%3").arg(seen.name()).arg(at.x()).arg(at.y())));
    }
    // The card is drawn in the theme's background, not shaded.
    const QPoint inCard = dialog->card()->mapTo(m_window.get(), QPoint(dialog->card()->width() / 2, 3));
    QCOMPARE(picture.pixelColor(inCard * picture.devicePixelRatio()).name(), themeColors().background.name());

    // The keyboard stays with the dialog while it is open.
    m_pageInput->setFocus();
    QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == dialog);

    // Closed, the page shows unshaded again.
    dialog->done(OverlayDialog::kClosed);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(m_window->grab().toImage().pixelColor(QPoint(5, 5)).name(), QStringLiteral("#ffffff"));
    delete dialog;
}

void OverlayDialogsTest::buttonAndMenuTextsShowAsWritten() {
    // What the check catches: a button that takes "&" for a shortcut marker.
    QPushButton raw(QStringLiteral("Update & Restart"), m_page);
    raw.show();
    QVERIFY(!rendersText(&raw, QStringLiteral("Update & Restart")));

    UpdateDialog update(m_page, newerVersion(), UpdateService(UpdateService::Options{}));
    update.open();
    LocationPinDialog pin(m_page, shop(), neverPasses);
    pin.open();
    DeleteDialog* remove = DeleteDialog::open(m_page, QStringLiteral("Delete Item"), QStringLiteral("Delete this item?"),
                                              [] () -> QCoro::Task<void> { co_return; });
    AccountMenu menu(AccountMenuSpec{}, m_page);
    menu.popup(QPoint(10, 10));
    const BrowserSignInFn signIn = [](std::optional<QString>, AuthMode, BrowserAuthProvider) -> QCoro::Task<void> {
        co_return;
    };
    LoginPage login(signIn, [] {});
    login.resize(1000, 700);
    login.show();
    SignupPage signup(signIn, [] {});
    signup.resize(1000, 700);
    signup.show();
    BusinessSelectionPage businesses({shop()}, {}, [] {}, QStringLiteral("Back to login"));
    businesses.resize(1000, 700);
    businesses.show();

    const struct {
        QWidget* widget;
        QString text;
    } cases[] = {
        {update.updateButton(), QStringLiteral("Update & Restart")},
        {update.closeButton(), QStringLiteral("Later")},
        {pin.unlockButton(), QStringLiteral("Unlock")},
        {pin.cancelButton(), QStringLiteral("Cancel")},
        {remove->deleteButton(), QStringLiteral("Delete")},
        {remove->cancelButton(), QStringLiteral("Cancel")},
        {menu.logoutRow(), QStringLiteral("Log out")},
        {login.googleButton(), QStringLiteral("Log in with Google")},
        {login.emailButton(), QStringLiteral("Log in with Email")},
        {login.switchLink(), QStringLiteral("Don't have an account? Sign up")},
        {signup.googleButton(), QStringLiteral("Sign up with Google")},
        {signup.emailButton(), QStringLiteral("Sign up with Email")},
        {signup.switchLink(), QStringLiteral("Already have an account? Log in")},
        {businesses.backButton(), QStringLiteral("Back to login")},
    };
    for (const auto& c : cases) {
        QVERIFY2(rendersText(c.widget, c.text),
                 qPrintable(c.text + QStringLiteral(" drawn as: ") + renderedTexts(c.widget).join(QLatin1Char('|'))));
    }
    menu.close();
    remove->dismiss();
}

void OverlayDialogsTest::businessNoteStaysOnOneLine() {
    BusinessSelectionPage page({shop(), shop()}, {}, [] {}, QStringLiteral("Back to dashboard"));
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    AuthNote* note = page.findChild<AuthNote*>();
    QVERIFY(note != nullptr);
    // One line at the usual size; in the narrowest window it wraps, whole.
    page.resize(1280, 800);
    QTRY_COMPARE(note->lineCount(), 1);
    QVERIFY(rendersText(note, QStringLiteral("Your selection sets the active business for this session.")));
    page.resize(360, 800);
    QTRY_COMPARE(note->lineCount(), 2);
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    AppFonts::load();
    OverlayDialogsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "overlay_dialogs_test.moc"
