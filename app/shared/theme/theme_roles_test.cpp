// Guarantees that a widget which names the role of its colours shows them in
// the theme in force, after every change of theme, with nothing restyled by
// the widget itself; and that a role set on a widget already shown takes
// effect at once. Icons, icon buttons, pictures of glyphs, shadows and rich
// text built in one theme draw in the other after a change exactly as if
// built in it, the scroll bars' thumb stands out from its groove, and the
// placeholder reads on every ground the theme gives an input. A month
// calendar draws its month bar and chosen day in the main text colour with
// the card colour on them, its weekend days legibly, a day it cannot pick
// muted as another month's days (in both themes, after a change in place
// too), and after a change of theme exactly as one built in the new theme;
// its year editor is drawn in
// the month bar's roles, its up and down arrows too (after a change of
// theme made while it is open as well), and a date field's picker lies on
// the card colour all round. A list's rows scrolled inside a card lie on the
// card, under a header in its own fill and with every other row striped, in
// both themes and after a change in place.

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/tests/support/date_field_picker.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/table_cells.hpp"

#include <QApplication>
#include <QCalendarWidget>
#include <QCursor>
#include <QDialog>
#include <QGraphicsDropShadowEffect>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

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

/// The colour a style sheet writes: #rgb, #rrggbb, #aarrggbb, a name,
/// rgb(...) or rgba(...) (an opacity of 1 or less read as a fraction, as the
/// sheet reads it).
QColor sheetColour(const QString& text) {
    static const QRegularExpression function(QStringLiteral(R"(^rgba?\(([^)]*)\)$)"));
    const QString value = text.trimmed();
    if (const QRegularExpressionMatch m = function.match(value); m.hasMatch()) {
        const QStringList parts = m.captured(1).split(QLatin1Char(','));
        if (parts.size() < 3) {
            return {};
        }
        QColor colour(parts[0].trimmed().toInt(), parts[1].trimmed().toInt(), parts[2].trimmed().toInt());
        if (parts.size() == 4) {
            const double alpha = parts[3].trimmed().toDouble();
            colour.setAlpha(qRound(alpha <= 1 ? alpha * 255 : alpha));
        }
        return colour;
    }
    return QColor::fromString(value);
}

