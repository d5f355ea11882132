#include "app/shared/theme/theme_controller.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/calendar_style.hpp"
#include "app/shared/theme/desktop_color_scheme.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/widgets/calendar_setup.hpp"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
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
        // Data-table headings get their own font, and calendars are set up
        // (see eventFilter).
        app->installEventFilter(this);
        installCalendarAccessibility();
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
        // A calendar's weekend red and month arrows are its own, not the
        // sheet's: they give way to the theme's roles once, before it shows;
        // and its year editor answers as every calendar's does.
        if (auto* calendar = qobject_cast<QCalendarWidget*>(watched)) {
            styleCalendar(calendar);
            setUpCalendar(calendar);
        }
    }
    // A style sheet that colours an input's text also sets its hint to that
    // text at half strength: every input's hint is the application
    // palette's one placeholder colour instead, in each theme.
    const QEvent::Type type = event->type();
    if (type == QEvent::Polish || type == QEvent::StyleChange || type == QEvent::PaletteChange) {
        if (auto* widget = qobject_cast<QWidget*>(watched);
            widget != nullptr && (qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractScrollArea*>(widget) ||
                                  qobject_cast<QComboBox*>(widget))) {
            const QColor hint = QGuiApplication::palette().color(QPalette::PlaceholderText);
            if (widget->palette().color(QPalette::PlaceholderText) != hint) {
                QPalette palette = widget->palette();
                for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                    palette.setColor(group, QPalette::PlaceholderText, hint);
                }
                widget->setPalette(palette);
            }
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
        // Putting the sheet in force again polishes every styled widget anew,
        // and a polish turns off the widget's own filling of its ground where
        // the sheet gives it one. A widget told to fill its ground after it
        // was first polished (a scroll area's content, set while shown) fills
        // it as well as the sheet when built; it keeps doing so after the
        // change, so it draws as the same widget built in the new theme.
        // (Before any sheet was in force no widget was polished by one.)
        QList<QPointer<QWidget>> filling;
        if (!app->styleSheet().isEmpty()) {
            for (QWidget* widget : QApplication::allWidgets()) {
                if (widget->autoFillBackground() && widget->testAttribute(Qt::WA_WState_Polished)) {
                    filling.append(widget);
                }
            }
        }
        app->setPalette(m_current.palette());
        // Tooltips keep a palette of their own, not the application's.
        QToolTip::setPalette(m_current.palette());
        app->setStyleSheet(m_current.styleSheet());
        for (const QPointer<QWidget>& widget : filling) {
            if (widget && !widget->autoFillBackground()) {
                widget->setAutoFillBackground(true);
            }
        }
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
    return field->addAction(AppFonts::icon(glyph, pixelSize, ColorRole::muted), position);
}

namespace {

/// Paints a widget's ground before the widget paints itself.
class BackgroundPainter : public QObject {
public:
    BackgroundPainter(QWidget* widget, ColorRole role) : QObject(widget), m_role(role) {
        setObjectName(QStringLiteral("backgroundPainter"));
        widget->installEventFilter(this);
        connect(ThemeController::instance(), &ThemeController::colorsChanged, widget, qOverload<>(&QWidget::update));
    }
    void setRole(ColorRole role) { m_role = role; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* widget = static_cast<QWidget*>(watched);
            QPainter painter(widget);
            painter.fillRect(widget->rect(), paintedRoleColor(m_role));
        }
        return false;
    }

private:
    ColorRole m_role;
};

} // namespace

QColor paintedRoleColor(ColorRole role) {
    if (const auto colour = themeRoleColor(role, ThemeController::instance()->colors())) {
        return *colour;
    }
    return roleColor(role);
}

void paintBackground(QWidget* widget, ColorRole role) {
    widget->setAutoFillBackground(false);
    if (auto* painter = dynamic_cast<BackgroundPainter*>(
            widget->findChild<QObject*>(QStringLiteral("backgroundPainter"), Qt::FindDirectChildrenOnly))) {
        painter->setRole(role);
        widget->update();
        return;
    }
    new BackgroundPainter(widget, role);
}

QGraphicsDropShadowEffect* addShadow(QWidget* widget, double blurRadius, QPointF offset, ShadowStrength strength) {
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setBlurRadius(blurRadius);
    shadow->setOffset(offset);
    followTheme(shadow, [shadow, strength] {
        const int alpha = AppTheme::isDark() ? strength.darkAlpha : strength.lightAlpha;
        shadow->setColor(QColor(0, 0, 0, alpha));
        shadow->setEnabled(alpha > 0);
    });
    widget->setGraphicsEffect(shadow);
    return shadow;
}

QString resolveRoleText(const QString& html, const AppThemeData& theme) {
    static const QRegularExpression token(QStringLiteral("\\{(\\w+)\\}"));
    QString out;
    qsizetype from = 0;
    for (auto it = token.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += html.mid(from, match.capturedStart() - from);
        const QString name = match.captured(1);
        ColorRole role = ColorRole::none;
        for (const ColorRole candidate : allColorRoles()) {
            if (roleName(candidate) == name) {
                role = candidate;
                break;
            }
        }
        const QColor colour = roleColor(role, theme);
        out += role == ColorRole::none ? match.captured(0) : colour.name(colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
        from = match.capturedEnd();
    }
    return out + html.mid(from);
}

void setRoleText(QLabel* label, const QString& html) {
    // A later call replaces the text the earlier one follows.
    delete label->findChild<QObject*>(QStringLiteral("roleText"), Qt::FindDirectChildrenOnly);
    auto* follower = new QObject(label);
    follower->setObjectName(QStringLiteral("roleText"));
    label->setTextFormat(Qt::RichText);
    followTheme(follower, [label, html] { label->setText(resolveRoleText(html, AppTheme::current())); });
}
