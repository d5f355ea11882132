#pragma once

// The API keys for outside shops: the storefront endpoint and its address, the
// business's active keys, a new key shown once to be copied, revocation, and
// a sample request.

#include "app/settings/ui/settings_page.hpp"
#include "app/settings/ui/settings_widgets.hpp"

#include <QJsonObject>

#include <QCoro/QCoroTask>

namespace settings_ui {

/// The public address of the hosted back end (VELTMARK_PUBLIC_API_URL or
/// [api] public_url); empty when unset.
QString publicApiAddress();

/// The dialog that shows a new key once; its text is gone when it closes.
class CreatedKeyDialog : public OverlayDialog {
    Q_OBJECT
public:
    CreatedKeyDialog(QWidget* page, QString rawKey);
    QString shownKey() const;
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* doneButton() const { return m_done; }
    void done(int result) override;

private:
    QString m_rawKey;
    QLabel* m_key = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_done = nullptr;
};

class ApiKeysSection : public SectionContent {
    Q_OBJECT
public:
    explicit ApiKeysSection(PageContext context, QWidget* parent = nullptr);

    /// The create dialog's answer; tests replace the dialog.
    struct NewKeyAnswer {
        QString name;
        QString keyType;
    };
    using NewKeyPrompt = std::function<QCoro::Task<std::optional<NewKeyAnswer>>(QWidget* page)>;
    static NewKeyPrompt& newKeyPrompt();

    QCoro::Task<void> loadKeys();
    QCoro::Task<void> createKey();
    QCoro::Task<void> revokeKey(QString keyId, QString keyName);

    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    const QList<QJsonObject>& keys() const { return m_keys; }
    /// The endpoint card's badge.
    static QString endpointState();

signals:
    void loadFinished();
    void keyCreated(CreatedKeyDialog* dialog);
    void revokeFinished();
    void createFinished();

private:
    void resolveCredentials();
    void refresh();

    bool m_loading = true;
    std::optional<QString> m_error;
    QList<QJsonObject> m_keys;
    std::optional<QString> m_token;
    std::optional<QString> m_businessId;
    quint64 m_loadGeneration = 0;
    QWidget* m_view = nullptr;
};

} // namespace settings_ui
