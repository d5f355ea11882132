#pragma once

// The danger zone: deleting the business the settings are open for, or the
// whole account, each after a typed confirmation. Offered only when the
// fresh sign-in answer says the user owns this business.

#include "app/core/auth/ui/models/auth_models.hpp"
#include "app/settings/ui/settings_page.hpp"
#include "app/settings/ui/settings_widgets.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class QLineEdit;

namespace settings_ui {

/// The confirmation card whose action waits for a typed text.
class TypedConfirmCard : public ConfirmCard {
    Q_OBJECT
public:
    TypedConfirmCard(QWidget* page, const QString& title, QWidget* body, const QString& actionText,
                     std::function<bool(const QString&)> accepts);
    QLineEdit* input() const { return m_input; }

private:
    QLineEdit* m_input;
};

class DangerZoneSection : public SectionContent {
    Q_OBJECT
public:
    explicit DangerZoneSection(PageContext context, QWidget* parent = nullptr);

    /// Opens each confirmation; tests replace it to answer.
    using Confirm = std::function<QCoro::Task<bool>(TypedConfirmCard* card)>;
    static Confirm& confirmer();

    QCoro::Task<void> loadData();
    QCoro::Task<void> deleteStore();
    QCoro::Task<void> deleteAccount();

    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    /// This page's business in the fresh answer, when the user owns it.
    std::optional<AuthBusiness> ownedBusiness() const;
    bool restricted() const;

signals:
    void loadFinished();
    void deleteFinished();

private:
    void refresh();

    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<AuthSession> m_session;
    std::optional<QString> m_token;
    QWidget* m_view = nullptr;
};

} // namespace settings_ui