/// Every ground a rule of `sheet` gives an input (a line edit, text edit,
/// combo box or spin box, in any of its states), with the rule's selector.
QList<std::pair<QString, QColor>> inputGroundsOf(const QString& sheet) {
    static const QStringList inputs{QStringLiteral("QLineEdit"),        QStringLiteral("QTextEdit"),
                                    QStringLiteral("QPlainTextEdit"),   QStringLiteral("QComboBox"),
                                    QStringLiteral("QAbstractSpinBox"), QStringLiteral("QSpinBox"),
                                    QStringLiteral("QDoubleSpinBox"),   QStringLiteral("QDateEdit"),
                                    QStringLiteral("QTimeEdit"),        QStringLiteral("QDateTimeEdit")};
    static const QRegularExpression background(QStringLiteral(R"((?:^|[;{\s])background(?:-color)?\s*:\s*([^;}]+))"));
    static const QRegularExpression parts(QStringLiteral(R"([\s>]+)"));
    static const QRegularExpression qualifiers(QStringLiteral(R"([\[:#.])"));
    QList<std::pair<QString, QColor>> grounds;
    for (const QString& rule : sheet.split(QLatin1Char('}'))) {
        const qsizetype open = rule.indexOf(QLatin1Char('{'));
        if (open < 0) {
            continue;
        }
        const QRegularExpressionMatch fill = background.match(rule.mid(open + 1));
        if (!fill.hasMatch()) {
            continue;
        }
        for (const QString& selector : rule.left(open).split(QLatin1Char(','))) {
            // The widget styled is the selector's last part; a sub-control
            // (::drop-down) is not the input's ground.
            const QStringList all = selector.trimmed().split(parts, Qt::SkipEmptyParts);
            if (all.isEmpty()) {
                continue;
            }
            const QString& last = all.last();
            if (last.contains(QStringLiteral("::")) || !inputs.contains(last.section(qualifiers, 0, 0))) {
                continue;
            }
            grounds.append({selector.trimmed(), sheetColour(fill.captured(1))});
        }
    }
    return grounds;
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

/// A month calendar as the app's date pickers make one, shown at March 2025
/// with the 12th chosen, away from the pointer; it offers the days up to
/// `last`.
struct MonthCalendar {
    QCalendarWidget calendar;

    explicit MonthCalendar(const QDate& last = QDate(2100, 1, 1), const QDate& first = QDate(2000, 1, 1)) {
        calendar.setFixedSize(320, 360);
        calendar.setGridVisible(false);
        calendar.setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        calendar.setDateRange(first, last);
        calendar.setSelectedDate(QDate(2025, 3, 12));
        calendar.move(200, 200);
        calendar.show();
    }
    QTableView* days() const { return calendar.findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview")); }
    /// The cell of a day of March 2025 (the 12th to the 16th appear once),
    /// or of its column's heading, in the calendar's coordinates.
    QRect cell(int day, bool heading = false) const {
        QTableView* view = days();
        const QAbstractItemModel* model = view->model();
        for (int row = 1; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                if (model->index(row, column).data().toInt() == day) {
                    const QRect rect = view->visualRect(model->index(heading ? 0 : row, column));
                    return rect.translated(view->viewport()->mapTo(&calendar, QPoint(0, 0)));
                }
            }
        }
        return {};
    }
    QImage picture() { return calendar.grab().toImage(); }
    /// Opens the year editor as a click on the month bar's year does.
    QSpinBox* openYearEditor() {
        auto* year = calendar.findChild<QWidget*>(QStringLiteral("qt_calendar_yearbutton"));
        auto* editor = calendar.findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
        if (year == nullptr || editor == nullptr) {
            return nullptr;
        }
        QTest::mouseClick(year, Qt::LeftButton);
        return editor->isVisible() ? editor : nullptr;
    }
};

/// A card holding a list's rows in a scroll area, as the sales lists lay
/// them out: a table of three rows at the top and room under it.
struct RowsOnACard {
    QWidget window;
    ui::FlexTable* table = new ui::FlexTable({{QStringLiteral("Receipt #"), 1}, {QStringLiteral("Customer"), 1}});

    RowsOnACard() {
        window.resize(480, 400);
        auto* frame = new QVBoxLayout(&window);
        frame->setContentsMargins(24, 24, 24, 24);
        auto* card = new QWidget;
        card->setAttribute(Qt::WA_StyledBackground);
        setFillRole(card, ColorRole::card);
        frame->addWidget(card);
        auto* inCard = new QVBoxLayout(card);
        inCard->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        setStyleRole(scroll, StyleRole::rowsOnCard);
        auto* rows = new QWidget;
        auto* column = new QVBoxLayout(rows);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(table);
        column->addStretch(1);
        table->setRowFills(ColorRole::tableHeadFill, ColorRole::rowStripe);
        for (const char* customer : {"Amina", "Okello", "Grace"}) {
            table->addRow({new QLabel(QStringLiteral("R-1")), new QLabel(QLatin1String(customer))});
        }
        scroll->setWidget(rows);
        inCard->addWidget(scroll);
        window.show();
    }
    /// The colour at the right end of the table's row `row` (0 the header,
    /// away from its text), or at `below` pixels under the table.
    QColor at(const QImage& image, int row, int below = 0) {
        QPoint point(table->width() - 3, table->height() + below);
        if (below == 0) {
            const QWidget* cell = row == 0 ? table->findChild<QWidget*>(QStringLiteral("tableHeaderCell")) : table->cell(row - 1, 0);
            point.setY(cell->geometry().center().y());
        }
        return image.pixelColor(table->mapTo(&window, point));
    }
};

/// `top` painted over `ground`, as the table paints it.
QColor paintedOver(const QColor& top, const QColor& ground) {
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(ground);
    QPainter painter(&image);
    painter.fillRect(image.rect(), top);
    painter.end();
    return image.pixelColor(0, 0);
}

/// The colour of most pixels of `area` in `image`.
QColor commonest(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

/// The colour text is drawn in over `ground` inside `area`: the pixel that
/// stands out from the ground the most (the core of a stroke).
QColor inkIn(const QImage& image, const QRect& area, const QColor& ground) {
    QColor ink = ground;
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (const double ratio = contrast(pixel, ground); ratio > best) {
                best = ratio;
                ink = pixel;
            }
        }
    }
    return ink;
}


