#include "app/shared/theme/calendar_style.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <QToolButton>

// A namespace of its own: this file is built in one unit with the theme's
// other files, whose helpers have the same names.
namespace calendar_sheet {

QString css(const QColor& colour) {
    if (colour.alpha() == 255) {
        return colour.name(QColor::HexRgb);
    }
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alpha());
}

constexpr char16_t kPreviousMonth = 0xe5cb; // chevron_left
constexpr char16_t kNextMonth = 0xe5cc;     // chevron_right

// The year editor's arrows: triangles of kArrowWidth x kArrowHeight logical
// pixels, a row two pixels wider than the one before.
constexpr int kArrowWidth = 8;
constexpr int kArrowHeight = 4;

/// A picture of one arrow in `colour`, `scale` physical pixels to the
/// logical one: the tip on top when `up`, at the foot when not.
QImage arrowImage(bool up, const QColor& colour, int scale) {
    QImage image(kArrowWidth * scale, kArrowHeight * scale, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const int middle = image.width() / 2;
    for (int row = 0; row < image.height(); ++row) {
        const int y = up ? row : image.height() - 1 - row;
        for (int x = middle - 1 - row; x <= middle + row; ++x) {
            image.setPixelColor(x, y, colour);
        }
    }
    return image;
}

/// The file of an arrow of the year editor in `colour`, written the first
/// time it is asked for (with its twice as fine copy beside it) in a folder
/// the theme keeps while the app runs; empty when it cannot be written.
QString arrowFile(bool up, const QColor& colour) {
    static QTemporaryDir folder;
    if (!folder.isValid()) {
        return {};
    }
    const QString base = QStringLiteral("year-%1-%2").arg(up ? QStringLiteral("up") : QStringLiteral("down"),
                                                          colour.name(QColor::HexArgb).mid(1));
    const QString path = QDir(folder.path()).filePath(base + QStringLiteral(".png"));
    if (!QFile::exists(path)) {
        const QString fine = QDir(folder.path()).filePath(base + QStringLiteral("@2x.png"));
        if (!arrowImage(up, colour, 2).save(fine) || !arrowImage(up, colour, 1).save(path)) {
            return {};
        }
    }
    return path;
}

/// The rule that draws one of the year editor's arrows (`state` a pseudo
/// state such as ":off", or empty) as a picture in `colour`, or nothing.
QString arrowRule(bool up, const QString& state, const QColor& colour) {
    const QString file = arrowFile(up, colour);
    if (file.isEmpty()) {
        return {};
    }
    return QStringLiteral("QCalendarWidget QSpinBox#qt_calendar_yearedit::%1-arrow%2 {"
                          " image: url(\"%3\"); width: %4px; height: %5px; }")
        .arg(up ? QStringLiteral("up") : QStringLiteral("down"), state, file)
        .arg(kArrowWidth)
        .arg(kArrowHeight);
}

} // namespace calendar_sheet

QString calendarRules(const AppThemeData& theme) {
    using calendar_sheet::css;
    const QString text = css(theme.colors.textPrimary);
    const QString card = css(theme.cardColor);
    // The calendar's parts are found by the names the toolkit gives them.
    // The month bar: the month and year buttons and the arrows in the card
    // colour on the main text colour, a wash of the card colour under the
    // pointer.
    QString rules = QStringLiteral(
                        "QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }"
                        "QCalendarWidget QToolButton { color: %2; background: transparent; border: none;"
                        " border-radius: 4px; padding: 4px 8px; font-weight: 600; }"
                        "QCalendarWidget QToolButton:hover, QCalendarWidget QToolButton:pressed { background: %3; }"
                        "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0px; }")
                        .arg(text, card, css(AppTheme::withOpacity(theme.cardColor, 0.18)));
    // The year editor a click on the year opens in the bar: the bar's roles,
    // no input's border, padding or focus outline; the chosen digits in the
    // bar's colours swapped; its arrow buttons on the bar, washed under the
    // pointer like the bar's buttons.
    rules += QStringLiteral(
                 "QCalendarWidget QSpinBox#qt_calendar_yearedit, QCalendarWidget QSpinBox#qt_calendar_yearedit:focus {"
                 " background: %1; color: %2; border: none; border-radius: 4px; padding: 0px 2px 0px 8px; margin: 0px;"
                 " selection-background-color: %2; selection-color: %1; font-weight: 600; }"
                 "QCalendarWidget QSpinBox#qt_calendar_yearedit::up-button,"
                 " QCalendarWidget QSpinBox#qt_calendar_yearedit::down-button {"
                 " subcontrol-origin: border; width: 16px; height: 14px; background: transparent; border: none; color: %2; }"
                 "QCalendarWidget QSpinBox#qt_calendar_yearedit::up-button { subcontrol-position: top right; }"
                 "QCalendarWidget QSpinBox#qt_calendar_yearedit::down-button { subcontrol-position: bottom right; }"
                 "QCalendarWidget QSpinBox#qt_calendar_yearedit::up-button:hover,"
                 " QCalendarWidget QSpinBox#qt_calendar_yearedit::down-button:hover { background: %3; }")
                 .arg(text, card, css(AppTheme::withOpacity(theme.cardColor, 0.18)));
    // The buttons' arrows: pictures of them in the bar's text colour, and
    // washed out where the year can go no further that way.
    for (const bool up : {true, false}) {
        rules += calendar_sheet::arrowRule(up, QString(), theme.cardColor);
        rules += calendar_sheet::arrowRule(up, QStringLiteral(":off"), AppTheme::withOpacity(theme.cardColor, 0.35));
    }
    // The window a calendar opens in (StyleRole::calendarPopup): the card
    // colour around the calendar as under it.
    rules += QStringLiteral("*[styleRole=\"calendarPopup\"] { background: %1; }").arg(card);
    // The days: the main text on the card, the chosen day inverted, and the
    // days of the months before and after in the muted text (the calendar
    // paints them in its disabled text colour). A day outside the calendar's
    // range, which a click cannot pick, is muted like them: the calendar
    // gives it the ink of the days it offers, and the view draws it as a
    // disabled item, which the item rule's own ground and ink then style.
    rules += QStringLiteral(
                 "QCalendarWidget QAbstractItemView { background: %2; color: %1; alternate-background-color: %2;"
                 " selection-background-color: %1; selection-color: %2; border: none; outline: none; }"
                 "QCalendarWidget QAbstractItemView:disabled { color: %3; }"
                 "QCalendarWidget QAbstractItemView::item:disabled { background: %2; color: %3; }"
                 "QCalendarWidget QAbstractItemView::item:selected { background: %1; color: %2; }")
                 .arg(text, card, css(theme.colors.textMuted));
    return rules;
}

void styleCalendar(QCalendarWidget* calendar) {
    for (const Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) {
        QTextCharFormat format = calendar->weekdayTextFormat(day);
        if (format.hasProperty(QTextFormat::ForegroundBrush)) {
            format.clearForeground();
            calendar->setWeekdayTextFormat(day, format);
        }
    }
    const auto arrow = [calendar](const char* name, char16_t glyph) {
        if (auto* button = calendar->findChild<QToolButton*>(QLatin1String(name))) {
            button->setIcon(AppFonts::icon(glyph, 20, ColorRole::card));
        }
    };
    arrow("qt_calendar_prevmonth", calendar_sheet::kPreviousMonth);
    arrow("qt_calendar_nextmonth", calendar_sheet::kNextMonth);
}
