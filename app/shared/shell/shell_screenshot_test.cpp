// The signed-in window drawn by a real X server (Xvfb) in the light and the
// dark theme: both pictures carry the sidebar, the top bar and the page in
// the theme's own colours, not a blank or half-painted window. The
// pictures are kept in the screenshot folder (VELTMARK_SCREENSHOT_DIR,
// else docs/screenshots).

#include "app/shared/shell/app_shell.hpp"
#include "app/shared/shell/top_bar.hpp"
#include "app/shared/shell/veltmark_app.hpp"
#include "app/shared/sidebar/sidebar.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/tests/support/event_wait.hpp"
#include "app/tests/support/test_home.hpp"
#include "app/tests/support/settled_shot.hpp"
#include "app/tests/support/virtual_screen.hpp"

#include <QApplication>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>


namespace {

/// How many different colours the picture holds (sampled on a grid).
int colourCount(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            colours.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(colours.size());
}

QRgb pixelAt(const QImage& image, const QWidget* widget, const QWidget* window, QPoint local) {
    const QPoint at = widget->mapTo(window, local) * image.devicePixelRatio();
    return image.pixel(at);
}

} // namespace

class ShellScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void shellInLightAndDark();
};

void ShellScreenshotTest::shellInLightAndDark() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("Xvfb is not available here");
    }
    TestHome home;

    AuthBusiness business;
    business.id = QStringLiteral("7b0c6a0e-0000-4000-8000-000000000001");
    business.name = QStringLiteral("Kampala Hardware");
    business.role = QStringLiteral("Owner");
    VeltmarkApp window(SavedSession{QStringLiteral("token"), business}, AppClients::instance().auth);
    window.resize(1280, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    AppShell* shell = window.shell();
    QVERIFY(shell != nullptr);
    // The sidebar expanded, as a person opening the labels sees it.
    QTest::mouseClick(shell->sidebar()->header(), Qt::LeftButton, {}, shell->sidebar()->header()->toggleRect().center());
    QTRY_COMPARE(shell->sidebar()->width(), AppSidebar::kExpandedWidth);

    QString outDir = VirtualScreen::screenshotDir();
    QTemporaryDir temp;
    if (outDir.isEmpty()) {
        outDir = temp.path();
    }
    QDir().mkpath(outDir);

    for (const bool dark : {false, true}) {
        ThemeController::instance()->setMode(dark ? ThemeMode::dark : ThemeMode::light, false);
        shell->rebuildNow();
        const QImage picture = grabSettled(&window);
        QVERIFY2(!picture.isNull(), "the window never settled");
        const QString name = dark ? QStringLiteral("shell-dark.png") : QStringLiteral("shell-light.png");
        QVERIFY(picture.save(QDir(outDir).filePath(name)));

        QVERIFY2(colourCount(picture) > 20, "the window is blank");
        const AppThemeColors colors = (dark ? AppTheme::dark() : AppTheme::light()).colors;
        const QRgb rail = pixelAt(picture, shell->sidebar(), &window, QPoint(4, shell->sidebar()->height() / 2));
        QCOMPARE(QColor(rail).name(), colors.surface.name());
        const QRgb bar = pixelAt(picture, shell->topBar(), &window, QPoint(shell->topBar()->width() / 2, 6));
        QCOMPARE(QColor(bar).name(), colors.background.name());
        const QWidget* page = shell->currentPage();
        const QRgb area = pixelAt(picture, page, &window, QPoint(page->width() - 4, page->height() - 4));
        QCOMPARE(QColor(area).name(), colors.background.name());
    }
}

int main(int argc, char* argv[]) {
    return runOnVirtualScreen(argc, argv, [&] {
        AppFonts::load();
        ShellScreenshotTest test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "shell_screenshot_test.moc"