/// What is wrong with the arrows of `editor`'s up and down buttons in
/// `image` (a picture of `onto`), or nothing: each button's area lies on
/// `ground` with an arrow of `ink` on it, the up one pointing up (its
/// narrowest row of ink on top) and the down one down.
QString arrowFault(QSpinBox* editor, QWidget* onto, const QImage& image, const QColor& ink, const QColor& ground) {
    QStyleOptionSpinBox option;
    option.initFrom(editor);
    option.subControls = QStyle::SC_All;
    option.buttonSymbols = editor->buttonSymbols();
    option.frame = editor->hasFrame();
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    const QPoint origin = editor->mapTo(onto, QPoint(0, 0));
    for (const auto& [part, up] : {std::pair{QStyle::SC_SpinBoxUp, true}, std::pair{QStyle::SC_SpinBoxDown, false}}) {
        const QString which = up ? QStringLiteral("up") : QStringLiteral("down");
        const QRect area = editor->style()->subControlRect(QStyle::CC_SpinBox, &option, part, editor).translated(origin);
        if (area.isEmpty() || !image.rect().contains(area)) {
            return QStringLiteral("the %1 button's area is %2, %3 %4 x %5")
                .arg(which).arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
        }
        if (commonest(image, area) != ground) {
            return QStringLiteral("the %1 button lies on %2, not %3").arg(which, commonest(image, area).name(), ground.name());
        }
        // The width of the arrow in each row it is drawn in, top to bottom.
        QList<int> rows;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            int width = 0;
            for (int x = area.left(); x <= area.right(); ++x) {
                width += image.pixelColor(x, y) == ink ? 1 : 0;
            }
            if (width > 0) {
                rows.append(width);
            }
        }
        int pixels = 0;
        for (const int width : rows) {
            pixels += width;
        }
        if (pixels < 6 || rows.size() < 2) {
            return QStringLiteral("the %1 button shows %2 pixels of %3: no arrow").arg(which).arg(pixels).arg(ink.name());
        }
        if (up ? rows.first() >= rows.last() : rows.first() <= rows.last()) {
            return QStringLiteral("the %1 button's arrow runs %2 pixels wide on top, %3 at the foot")
                .arg(which).arg(rows.first()).arg(rows.last());
        }
    }
    return {};
}

} // namespace

class ThemeRolesTest : public QObject {
    Q_OBJECT

private slots:
    void everyRoleHasANameAndARule();
    void rolesFollowEveryThemeChange();
    void aRoleSetOnAShownWidgetTakesEffect();
    void partsBuiltByRoleDrawInTheThemeInForce();
    void scrollThumbStandsOutFromItsGroove();
    void placeholderReadsOnEveryInputGround();
    void calendarsDrawInTheThemeRoles();
    void aCalendarRestylesInPlaceOnAThemeChange();
    void aDayThatCannotBePickedDrawsMuted();
    void theYearEditorDrawsInTheMonthBarsRoles();
    void aDatePickerLiesOnTheCardAllRound();
    void aListsRowsLieOnTheirCard();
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
    }
}

void ThemeRolesTest::placeholderReadsOnEveryInputGround() {
    for (const AppThemeData& theme : {AppTheme::light(), AppTheme::dark()}) {
        const QString name = theme.dark ? QStringLiteral("dark") : QStringLiteral("light");
        // One placeholder colour, legible on every ground the theme defines.
        QList<QColor> grounds;
        for (const ColorRole role : inputGroundRoles()) {
            const QColor ground = roleColor(role, theme);
            QVERIFY2(ground.alpha() == 255, qPrintable(roleName(role)));
            QVERIFY2(contrast(theme.placeholder(), ground) >= 4.5,
                     qPrintable(QStringLiteral("%1, %2 (%3): %4:1")
                                    .arg(name, roleName(role), ground.name())
                                    .arg(contrast(theme.placeholder(), ground), 0, 'f', 2)));
            grounds.append(ground);
        }
        // And those are every ground the application sheet fills an input
        // with: a rule that gives one of its own is named.
        QStringList selectors;
        for (const auto& [selector, ground] : inputGroundsOf(theme.styleSheet())) {
            // A calendar's year editor always holds a year (it shows no
            // placeholder) and lies on the month bar in the bar's roles.
            if (selector.startsWith(QLatin1String("QCalendarWidget QSpinBox#qt_calendar_yearedit"))) {
                QCOMPARE(ground, theme.colors.textPrimary);
                continue;
            }
            QVERIFY2(grounds.contains(ground), qPrintable(QStringLiteral("%1: %2 gives %3, not an input ground of the theme")
                                                              .arg(name, selector, ground.name(QColor::HexArgb))));
            selectors.append(selector);
        }
        for (const char* expected : {"QLineEdit", "QLineEdit[tone=\"tillInput\"]", "QLineEdit[tone=\"tillField\"]",
                                     "QLineEdit[tone=\"stockSearch\"]", "QLineEdit[styleRole=\"formField\"]"}) {
            QVERIFY2(selectors.contains(QLatin1String(expected)), expected);
        }
    }
}

