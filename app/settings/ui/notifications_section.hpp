#pragma once

// The notification rules: six groups of rule keys, each with a switch for the
// whole group and a chip per rule, saved with one button; and the card that
// registers this computer for push notifications.

#include "app/settings/ui/settings_page.hpp"
#include "app/settings/ui/settings_rules.hpp"
#include "app/settings/ui/settings_widgets.hpp"

#include <QSet>

#include <QCoro/QCoroTask>

class QCheckBox;

namespace settings_ui {

class NotificationsSection : public SectionContent {
    Q_OBJECT
public:
    explicit NotificationsSection(PageContext context, QWidget* parent = nullptr);

    QCoro::Task<void> loadSettings();
    void toggleGroup(const QString& groupKey, bool on);
    void toggleAction(const QString& ruleKey, bool on);
    QCoro::Task<void> saveSettings();
    QCoro::Task<void> enableNativePush();

    const QSet<QString>& enabledRules() const { return m_rules; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    QString pushStatus() const { return m_pushStatus; }
    BoxToggle* groupToggle(const QString& groupKey) const;
    QCheckBox* ruleChip(const QString& ruleKey) const;
    QPushButton* saveButton() const { return m_save; }

signals:
    void loadFinished();
    void saveFinished();
    void pushFinished();

protected:
    void contextChanged(const PageContext& previous) override;

private:
    void refresh();

    QSet<QString> m_rules;
    bool m_loading = true;
    bool m_saving = false;
    bool m_pushBusy = false;
    QString m_pushStatus = QStringLiteral("Native push is not enabled on this device.");
    std::optional<QString> m_error;
    quint64 m_loadGeneration = 0;
    RetryIdentity m_identity;

    QWidget* m_view = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace settings_ui
