// Guarantees that a widget which names the role of its colours shows them in
// the theme in force, after every change of theme, with nothing restyled by
// the widget itself; and that a role set on a widget already shown takes
// effect at once. Icons, icon buttons, pictures of glyphs, shadows and rich
// text built in one theme draw in the other after a change exactly as if
// built in it, and the scroll bars' thumb stands out from its groove.

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/widgets/icon_button.hpp"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cmath>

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

/// The WCAG contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// What the parts built by role show: an icon's pixels, an icon button's, a
/// glyph picture's, a shadow's colour and a rich text's markup.
struct Shown {
    QImage icon;
    QImage button;
    QImage picture;
    QColor shadow;
    bool shadowOn = false;
    QString rich;
    bool operator==(const Shown&) const = default;
};

struct RoleParts {
    QWidget window;
    QIcon icon = AppFonts::icon(AppIcons::close, 20, ColorRole::error);
    IconButton* button = new IconButton(AppIcons::deleteOutline, 18, &window);
    QLabel* picture = new QLabel(&window);
    QLabel* card = new QLabel(&window);
    QGraphicsDropShadowEffect* shadow = addShadow(card, 10, QPointF(0, 2), {20, 0});
    QLabel* rich = new QLabel(&window);

    RoleParts() {
        button->setRole(ColorRole::error);
        AppFonts::showGlyph(picture, AppIcons::info, 20, ColorRole::muted);
        picture->move(40, 0);
        card->move(80, 0);
        setRoleText(rich, QStringLiteral("<span style='color:{accent}'>&#9679;</span> <b style='color:{error}'>x</b>"));
        rich->move(120, 0);
    }
    Shown shown() {
        return {icon.pixmap(20, 20).toImage(), button->grab().toImage(), picture->pixmap().toImage(),
                shadow->color(), shadow->isEnabled(), rich->text()};
    }
};

} // namespace

class ThemeRolesTest : public QObject {
    Q_OBJECT

private slots:
    void everyRoleHasANameAndARule();
    void rolesFollowEveryThemeChange();
    void aRoleSetOnAShownWidgetTakesEffect();
    void partsBuiltByRoleDrawInTheThemeInForce();
    void scrollThumbStandsOutFromItsGroove();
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

void ThemeRolesTest::partsBuiltByRoleDrawInTheThemeInForce() {
    ThemeController* theme = ThemeController::instance();
    for (const bool builtDark : {false, true}) {
        theme->setMode(builtDark ? ThemeMode::light : ThemeMode::dark, false);
        RoleParts fresh;
        fresh.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh.window));
        const Shown inFreshTheme = fresh.shown();
        theme->setMode(builtDark ? ThemeMode::dark : ThemeMode::light, false);
        RoleParts changed;
        changed.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&changed.window));
        theme->setMode(builtDark ? ThemeMode::light : ThemeMode::dark, false);
        const Shown afterChange = changed.shown();
        QVERIFY2(afterChange.icon == inFreshTheme.icon, "icon");
        QVERIFY2(afterChange.button == inFreshTheme.button, "icon button");
        QVERIFY2(afterChange.picture == inFreshTheme.picture, "glyph picture");
        QCOMPARE(afterChange.shadow, inFreshTheme.shadow);
        QCOMPARE(afterChange.shadowOn, inFreshTheme.shadowOn);
        QCOMPARE(afterChange.rich, inFreshTheme.rich);
        QVERIFY(afterChange.rich.contains(roleColor(ColorRole::error).name()));
        // The shadow of this strength is drawn over the light theme only.
        QCOMPARE(afterChange.shadowOn, builtDark);
    }
}

void ThemeRolesTest::scrollThumbStandsOutFromItsGroove() {
    for (const AppThemeData& theme : {AppTheme::light(), AppTheme::dark()}) {
        const QColor groove = theme.colors.surface;
        const QColor thumb = theme.scrollThumb(false);
        QVERIFY(theme.styleSheet().contains(QStringLiteral("QScrollBar::handle { background: %1;").arg(thumb.name())));
        // Darker than the groove in light, lighter in dark, and set off from
        // the page as well as from the groove.
        QCOMPARE(thumb.lightnessF() < groove.lightnessF(), !theme.dark);
        QVERIFY2(contrast(thumb, groove) >= 1.8, qPrintable(QString::number(contrast(thumb, groove))));
        QVERIFY(contrast(thumb, theme.colors.background) >= 1.8);
        // One placeholder colour, legible on every input ground.
        for (const QColor& ground : {theme.inputFill, roleColor(ColorRole::fieldFill, theme), theme.cardColor}) {
            QVERIFY2(contrast(theme.placeholder(), ground) >= 4.5, qPrintable(ground.name()));
        }
    }
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ThemeRolesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "theme_roles_test.moc"