void ThemeRolesTest::calendarsDrawInTheThemeRoles() {
    QCursor::setPos(0, 0);
    for (const bool dark : {false, true}) {
        ThemeController::instance()->setMode(dark ? ThemeMode::dark : ThemeMode::light, false);
        const AppThemeData& theme = AppTheme::current();
        const QString name = dark ? QStringLiteral("dark") : QStringLiteral("light");
        MonthCalendar shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.calendar));
        const QImage image = shown.picture();

        // The month bar's ground is the main text colour.
        auto* bar = shown.calendar.findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
        QVERIFY(bar);
        QCOMPARE(commonest(image, bar->geometry()), theme.colors.textPrimary);

        // The chosen day: filled with the main text colour, its number in the card colour.
        const QRect chosen = shown.cell(12);
        QVERIFY(!chosen.isEmpty());
        const QColor fill = image.pixelColor(chosen.topLeft() + QPoint(2, 2));
        QVERIFY2(fill == theme.colors.textPrimary,
                 qPrintable(QStringLiteral("%1: the chosen day's fill is %2").arg(name, fill.name())));
        QCOMPARE(commonest(image, chosen.adjusted(1, 1, -1, -1)), theme.colors.textPrimary);
        const QColor number = inkIn(image, chosen, fill);
        QVERIFY2(number == theme.cardColor,
                 qPrintable(QStringLiteral("%1: the chosen day's number is %2").arg(name, number.name())));

        // A weekday, the weekend days and their headings read at 4.5:1 or more.
        for (const auto& [day, heading] : QList<std::pair<int, bool>>{{13, false}, {15, false}, {16, false}, {15, true}, {16, true}}) {
            const QRect cell = shown.cell(day, heading);
            QVERIFY(!cell.isEmpty());
            const QColor ground = image.pixelColor(cell.topLeft() + QPoint(1, 1));
            const QColor ink = inkIn(image, cell, ground);
            QVERIFY2(contrast(ink, ground) >= 4.5,
                     qPrintable(QStringLiteral("%1: %2 of the %3th in %4 on %5, %6:1")
                                    .arg(name, heading ? QStringLiteral("the heading") : QStringLiteral("the number"))
                                    .arg(day)
                                    .arg(ink.name(), ground.name())
                                    .arg(contrast(ink, ground), 0, 'f', 2)));
        }
    }
}

void ThemeRolesTest::aCalendarRestylesInPlaceOnAThemeChange() {
    QCursor::setPos(0, 0);
    ThemeController* theme = ThemeController::instance();
    for (const bool toDark : {true, false}) {
        theme->setMode(toDark ? ThemeMode::light : ThemeMode::dark, false);
        MonthCalendar changed;
        QVERIFY(QTest::qWaitForWindowExposed(&changed.calendar));
        const QImage before = changed.picture();
        QPointer<QTableView> days = changed.days();
        theme->setMode(toDark ? ThemeMode::dark : ThemeMode::light, false);
        const QImage after = changed.picture();
        QVERIFY(after != before);
        // Restyled, not rebuilt: the same parts, the same day chosen.
        QCOMPARE(changed.days(), days.data());
        QCOMPARE(changed.calendar.selectedDate(), QDate(2025, 3, 12));

        MonthCalendar fresh;
        QVERIFY(QTest::qWaitForWindowExposed(&fresh.calendar));
        QVERIFY2(after == fresh.picture(), toDark ? "light to dark" : "dark to light");
    }
}

