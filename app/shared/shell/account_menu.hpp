#pragma once

// The account menu under the top bar's account button: a row of four icon
// buttons (switch business, refresh, update, toggle theme) and "Log out".

#include <QMenu>

#include <functional>

struct AccountMenuSpec {
    bool dark = false;
    bool updateAvailable = false;
    bool checkingForUpdate = false;
    std::function<void()> onSwitchBusiness;
    std::function<void()> onRefresh;
    std::function<void()> onUpdate;
    std::function<void()> onToggleTheme;
    std::function<void()> onLogout;
};

class AccountMenu : public QMenu {
    Q_OBJECT
public:
    AccountMenu(const AccountMenuSpec& spec, QWidget* parent);

    /// The row's buttons by their tooltips' order: switch, refresh, update, theme.
    QList<QWidget*> rowButtons() const { return m_buttons; }
    QWidget* logoutRow() const { return m_logout; }

private:
    /// Closes the menu, then runs `action` on the next turn of the event loop.
    void closeThen(const std::function<void()>& action);

    QList<QWidget*> m_buttons;
    QWidget* m_logout = nullptr;
};
