#include "app/shared/theme/theme_controller.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/desktop_color_scheme.hpp"

#include <QApplication>
#include <QEasingCurve>
#include <QHeaderView>
#include <QToolTip>

namespace {

constexpr int kBlendMs = 200;

/// Whether the platform's own palette is a dark one, read before the app
/// sets a palette of its own.
bool platformPaletteIsDark() {
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

} // namespace

ThemeController* ThemeController::instance() {
    static ThemeController* controller = new ThemeController;
    return controller;
}

ThemeController::ThemeController()
    : m_platformDark(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr && platformPaletteIsDark()),
      m_current(m_platformDark ? AppTheme::dark() : AppTheme::light()),
      m_colors(m_current.colors),
      m_from(m_colors) {
    m_blend.setDuration(kBlendMs);
    m_blend.setEasingCurve(QEasingCurve::Linear);
    m_blend.setStartValue(0.0);
    m_blend.setEndValue(1.0);
    connect(&m_blend, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_colors = m_from.lerp(m_current.colors, value.toDouble());
        emit colorsChanged();
    });
    connect(&m_blend, &QVariantAnimation::finished, this, &ThemeController::settle);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Data-table headings get their own font (see eventFilter).
        app->installEventFilter(this);
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        // The "system" mode follows the desktop while the app runs.
        auto* desktop = new DesktopColorScheme(this);
        connect(desktop, &DesktopColorScheme::preferenceChanged, this, [this](bool dark) {
            if (dark != m_platformDark) {
                m_platformDark = dark;
                apply(m_mode == ThemeMode::system);
            }
        });
        desktop->start();
    }
}

bool ThemeController::eventFilter(QObject* watched, QEvent* event) {
    // A style sheet cannot space letters, and a header draws on its viewport,
    // which does not take the header's font: both are given the headings' font.
    if (event->type() == QEvent::Polish) {
        if (auto* header = qobject_cast<QHeaderView*>(watched)) {
            const QFont heading = AppTheme::tableHeadingFont();
            header->setFont(heading);
            header->viewport()->setFont(heading);
        }
    }
    return QObject::eventFilter(watched, event);
}

bool ThemeController::effectiveDark() const {
    switch (m_mode) {
    case ThemeMode::light:
        return false;
    case ThemeMode::dark:
        return true;
    case ThemeMode::system:
        return m_platformDark;
    }
    return false;
}

bool ThemeController::animating() const {
    return m_blend.state() == QAbstractAnimation::Running;
}

void ThemeController::setMode(ThemeMode mode, bool animate) {
    m_mode = mode;
    apply(animate);
}

void ThemeController::setPlatformDark(bool dark) {
    m_platformDark = dark;
    apply(false);
}

void ThemeController::apply(bool animate) {
    const bool dark = effectiveDark();
    const bool changed = dark != m_current.dark;
    m_from = m_colors;
    m_current = dark ? AppTheme::dark() : AppTheme::light();
    m_blend.stop();
    if (animate && changed) {
        // The painted colour roles blend; everything else changes at the end.
        m_blend.start();
    } else {
        settle();
    }
}

void ThemeController::settle() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setPalette(m_current.palette());
        // Tooltips keep a palette of their own, not the application's.
        QToolTip::setPalette(m_current.palette());
        app->setStyleSheet(m_current.styleSheet());
    }
    m_colors = m_current.colors;
    emit colorsChanged();
    emit themeChanged(m_current.dark);
}

void followTheme(QObject* owner, std::function<void()> apply) {
    apply();
    QObject::connect(ThemeController::instance(), &ThemeController::themeChanged, owner,
                     [apply = std::move(apply)] { apply(); });
}

const AppThemeData& AppTheme::current() {
    return ThemeController::instance()->current();
}

AppThemeColors AppTheme::colors() {
    return ThemeController::instance()->colors();
}

bool AppTheme::isDark() {
    return ThemeController::instance()->current().dark;
}

TextStyle AppTheme::text(TextSlot slot) {
    const AppThemeColors& c = ThemeController::instance()->colors();
    TextStyle style = current().text(slot);
    // Follow the blend: the slot's colour is the primary or the muted role.
    style.color = style.color == current().colors.textMuted ? c.textMuted : c.textPrimary;
    return style;
}

QColor AppTheme::errorColor() {
    return current().scheme.error;
}

QAction* addMutedIcon(QLineEdit* field, char16_t glyph, double pixelSize, QLineEdit::ActionPosition position) {
    QAction* action = field->addAction(QIcon(), position);
    followTheme(action, [action, glyph, pixelSize] {
        action->setIcon(AppFonts::icon(glyph, pixelSize, AppTheme::colors().textMuted));
    });
    return action;
}