void ThemeRolesTest::aDayThatCannotBePickedDrawsMuted() {
    QCursor::setPos(0, 0);
    ThemeController* controller = ThemeController::instance();
    // Each theme as a calendar built in it shows it, and after a change in
    // place from the other.
    const QList<std::pair<bool, bool>> cases{{false, false}, {true, true}, {false, true}, {true, false}};
    for (const auto& [builtDark, shownDark] : cases) {
        controller->setMode(builtDark ? ThemeMode::dark : ThemeMode::light, false);
        MonthCalendar shown(QDate(2025, 3, 20), QDate(2025, 3, 5));
        QVERIFY(QTest::qWaitForWindowExposed(&shown.calendar));
        controller->setMode(shownDark ? ThemeMode::dark : ThemeMode::light, false);
        const AppThemeData& theme = AppTheme::current();
        const QString name = QStringLiteral("%1 to %2").arg(builtDark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                            shownDark ? QStringLiteral("dark") : QStringLiteral("light"));
        const QImage image = shown.picture();
        // A day it offers in the main text, one of February before the 1st
        // in the muted text, and the days before the 5th and after the 20th
        // as February's, all on the card.
        const auto look = [&](int day) {
            const QRect cell = shown.cell(day);
            const QColor ground = image.pixelColor(cell.topLeft() + QPoint(1, 1));
            return std::pair{ground, inkIn(image, cell, ground)};
        };
        QCOMPARE(look(13), std::pair(theme.cardColor, theme.colors.textPrimary));
        QCOMPARE(look(24), std::pair(theme.cardColor, theme.colors.textMuted));
        for (const int day : {3, 4, 21, 22, 31}) {
            const auto [ground, ink] = look(day);
            QVERIFY2(ground == theme.cardColor && ink == theme.colors.textMuted,
                     qPrintable(QStringLiteral("%1: day %2, not offered, in %3 on %4").arg(name).arg(day).arg(ink.name(), ground.name())));
        }
    }
}

void ThemeRolesTest::theYearEditorDrawsInTheMonthBarsRoles() {
    QCursor::setPos(0, 0);
    for (const bool dark : {false, true}) {
        ThemeController::instance()->setMode(dark ? ThemeMode::dark : ThemeMode::light, false);
        const AppThemeData& theme = AppTheme::current();
        const QString name = dark ? QStringLiteral("dark") : QStringLiteral("light");
        MonthCalendar shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.calendar));
        QSpinBox* editor = shown.openYearEditor();
        QVERIFY(editor);
        QTRY_VERIFY(editor->hasFocus());
        const QImage image = shown.picture();
        const QRect area(editor->mapTo(&shown.calendar, QPoint(0, 0)), editor->size());

        // On the month bar's ground, without an input's border: not one pixel
        // of its edge in the focus outline or an input's outline.
        QVERIFY2(commonest(image, area) == theme.colors.textPrimary,
                 qPrintable(QStringLiteral("%1: the year editor's ground is %2").arg(name, commonest(image, area).name())));
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (y != area.top() && y != area.bottom() && x != area.left() && x != area.right()) {
                    continue;
                }
                const QColor pixel = image.pixelColor(x, y);
                QVERIFY2(pixel == theme.colors.textPrimary,
                         qPrintable(QStringLiteral("%1: the year editor's edge at %2, %3 is %4").arg(name).arg(x).arg(y).arg(pixel.name())));
            }
        }
        // Its year in the bar's text colour (chosen, so on that colour).
        const QColor digits = inkIn(image, area, theme.cardColor);
        QVERIFY2(contrast(digits, theme.cardColor) >= 4.5,
                 qPrintable(QStringLiteral("%1: the year reads %2 on %3").arg(name, digits.name(), theme.cardColor.name())));
        // Its up and down arrows in the bar's text colour on the bar.
        const QString arrows = arrowFault(editor, &shown.calendar, image, theme.cardColor, theme.colors.textPrimary);
        QVERIFY2(arrows.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(name, arrows)));

        // Typing a year still turns the calendar to it.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("2031"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!editor->isVisible());
        QCOMPARE(shown.calendar.yearShown(), 2031);
    }

    // A change of theme while the editor is open: its arrows take the new
    // theme's colours at once, on the same editor.
    ThemeController::instance()->setMode(ThemeMode::light, false);
    MonthCalendar open;
    QVERIFY(QTest::qWaitForWindowExposed(&open.calendar));
    QPointer<QSpinBox> editor = open.openYearEditor();
    QVERIFY(editor);
    QTRY_VERIFY(editor->hasFocus());
    ThemeController::instance()->setMode(ThemeMode::dark, false);
    const AppThemeData& dark = AppTheme::current();
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(open.calendar.findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit")), editor.data());
    const QString arrows = arrowFault(editor, &open.calendar, open.picture(), dark.cardColor, dark.colors.textPrimary);
    QVERIFY2(arrows.isEmpty(), qPrintable(QStringLiteral("light to dark: %1").arg(arrows)));
    ThemeController::instance()->setMode(ThemeMode::light, false);
}

