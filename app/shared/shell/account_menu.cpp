/*
 * Builds the popup from a spec and reports each choice through the spec's callbacks. The icon
 * buttons and the log-out row are widgets placed in the menu with QWidgetAction, and they handle
 * their own presses. Both go through closeThen, which closes the menu first and runs the callback
 * afterwards. The spec is read once, in the constructor, so an open menu does not follow later
 * changes of theme or update state.
 */
#include "app/shared/shell/account_menu.hpp"

#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/spinner.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidgetAction>

namespace {

/// The menu's "Log out" entry: icon and text in the theme's error colour.
class LogoutRow : public QWidget {
public:
    explicit LogoutRow(std::function<void()> onPress)
        : m_onPress(std::move(onPress)) {
        setObjectName(QStringLiteral("logoutRow"));
        setFixedHeight(36);
        setMinimumWidth(180);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt send the hover events that event() waits for, so the background is repainted as
        // the pointer comes and goes.
        setAttribute(Qt::WA_Hover);
        setAccessibleName(QStringLiteral("Log out"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppTheme::colors().surfaceAlt);
            painter.drawRoundedRect(QRectF(rect()).adjusted(2, 0, -2, 0), 3, 3);
        }
        const QColor error = AppTheme::errorColor();
        AppFonts::paintIcon(painter, QRectF(12, 0, 18, height()), AppIcons::logout, 18, error);
        painter.setFont(AppTheme::font(12.5, QFont::Medium));
        painter.setPen(error);
        painter.drawText(QRect(40, 0, width() - 48, height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Log out"));
    }
    // Acts on a release inside the row, so pressing and then dragging the pointer off it cancels
    // the log-out.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && m_onPress) {
            m_onPress();
        }
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
            update();
        }
        return QWidget::event(event);
    }

private:
    std::function<void()> m_onPress;
};

} // namespace

AccountMenu::AccountMenu(const AccountMenuSpec& spec, QWidget* parent)
    : QMenu(parent) {
    setObjectName(QStringLiteral("accountMenu"));
    // The menu is deleted after it closes, so each opening needs a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleRole(this, StyleRole::accountMenu);
    setStyleSheet(QStringLiteral("QMenu#accountMenu { border-radius: 4px; padding: 4px; }"
                                 "QMenu#accountMenu::separator { height: 1px; margin: 4px 0; }"));

    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("accountMenuRow"));
    row->setFixedHeight(44);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);

    // Appends to m_buttons in call order, which is the order rowButtons() promises. `action` is
    // copied into the slot, because the spec is just a reference to the caller's object.
    auto addButton = [&](char16_t glyph, const QString& tip, const QString& name, std::function<void()> action) {
        auto* button = new IconButton(glyph, 20, row);
        button->setObjectName(name);
        button->setToolTip(tip);
        connect(button, &QAbstractButton::clicked, this, [this, action] { closeThen(action); });
        layout->addWidget(button);
        m_buttons.append(button);
        return button;
    };
    addButton(AppIcons::switchBusiness, QStringLiteral("Switch Business Workspace"), QStringLiteral("menuSwitchBusiness"),
              spec.onSwitchBusiness);
    addButton(AppIcons::refresh, QStringLiteral("Refresh"), QStringLiteral("menuRefresh"), spec.onRefresh);
    // While a check runs, a disabled holder with a spinner takes the update button's place. It
    // keeps the object name and the third position in m_buttons but has no click handler, so no
    // second check starts from here. The 16 px spinner is centred at (36 - 16) / 2 = 10.
    if (spec.checkingForUpdate) {
        auto* holder = new QWidget(row);
        holder->setObjectName(QStringLiteral("menuUpdate"));
        holder->setFixedSize(36, 36);
        holder->setEnabled(false);
        holder->setToolTip(QStringLiteral("Update"));
        holder->setAccessibleName(holder->toolTip());
        auto* spinner = new Spinner(16, 2, holder);
        spinner->setRole(ColorRole::muted);
        spinner->move(10, 10);
        layout->addWidget(holder);
        m_buttons.append(holder);
    } else {
        auto* update = addButton(AppIcons::systemUpdate,
                                 spec.updateAvailable ? QStringLiteral("Install Update") : QStringLiteral("Update"),
                                 QStringLiteral("menuUpdate"), spec.onUpdate);
        if (spec.updateAvailable) {
            update->setRole(ColorRole::updateGreen);
        }
    }
    addButton(spec.dark ? AppIcons::lightMode : AppIcons::darkMode, QStringLiteral("Toggle Theme"),
              QStringLiteral("menuToggleTheme"), spec.onToggleTheme);

    auto* rowAction = new QWidgetAction(this);
    // The action takes ownership of the widget and the menu owns the action, so neither is deleted
    // by hand.
    rowAction->setDefaultWidget(row);
    addAction(rowAction);
    addSeparator();

    m_logout = new LogoutRow([this, action = spec.onLogout] { closeThen(action); });
    auto* logoutAction = new QWidgetAction(this);
    logoutAction->setDefaultWidget(m_logout);
    logoutAction->setData(QStringLiteral("logout"));
    addAction(logoutAction);
}

// The parent widget is the timer's context, so the callback is dropped if the parent is destroyed
// first. The menu itself would not do as context: it is deleted after close(), and the callback
// could go with it. An empty callback just closes the menu.
void AccountMenu::closeThen(const std::function<void()>& action) {
    close();
    if (action) {
        QTimer::singleShot(0, parentWidget(), action);
    }
}
