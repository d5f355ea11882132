// Guarantees that a widget which names the role of its colours shows them in
// the theme in force, after every change of theme, with nothing restyled by
// the widget itself; and that a role set on a widget already shown takes
// effect at once.

#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

QColor centre(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

/// A label filled and lettered by role, large enough to sample its ground.
QLabel* swatch(QWidget* parent, ColorRole fill, ColorRole text) {
    auto* label = new QLabel(parent);
    label->setFixedSize(40, 20);
    label->setStyleSheet(QStringLiteral("border-radius: 0px; padding: 0px;"));
    setFillRole(label, fill);
    setTextRole(label, text);
    return label;
}

} // namespace

class ThemeRolesTest : public QObject {
    Q_OBJECT

private slots:
    void everyRoleHasANameAndARule();
    void rolesFollowEveryThemeChange();
    void aRoleSetOnAShownWidgetTakesEffect();
};

void ThemeRolesTest::everyRoleHasANameAndARule() {
    const QString sheet = AppTheme::dark().styleSheet();
    QSet<QString> names;
    for (const ColorRole role : allColorRoles()) {
        const QString name = roleName(role);
        QVERIFY2(!name.isEmpty(), qPrintable(QString::number(static_cast<int>(role))));
        QVERIFY2(!names.contains(name), qPrintable(name));
        names.insert(name);
        QVERIFY(roleColor(role, AppTheme::light()).isValid());
        QVERIFY(sheet.contains(QStringLiteral("*[textRole=\"%1\"]").arg(name)));
        QVERIFY(sheet.contains(QStringLiteral("*[fillRole=\"%1\"]").arg(name)));
    }
    // Every role but `none` is listed, in the order of the enum.
    for (qsizetype i = 0; i < allColorRoles().size(); ++i) {
        QCOMPARE(static_cast<int>(allColorRoles()[i]), static_cast<int>(i) + 1);
    }
}

void ThemeRolesTest::rolesFollowEveryThemeChange() {
    ThemeController* theme = ThemeController::instance();
    theme->setMode(ThemeMode::light, false);
    QWidget window;
    window.resize(400, 200);
    const QList<ColorRole> fills = {ColorRole::surface, ColorRole::card, ColorRole::summaryFill, ColorRole::accent,
                                    ColorRole::border};
    QList<QLabel*> swatches;
    for (int i = 0; i < fills.size(); ++i) {
        swatches.append(swatch(&window, fills[i], ColorRole::muted));
        swatches.last()->move(0, i * 24);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (const bool dark : {true, false, true}) {
        theme->setMode(dark ? ThemeMode::dark : ThemeMode::light, false);
        const AppThemeData data = dark ? AppTheme::dark() : AppTheme::light();
        for (int i = 0; i < fills.size(); ++i) {
            QCOMPARE(centre(swatches[i]), roleColor(fills[i], data));
            QCOMPARE(swatches[i]->palette().color(QPalette::WindowText), roleColor(ColorRole::muted, data));
        }
    }
}

void ThemeRolesTest::aRoleSetOnAShownWidgetTakesEffect() {
    ThemeController* theme = ThemeController::instance();
    theme->setMode(ThemeMode::dark, false);
    QWidget window;
    window.resize(200, 100);
    QLabel* label = swatch(&window, ColorRole::surface, ColorRole::text);
    auto* button = new QPushButton(QStringLiteral("Save"), &window);
    button->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(centre(label), roleColor(ColorRole::surface));

    setFillRole(label, ColorRole::popupFill);
    setTextRole(label, ColorRole::success);
    QCOMPARE(label->palette().color(QPalette::WindowText), AppTheme::success());
    QCOMPARE(centre(label), QColor(0x1E, 0x1E, 0x1E));

    setButtonRole(button, ButtonRole::primary);
    QCOMPARE(button->palette().color(QPalette::ButtonText), QColor(Qt::white));
    setButtonRole(button, ButtonRole::none);
    setTextRole(label, ColorRole::none);
    QCOMPARE(label->palette().color(QPalette::WindowText), AppTheme::dark().colors.textPrimary);
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ThemeRolesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "theme_roles_test.moc"