void ThemeRolesTest::aDatePickerLiesOnTheCardAllRound() {
    QCursor::setPos(0, 0);
    for (const bool dark : {false, true}) {
        ThemeController::instance()->setMode(dark ? ThemeMode::dark : ThemeMode::light, false);
        const AppThemeData& theme = AppTheme::current();
        const QString name = dark ? QStringLiteral("dark") : QStringLiteral("light");
        DateFieldPicker shown;
        shown.open();
        if (QTest::currentTestFailed()) {
            return;
        }
        const QImage image = shown.picker->grab().toImage();
        const QRect inside(shown.calendar->mapTo(shown.picker.data(), QPoint(0, 0)), shown.calendar->size());
        QVERIFY2(inside.top() > 0 && inside.left() > 0 && inside.right() < image.width() - 1 && inside.bottom() < image.height() - 1,
                 "the calendar fills its picker");
        // Every pixel of the frame around the calendar is the card colour.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (inside.contains(x, y)) {
                    continue;
                }
                const QColor pixel = image.pixelColor(x, y);
                QVERIFY2(pixel == theme.cardColor,
                         qPrintable(QStringLiteral("%1: the picker's frame at %2, %3 is %4, the card is %5")
                                        .arg(name).arg(x).arg(y).arg(pixel.name(), theme.cardColor.name())));
            }
        }
        shown.picker->reject();
        QTRY_VERIFY(shown.picker.isNull());
    }
}

void ThemeRolesTest::aListsRowsLieOnTheirCard() {
    QCursor::setPos(0, 0);
    ThemeController* controller = ThemeController::instance();
    // Each theme as a list built in it shows it, and after a change in place
    // from the other.
    const QList<std::pair<bool, bool>> cases{{false, false}, {true, true}, {false, true}, {true, false}};
    for (const auto& [builtDark, shownDark] : cases) {
        controller->setMode(builtDark ? ThemeMode::dark : ThemeMode::light, false);
        RowsOnACard list;
        QVERIFY(QTest::qWaitForWindowExposed(&list.window));
        controller->setMode(shownDark ? ThemeMode::dark : ThemeMode::light, false);
        const AppThemeData& theme = AppTheme::current();
        const QString name = QStringLiteral("%1 to %2").arg(builtDark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                            shownDark ? QStringLiteral("dark") : QStringLiteral("light"));
        const QImage image = list.window.grab().toImage();
        const QColor card = theme.cardColor;
        // The header in its own fill, the first row and the room under the
        // rows on the card, the second row striped over the card.
        const QList<std::tuple<QString, QColor, QColor>> expected{
            {QStringLiteral("the header"), list.at(image, 0), theme.dark ? QColor(0x1A1A1A) : QColor(0xF8FAFC)},
            {QStringLiteral("the first row"), list.at(image, 1), card},
            {QStringLiteral("the second row"), list.at(image, 2), paintedOver(roleColor(ColorRole::rowStripe, theme), card)},
            {QStringLiteral("the room under the rows"), list.at(image, 0, 40), card}};
        for (const auto& [part, shown, wanted] : expected) {
            QVERIFY2(shown == wanted, qPrintable(QStringLiteral("%1: %2 is %3, not %4").arg(name, part, shown.name(), wanted.name())));
        }
        QVERIFY(roleColor(ColorRole::rowStripe, theme) != QColor(Qt::transparent));
        QVERIFY(paintedOver(roleColor(ColorRole::rowStripe, theme), card) != card);
    }
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ThemeRolesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "theme_roles_test.moc"
